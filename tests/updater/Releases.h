#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <sodium.h>

// Releases as the maker's tool makes them, for tests: a throwaway key pair and signed version
// files built from the rule (size and SHA-256 of each file, signature of the prefix and lines).
namespace release_testing {

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
    KeyPair()
    {
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray Sign(const QByteArray& data) const
    {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
};

inline QByteArray Sha256Hex(const QByteArray& content)
{
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(content.constData()), content.size());
    return digest.toHex();
}

// "<address> <size> <sha256>"
inline QByteArray FileLine(const QByteArray& address, const QByteArray& content)
{
    return address + ' ' + QByteArray::number(content.size()) + ' ' + Sha256Hex(content);
}

// The lines joined, each ended by lineEnd, then the signature line.
inline QByteArray SignedVersionFile(const QList<QByteArray>& lines, const KeyPair& signer,
                                    const QByteArray& lineEnd = "\r\n")
{
    QByteArray body;
    for (const QByteArray& line : lines)
        body += line + lineEnd;
    return body + "signature " + signer.Sign("Renovex release manifest\n" + body).toHex() + lineEnd;
}

} // namespace release_testing
