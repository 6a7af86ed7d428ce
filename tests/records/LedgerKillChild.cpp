// A program that is killed part-way through a whole-ledger command or a deletion of many sales,
// for the tests that look at what it left behind. Arguments: program folder, then
//   backup <target>          backs the ledger up to target, over and over, until killed
//   restore <first> <second> restores the two files in turn, over and over, until killed
//   delete <lines left>      deletes every listed sale at once and dies once only that many
//                            lines are left in the group
// "go" is written to the standard output when the command starts.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/window/MessageBox.h"
#include "records/LedgerFiles.h"
#include "records/QueryStatDialog.h"
#include "tests/receipt/ReceiptFixtures.h"

#include <QApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>

namespace {

void Die(sqlite3_context*, int, sqlite3_value**)
{
    std::raise(SIGKILL);
}

void Go()
{
    std::fputs("go\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <program folder> backup|restore|delete <argument>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString command = QString::fromLatin1(argv[2]);
    SetProgramFolderForTests(folder);
    RegisterDataSource(data::kSettingsSource, QDir(folder).filePath(QStringLiteral("data/Tillwright.tlwr")), folder,
                       folder);
    const QString live = QDir(folder).filePath(QStringLiteral("data/PosRecord.posr"));
    RegisterDataSource(data::kRecordsSource, live, folder, folder);
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");

    if (command == QLatin1String("backup")) {
        const QString target = QString::fromLocal8Bit(argv[3]);
        Go();
        for (;;) {
            if (!ledger::BackupLedger(live, target))
                return 4;
        }
    }
    if (command == QLatin1String("restore") && argc == 5) {
        const QString first = QString::fromLocal8Bit(argv[3]);
        const QString second = QString::fromLocal8Bit(argv[4]);
        Go();
        for (;;) {
            for (const QString& chosen : {first, second}) {
                if (ledger::RestoreLedger(live, chosen) != ledger::RestoreResult::Restored)
                    return 4;
            }
        }
    }
    if (command == QLatin1String("delete")) {
        receipt_testing::FakeWindow sale;
        CQueryStatDialog dlg(&sale);
        dlg.Create();
        CSortListCtrl* head = dlg.HeaderView();
        if (head->GetItemCount() < 2)
            return 5;
        for (int row = 0; row < head->GetItemCount(); ++row)
            head->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        SetMessageBoxResponder([](const MessageBoxCall&) { return static_cast<int>(IDYES); });
        sqlite3_create_function(dlg.m_records.Handle(), "die_here", 0, SQLITE_UTF8, nullptr, Die, nullptr, nullptr);
        dlg.m_records.ExecuteSQL(QStringLiteral("create temp trigger die after delete on POS_RECORD_DETAIL when "
                                                "(select count(*) from POS_RECORD_DETAIL) <= %1 "
                                                "begin select die_here(); end")
                                     .arg(QString::fromLatin1(argv[3]).toInt()));
        Go();
        dlg.Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    }
    // Still alive: the kill point was never reached.
    return 3;
}
