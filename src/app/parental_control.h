#pragma once

// The flows behind the parental PIN: lifting the adult-content block for a while, changing the PIN, and
// turning parental control on or off. Each asks through the one PIN dialog and reports its outcome as a
// translation key ("pin_incorrect", "pin_changed", "update_failed").
//
// The built-in PIN digest matches no PIN anyone can type, so while it is in use the user has not chosen a
// PIN yet: changing the PIN asks only for the new one, and unlocking or turning parental control off first
// has the user choose one.

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

namespace orbanix {

class PinPrompt;
class SettingsCubit;
class AdultGateCubit;

struct ParentalContext {
    PinPrompt& prompt;
    SettingsCubit& settings;
    AdultGateCubit& gate;
    // Shows the outcome to the user; the caller decides whether its screen is still there to show it.
    std::function<void(const QString& key)> report;
};

// True when adult content may be shown: it was not blocked, or the user has just unlocked it for 1800 s.
QCoro::Task<bool> unlockAdultContent(ParentalContext context);

// Asks for the current PIN (unless none was chosen yet) and the new one twice, stores it and locks the
// gate. True when the new PIN is stored.
QCoro::Task<bool> changeParentalPin(ParentalContext context);

// Turning on needs no PIN and locks the gate; turning off needs the PIN. True when the switch now stands
// as asked.
QCoro::Task<bool> setParentalControl(ParentalContext context, bool on);

} // namespace orbanix
