#pragma once

// What names this device on the portal: a MAC-style identifier and a six-digit key, both made on the
// device at first start from the system's cryptographically secure random source.

#include "shared/json.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orbanix {

struct DeviceIdentity {
    QString mac; // "0A:1B:2C:3D:4E:5F"
    QString deviceKey;
    QDateTime createdAt;
    std::optional<QString> deviceKeyAnterior; // the key before a rotation the portal has not confirmed yet

    static DeviceIdentity generate();
    // A locally administered unicast address from six random bytes.
    static QString macFromBytes(const std::array<uint8_t, 6>& bytes);
    // A key number (0..999999) as six digits.
    static QString formatKey(uint32_t number);
    // Uniform in 0..999999 from the secure source, as six digits.
    static QString generateKey();

    bool isValid() const { return !mac.isEmpty() && !deviceKey.isEmpty(); }
    // Keys of earlier versions had other forms than six digits.
    bool keyIsLegacy() const;
    DeviceIdentity rotateKey() const;
    DeviceIdentity withoutPreviousKey() const;

    static DeviceIdentity fromJson(json::Ref obj);
    // Key in clear; config.json stores its own form with the keys protected.
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const DeviceIdentity&) const = default;
};

} // namespace orbanix
