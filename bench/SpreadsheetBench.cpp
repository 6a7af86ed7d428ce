// Spreadsheet exchange on a large list: the list export of 10,000 rows x 11 columns to .xls,
// reading that workbook back through CExcelSheet, and, beside them, LibreOffice headless
// converting the same rows from CSV to .xls on this machine (skipped when it cannot start).
#include "bench/BenchSupport.h"
#include "controls/SortListCtrl.h"
#include "platform/window/Dialog.h"
#include "platform/window/FileDialog.h"
#include "platform/window/MessageBox.h"
#include "spreadsheet/ExcelSheet.h"
#include "spreadsheet/ListExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 10000;
// RowCells must return its cells in this same order and number, because BigList makes the columns
// from here and fills them from there.
const QStringList kHeadings{"序",     "销售票号", "销售时间", "数量", "金额",    "实收金额",
                            "收银员", "备注",     "客户",     "电话", "付款方式"};

// Each cell depends on r alone, so the list and the CSV file hold the same rows. For r = 61 the
// cells are "62", "202612200061", "2026-12-21 01:01:00", 61 % 7 + 1 = 6, 91.5 twice, 收银员1, an
// empty remark since 61 is not a multiple of 3, 客户61, "13800000061" and 现金.
QStringList RowCells(int r)
{
    return {QString::number(r + 1),
            QStringLiteral("2026122%1").arg(r, 5, 10, QLatin1Char('0')),
            QStringLiteral("2026-12-21 %1:%2:00")
                .arg(r / 60 % 24, 2, 10, QLatin1Char('0'))
                .arg(r % 60, 2, 10, QLatin1Char('0')),
            QString::number(r % 7 + 1),
            QString::number((r % 500) * 1.5),
            QString::number((r % 500) * 1.5),
            QStringLiteral("收银员%1").arg(r % 5),
            r % 3 ? QString() : QStringLiteral("备注%1").arg(r),
            QStringLiteral("客户%1").arg(r % 97),
            QStringLiteral("1380000%1").arg(r % 10000, 4, 10, QLatin1Char('0')),
            r % 2 ? QStringLiteral("现金") : QStringLiteral("微信")};
}

// The list is filled once, on the first call, and shared by the benchmarks after that. It is never
// deleted, so its destructor does not run at exit.
CSortListCtrl& BigList()
{
    static CSortListCtrl* list = [] {
        auto* l = new CSortListCtrl;
        // The columns come before the rows that put text in them; column 5 (实收金额) gets width 0.
        for (int c = 0; c < kHeadings.size(); ++c)
            l->InsertColumn(c, kHeadings[c], LVCFMT_LEFT, c == 5 ? 0 : 80);
        for (int r = 0; r < kRows; ++r) {
            const QStringList cells = RowCells(r);
            l->InsertItem(r, cells[0]);
            for (int c = 1; c < cells.size(); ++c)
                l->SetItemText(r, c, cells[c]);
            l->SetItemData(r, static_cast<quintptr>(r));
        }
        return l;
    }();
    return *list;
}

// One folder for the whole run, so a workbook exported by one benchmark can be read by the next.
// It is removed when the static object is destroyed at normal exit.
QTemporaryDir& Work()
{
    static QTemporaryDir dir;
    return dir;
}

QString ExportedFile()
{
    return QDir(Work().path()).filePath(QStringLiteral("export.xls"));
}

// The whole export as the button runs it, with the file dialog and the boxes answered.
void BM_ExportList10000x11(benchmark::State& state)
{
    CSortListCtrl& list = BigList();
    SetMessageBoxResponder([](const MessageBoxCall&) { return int(IDYES); });
    // The hook puts the path in the dialog's name field and sends OK itself, so no user is needed.
    SetModalHook([](CDialog& d) {
        d.SetDlgItemText(CFileDialog::IDC_NAME, ExportedFile());
        d.Dispatch(IDOK);
        return IDCANCEL;
    });
    for (auto _ : state)
        ExportList(&list, QStringLiteral("销售总列表"));
    // Both answers are set for the whole process and would otherwise stay in force for later
    // benchmarks.
    SetModalHook({});
    SetMessageBoxResponder({});
    state.counters["bytes"] = static_cast<double>(QFileInfo(ExportedFile()).size());
}
BENCHMARK(BM_ExportList10000x11)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadBack10000x11(benchmark::State& state)
{
    // The export benchmark may have been filtered out; the workbook is then written here, before
    // the timing starts.
    if (!QFile::exists(ExportedFile()))
        spreadsheet::WriteListWorkbook(&BigList(), QStringLiteral("销售总列表"), ExportedFile());
    for (auto _ : state) {
        CExcelSheet sheet(ExportedFile(), QStringLiteral("销售总列表"), false);
        QString cell;
        // One heading row plus 10,000 data rows makes 10,001 the last row, so this reads from the
        // far end of the sheet.
        sheet.ReadCell(cell, 2, kRows + 1);
        benchmark::DoNotOptimize(cell);
        if (sheet.GetTotalRows() != kRows + 1)
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_ReadBack10000x11)->Unit(benchmark::kMillisecond)->Iterations(5);

// As the product import opens it: the backup sheet written into a fresh copy each time.
void BM_ReadBackWithBackup10000x11(benchmark::State& state)
{
    if (!QFile::exists(ExportedFile()))
        spreadsheet::WriteListWorkbook(&BigList(), QStringLiteral("销售总列表"), ExportedFile());
    const QString copy = QDir(Work().path()).filePath(QStringLiteral("copy.xls"));
    for (auto _ : state) {
        // Making the fresh copy is left out of the measured time.
        state.PauseTiming();
        // QFile::copy does not overwrite, so the last pass's copy, which already holds a backup
        // sheet, has to go first.
        QFile::remove(copy);
        QFile::copy(ExportedFile(), copy);
        state.ResumeTiming();
        CExcelSheet sheet(copy, QStringLiteral("销售总列表"), true);
        if (!sheet.HasBackup())
            state.SkipWithError("no backup written");
    }
}
BENCHMARK(BM_ReadBackWithBackup10000x11)->Unit(benchmark::kMillisecond)->Iterations(5);

// LibreOffice headless converting the same rows from CSV, with a profile made beforehand.
void BM_LibreOfficeCsvToXls10000x11(benchmark::State& state)
{
    const QDir work(Work().path());
    const QString csv = work.filePath(QStringLiteral("rows.csv"));
    {
        // The file closes at the end of this block, so all rows are on disk before soffice reads
        // them.
        QFile f(csv);
        f.open(QIODevice::WriteOnly);
        // Plain joining is enough, as no heading or cell contains a comma, a quote or a line
        // break.
        QString text = kHeadings.join(QLatin1Char(',')) + QLatin1Char('\n');
        for (int r = 0; r < kRows; ++r)
            text += RowCells(r).join(QLatin1Char(',')) + QLatin1Char('\n');
        f.write(text.toUtf8());
    }
    const QString profile =
        QStringLiteral("-env:UserInstallation=file://") + work.filePath(QStringLiteral("lo-profile"));
    const QString out = work.filePath(QStringLiteral("lo-out"));
    // A conversion counts only if soffice starts within 10 s, ends within 120 s with exit code 0,
    // and rows.xls, named after rows.csv, is there.
    auto convert = [&] {
        QProcess p;
        p.start(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                            QStringLiteral("--infilter=CSV:44,34,76"), QStringLiteral("--convert-to"),
                                            QStringLiteral("xls:MS Excel 97"), QStringLiteral("--outdir"), out, csv});
        return p.waitForStarted(10000) && p.waitForFinished(120000) && p.exitCode() == 0 &&
               QFile::exists(QDir(out).filePath(QStringLiteral("rows.xls")));
    };
    if (!convert()) { // also makes the profile, outside the timing
        state.SkipWithError("LibreOffice cannot be started");
        return;
    }
    for (auto _ : state) {
        // With the previous output gone, the file check in convert can only be met by a new one.
        QFile::remove(QDir(out).filePath(QStringLiteral("rows.xls")));
        if (!convert())
            state.SkipWithError("LibreOffice failed");
    }
}
// The work is done in a child process, so wall-clock time is measured instead of this process's
// CPU time.
BENCHMARK(BM_LibreOfficeCsvToXls10000x11)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
