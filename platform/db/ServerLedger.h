#pragma once

#include <QString>
#include <functional>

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

// Whether the data source's database is on a server.
bool IsServerSource(const QString& dataSourceName);

// What an operation moved.
struct LedgerCounts
{
    qint64 sales = 0;
    qint64 lines = 0;
    qint64 numbers = 0;
};

// Makes the ledger's tables and indexes on the server from the schema script of the file engine
// (data/records.sql). Refuses a database that already holds them.
void CreateServerTables(const QString& conninfo, const QString& script);

// Writes one consistent snapshot of the server's ledger into target: a copy of emptyTemplate
// (an empty records database file) filled in one transaction, written beside target and renamed
// over it, so a failed backup leaves no partial file and any earlier file of that name as it was.
LedgerCounts BackupServerLedger(const QString& dataSourceName, const QString& emptyTemplate, const QString& target);

// Replaces every row of the server's ledger by the rows of a records database file, in one
// transaction; the counter goes on from the file's highest number.
LedgerCounts RestoreServerLedger(const QString& dataSourceName, const QString& recordsFile);

// Empties the server's ledger in one transaction; receipt numbers start again.
void EmptyServerLedger(const QString& dataSourceName);

} // namespace db
