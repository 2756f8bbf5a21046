#include "shared/platform/idle_priority.h"

#include <QThread>
#include <QThreadPool>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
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

void lowerThisThreadBelowNormal() {
#if defined(Q_OS_LINUX)
    // A nice value is the thread's own on Linux, and new threads take their creator's. Qt's low priority
    // changes nothing under the normal policy.
    constexpr int kBelowNormal = 10;
    setpriority(PRIO_PROCESS, id_t(gettid()), kBelowNormal);
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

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
