/*
 * Dispatches the first argument to a probe command and exits with that command's result.
 * Namespace-scope Registration objects fill the table before main runs. A name missing from it but
 * listed in kElsewhere replaces the process with a sibling program; anything else prints the usage
 * and returns 2.
 */
#include "probe_command.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace orbanix::probe {

namespace {
struct Entry {
    std::string usage;
    Command command;
};
// A function-local static is built on first use, so registrations in other source files can run in
// whatever order static initialisation takes.
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}
// Commands built into a program of their own (they link libraries the others do not need), found beside
// this one.
const std::map<std::string, std::string> kElsewhere{{"play", "orbanix-play-probe"}};

} // namespace

// A name registered twice keeps the later entry.
Registration::Registration(const char* name, const char* usage, Command command) {
    commands()[name] = Entry{usage, std::move(command)};
}

} // namespace orbanix::probe

int main(int argc, char** argv) {
    using namespace orbanix::probe;
    if (argc > 1 && !commands().count(argv[1])) {
        if (const auto it = kElsewhere.find(argv[1]); it != kElsewhere.end()) {
            // Resolved before QCoreApplication exists, so the hand-over costs no Qt start-up.
            char self[4096] = {};
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            std::string program = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
            // /opt/bin/orbanix-probe becomes /opt/bin/orbanix-play-probe. Without a slash, rfind
            // gives npos, npos + 1 wraps to 0 and the bare name remains.
            program = program.substr(0, program.rfind('/') + 1) + it->second;
            // The extra element copies argv's closing null pointer, which execv needs.
            std::vector<char*> forwarded(argv, argv + argc + 1);
            forwarded[0] = const_cast<char*>(program.c_str());
            execv(program.c_str(), forwarded.data());
            // Reached only when execv failed, since success does not return.
            std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands().count(args.front().toStdString())) {
        std::fputs("usage: orbanix-probe <command> [arguments]\n", stderr);
        for (const auto& [name, entry] : commands())
            std::fprintf(stderr, "  %s %s\n", name.c_str(), entry.usage.c_str());
        for (const auto& [name, program] : kElsewhere)
            if (!commands().count(name)) std::fprintf(stderr, "  %s (%s)\n", name.c_str(), program.c_str());
        return 2;
    }
    const std::string name = args.takeFirst().toStdString();
    return commands()[name].command(args);
}
