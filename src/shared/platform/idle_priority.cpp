#include "shared/platform/idle_priority.h"

#include <QThread>
#include <QThreadPool>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#endif

namespace orbanix {

namespace {
void lowerThisThread() {
#if defined(Q_OS_LINUX)
    // The scheduling policy itself: Qt's idle priority lowers only within the thread's current policy.
    const sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#else
    QThread::currentThread()->setPriority(QThread::IdlePriority);
#endif
}
} // namespace

void startAtIdlePriority(QThreadPool& pool, std::function<void()> work) {
    pool.start([work = std::move(work)] {
        lowerThisThread();
        try {
            work();
        } catch (...) {
            // Out of memory, most likely: whoever needs the result makes it again then.
        }
    });
}

} // namespace orbanix
