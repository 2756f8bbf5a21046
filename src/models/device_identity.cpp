#include "models/device_identity.h"

#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <QRandomGenerator>

#include <algorithm>

namespace orbanix {

namespace {
constexpr uint32_t kKeySpace = 1000000;
}

QString DeviceIdentity::macFromBytes(const std::array<uint8_t, 6>& bytes) {
    QStringList parts;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = bytes[i];
        if (i == 0) b = uint8_t((b | 0x02) & ~0x01);
        parts.append(QStringLiteral("%1").arg(b, 2, 16, QChar(u'0')).toUpper());
    }
    return parts.join(u':');
}

QString DeviceIdentity::formatKey(uint32_t number) {
    return QStringLiteral("%1").arg(number % kKeySpace, 6, 10, QChar(u'0'));
}

QString DeviceIdentity::generateKey() {
    // Rejection sampling keeps every key equally likely (2^32 is not a multiple of a million).
    constexpr uint64_t limit = (uint64_t(1) << 32) - ((uint64_t(1) << 32) % kKeySpace);
    uint32_t draw = 0;
    do {
        draw = QRandomGenerator::system()->generate();
    } while (draw >= limit);
    return formatKey(draw % kKeySpace);
}

DeviceIdentity DeviceIdentity::generate() {
    std::array<uint8_t, 6> bytes{};
    uint32_t words[2] = {};
    QRandomGenerator::system()->fillRange(words);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    return DeviceIdentity{
        .mac = macFromBytes(bytes),
        .deviceKey = generateKey(),
        .createdAt = QDateTime::currentDateTime(),
        .deviceKeyAnterior = std::nullopt,
    };
}

bool DeviceIdentity::keyIsLegacy() const {
    // Exactly six ASCII digits; a trailing line break or another script's digits make it a legacy key.
    if (deviceKey.size() != 6) return true;
    return !std::all_of(deviceKey.begin(), deviceKey.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

DeviceIdentity DeviceIdentity::rotateKey() const {
    DeviceIdentity d = *this;
    do {
        d.deviceKey = generateKey();
    } while (d.deviceKey == deviceKey);
    d.deviceKeyAnterior = deviceKey;
    return d;
}

DeviceIdentity DeviceIdentity::withoutPreviousKey() const {
    DeviceIdentity d = *this;
    d.deviceKeyAnterior.reset();
    return d;
}

DeviceIdentity DeviceIdentity::fromJson(json::Ref o) {
    return DeviceIdentity{
        .mac = asString(o["mac"]),
        .deviceKey = asString(o["device_key"]),
        .createdAt = parseIsoDate(asString(o["created_at"])).value_or(QDateTime::currentDateTime()),
        .deviceKeyAnterior = asStringOrNull(o["device_key_anterior"]),
    };
}

void DeviceIdentity::toJson(json::Writer& w) const {
    w.beginObject()
        .field("mac", mac)
        .field("device_key", deviceKey)
        .field("created_at", toIsoLocal(createdAt));
    if (deviceKeyAnterior) w.field("device_key_anterior", *deviceKeyAnterior);
    w.endObject();
}

std::string DeviceIdentity::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

} // namespace orbanix
