// A till that is killed part-way through completing a sale, for the tests that look at what it
// left behind. Arguments: program folder, "print" or "save", and where to die: "sale-row",
// "line", "number" (at the statements), "spooler" (while the receipt is handed over) or "thermal"
// with a thermal printer's host:port (printing there; whoever runs it kills it meanwhile).
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/print/Printers.h"
#include "receipt/EscPosPrinters.h"
#include "sale/SaleDialog.h"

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

// One roll printer; killing the process when the job is handed over.
class DyingSpooler : public print::Spooler
{
public:
    explicit DyingSpooler(bool die) : m_die(die) {}
    QList<print::PrinterDescription> Printers() override
    {
        print::PrinterDescription p;
        p.name = QStringLiteral("收银台");
        p.isDefault = true;
        p.dpiX = p.dpiY = 203;
        p.paperMm = QSizeF(80, 200);
        return {p};
    }
    int Submit(const QString&, const QByteArray&, const QString&, QString*) override
    {
        if (m_die)
            std::raise(SIGKILL);
        return 1;
    }

private:
    bool m_die;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <program folder> print|save sale-row|line|number|spooler|thermal [host:port]\n",
                     argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString command = QString::fromLatin1(argv[2]);
    const QString point = QString::fromLatin1(argv[3]);
    SetProgramFolderForTests(folder);
    RegisterDataSource(data::kSettingsSource, QDir(folder).filePath(QStringLiteral("data/Tillwright.tlwr")), folder,
                       folder);
    DyingSpooler spooler(point == QLatin1String("spooler"));
    print::SetSpoolerForTests(&spooler);
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");

    if (point == QLatin1String("thermal") && argc == 5) {
        EscPosPrinter thermal;
        thermal.name = QStringLiteral("前台热敏");
        thermal.address = QString::fromLocal8Bit(argv[4]);
        EscPosSettings s;
        s.printers = {thermal};
        if (!StoreEscPosSettings(s))
            return 4;
    }

    CSaleDialog dlg;
    dlg.Create();
    if (point == QLatin1String("thermal"))
        Settings().printerName = QStringLiteral("前台热敏");
    Settings().saveOnPrint = true;
    Settings().showPrintDone = false;
    for (const char* price : {"3.5", "12"}) {
        dlg.m_productName = QStringLiteral("可乐");
        dlg.m_quantity = QStringLiteral("2");
        dlg.m_price = QString::fromLatin1(price);
        dlg.UpdateData(false);
        dlg.m_amount = QString::number(2 * dlg.m_price.toDouble());
        dlg.UpdateData(false);
        dlg.Dispatch(IDOK);
    }
    const char* trigger = point == QLatin1String("sale-row") ? "after insert on POS_RECORD"
                          : point == QLatin1String("line")   ? "after insert on POS_RECORD_DETAIL"
                          : point == QLatin1String("number") ? "before insert on AUTO_NUM"
                                                             : nullptr;
    if (trigger) {
        sqlite3_create_function(dlg.m_records.Handle(), "die_here", 0, SQLITE_UTF8, nullptr, Die, nullptr, nullptr);
        dlg.m_records.ExecuteSQL(QStringLiteral("create temp trigger die %1 begin select die_here(); end")
                                     .arg(QString::fromLatin1(trigger)));
    }
    dlg.Dispatch(command == QLatin1String("save") ? CSaleDialog::IDC_SAVE_ONLY : CSaleDialog::IDC_PRINT);
    // Still alive: the kill point was never reached.
    return 3;
}
