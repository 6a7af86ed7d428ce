#include "admin/Password.h"

#include <QByteArray>
#include <sodium.h>

namespace password {
namespace {

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool& FailHashing()
{
    static bool fail = false;
    return fail;
}

const char kMarker[] = "$argon2id$";

} // namespace

std::optional<QString> Hash(const QString& password)
{
    if (FailHashing() || !SodiumReady())
        return std::nullopt;
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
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
    if (!SodiumReady())
        return false;
    const QByteArray hash = stored.toLatin1();
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

void FailHashingForTests(bool fail)
{
    FailHashing() = fail;
}

} // namespace password
