// One till of the several-tills test: stores a number of sales through the sale window on the
// ledger its program folder points at. Arguments: program folder, till number, sales.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "sale/SaleDialog.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program folder> <till> <sales>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int till = QByteArray(argv[2]).toInt();
    const int sales = QByteArray(argv[3]).toInt();
    SetProgramFolderForTests(folder);
    RegisterDataSource(data::kSettingsSource, QDir(folder).filePath(QStringLiteral("data/Tillwright.tlwr")), folder,
                       folder);
    RegisterDataSource(data::kRecordsSource, QDir(folder).filePath(QStringLiteral("data/PosRecord.posr")), folder,
                       folder);
    testing_support::MessageBoxes boxes;
    LoadSettings();
    Settings().currentUserName = QStringLiteral("till%1").arg(till);
    Settings().currentUserPower = QStringLiteral("管理员");

    CSaleDialog dlg;
    dlg.Create();
    int failures = 0;
    for (int i = 0; i < sales; ++i) {
        // Sale i of every till: its own line at i + 1, and two teas at 0.5.
        const QString lines[][3] = {
            {QStringLiteral("品%1-%2").arg(till).arg(i), QStringLiteral("1"), QString::number(i + 1)},
            {QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("0.5")}};
        for (const auto& line : lines) {
            dlg.m_productName = line[0];
            dlg.m_quantity = line[1];
            dlg.m_price = line[2];
            dlg.UpdateData(false);
            dlg.m_amount = QString::number(line[1].toDouble() * line[2].toDouble());
            dlg.UpdateData(false);
            dlg.Dispatch(IDOK);
        }
        // A save the server turned down (a lock given up) is pressed again, as a cashier would.
        for (int attempt = 0; attempt < 5 && dlg.Lines()->GetItemCount() > 0; ++attempt) {
            dlg.Dispatch(CSaleDialog::IDC_SAVE_ONLY);
            if (dlg.Lines()->GetItemCount() > 0)
                ++failures;
        }
        if (dlg.Lines()->GetItemCount() > 0) {
            std::fprintf(stderr, "till %d: sale %d not stored: %s\n", till, i,
                         boxes.Texts().join(QLatin1Char('/')).toLocal8Bit().constData());
            return 1;
        }
    }
    if (failures)
        std::fprintf(stderr, "till %d: %d saves pressed again: %s\n", till, failures,
                     boxes.Texts().join(QLatin1Char('/')).toLocal8Bit().constData());
    return 0;
}
