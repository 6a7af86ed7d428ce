// The product list at shop scale: the page's import of a 10,000-product workbook and its export
// of the 10,000-row list, as the owner runs them (file dialog answered, message boxes answered),
// beside their parts: replacing the table and filling the page.
#include "admin/ProductPage.h"
#include "admin/ProductSheet.h"
#include "app/AppSettings.h"
#include "bench/BenchSupport.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/db/XlsWorkbook.h"
#include "platform/window/Dialog.h"
#include "platform/window/FileDialog.h"
#include "platform/window/MessageBox.h"
#include "platform/window/OpenFileDialog.h"

#include <QDir>
#include <QFile>

namespace {

// Times five operations on the same 10,000 generated products, each benchmark in its own folder
// with fresh settings. Products() feeds ReplaceProducts, which puts the list in the settings
// database; the page benchmarks create their page only after that. Export and import are driven
// through the page's own commands while an Answers object stands in for the user, so it must be
// alive whenever a command opens a dialog. Both workbook benchmarks first export a master copy and
// then work on duplicates of it.
constexpr int kProducts = 10000;

struct Folder : bench_support::Folder
{
    Folder()
    {
        // The user is set last, since loading the settings after it could overwrite the name and
        // role.
        ResetSettings();
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }
};

QVector<ImportedProduct> Products()
{
    QVector<ImportedProduct> products;
    // arg() fills both %1 markers with the same number, so names are unique while prices repeat
    // every 100 rows: i = 123 gives "P123-商品123" at "23.50".
    for (int i = 0; i < kProducts; ++i)
        products.push_back({QStringLiteral("P%1-商品%1").arg(i), ImportedPrice(QStringLiteral("%1.50").arg(i % 100))});
    return products;
}

void BM_ReplaceProducts10000(benchmark::State& state)
{
    Folder folder;
    const QVector<ImportedProduct> products = Products();
    CDatabase db;
    data::OpenSettings(db);
    for (auto _ : state)
        ReplaceProducts(db, products);
}
BENCHMARK(BM_ReplaceProducts10000)->Unit(benchmark::kMillisecond);

void BM_FillProductPage10000(benchmark::State& state)
{
    Folder folder;
    {
        // The inner scope destroys this connection before the page is created.
        CDatabase db;
        data::OpenSettings(db);
        ReplaceProducts(db, Products());
    }
    CProductPage page;
    page.Create();
    for (auto _ : state) {
        page.FillList();
        benchmark::DoNotOptimize(page.List()->GetItemCount());
    }
}
BENCHMARK(BM_FillProductPage10000)->Unit(benchmark::kMillisecond);

void StoreProducts()
{
    CDatabase db;
    data::OpenSettings(db);
    ReplaceProducts(db, Products());
}

// Answers every file dialog with the path and every message box with OK.
struct Answers
{
    // The path is captured by value, so the installed callbacks don't depend on the caller's
    // string.
    explicit Answers(const QString& path)
    {
        SetMessageBoxResponder([](const MessageBoxCall&) { return static_cast<int>(IDOK); });
        SetOpenFileDialogResponder([path](const OpenFileDialogCall&) { return path; });
        SetModalHook([path](CDialog& d) {
            // Types the path into the dialog's name field and presses OK through the normal
            // command; the value returned afterwards is the hook's own result.
            d.SetDlgItemText(CFileDialog::IDC_NAME, path);
            d.Dispatch(IDOK);
            return static_cast<int>(IDCANCEL);
        });
    }
    // The hooks outlive any one benchmark unless cleared. Two Answers must not overlap: the end of
    // the first would also remove the second's callbacks.
    ~Answers()
    {
        SetModalHook({});
        SetOpenFileDialogResponder({});
        SetMessageBoxResponder({});
    }
};

void BM_ExportProductList10000(benchmark::State& state)
{
    Folder folder;
    StoreProducts();
    CProductPage page;
    page.Create();
    const QString path = QDir(folder.dir.path()).filePath(QStringLiteral("products.xls"));
    Answers answers(path);
    for (auto _ : state) {
        state.PauseTiming();
        // Deleted off the clock, so each export starts with no file at the path.
        QFile::remove(path);
        state.ResumeTiming();
        page.Dispatch(CProductPage::IDC_EXPORT);
    }
    state.counters["bytes"] = static_cast<double>(QFile(path).size());
}
BENCHMARK(BM_ExportProductList10000)->Unit(benchmark::kMillisecond);

void BM_ImportProductWorkbook10000(benchmark::State& state)
{
    Folder folder;
    StoreProducts();
    // The workbook the export writes is the one imported, each time a fresh copy without the
    // backup sheet.
    const QString pristine = QDir(folder.dir.path()).filePath(QStringLiteral("pristine.xls"));
    {
        // This scope ends the first Answers before the one for the working copy is installed.
        CProductPage page;
        page.Create();
        Answers answers(pristine);
        page.Dispatch(CProductPage::IDC_EXPORT);
    }
    const QString path = QDir(folder.dir.path()).filePath(QStringLiteral("products.xls"));
    CProductPage page;
    page.Create();
    Answers answers(path);
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy refuses to overwrite, so without this removal every iteration after the
        // first would reuse the previous workbook.
        QFile::remove(path);
        QFile::copy(pristine, path);
        state.ResumeTiming();
        page.Dispatch(CProductPage::IDC_IMPORT);
    }
    if (page.List()->GetItemCount() != kProducts)
        state.SkipWithError("the import did not bring every product");
}
BENCHMARK(BM_ImportProductWorkbook10000)->Unit(benchmark::kMillisecond);

// Reads the product sheet of a fresh copy of pristine each round: a read writes its backup sheet
// into the file it reads.
void ReadFreshCopies(benchmark::State& state, const QString& pristine, const QString& path,
                     QVector<ImportedProduct>* products)
{
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(pristine, path);
        state.ResumeTiming();
        ReadProductSheet(path, products);
    }
}

// The reading part of the import alone: the sheet read whole, its backup copy written.
void BM_ReadProductSheet10000(benchmark::State& state)
{
    Folder folder;
    StoreProducts();
    const QString pristine = QDir(folder.dir.path()).filePath(QStringLiteral("pristine.xls"));
    {
        CProductPage page;
        page.Create();
        Answers answers(pristine);
        page.Dispatch(CProductPage::IDC_EXPORT);
    }
    const QString path = QDir(folder.dir.path()).filePath(QStringLiteral("products.xls"));
    QVector<ImportedProduct> products;
    ReadFreshCopies(state, pristine, path, &products);
    if (products.size() != kProducts)
        state.SkipWithError("the sheet did not bring every product");
}
BENCHMARK(BM_ReadProductSheet10000)->Unit(benchmark::kMillisecond);

// A product sheet that someone once typed into its very last cell (IV65536): the whole sheet
// is read as 65536 rows of 256 columns and copied to the backup sheet.
void BM_ReadProductSheetWithAFarCell(benchmark::State& state)
{
    Folder folder;
    const QString pristine = QDir(folder.dir.path()).filePath(QStringLiteral("pristine.xls"));
    {
        xls::Workbook book;
        xls::Sheet sheet;
        sheet.name = kProductSheet;
        const auto text = [](const QString& t) { return xls::Cell{xls::CellKind::Text, 15, 0, t}; };
        sheet.Set(0, 0, text(QStringLiteral("序号")));
        sheet.Set(0, 1, text(QStringLiteral("名称")));
        sheet.Set(0, 2, text(QStringLiteral("单价")));
        sheet.Set(1, 0, xls::Cell{xls::CellKind::Number, 15, 1, {}});
        sheet.Set(1, 1, text(QStringLiteral("可乐")));
        sheet.Set(1, 2, xls::Cell{xls::CellKind::Number, 15, 2.5, {}});
        sheet.Set(xls::kMaxRows - 1, xls::kMaxColumns - 1, text(QStringLiteral("x")));
        book.sheets << sheet;
        QString error;
        if (!xls::Save(pristine, book, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    const QString path = QDir(folder.dir.path()).filePath(QStringLiteral("products.xls"));
    QVector<ImportedProduct> products;
    bench_support::ResetPeak();
    ReadFreshCopies(state, pristine, path, &products);
    state.counters["peak_MB"] = bench_support::MegaBytes("VmHWM:");
    if (products.size() != 1)
        state.SkipWithError("the sheet did not bring its product");
}
BENCHMARK(BM_ReadProductSheetWithAFarCell)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
