#pragma once

// Each probe command registers itself under its name; main dispatches on the first argument.

#include <QStringList>

#include <functional>

namespace orbanix::probe {

// Gets the arguments after the command name; returns the process exit status. Output is one JSON object
// (or JSON lines) on standard output; errors print the system's own message on standard error and return 1.
using Command = std::function<int(const QStringList& args)>;

struct Registration {
    Registration(const char* name, const char* usage, Command command);
};

} // namespace orbanix::probe
