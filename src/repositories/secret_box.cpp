#include "repositories/secret_box.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#else
#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef ORBANIX_HAVE_LIBSECRET
// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#endif

namespace orbanix {

namespace {

const QByteArray kPlainPrefix = QByteArrayLiteral("plain:");
const QByteArray kDpapiPrefix = QByteArrayLiteral("dpapi:");
const QByteArray kSboxPrefix = QByteArrayLiteral("sbox:");

QString cannotProtect() {
    return QStringLiteral("Não foi possível proteger os dados deste usuário; nada foi gravado.");
}

std::optional<QByteArray> strictBase64(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

#ifdef Q_OS_WIN

// CryptProtectData / CryptUnprotectData for the current user, no entropy, never prompting.
QByteArray dpapi(QByteArray input, bool protect) {
    DATA_BLOB in{DWORD(input.size()), reinterpret_cast<BYTE*>(input.data())};
    DATA_BLOB out{};
    const BOOL ok =
        protect
            ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
            : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    QByteArray result;
    if (ok && out.pbData && out.cbData > 0)
        result = QByteArray(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    if (out.pbData) LocalFree(out.pbData);
    return result;
}

#else

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

#ifdef ORBANIX_HAVE_LIBSECRET

const SecretSchema* masterKeySchema() {
    static const SecretSchema schema = {
        "app.orbanix.Player.MasterKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

constexpr const char* kPurpose = "master-key";
// A keyring that waits on an unlock prompt nobody sees must not freeze the program.
constexpr auto kSecretServiceTimeout = std::chrono::seconds(5);

struct ServiceCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool answered = false;
    QByteArray value;
    GCancellable* cancellable = g_cancellable_new();
    ~ServiceCall() { g_object_unref(cancellable); }
};

// Runs `work` on its own thread and waits at most the timeout; a call still blocked then is cancelled and
// counted as no answer. The value the service gave, or nothing when it did not answer.
template <typename Work> std::optional<QByteArray> callService(Work work) {
    auto call = std::make_shared<ServiceCall>();
    std::thread([call, work] {
        QByteArray value;
        const bool answered = work(call->cancellable, value);
        std::lock_guard lock(call->mutex);
        call->answered = answered;
        call->value = std::move(value);
        call->finished = true;
        call->done.notify_all();
    }).detach();
    std::unique_lock lock(call->mutex);
    if (!call->done.wait_for(lock, kSecretServiceTimeout, [&] { return call->finished; })) {
        g_cancellable_cancel(call->cancellable);
        return std::nullopt;
    }
    if (!call->answered) return std::nullopt;
    return call->value;
}

bool secretServiceReachable() {
    // Without a session bus libsecret would try to autolaunch one.
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// answered: the bus replied, either for the service or to say there is none; present: a service runs;
// key: the stored master key, if any.
struct ServiceLookup {
    bool answered = false;
    bool present = false;
    std::optional<Key> key;
};

ServiceLookup lookupServiceKey() {
    if (!secretServiceReachable()) return {};
    auto absent = std::make_shared<std::atomic<bool>>(false);
    const std::optional<QByteArray> answer =
        callService([absent](GCancellable* cancellable, QByteArray& value) {
            GError* error = nullptr;
            gchar* password = secret_password_lookup_sync(masterKeySchema(), cancellable, &error, "purpose",
                                                          kPurpose, nullptr);
            if (error) {
                // A bus on which no Secret Service can run is an answer: no keyring here holds a key. A
                // locked, failing or slow one is not.
                const bool none = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
                g_error_free(error);
                *absent = none;
                return none;
            }
            if (password) {
                value = QByteArray(password);
                secret_password_free(password);
            }
            return true;
        });
    ServiceLookup result;
    result.answered = answer.has_value();
    result.present = result.answered && !*absent;
    if (!answer || answer->isEmpty()) return result;
    const auto raw = strictBase64(*answer);
    if (raw && raw->size() == qsizetype(crypto_secretbox_KEYBYTES)) {
        Key key;
        std::copy(raw->begin(), raw->end(), key.begin());
        result.key = key;
    }
    return result;
}

bool storeServiceKey(const Key& key) {
    const QByteArray encoded =
        QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toBase64();
    const std::optional<QByteArray> stored = callService([encoded](GCancellable* cancellable, QByteArray&) {
        GError* error = nullptr;
        const gboolean ok = secret_password_store_sync(masterKeySchema(), SECRET_COLLECTION_DEFAULT,
                                                       "Orbanix Player master key", encoded.constData(),
                                                       cancellable, &error, "purpose", kPurpose, nullptr);
        if (error) g_error_free(error);
        return ok == TRUE;
    });
    return stored.has_value();
}

#endif // ORBANIX_HAVE_LIBSECRET

std::optional<Key> readKeyFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray raw = file.read(qint64(crypto_secretbox_KEYBYTES) + 1);
    if (raw.size() != qsizetype(crypto_secretbox_KEYBYTES)) return std::nullopt;
    Key key;
    std::copy(raw.begin(), raw.end(), key.begin());
    return key;
}

// Creates the key file readable by the user alone. When another process made one first, that one wins.
std::optional<Key> createKeyFile(const QString& path, const Key& fresh) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) return std::nullopt;
    ::chmod(QFile::encodeName(dir).constData(), 0700);

    const QByteArray target = QFile::encodeName(path);
    QByteArray tmp = target + ".tmp-";
    unsigned char suffix[8];
    randombytes_buf(suffix, sizeof suffix);
    tmp += QByteArray(reinterpret_cast<const char*>(suffix), sizeof suffix).toHex();

    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, fresh.data(), fresh.size()) == ssize_t(fresh.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.constData());
        return std::nullopt;
    }
    // link() never replaces: a key that already exists keeps protecting what it protected.
    const bool linked = ::link(tmp.constData(), target.constData()) == 0;
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (linked) return fresh;
    if (linkErrno == EEXIST) return readKeyFile(path);
    return std::nullopt;
}

#endif // Q_OS_WIN

} // namespace

struct SecretBox::Private {
    Options options;
#ifndef Q_OS_WIN
    QMutex mutex;
    bool looked = false;
    bool serviceAnswered = false;
    bool servicePresent = false;
    bool fileUnreadable = false;
    std::optional<Key> serviceKey;
    std::optional<Key> fileKey;

    ~Private() {
        if (serviceKey) sodium_memzero(serviceKey->data(), serviceKey->size());
        if (fileKey) sodium_memzero(fileKey->data(), fileKey->size());
    }

    QString keyFile() const {
        return options.keyFilePath.isEmpty() ? defaultKeyFilePath() : options.keyFilePath;
    }

    // Looks for existing keys once per process.
    void lookUp() {
        if (looked) return;
        looked = true;
#ifdef ORBANIX_HAVE_LIBSECRET
        if (options.useSecretService) {
            const ServiceLookup found = lookupServiceKey();
            serviceAnswered = found.answered;
            servicePresent = found.present;
            serviceKey = found.key;
        }
#endif
        fileKey = readKeyFile(keyFile());
        fileUnreadable = !fileKey && QFileInfo(keyFile()).isFile() && !QFileInfo(keyFile()).isReadable();
        // A keyring that is locked, slow or out of reach at the next start must not take the secrets with
        // it: the key it keeps is also kept in the user's key file.
        if (serviceKey && !fileKey && !QFileInfo::exists(keyFile()))
            fileKey = createKeyFile(keyFile(), *serviceKey);
    }

    // A keyring that did not answer, or a key file that could not be read, may hold the key a stored
    // secret was sealed with.
    bool keyOutOfReach() {
        QMutexLocker lock(&mutex);
        lookUp();
        if (fileUnreadable) return true;
#ifdef ORBANIX_HAVE_LIBSECRET
        return options.useSecretService && !serviceAnswered;
#else
        return false;
#endif
    }

    // Every key a stored secret may have been sealed with.
    std::vector<Key> candidates() {
        QMutexLocker lock(&mutex);
        lookUp();
        std::vector<Key> keys;
        if (serviceKey) keys.push_back(*serviceKey);
        if (fileKey) keys.push_back(*fileKey);
        return keys;
    }

    // The key new secrets are sealed with, made on first need: the key file's, which opens them whether
    // or not a keyring answers.
    std::optional<Key> sealingKey() {
        QMutexLocker lock(&mutex);
        lookUp();
        if (fileKey) return fileKey;
        if (serviceKey) return serviceKey;
        Key fresh;
        randombytes_buf(fresh.data(), fresh.size());
        fileKey = createKeyFile(keyFile(), fresh);
#ifdef ORBANIX_HAVE_LIBSECRET
        if (servicePresent) {
            const Key& kept = fileKey ? *fileKey : fresh;
            if (storeServiceKey(kept)) serviceKey = kept;
        }
#endif
        sodium_memzero(fresh.data(), fresh.size());
        return fileKey ? fileKey : serviceKey;
    }
#endif
};

SecretBox::SecretBox()
    : SecretBox(Options{}) {}

SecretBox::SecretBox(Options options)
    : d(std::make_unique<Private>()) {
    d->options = std::move(options);
#ifndef Q_OS_WIN
    if (sodium_init() < 0) throw SecretBoxException(cannotProtect().toStdString());
#endif
}

SecretBox::~SecretBox() = default;

SecretBox& SecretBox::instance() {
    static SecretBox box;
    return box;
}

QString SecretBox::defaultKeyFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orbanix/Orbanix Player/secret.key");
}

QString SecretBox::protect(const QString& secret) {
    if (secret.isEmpty()) return {};
    const QByteArray plain = secret.toUtf8();
#ifdef Q_OS_WIN
    const QByteArray sealed = dpapi(plain, true);
    if (sealed.isEmpty()) throw SecretBoxException(cannotProtect().toStdString());
    return QString::fromLatin1(kDpapiPrefix + sealed.toBase64());
#else
    std::optional<Key> key = d->sealingKey();
    if (!key) throw SecretBoxException(cannotProtect().toStdString());
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()),
                          nonce, key->data());
    sodium_memzero(key->data(), key->size());
    return QString::fromLatin1(kSboxPrefix + sealed.toBase64());
#endif
}

QString SecretBox::reveal(const QString& stored) noexcept {
    return tryReveal(stored).value_or(QString());
}

std::optional<QString> SecretBox::tryReveal(const QString& stored) noexcept {
    try {
        if (stored.isEmpty()) return QString();
        const QByteArray text = stored.toUtf8();
        if (text.startsWith(kPlainPrefix)) {
            const auto raw = strictBase64(text.mid(kPlainPrefix.size()));
            return raw ? QString::fromUtf8(*raw) : QString();
        }
        if (text.startsWith(kDpapiPrefix)) {
#ifdef Q_OS_WIN
            const auto raw = strictBase64(text.mid(kDpapiPrefix.size()));
            if (!raw || raw->isEmpty()) return QString();
            const QByteArray plain = dpapi(*raw, false);
            return QString::fromUtf8(plain);
#else
            return QString(); // bound to a Windows account
#endif
        }
        if (text.startsWith(kSboxPrefix)) {
#ifdef Q_OS_WIN
            return QString(); // sealed under another platform's key
#else
            const auto raw = strictBase64(text.mid(kSboxPrefix.size()));
            const qsizetype overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
            if (!raw || raw->size() < overhead) return QString();
            const auto* nonce = reinterpret_cast<const unsigned char*>(raw->constData());
            const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
            const size_t boxSize = size_t(raw->size()) - crypto_secretbox_NONCEBYTES;
            QByteArray plain(raw->size() - overhead, Qt::Uninitialized);
            std::vector<Key> keys = d->candidates();
            bool opened = false;
            for (Key& key : keys) {
                if (!opened && crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box,
                                                          boxSize, nonce, key.data()) == 0)
                    opened = true;
                sodium_memzero(key.data(), key.size());
            }
            if (opened) return QString::fromUtf8(plain);
            // Not opened by any key at hand; the one that seals it may be where we could not look.
            if (d->keyOutOfReach()) return std::nullopt;
            return QString();
#endif
        }
        // Written in clear by an earlier version.
        return stored;
    } catch (...) {
        return QString();
    }
}

QString hashPin(const QString& pin) {
    const QByteArray digest =
        QCryptographicHash::hash(QStringLiteral("mokafin:").append(pin).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

} // namespace orbanix
