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

} // namespace data
