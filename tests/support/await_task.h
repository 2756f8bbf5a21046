#pragma once

// Runs a task to its end from code that is not a coroutine itself (tests, probes, benchmarks), in a local
// event loop. QCoro 0.8's own waitFor never returns when the task throws; this one rethrows.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace orbanix {

template <typename T> T await(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    std::optional<T> value;
    auto wrap = [](QCoro::Task<T> t, std::exception_ptr& e, std::optional<T>& v) -> QCoro::Task<void> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
    };
    QCoro::waitFor(wrap(std::move(task), error, value));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<void>&& task) {
    std::exception_ptr error;
    auto wrap = [](QCoro::Task<void> t, std::exception_ptr& e) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
    };
    QCoro::waitFor(wrap(std::move(task), error));
    if (error) std::rethrow_exception(error);
}

} // namespace orbanix
