#pragma once

// Secrets at rest (device keys, playlist user names, passwords, M3U addresses) and the PIN digest.
//
// Stored forms:
//   ""                      the empty secret
//   "dpapi:" + Base64       Windows data protection, bound to the user account
//   "sbox:" + Base64        elsewhere: nonce (24 bytes) + libsodium secretbox under a per-user master key
//                           kept in a 0600 key file in the user's config directory (never beside
//                           config.json), and also in the Secret Service when one answers; a key found
//                           only in the Secret Service is copied to the file, so a keyring that does
//                           not answer at some later start does not lock the secrets away
//   "plain:" + Base64       unprotected UTF-8 written by earlier versions; read only
//   anything else           a secret stored in clear by earlier versions; read only
//
// `protect` never writes a secret in clear: when no protection is available it throws.

#include <QString>

#include <memory>
#include <optional>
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
    // The same, but nothing (rather than "") when the secret cannot be obtained now and may be later: it
    // is sealed under a key that none at hand opens while a keyring did not answer (locked, no session
    // bus, too slow) or the key file could not be read. "" means it is lost for good (another user's or
    // machine's key, damaged text). Never throws.
    std::optional<QString> tryReveal(const QString& stored) noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Lower-case hex SHA-256 of the UTF-8 of "mokafin:" + pin (64 characters).
QString hashPin(const QString& pin);

} // namespace orbanix
