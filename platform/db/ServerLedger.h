#pragma once

#include <QString>
#include <functional>
#include <vector>

// The whole-ledger operations on a records data source whose tables live on a server (platform/
// db/ServerDriver.h): the same backup, restore and new ledger the file engine does with whole
// files. Each runs in one transaction on the server and throws CDBException with a message that
// says what went wrong; the server's ledger is then as it was.
namespace db {

// Called over and over while a backup or restore moves rows, so the window can show how far it
// is and go on answering: rows moved so far and in all; finished once at the end. Returning
// false gives the operation up, and the ledger stays as it was.
struct LedgerProgress
{
    qint64 done = 0;
    qint64 total = 0;
    bool finished = false;
};
using LedgerProgressHook = std::function<bool(const LedgerProgress&)>;
void SetLedgerProgressHook(LedgerProgressHook hook);
// Tells the hook how far a whole-ledger operation done elsewhere is (the file engine's whole-file
// copies, records/LedgerFiles.h): true when there is no hook or the operation goes on.
bool ReportLedgerProgress(const LedgerProgress& progress);

// Whether the data source's database is on a server.
bool IsServerSource(const QString& dataSourceName);

// One table of the ledger as the caller names it: the column its rows are read in, in order
// (empty: by their place in the table, for rows without a key of their own, which keeps them in
// the order they were stored), and the identity column whose counter goes on from the highest
// stored value after a restore (empty: none).
struct ServerTable
{
    QString name;
    QString key;
    QString identity;
};
using ServerTables = std::vector<ServerTable>;

// Makes the tables and indexes of a file engine's schema script on the server, the TEXT columns
// named in timeColumns as timestamps. Refuses a database that already holds any table the script
// creates.
void CreateServerTables(const QString& conninfo, const QString& script, const QStringList& timeColumns);

// Writes one consistent snapshot of the server's ledger into target: a copy of emptyTemplate
// (an empty records database file) filled in one transaction, written beside target and renamed
// over it, so a failed backup leaves no partial file and any earlier file of that name as it was.
// Returns the rows moved, one count per table in the order given.
std::vector<qint64> BackupServerLedger(const QString& dataSourceName, const ServerTables& tables,
                                       const QString& emptyTemplate, const QString& target);

// Replaces every row of the tables by the rows of the same tables in a database file, in one
// transaction; the identity counters go on from the file's highest values. Returns the rows
// moved, one count per table in the order given.
std::vector<qint64> RestoreServerLedger(const QString& dataSourceName, const ServerTables& tables,
                                        const QString& recordsFile);

// Empties the tables in one transaction; their identity counters start again.
void EmptyServerLedger(const QString& dataSourceName, const ServerTables& tables);

} // namespace db
