#include "data/DataSources.h"

#include "BuildConfig.h"
#include "platform/db/Database.h"

namespace data {

QString ConnectText()
{
    return QStringLiteral("ODBC;UID=admin;PWD=") + QStringLiteral(TILLWRIGHT_DB_PASSWORD);
}

bool OpenSettings(CDatabase& database)
{
    return database.Open(kSettingsSource, false, false, ConnectText(), true);
}

bool OpenRecords(CDatabase& database)
{
    return database.Open(kRecordsSource, false, false, ConnectText(), true);
}

} // namespace data
