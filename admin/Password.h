#pragma once

#include <QString>

// The stored form of a user's password. New passwords are kept as an Argon2id hash with a
// random salt ("$argon2id$..."); a value without that marker is an older plain password and is
// compared byte for byte.
namespace password {

QString Hash(const QString& password);
bool IsHashed(const QString& stored);
bool Verify(const QString& typed, const QString& stored);

} // namespace password
