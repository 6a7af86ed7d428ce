/*
 * Checks that hashing yields argon2id text with a new salt on each call, and that verification
 * accepts a match against such a hash or against plain stored text.
 */
#include "admin/Password.h"

#include <gtest/gtest.h>

TEST(Password, NewPasswordsAreSaltedHashes)
{
    const QString a = password::Hash(QStringLiteral("秘密123")).value();
    const QString b = password::Hash(QStringLiteral("秘密123")).value();
    EXPECT_TRUE(a.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_NE(a, b); // a fresh salt each time
    EXPECT_FALSE(a.contains(QStringLiteral("秘密123")));
    EXPECT_TRUE(password::Verify(QStringLiteral("秘密123"), a));
    EXPECT_TRUE(password::Verify(QStringLiteral("秘密123"), b));
    EXPECT_FALSE(password::Verify(QStringLiteral("秘密12"), a));
    // A null password hashes and verifies too, so an account without one still works.
    EXPECT_TRUE(password::Verify(QString(), password::Hash(QString()).value()));
}

TEST(Password, OlderPlainValuesCompareExactly)
{
    const struct
    {
        const char* typed;
        const char* stored;
        bool matches;
    } cases[] = {{"", "", true},   {"abc", "abc", true}, {"ABC", "abc", false}, {"abc ", "abc", false},
                 {"", "x", false}, {"x", "", false},     {"密码", "密码", true}};
    for (const auto& c : cases) {
        // None of the stored texts may count as a hash, which leaves Verify to compare them as
        // text: case and a trailing space both matter.
        EXPECT_FALSE(password::IsHashed(QString::fromUtf8(c.stored)));
        EXPECT_EQ(password::Verify(QString::fromUtf8(c.typed), QString::fromUtf8(c.stored)), c.matches)
            << c.typed << " / " << c.stored;
    }
}
