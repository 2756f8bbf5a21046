#include "probe_command.h"

#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <string>

namespace orbanix::probe {

namespace {
struct Entry {
    std::string usage;
    Command command;
};
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}
} // namespace

Registration::Registration(const char* name, const char* usage, Command command) {
    commands()[name] = Entry{usage, std::move(command)};
}

} // namespace orbanix::probe

int main(int argc, char** argv) {
    using namespace orbanix::probe;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands().count(args.front().toStdString())) {
        std::fputs("usage: orbanix-probe <command> [arguments]\n", stderr);
        for (const auto& [name, entry] : commands()) std::fprintf(stderr, "  %s %s\n", name.c_str(), entry.usage.c_str());
        return 2;
    }
    const std::string name = args.takeFirst().toStdString();
    return commands()[name].command(args);
}
