#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace renovex {

// The version file: line 1 the newest version number (not used here), line 2 the address of the
// new main program, each further line the address of one more file. GBK or ASCII, CR LF or LF.
struct VersionFile
{
    QString mainAddress;
    QStringList furtherAddresses;
};

// Reads the file's lines. False for what is no version file: no second line, a line longer
// than 2000 bytes or holding control characters, or a main file name that cannot name a
// program to replace.
bool ParseVersionFile(const QByteArray& content, VersionFile& file);

// The part of an address after its last "/" (the whole address when it has none).
QString FileNameOf(const QString& address);

// The program a downloaded main file replaces: its name without the last four characters.
QString ProgramReplacedBy(const QString& mainFileName);

// A name a downloaded file may be stored under in the program folder.
bool IsStorableName(const QString& name);

} // namespace renovex
