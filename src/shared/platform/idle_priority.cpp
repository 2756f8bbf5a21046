#include "shared/platform/idle_priority.h"

#include <QScopeGuard>
#include <QThread>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#endif

namespace orbanix {

void runAtIdlePriority(const std::function<void()>& work) {
#if defined(Q_OS_LINUX)
    // Straight through the thread's scheduling policy: Qt keeps a thread lowered to its idle priority in
    // that policy when asked for the normal priority again.
    const pthread_t self = pthread_self();
    int policy = SCHED_OTHER;
    sched_param own{};
    const bool known = pthread_getschedparam(self, &policy, &own) == 0;
    const sched_param idle{};
    const bool lowered = known && pthread_setschedparam(self, SCHED_IDLE, &idle) == 0;
    const auto restore = qScopeGuard([&] {
        if (lowered) pthread_setschedparam(self, policy, &own);
    });
#else
    QThread* thread = QThread::currentThread();
    const QThread::Priority own = thread->priority();
    thread->setPriority(QThread::IdlePriority);
    const auto restore = qScopeGuard(
        [&] { thread->setPriority(own == QThread::InheritPriority ? QThread::NormalPriority : own); });
#endif
    work();
}

} // namespace orbanix
