#pragma once
// Background work that may only use what the rest of the program leaves idle.

#include <functional>

namespace orbanix {

// Runs `work` on the calling thread at the system's lowest scheduling priority, then gives the thread its
// own priority back (also when `work` throws), so a pool thread lent to it serves later jobs as before.
void runAtIdlePriority(const std::function<void()>& work);

} // namespace orbanix
