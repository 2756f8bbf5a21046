#pragma once
// The media engine's library (libmpv) is loaded when first needed, not with the program: its two hundred or
// so dependent libraries would otherwise be mapped and linked before the window can open, and every later
// look-up of a symbol in the program would search them as well. It is loaded into a scope of its own, and
// this file's definitions of the engine's functions forward to it; until it is loaded, the first call waits
// for it. Without the library, creating an engine gives null, as the engine itself does when it cannot start.

#include <chrono>

namespace orbanix {

// How long after the first screen shows the program starts loading the library: by then a launch's own work
// (the catalog, the home rows) is done on most machines.
inline constexpr std::chrono::milliseconds kMediaEnginePreloadAfter{2000};

// Starts loading the library on a thread of its own and returns at once. The program waits for that thread
// at exit.
void preloadMediaEngine();

// Loads the library if needed; true when it offers every function the program calls.
bool mediaEngineAvailable();

} // namespace orbanix
