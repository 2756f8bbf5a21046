#pragma once

// Secrets at rest (device keys, playlist user names, passwords, M3U addresses) and the PIN digest.
//
// Stored forms:
//   ""                      the empty secret
//   "dpapi:" + Base64       Windows data protection, bound to the user account
//   "sbox:" + Base64        elsewhere: nonce (24 bytes) + libsodium secretbox under a per-user master key
//                           kept in the Secret Service when one answers, else in a 0600 key file in the
//                           user's config directory (never beside config.json)
//   "plain:" + Base64       unprotected UTF-8 written by earlier versions; read only
//   anything else           a secret stored in clear by earlier versions; read only
//
// `protect` never writes a secret in clear: when no protection is available it throws.

#include <QString>

#include <memory>
#include <stdexcept>

namespace orbanix {

class SecretBoxException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecretBox {
public:
    struct Options {
        // Where the master key file lives when no Secret Service keeps it; empty: the default location.
        QString keyFilePath;
        // Look for (and keep) the master key in the Secret Service first.
        bool useSecretService = true;
    };

    SecretBox();
    explicit SecretBox(Options options);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    static SecretBox& instance();

    // <user config directory>/Orbanix/Orbanix Player/secret.key
    static QString defaultKeyFilePath();

    // The stored form of `secret`; "" for "". Throws SecretBoxException when it cannot be protected.
    QString protect(const QString& secret);
    // The secret behind a stored form; "" whenever it cannot be obtained. Never throws.
    QString reveal(const QString& stored) noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Lower-case hex SHA-256 of the UTF-8 of "mokafin:" + pin (64 characters).
QString hashPin(const QString& pin);

} // namespace orbanix
