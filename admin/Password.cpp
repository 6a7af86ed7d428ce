#include "admin/Password.h"

#include <QByteArray>
#include <sodium.h>
#include <stdexcept>

namespace password {
namespace {

void EnsureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("the password library could not start");
}

const char kMarker[] = "$argon2id$";

} // namespace

QString Hash(const QString& password)
{
    EnsureSodium();
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool IsHashed(const QString& stored)
{
    return stored.startsWith(QLatin1String(kMarker));
}

bool Verify(const QString& typed, const QString& stored)
{
    if (!IsHashed(stored))
        return typed.toUtf8() == stored.toUtf8();
    EnsureSodium();
    const QByteArray hash = stored.toLatin1();
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

} // namespace password
