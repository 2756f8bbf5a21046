#pragma once
// Background work that may only use what the rest of the program leaves idle.

#include <functional>

class QThreadPool;

namespace orbanix {

// Starts `work` on a thread of `pool`, lowered for good to the system's lowest scheduling priority. An
// ordinary user may not raise a thread again once it is lowered that far, so `pool` must be one that only
// ever runs such work, never a pool shared with other jobs. Work that throws is dropped.
void startAtIdlePriority(QThreadPool& pool, std::function<void()> work);

// Lowers the calling thread for good below normal priority, not to idle: it yields a processor to the
// program's normal threads, yet keeps a small share while they use every one. Threads it starts afterwards
// are lowered too. Only for a thread that ends with its work.
void lowerThisThreadBelowNormal();

} // namespace orbanix
