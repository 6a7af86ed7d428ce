#include "data/DataSources.h"

#include "BuildConfig.h"
#include "platform/db/Database.h"

namespace data {

QString ConnectText()
{
    return QStringLiteral("ODBC;UID=admin;PWD=") + QStringLiteral(TILLWRIGHT_DB_PASSWORD);
}

namespace {

// Opens the source and checks that its file is a database of that kind: an empty file, or the
// other kind's file, opens as an engine database but holds none of the kind's own tables. A file
// that lost one of its tables still opens, and the statement on that table says what is missing.
bool OpenOfKind(CDatabase& database, const QString& source, const QStringList& ownTables)
{
    if (!database.Open(source, false, false, ConnectText(), true))
        return false;
    if (database.HasAnyTable(ownTables))
        return true;
    database.Close();
    return false;
}

} // namespace

bool OpenSettings(CDatabase& database)
{
    return OpenOfKind(database, kSettingsSource,
                      {QStringLiteral("USER"), QStringLiteral("USER_SET"), QStringLiteral("INFO"),
                       QStringLiteral("PRODUCT_NAME"), QStringLiteral("SALER")});
}

bool OpenRecords(CDatabase& database)
{
    return OpenOfKind(database, kRecordsSource, {QStringLiteral("POS_RECORD"), QStringLiteral("POS_RECORD_DETAIL")});
}

} // namespace data
