// The cashier's hot paths: adding lines through the window's Add, and the price lookup of a typed
// product on a large product table.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "bench/BenchSupport.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/print/Printers.h"
#include "sale/SaleDialog.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// A program folder with the settings loaded and an administrator at the till.
struct Folder : bench_support::Folder
{
    Folder()
    {
        ResetSettings();
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }
};

void BM_Add100Lines(benchmark::State& state)
{
    Folder folder;
    CSaleDialog sale;
    sale.Create();
    for (auto _ : state) {
        state.PauseTiming();
        sale.ClearAfterSale();
        state.ResumeTiming();
        for (int i = 0; i < 99; ++i) {
            sale.m_productName = QStringLiteral("商品%1").arg(i % 10);
            sale.m_quantity = QStringLiteral("2");
            sale.m_price = QStringLiteral("3.5");
            sale.UpdateData(false);
            sale.Dispatch(1);
        }
        benchmark::DoNotOptimize(sale.Lines()->GetItemCount());
    }
}
BENCHMARK(BM_Add100Lines)->Unit(benchmark::kMillisecond);

void BM_PriceLookup10000(benchmark::State& state)
{
    Folder folder;
    {
        CDatabase db;
        data::OpenSettings(db);
        db.BeginTrans();
        for (int i = 0; i < 10000; ++i) {
            db.ExecuteSQL(QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, ?)"),
                          {QStringLiteral("P%1-商品%1").arg(i), QStringLiteral("%1.5").arg(i % 100)});
        }
        db.CommitTrans();
    }
    CSaleDialog sale;
    sale.Create();
    QLineEdit* edit = sale.Item<QComboBox>(CSaleDialog::IDC_PRODUCT)->lineEdit();
    int i = 0;
    for (auto _ : state) {
        const QString typed = QStringLiteral("P%1-商品%1").arg((i++ * 7919) % 10000);
        emit edit->textEdited(typed);
    }
}
BENCHMARK(BM_PriceLookup10000)->Unit(benchmark::kMicrosecond);

// Twenty lines on screen, as a sale to store or print.
void FillSale(CSaleDialog& sale)
{
    sale.ClearAfterSale();
    for (int i = 0; i < 20; ++i) {
        sale.m_productName = QStringLiteral("商品%1").arg(i);
        sale.m_quantity = QStringLiteral("2");
        sale.m_price = QStringLiteral("3.5");
        sale.UpdateData(false);
        sale.Dispatch(1);
    }
    sale.UpdateData(true);
}

void BM_SaveSale20(benchmark::State& state)
{
    Folder folder;
    CSaleDialog sale;
    sale.Create();
    FillSale(sale);
    for (auto _ : state)
        sale.SaveSale();
}
BENCHMARK(BM_SaveSale20)->Unit(benchmark::kMillisecond);

// The next number shown after a sale, on a ledger of years: one counter row per sale.
void BM_NextNumberAfter1000000Sales(benchmark::State& state)
{
    Folder folder;
    {
        CDatabase db;
        data::OpenRecords(db);
        db.ExecuteSQL(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
                           "insert into AUTO_NUM ([num]) select '1' from n"));
    }
    CSaleDialog sale;
    sale.Create();
    for (auto _ : state)
        sale.ShowReceiptNumber();
    state.SetLabel(sale.m_receiptNo.toStdString());
}
BENCHMARK(BM_NextNumberAfter1000000Sales)->Unit(benchmark::kMillisecond);

// The print command from the key to the cleared window, on a real PDF printer when CUPS has one.
void BM_PrintCommandToCleared(benchmark::State& state)
{
    Folder folder;
    Settings().saveOnPrint = true;
    Settings().showPrintDone = false;
    CSaleDialog sale;
    sale.Create();
    Settings().showPrintDone = false;
    if (Settings().printerName.isEmpty() && print::DefaultPrinterName().isEmpty()) {
        state.SkipWithError("no printer");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        FillSale(sale);
        state.ResumeTiming();
        sale.Dispatch(CSaleDialog::IDC_PRINT);
    }
    state.SetLabel(Settings().printerName.toStdString());
}
BENCHMARK(BM_PrintCommandToCleared)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
