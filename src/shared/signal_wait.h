#pragma once

// Awaits the next emission of a signal: `co_await nextEmission(sender, &Sender::changed)`.
//
// QCoro 0.8's signal awaiter resumes through a queued call into the awaiter object itself. When the
// signal fires twice before the event loop runs, the second queued call reaches an awaiter the resumed
// coroutine has already destroyed (a crash, or a false wake-up of the next awaiter built in the same
// frame). Here every queued call carries a shared state that the awaiter empties when it goes, so a
// late call finds nobody to resume and does nothing. The resumption is queued, never made inside the
// emission, so the coroutine never runs in the middle of the sender's own change.
//
// The value is the signal's argument (a tuple for several, nothing for none); when the sender is
// destroyed before emitting, the coroutine resumes with a default value, so check the sender after it.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbanix {

namespace detail {

template <typename... Args> struct EmissionValue { using type = std::tuple<std::remove_cvref_t<Args>...>; };
template <typename Arg> struct EmissionValue<Arg> { using type = std::remove_cvref_t<Arg>; };
template <> struct EmissionValue<> { using type = std::monostate; };

template <typename Value> struct EmissionState {
    std::coroutine_handle<> waiting;
    bool fired = false;
    Value value{};
};

template <typename Sender, typename Value, typename Signal> class EmissionAwaiter {
public:
    EmissionAwaiter(Sender* sender, Signal signal)
        : sender_(sender)
        , signal_(signal) {}
    EmissionAwaiter(const EmissionAwaiter&) = delete;
    EmissionAwaiter& operator=(const EmissionAwaiter&) = delete;
    // Moved only before it waits (the coroutine machinery takes it by value).
    EmissionAwaiter(EmissionAwaiter&&) noexcept = default;
    ~EmissionAwaiter() {
        QObject::disconnect(fired_);
        QObject::disconnect(gone_);
        if (state_) state_->waiting = {};
    }

    bool await_ready() const noexcept { return sender_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        state_ = std::make_shared<EmissionState<Value>>();
        state_->waiting = waiting;
        std::weak_ptr<EmissionState<Value>> weak = state_;
        // Resumes once: the first call to arrive empties the state, later ones find it empty. The call
        // goes through the application object, which outlives the sender and the awaiter alike.
        auto resumeSoon = [weak] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    const auto state = weak.lock();
                    if (state && state->waiting) std::exchange(state->waiting, {}).resume();
                },
                Qt::QueuedConnection);
        };
        fired_ =
            QObject::connect(sender_.data(), signal_, sender_.data(), [weak, resumeSoon](auto&&... args) {
                const auto state = weak.lock();
                if (!state || state->fired) return;
                state->fired = true;
                if constexpr (sizeof...(args) > 0)
                    state->value = Value(std::forward<decltype(args)>(args)...);
                resumeSoon();
            });
        // A sender deleted before emitting ends the wait instead of leaving the coroutine hanging.
        gone_ = QObject::connect(sender_.data(), &QObject::destroyed, [weak, resumeSoon] {
            if (const auto state = weak.lock(); state && !state->fired) {
                state->fired = true;
                resumeSoon();
            }
        });
    }

    auto await_resume() {
        if constexpr (std::is_same_v<Value, std::monostate>)
            return;
        else
            return std::move(state_->value);
    }

private:
    QPointer<Sender> sender_;
    Signal signal_;
    std::shared_ptr<EmissionState<Value>> state_;
    QMetaObject::Connection fired_;
    QMetaObject::Connection gone_;
};

} // namespace detail

template <typename Sender, typename Owner, typename... Args>
auto nextEmission(Sender* sender, void (Owner::*signal)(Args...)) {
    static_assert(std::is_base_of_v<Owner, Sender>);
    using Value = typename detail::EmissionValue<Args...>::type;
    return detail::EmissionAwaiter<Sender, Value, void (Owner::*)(Args...)>(sender, signal);
}

} // namespace orbanix
