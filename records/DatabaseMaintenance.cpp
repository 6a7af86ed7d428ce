// The query window's maintenance commands: backup, restore and a new ledger of the records
// database. Restore and a new ledger end the program, so that the next start opens the new file.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "platform/window/OpenFileDialog.h"
#include "records/LedgerFiles.h"
#include "records/QueryStatDialog.h"
#include "spreadsheet/FileExportDialog.h"

#include <QDate>
#include <QDir>
#include <QThread>

namespace {

const QString kNotice = QStringLiteral("注意");
// Both the local and the server restore show this. Its promise that the data is unchanged holds
// because the file is checked before anything is replaced.
const QString kNotRecords =
    QStringLiteral("所选文件不是销售小票数据库，或者已经损坏，不能用来恢复！\n现有数据没有改动。");
const QString kRestoreGivenUp = QStringLiteral("已取消数据库恢复，现有数据没有改动。");

// Looked up from the data source at each call, so the path follows whatever file kRecordsSource is
// bound to.
QString LiveLedger()
{
    return db::DataSourceFile(data::kRecordsSource);
}

// Built on ProgramFolder() rather than left as a relative path, because the commands below change
// the current directory.
QString EmptyLedgerTemplate()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("data/NewPosRecord.posr"));
}

// The windows and connections are not wound down: the program ends a moment after the message.
[[noreturn]] void EndSoon()
{
    // As the function is [[noreturn]], nothing after a call to it runs, so callers need no return,
    // break or reopening of the records behind it.
    QThread::msleep(200);
    shell::ExitProcess(0);
}

} // namespace

// Common end of the server commands. OnViewCheck() runs before the message and on failure too;
// result.ok selects only the icon.
void CQueryStatDialog::ReportServerResult(const ledger::ServerResult& result)
{
    OnViewCheck();
    ShowMessageBox(this, result.message, QString(), result.ok ? MB_ICONINFORMATION : MB_ICONWARNING);
}

// Expects a non-empty path, which OnRestoreDatabase has already ensured. Unlike the local restore
// it neither closes m_records nor ends the program.
void CQueryStatDialog::RestoreOnServer(const QString& chosen)
{
    if (!ledger::IsRecordsDatabase(chosen)) {
        // A false from the check has two meanings, so LastCommandGivenUp() is asked at once,
        // before another ledger command could change its answer.
        ShowMessageBox(this, ledger::LastCommandGivenUp() ? kRestoreGivenUp : kNotRecords, kNotice, MB_ICONWARNING);
        return;
    }
    if (ShowMessageBox(this, QStringLiteral("进行数据恢复操作后，现有数据将会被全部覆盖，是否继续数据恢复操作？"),
                       kNotice, MB_ICONWARNING | MB_YESNO) != IDYES)
        return;
    ReportServerResult(ledger::RestoreServerLedger(chosen));
}

void CQueryStatDialog::OnRestoreDatabase()
{
    const QString chosen =
        GetOpenFilePath(this, QStringLiteral("导入恢复数据库"), QStringLiteral("数据库文件(.posr) (*.posr)"));
    // An empty path means no file was chosen, and the command ends silently.
    if (chosen.isEmpty())
        return;
    if (ledger::IsOnServer()) {
        RestoreOnServer(chosen);
        return;
    }
    const QString live = LiveLedger();
    // The source is checked before the question and while m_records is still open, so these
    // refusals can simply return.
    switch (ledger::CheckRestoreSource(live, chosen)) {
    case ledger::RestoreResult::SameFile:
        ShowMessageBox(this, QStringLiteral("试图用原数据库进行恢复,操作失败!"), kNotice, MB_ICONWARNING);
        return;
    case ledger::RestoreResult::NotRecords:
        ShowMessageBox(this, kNotRecords, kNotice, MB_ICONWARNING);
        return;
    case ledger::RestoreResult::GivenUp:
        ShowMessageBox(this, kRestoreGivenUp, kNotice, MB_ICONWARNING);
        return;
    default:
        break;
    }
    if (ShowMessageBox(this, QStringLiteral("进行数据恢复操作后，现有数据将会被全部覆盖，是否继续数据恢复操作？"),
                       kNotice, MB_ICONWARNING | MB_YESNO) != IDYES)
        return;
    // Closed only after the yes, since the file under the connection is about to be replaced. From
    // here on each path must either reopen the records or end the program.
    m_records.Close();
    if (const ledger::RestoreResult result = ledger::RestoreLedger(live, chosen);
        result != ledger::RestoreResult::Restored) {
        // The live file is as it was: the window goes on with it.
        data::OpenRecords(m_records);
        // Only GivenUp has its own wording; any other result short of Restored is reported as a
        // failure.
        ShowMessageBox(this,
                       result == ledger::RestoreResult::GivenUp ? kRestoreGivenUp
                                                                : QStringLiteral("数据库恢复失败！现有数据没有改动。"),
                       kNotice, MB_ICONWARNING);
        return;
    }
    QDir::setCurrent(Settings().startFolder);
    ShowMessageBox(this, QStringLiteral("数据库恢复成功!\n请重新运行程序!"), QString(), MB_ICONINFORMATION);
    EndSoon();
}

void CQueryStatDialog::OnNewLedger()
{
    if (ShowMessageBox(this,
                       QStringLiteral("重新记账会清空帐本中所有记录，强烈建议先进行导出备份数据库！\n\n"
                                      "请慎重选择是否重新记账？"),
                       QStringLiteral("重新记账"), MB_ICONEXCLAMATION | MB_YESNO) != IDYES)
        return;
    // Asked after the confirmation, so the warning about clearing the records covers the server
    // ledger as well.
    if (ledger::IsOnServer()) {
        // Nothing on disk is replaced: the other tills and this window go on with the emptied ledger.
        ReportServerResult(ledger::EmptyServerLedger());
        return;
    }
    // The same rule as in the local restore: Started ends the program with the connection closed,
    // while the two failures reopen it before their message.
    m_records.Close();
    switch (ledger::StartNewLedger(LiveLedger(), EmptyLedgerTemplate())) {
    case ledger::NewLedgerResult::Started:
        ShowMessageBox(this, QStringLiteral("开始新的记账，请重启软件！"));
        EndSoon();
    case ledger::NewLedgerResult::TemplateMissing:
        data::OpenRecords(m_records);
        ShowMessageBox(
            this, QStringLiteral("找不到完好的空帐本文件 data/NewPosRecord.posr，没有重新记账，现有数据没有改动。"),
            kNotice, MB_ICONWARNING);
        return;
    case ledger::NewLedgerResult::Failed:
        data::OpenRecords(m_records);
        ShowMessageBox(this, QStringLiteral("重新记账失败！现有数据没有改动。"), kNotice, MB_ICONWARNING);
        return;
    }
}

// For a local ledger, a false from BackupLedger is split by LastCommandGivenUp() into cancelled
// and failed. A cancelled file dialog shows no message.
void CQueryStatDialog::OnBackupDatabase()
{
    CFileExportDialog dialog(QStringLiteral("导出"), QStringLiteral("数据库文件(*.posr)"),
                             ledger::SuggestedBackupName(QDate::currentDate()), this);
    dialog.m_ofn.lpstrTitle = QStringLiteral("导出备份数据库");
    dialog.m_ofn.lpstrFilter = CFileDialog::FilterFromBars(QStringLiteral("数据库文件(.posr)|*.posr||"));
    if (dialog.DoModal() == IDOK) {
        // The window's connection stays open: nothing writes while the copy is taken.
        if (ledger::IsOnServer())
            ReportServerResult(ledger::BackupServerLedger(EmptyLedgerTemplate(), dialog.GetPathName()));
        else if (ledger::BackupLedger(LiveLedger(), dialog.GetPathName()))
            ShowMessageBox(this, QStringLiteral("数据库备份成功!"), QString(), MB_ICONINFORMATION);
        else if (ledger::LastCommandGivenUp())
            ShowMessageBox(this, QStringLiteral("已取消数据库备份。"), QString(), MB_ICONWARNING);
        else
            ShowMessageBox(this, QStringLiteral("数据库备份失败!"), QString(), MB_ICONWARNING);
    }
    // Reached on every outcome, a cancelled dialog included, so the current directory is the start
    // folder again afterwards.
    QDir::setCurrent(Settings().startFolder);
}
