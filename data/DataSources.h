#pragma once

#include <QString>

class CDatabase;

// The two data sources of the program and the one way to open them.
namespace data {

inline const QString kSettingsSource = QStringLiteral("Tillwright");
inline const QString kRecordsSource = QStringLiteral("PosRecord");

// "ODBC;UID=admin;PWD=" and the database password of the build.
QString ConnectText();

// Opens a connection to the settings or the records database. False when it cannot be opened;
// the caller reports "不能打开数据库".
bool OpenSettings(CDatabase& database);
bool OpenRecords(CDatabase& database);

inline const QString kCannotOpenDatabase = QStringLiteral("不能打开数据库");

// What a whole-file command on the ledger leaves beside it while it works: a copy being written
// (this prefix and six random characters) and, while a new ledger takes the old one's place, a
// second name of the old one (this prefix and the ledger's name). Only one copy of the program
// runs, so at its start any such file is left over from a run that was killed.
inline const QString kLedgerCopyPrefix = QStringLiteral(".tillwright-copy-");
inline const QString kKeptLedgerPrefix = QStringLiteral(".tillwright-kept-");

} // namespace data
