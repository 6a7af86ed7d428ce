#pragma once

#include <QDate>
#include <QString>

// The whole-file operations on the records database: backup, restore and a new ledger. Each one
// either completes or leaves the live ledger exactly as it was; none of them ends the program or
// talks to the user, so the window decides what to say.
namespace ledger {

// "2023-1-5销售小票数据库备份.posr": the day without leading zeros.
QString SuggestedBackupName(const QDate& day);

// A records database: opens as one, holds the sale, line and counter tables with their columns
// and passes the engine's integrity check.
bool IsRecordsDatabase(const QString& path);

// The same file, whether written with other letter case or reached through another path (a
// link, "..").
bool IsSameFile(const QString& a, const QString& b);

// Copies the live ledger to target and checks the copy byte for byte; a failed or partial copy
// is removed and any earlier file of that name stays as it was.
bool BackupLedger(const QString& live, const QString& target);

enum class RestoreResult
{
    Restored,
    SameFile,   // the chosen file is the live ledger itself
    NotRecords, // the chosen file is not a records database
    CopyFailed, // the live ledger is unchanged
    GivenUp     // the user gave it up; the live ledger is unchanged
};

// Checks the chosen file; used before asking the user.
RestoreResult CheckRestoreSource(const QString& live, const QString& chosen);

// Replaces the live ledger with a copy of chosen: the copy is written beside the live file,
// flushed, checked and then renamed over it in one step. No connection may hold the live file.
RestoreResult RestoreLedger(const QString& live, const QString& chosen);

enum class NewLedgerResult
{
    Started,
    TemplateMissing, // no usable empty ledger: nothing was moved
    Failed           // the old ledger is in place again
};

// Replaces the live ledger with a copy of the empty template. The old ledger goes to the
// desktop's trash, so it can be put back; the shop is never left without a ledger file.
NewLedgerResult StartNewLedger(const QString& live, const QString& emptyTemplate);

// While a backup, a restore or its check copies, compares or checks a file, the hook of
// db::SetLedgerProgressHook (platform/db/ServerLedger.h) is told every few hundredths of a second;
// when it answers false the command stops, leaving everything as it was. Whether the last of
// them was given up so.
bool LastCommandGivenUp();

// Tests make the copy step fail.
void FailCopiesForTests(bool fail);

} // namespace ledger

// The same three commands on a ledger whose tables live on a database server (data/
// PosRecord.server, platform/db/ServerLedger.h). Nothing on disk is replaced, so the program
// need not end afterwards; the window reopens its records connection. Each result carries the
// message for the user, saying what was done or why nothing was.
namespace ledger {

struct ServerResult
{
    bool ok = false;
    QString message;
};

// Whether the records data source is on a server.
bool IsOnServer();

// A consistent snapshot of the server's ledger written to target as a records database file
// (made from emptyTemplate, data/NewPosRecord.posr), restorable anywhere.
ServerResult BackupServerLedger(const QString& emptyTemplate, const QString& target);

// Replaces the server ledger's rows by those of chosen (checked with IsRecordsDatabase first),
// in one transaction.
ServerResult RestoreServerLedger(const QString& chosen);

// Empties the server ledger in one transaction; receipt numbers start again.
ServerResult EmptyServerLedger();

} // namespace ledger
