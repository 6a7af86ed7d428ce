/*
 * Makes and checks stored passwords with libsodium, whose functions are looked up at run time and
 * called through the one table that Sodium() returns. Hash gives nothing on failure. Verify takes
 * hashed and plain values alike, and answers false for a hash it cannot check.
 */
#include "admin/Password.h"

#include <QByteArray>
#include <dlfcn.h>
#include <sodium.h>

namespace password {
namespace {

// The hash library, loaded at the first password check or change rather than at start-up; where it
// is missing no hash can be made or checked.
#define TW_SODIUM_FUNCTIONS(X)                                                                                         \
    X(crypto_pwhash_str)                                                                                               \
    X(crypto_pwhash_str_verify)                                                                                        \
    X(sodium_init)

struct SodiumLibrary
{
// The pointer type is taken from the library's header, so it cannot drift from the declared
// signature; decltype does not call or load anything.
#define TW_SODIUM_POINTER(name) decltype(&::name) name = nullptr;
    TW_SODIUM_FUNCTIONS(TW_SODIUM_POINTER)
#undef TW_SODIUM_POINTER
    bool ready = false;
};

const SodiumLibrary& Sodium()
{
    // Initialised once, on the first call, and C++ makes that safe between threads. A failed load
    // is remembered too, so it is not tried again in this run.
    static const SodiumLibrary library = [] {
        SodiumLibrary l;
        // The handle is never closed, because the resolved pointers stay in use until the program
        // ends.
        void* handle = dlopen("libsodium.so.23", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        bool all = true;
// Expanded once for each listed name; a single missing function turns all to false.
#define TW_SODIUM_RESOLVE(name)                                                                                        \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                                \
    all = all && l.name;
        TW_SODIUM_FUNCTIONS(TW_SODIUM_RESOLVE)
#undef TW_SODIUM_RESOLVE
        l.ready = all && l.sodium_init() >= 0;
        return l;
    }();
    return library;
}

bool SodiumReady()
{
    return Sodium().ready;
}

bool& FailHashing()
{
    // Hash reads this flag and FailHashingForTests sets it through the reference; Verify does not
    // look at it.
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
    // This size includes the closing zero. The string also holds the salt and the cost settings,
    // so checking needs no other stored value.
    char out[crypto_pwhash_STRBYTES];
    if (Sodium().crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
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
    return Sodium().crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                             static_cast<unsigned long long>(bytes.size())) == 0;
}

void FailHashingForTests(bool fail)
{
    FailHashing() = fail;
}

} // namespace password
