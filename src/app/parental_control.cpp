/*
 * Runs the PIN dialogs behind unlocking adult content, changing the PIN and switching parental
 * control. Each flow is a coroutine that asks through the prompt, checks or stores the PIN through
 * the settings, and then moves the adult gate. While the default PIN is in use there is nothing to
 * confirm, so the user chooses a PIN instead. A flow returns false when no PIN was given, a check
 * or write failed, or one of its objects went away during a wait.
 */
#include "app/parental_control.h"

#include "app/pin_prompt.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/settings_cubit.h"

#include <QPointer>

#include <exception>

namespace orbanix {

namespace {

// The pieces of a flow, checked after every wait: any of them may be gone by then.
struct Live {
    // These become null by themselves when their object is destroyed, which is what alive() relies
    // on. The callback is a copy and may be empty; tell() then does nothing.
    QPointer<PinPrompt> prompt;
    QPointer<SettingsCubit> settings;
    QPointer<AdultGateCubit> gate;
    std::function<void(const QString&)> report;

    explicit Live(const ParentalContext& c)
        : prompt(&c.prompt)
        , settings(&c.settings)
        , gate(&c.gate)
        , report(c.report) {}
    bool alive() const { return prompt && settings && gate; }
    void tell(const QString& key) const {
        if (report) report(key);
    }
};

// Stores a new PIN; a failed write is reported and leaves the old one.
QCoro::Task<bool> storePin(const Live& live, const QString& pin) {
    // The reference to live must stay valid across the wait. It does because callers keep it in
    // their own coroutine frame and await this at once. Success does not recheck alive(), so
    // callers do.
    try {
        co_await live.settings->setPin(pin);
    } catch (const std::exception&) {
        live.tell(QStringLiteral("update_failed"));
        co_return false;
    }
    co_return true;
}

// Has the user choose a PIN while none is chosen yet.
QCoro::Task<bool> chooseFirstPin(const Live& live) {
    const QString title = QStringLiteral("new_pin");
    const QString description = QStringLiteral("choose_pin_first");
    const std::optional<QString> pin = co_await live.prompt->askPin(title, description, true);
    if (!pin || !live.alive()) co_return false;
    const bool stored = co_await storePin(live, *pin);
    co_return stored&& live.alive();
}

// Asks for the current PIN and checks it; a wrong one is reported and slows the next try down.
QCoro::Task<bool> confirmCurrentPin(const Live& live, QString title, QString description) {
    const QString target = PinPrompt::parentalTarget();
    const std::optional<QString> pin =
        co_await live.prompt->askPin(std::move(title), std::move(description), false, target);
    if (!pin || !live.alive()) co_return false;
    // The same target is used for asking and for reporting either result, and the three flows
    // share it through this function.
    if (!live.settings->verifyPin(*pin)) {
        live.prompt->reportWrongPin(target);
        live.tell(QStringLiteral("pin_incorrect"));
        co_return false;
    }
    live.prompt->reportRightPin(target);
    co_return true;
}

} // namespace

QCoro::Task<bool> unlockAdultContent(ParentalContext context) {
    const Live live(context);
    // Content that is not blocked needs no prompt, and the gate is left as it is.
    if (!adultBlocked(*live.settings, *live.gate)) co_return true;
    bool allowed = false;
    if (live.settings->state().usingDefaultPin()) {
        // Choosing the first PIN is enough to unlock; the new PIN is not asked for a second time.
        allowed = co_await chooseFirstPin(live);
    } else {
        const QString title = QStringLiteral("adult_locked");
        const QString description = QStringLiteral("adult_locked_hint");
        allowed = co_await confirmCurrentPin(live, title, description);
    }
    if (!allowed || !live.alive()) co_return false;
    live.gate->unlock();
    co_return true;
}

QCoro::Task<bool> changeParentalPin(ParentalContext context) {
    const Live live(context);
    if (!live.settings->state().usingDefaultPin()) {
        const QString title = QStringLiteral("current_pin");
        const QString noDescription;
        const bool confirmed = co_await confirmCurrentPin(live, title, noDescription);
        if (!confirmed) co_return false;
    }
    // No alive() check is needed before this prompt: confirmCurrentPin made one after its last
    // wait, and the other path has not waited yet.
    const QString title = QStringLiteral("new_pin");
    const QString noDescription;
    const std::optional<QString> pin = co_await live.prompt->askPin(title, noDescription, true);
    if (!pin || !live.alive()) co_return false;
    const bool stored = co_await storePin(live, *pin);
    if (!stored || !live.alive()) co_return false;
    // Done only after the new PIN is stored, so a failed write leaves the gate alone. Content
    // opened under the old PIN is locked again.
    live.gate->lock();
    live.tell(QStringLiteral("pin_changed"));
    co_return true;
}

QCoro::Task<bool> setParentalControl(ParentalContext context, bool on) {
    const Live live(context);
    if (live.settings->state().parentalEnabled == on) co_return true;
    // Only switching off asks for a PIN. Switching on restricts more, so it goes straight to the
    // write.
    if (!on) {
        bool allowed = false;
        if (live.settings->state().usingDefaultPin())
            allowed = co_await chooseFirstPin(live);
        else {
            const QString title = QStringLiteral("current_pin");
            const QString noDescription;
            allowed = co_await confirmCurrentPin(live, title, noDescription);
        }
        if (!allowed || !live.alive()) co_return false;
    }
    try {
        co_await live.settings->setParentalEnabled(on);
    } catch (const std::exception&) {
        live.tell(QStringLiteral("update_failed"));
        co_return false;
    }
    if (!live.alive()) co_return false;
    // Closes an unlock left from earlier, which would otherwise keep adult content open just after
    // control was switched on.
    if (on) live.gate->lock();
    co_return true;
}

} // namespace orbanix
