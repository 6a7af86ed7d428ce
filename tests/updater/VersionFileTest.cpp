/*
 * Checks what the updater accepts before it installs anything: a signed version file, the names of
 * the files it lists, the program folder and the signatures themselves. The fixture's tests build
 * their content with a fresh key pair and pass it through Read, so a failure can be pinned to
 * either the signature or the format. The later tests call the name, folder and signature
 * functions directly, without a version file. Libsodium must be initialised before signatures are
 * checked, and the working folder is state shared by the whole process.
 */
#include "updater/VersionFile.h"
#include "tests/updater/Releases.h"
#include "updater/Signature.h"
#include "updater/UpdaterApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace renovex;
using release_testing::FileLine;
using release_testing::KeyPair;
using release_testing::SignedVersionFile;

namespace {

// The listed size is the length of the content, 11 bytes for "new program", and the hash is taken
// over the same bytes. Tests below rely on both.
const QByteArray kMainLine = FileLine("http://h/p/Tillwright.new", "new program");

class VersionFileFormat : public ::testing::Test
{
protected:
    // sodium_init returns 1 when an earlier test has already initialised the library, so only a
    // negative value is a failure.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
    VersionFileResult Read(const QByteArray& content) { return ReadVersionFile(content, key.publicKey, file); }
    KeyPair key;
    // Reused by successive Read calls within a test, so values left from an earlier read would
    // show up in a later one.
    VersionFile file;
};

} // namespace

TEST_F(VersionFileFormat, SignedLinesAndLineEnds)
{
    // The name is in GBK bytes, b0 ef and d6 fa for its two characters, and must come out as
    // Unicode.
    const QByteArray gbkName = "http://h/\xb0\xef\xd6\xfa.txt";
    const struct
    {
        QByteArray content;
        QStringList furtherNames;
    } cases[] = {
        {SignedVersionFile({"356", kMainLine}, key), {}},
        {SignedVersionFile({"356", kMainLine}, key, "\n"), {}},
        // Without the final line break the signature line still counts.
        {SignedVersionFile({"356", kMainLine}, key).chopped(2), {}},
        {SignedVersionFile({"356", kMainLine, FileLine("http://h/a.txt", "a"), FileLine("http://h/b/c.dat", "cc")},
                           key),
         {"a.txt", "c.dat"}},
        {SignedVersionFile({"356", kMainLine, FileLine(gbkName, "help")}, key), {QStringLiteral("帮助.txt")}},
    };
    // The last case follows one with two further files. If reading appended to the list instead of
    // replacing it, three names would come back here instead of one.
    for (const auto& c : cases) {
        ASSERT_EQ(Read(c.content), VersionFileResult::Read) << c.content.toStdString();
        EXPECT_EQ(file.version, 356);
        EXPECT_EQ(file.main.address, QStringLiteral("http://h/p/Tillwright.new"));
        EXPECT_EQ(file.main.name, QStringLiteral("Tillwright.new"));
        EXPECT_EQ(file.main.size, 11);
        EXPECT_EQ(file.main.sha256.toHex(), release_testing::Sha256Hex("new program"));
        QStringList names;
        // as_const keeps the loop from detaching the shared Qt list.
        for (const ReleaseFile& f : std::as_const(file.further))
            names << f.name;
        EXPECT_EQ(names, c.furtherNames);
    }
}

TEST_F(VersionFileFormat, WhatTheKeyDidNotSignIsRefused)
{
    const KeyPair other;
    const QByteArray good = SignedVersionFile({"356", kMainLine}, key);
    QByteArray newerNumber = good;
    newerNumber.replace("356", "357");
    QByteArray otherAddress = good;
    otherAddress.replace("/p/", "/q/");
    QByteArray otherSize = good;
    // The blanks around 11 restrict the change to the size field; the same digits inside the hash
    // or the signature stay as they are.
    otherSize.replace(" 11 ", " 12 ");
    // The zero signature has the full 128 hex digits and so fails on verification, while 1234 is
    // too short to be a signature at all.
    const QByteArray refused[] = {
        // The plain form a server without a key could serve.
        "356\r\nhttp://h/p/Tillwright.new\r\n",
        "356\r\n" + kMainLine + "\r\n",
        SignedVersionFile({"356", kMainLine}, other),
        newerNumber,
        otherAddress,
        otherSize,
        // Something after the signature.
        good + "http://h/evil.txt 1 " + QByteArray(64, 'a') + "\r\n",
        "356\r\n" + kMainLine + "\r\nsignature " + QByteArray(128, '0') + "\r\n",
        "356\r\n" + kMainLine + "\r\nsignature 1234\r\n",
    };
    for (const QByteArray& content : refused)
        EXPECT_EQ(Read(content), VersionFileResult::SignatureRefused) << content.left(80).toStdString();
    // A build without a key takes nothing.
    EXPECT_EQ(ReadVersionFile(good, QByteArray(), file), VersionFileResult::SignatureRefused);
}

TEST_F(VersionFileFormat, SignedButMalformedIsNoVersionFile)
{
    const QByteArray hash(64, 'a');
    // Each list is signed with the right key, so the signature holds and only the format can cause
    // the refusal. A plus sign counts as malformed too, although number parsers commonly accept
    // it.
    const QList<QByteArray> lines[] = {
        {"356"},
        {"3.5.6", kMainLine},
        {"", kMainLine},
        {"356", "http://h/Tillwright.new"},
        {"356", "http://h/Tillwright.new 11"},
        {"356", "http://h/Tillwright.new -1 " + hash},
        {"356", "http://h/Tillwright.new +1 " + hash},
        {"356", "http://h/Tillwright.new eleven " + hash},
        {"356", "http://h/Tillwright.new 11 " + hash.left(63)},
        {"356", "http://h/Tillwright.new 11 " + hash + " more"},
        {"356", kMainLine, ""},
        {"356", kMainLine, "http://h/" + QByteArray(2000, 'a') + " 1 " + hash},
        {"356", kMainLine + "\x1b[2J"},
    };
    for (const auto& l : lines)
        EXPECT_EQ(Read(SignedVersionFile(l, key)), VersionFileResult::Broken) << l.join('|').toStdString();
    // Empty content is reported as broken, whereas content that merely lacks a signature line is
    // reported as refused.
    EXPECT_EQ(Read(""), VersionFileResult::Broken);
}

TEST(ReleaseNames, OnlyTheMainProgramAndPlainFilesOfTheProgramFolder)
{
    // A main file is named Tillwright plus exactly four characters, so ".new" and "_356" pass but
    // ".news" does not. The program name is case-sensitive, yet ".old" is excluded in either case.
    EXPECT_TRUE(IsMainFileName(QStringLiteral("Tillwright.new")));
    EXPECT_TRUE(IsMainFileName(QStringLiteral("Tillwright_356")));
    for (const char* name : {"Tillwright", "Tillwright.old", "Tillwright.OLD", "readme.txt", "Renovex.new",
                             "Tillwright.news", "tillwright.new", ""})
        EXPECT_FALSE(IsMainFileName(QString::fromUtf8(name))) << name;

    // Starting with the program's name is no obstacle by itself: the last name has six characters
    // after it, not four, so it is no main file.
    for (const char* name : {"readme.txt", "logo.bmp", "Renovex", "帮助.CHM", "Tillwright帮助.CHM"})
        EXPECT_TRUE(IsInstallableName(QString::fromUtf8(name))) << name;
    // Reserved names and endings are refused whatever their letter case, and a backslash is
    // refused like a path separator.
    for (const char* name : {"",
                             ".",
                             "..",
                             ".profile",
                             "data",
                             "DATA",
                             "Data",
                             "Tillwright",
                             "tillwright",
                             "Tillwright.old",
                             "Tillwright.new",
                             "version.txt",
                             "Version.TXT",
                             "Renovex.installed",
                             "PosRecord.posr",
                             "NewPosRecord.POSR",
                             "Tillwright.tlwr",
                             "x.part",
                             "..\\data",
                             "a\\b"})
        EXPECT_FALSE(IsInstallableName(QString::fromUtf8(name))) << name;
}

TEST(ReleaseNames, NamesFromAddresses)
{
    EXPECT_EQ(FileNameOf(QStringLiteral("http://h/a/b/Tillwright.new")), QStringLiteral("Tillwright.new"));
    EXPECT_EQ(FileNameOf(QStringLiteral("Tillwright.new")), QStringLiteral("Tillwright.new"));
    // Qt treats null and empty strings as equal, so either result passes.
    EXPECT_EQ(FileNameOf(QStringLiteral("http://h/a/")), QString());
    EXPECT_EQ(ProgramReplacedBy(QStringLiteral("Tillwright.new")), QStringLiteral("Tillwright"));
}

TEST(ProgramFolder, TheModulesOwnFolderOnlyWhenItIsRenovex)
{
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/opt/shop/Renovex")), QStringLiteral("/opt/shop"));
    // A folder of the same name further up does not cut the path short.
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/home/Renovex/shop/Renovex")),
              QStringLiteral("/home/Renovex/shop"));
    // The module's name must match exactly, in letter case and in length; otherwise there is no
    // program folder.
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/opt/shop/renovex")), QString());
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QStringLiteral("/opt/shop/Renovex2")), QString());
    EXPECT_EQ(CUpdaterApp::ProgramFolderOf(QString()), QString());
}

TEST(ProgramFolder, VersionFileInAnyLetterCaseOnlyInTheProgramFolder)
{
    QTemporaryDir program, work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    EXPECT_EQ(CUpdaterApp::FindVersionFile(program.path()), QString());
    // One in the working folder was not left there for this program folder.
    QFile(QDir(work.path()).filePath(QStringLiteral("version.txt"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(CUpdaterApp::FindVersionFile(program.path()), QString());
    // The temporary QFile closes at the end of the statement and leaves an empty file, as only the
    // name matters. The path found must keep the spelling on disk.
    QFile(QDir(program.path()).filePath(QStringLiteral("VERSION.TXT"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(CUpdaterApp::FindVersionFile(program.path()),
              QDir(program.path()).filePath(QStringLiteral("VERSION.TXT")));
    // Later tests share the working folder, and the temporary one is deleted when this function
    // returns.
    QDir::setCurrent(previous);
}

TEST(Signatures, OnlyTheKeysOwnSignatureOfTheSameBytes)
{
    ASSERT_GE(sodium_init(), 0);
    const KeyPair key, other;
    const QByteArray data("the new program");
    const QByteArray good = key.Sign(data);
    EXPECT_TRUE(VerifySignature(data, good, key.publicKey));
    EXPECT_FALSE(VerifySignature("the new programme", good, key.publicKey));
    EXPECT_FALSE(VerifySignature(data, other.Sign(data), key.publicKey));
    // Libsodium takes a signature as a bare pointer to 64 bytes, so a shorter one has to be turned
    // down by its length before the call.
    EXPECT_FALSE(VerifySignature(data, good.left(63), key.publicKey));
    EXPECT_FALSE(VerifySignature(data, QByteArray(), key.publicKey));
    EXPECT_FALSE(VerifySignature(data, good, QByteArray()));

    EXPECT_EQ(PublicKeyFromHex(key.publicKey.toHex()), key.publicKey);
    EXPECT_TRUE(PublicKeyFromHex(key.publicKey.toHex().left(62)).isEmpty());
    // Swapping the first two digits keeps the length at 64, so this fails on the digits alone,
    // while the 62 digits above fail on length.
    EXPECT_TRUE(PublicKeyFromHex("zz" + key.publicKey.toHex().mid(2)).isEmpty());
    EXPECT_TRUE(PublicKeyFromHex("").isEmpty());
}
