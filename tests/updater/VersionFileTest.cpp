#include "updater/VersionFile.h"
#include "updater/Signature.h"
#include "updater/UpdaterApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sodium.h>

using namespace renovex;

TEST(VersionFileFormat, LinesAndLineEnds)
{
    const struct
    {
        QByteArray content;
        const char* main;
        QStringList further;
    } cases[] = {
        {"356\r\nhttp://h/p/Tillwright.new\r\n", "http://h/p/Tillwright.new", {}},
        {"356\nhttp://h/Tillwright.new", "http://h/Tillwright.new", {}},
        {"356\r\nhttp://h/Tillwright.new\r\nhttp://h/a.txt\r\nhttp://h/b/c.dat\r\n",
         "http://h/Tillwright.new",
         {"http://h/a.txt", "http://h/b/c.dat"}},
        // Without the final line break the last line still counts, and only once.
        {"356\nhttp://h/Tillwright.new\nhttp://h/a.txt", "http://h/Tillwright.new", {"http://h/a.txt"}},
        // An empty line in between is an empty address (its download fails and is skipped).
        {"356\nhttp://h/Tillwright.new\n\nhttp://h/a.txt\n", "http://h/Tillwright.new", {"", "http://h/a.txt"}},
        // A name in GBK.
        {"356\r\nhttp://h/Tillwright.new\r\nhttp://h/\xb0\xef\xd6\xfa.txt\r\n",
         "http://h/Tillwright.new",
         {QStringLiteral("http://h/帮助.txt")}},
    };
    for (const auto& c : cases) {
        VersionFile file;
        ASSERT_TRUE(ParseVersionFile(c.content, file)) << c.content.toStdString();
        EXPECT_EQ(file.mainAddress, QString::fromLatin1(c.main));
        EXPECT_EQ(file.furtherAddresses, c.further) << c.content.toStdString();
    }
}

TEST(VersionFileFormat, WhatIsNoVersionFile)
{
    const QByteArray refused[] = {
        "",
        "356\r\n",
        "356",
        "356\r\nhttp://h/Tillwright.new\r\nhttp://h/" + QByteArray(2000, 'a') + "\r\n",
        QByteArray("356\r\nhttp://h/Tillwright.new\0\r\n", 30),
        "356\r\nhttp://h/Tillwright.new\x1b[2J\r\n",
        "\x7f"
        "ELF\x02\x01\nhttp://h/Tillwright.new\n",
        // Main file names that name no program to replace.
        "356\nhttp://h/.new\n",
        "356\nhttp://h/\n",
        "356\nhttp://h/x/..\n",
        "356\nhttp://h/...new\n",
    };
    for (const QByteArray& content : refused) {
        VersionFile file;
        EXPECT_FALSE(ParseVersionFile(content, file)) << content.left(60).toStdString();
    }
}

TEST(VersionFileFormat, NamesFromAddresses)
{
    EXPECT_EQ(FileNameOf(QStringLiteral("http://h/a/b/Tillwright.new")), QStringLiteral("Tillwright.new"));
    EXPECT_EQ(FileNameOf(QStringLiteral("Tillwright.new")), QStringLiteral("Tillwright.new"));
    EXPECT_EQ(ProgramReplacedBy(QStringLiteral("Tillwright.new")), QStringLiteral("Tillwright"));
}

TEST(ProgramFolder, TheModulesOwnFolderOnlyWhenItIsRenovex)
{
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/opt/shop/Renovex")), QStringLiteral("/opt/shop"));
    // A folder of the same name further up does not cut the path short.
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/home/Renovex/shop/Renovex")),
              QStringLiteral("/home/Renovex/shop"));
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/opt/shop/renovex")), QString());
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/opt/shop/Renovex2")), QString());
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QString()), QString());
}

TEST(ProgramFolder, VersionFileInAnyLetterCaseThenTheWorkingFolder)
{
    QTemporaryDir program, work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    EXPECT_EQ(CUpdaterApp::FindVersionFile(program.path()), QString());
    QFile(QDir(work.path()).filePath(QStringLiteral("version.txt"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(CUpdaterApp::FindVersionFile(program.path()), QDir(work.path()).filePath(QStringLiteral("version.txt")));
    QFile(QDir(program.path()).filePath(QStringLiteral("VERSION.TXT"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(CUpdaterApp::FindVersionFile(program.path()),
              QDir(program.path()).filePath(QStringLiteral("VERSION.TXT")));
    QDir::setCurrent(previous);
}

TEST(Signatures, OnlyTheKeysOwnSignatureOfTheSameBytes)
{
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_keypair(otherPk, otherSk);
    const QByteArray data("the new program");
    auto sign = [&](const unsigned char* key, const QByteArray& bytes) {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), key);
        return sig;
    };
    const QByteArray key(reinterpret_cast<const char*>(pk), sizeof pk);
    const QByteArray good = sign(sk, data);
    EXPECT_TRUE(VerifySignature(data, good, key));
    EXPECT_FALSE(VerifySignature("the new programme", good, key));
    EXPECT_FALSE(VerifySignature(data, sign(otherSk, data), key));
    EXPECT_FALSE(VerifySignature(data, good.left(63), key));
    EXPECT_FALSE(VerifySignature(data, QByteArray(), key));
    EXPECT_FALSE(VerifySignature(data, good, QByteArray()));

    EXPECT_EQ(PublicKeyFromHex(key.toHex()), key);
    EXPECT_TRUE(PublicKeyFromHex(key.toHex().left(62)).isEmpty());
    EXPECT_TRUE(PublicKeyFromHex("zz" + key.toHex().mid(2)).isEmpty());
    EXPECT_TRUE(PublicKeyFromHex("").isEmpty());
}
