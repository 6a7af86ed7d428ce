#pragma once

#include <QString>
#include <optional>

// The stored form of a user's password. New passwords are kept as an Argon2id hash with a
// random salt ("$argon2id$..."); a value without that marker is an older plain password and is
// compared byte for byte.
namespace password {

// Shown when the hash cannot be made (the function needs memory the system may refuse).
inline const QString kHashFailed = QStringLiteral("密码加密失败（系统内存不足），密码没有保存！请关闭其他程序后再试。");

// The stored form of a new password; nothing when the hash function fails.
std::optional<QString> Hash(const QString& password);
bool IsHashed(const QString& stored);
bool Verify(const QString& typed, const QString& stored);

// Makes Hash fail, as it does when the system refuses its memory (tests only).
void FailHashingForTests(bool fail);

} // namespace password
