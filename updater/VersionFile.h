#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace renovex {

// One file of a release: where it is fetched from, the name it is stored under (the part of
// the address after its last "/"), and what the maker signed for it.
struct ReleaseFile
{
    QString address;
    QString name;
    qint64 size = 0;
    QByteArray sha256; // 32 bytes
};

// The version file, which is also the release's signed manifest. GBK or ASCII, CR LF or LF:
//   line 1          the new version number without dots (the main program reads only this)
//   line 2          <address of the new main program> <size in bytes> <SHA-256 in hex>
//   further lines   <address of one more file> <size> <SHA-256>
//   last line       signature <Ed25519 signature in hex of every byte before this line>
struct VersionFile
{
    int version = 0;
    ReleaseFile main;
    QList<ReleaseFile> further;
};

enum class VersionFileResult
{
    Read,
    Broken,          // not a version file at all
    SignatureRefused // no signature line, or not one made by the key
};

// What a signature of a version file signs: this prefix, then the bytes before its signature
// line. The prefix keeps a signature of anything else from passing for one of a release.
extern const QByteArray kManifestSignaturePrefix;

// Checks the signature first, then reads the signed lines.
VersionFileResult ReadVersionFile(const QByteArray& content, const QByteArray& publicKey, VersionFile& file);

// The part of an address after its last "/" (the whole address when it has none).
QString FileNameOf(const QString& address);

// The program a downloaded main file replaces: its name without the last four characters.
QString ProgramReplacedBy(const QString& mainFileName);

// The main program's name, the only one a release's main file may replace.
extern const QString kMainProgram;
// Where the version of the last installed release is kept.
extern const QString kInstalledRecord;

// A name the release's main file may arrive under: the main program's name plus four characters.
bool IsMainFileName(const QString& name);
// A name a further file may be stored under in the program folder: a plain file name that is
// none of the program's own files, the data folder, a database or a version file.
bool IsInstallableName(const QString& name);

} // namespace renovex
