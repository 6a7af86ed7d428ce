// Building a receipt of 20 lines and drawing it in layout 01 onto an 80 mm roll at 203 dpi: on an
// image (the real text layout and painting), on the recording context (layout alone), and as the
// whole print job up to the spooler (the PDF document made and handed over); the preview's page
// length; the print command against a scheduler that accepts connections and never answers (the
// goal is the message within 5 s); and F5 on a sale of 20 and of 99 lines through CUPS to the
// window cleared, each time beside `lp` of the same PDF to the same PDF queue (goal: at most 1.0x).
#include "app/AppSettings.h"
#include "bench/BenchSupport.h"
#include "platform/gdi/PainterDC.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/Printers.h"
#include "platform/window/MessageBox.h"
#include "receipt/Preview.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"
#include "sale/SaleDialog.h"
#include "tests/support/SilentScheduler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kRollDots = 640; // 80 mm at 203 dpi

class BenchWindow : public ReceiptWindow
{
public:
    BenchWindow()
    {
        PrintScale& s = Scale();
        s.screenX = s.screenY = 96;
        s.printerX = s.printerY = 203;
        s.sx = s.sy = 203.0 / 96.0;
    }
    QWidget* Window() override { return nullptr; }
    QString ShopName() override { return QStringLiteral("我的小店"); }
    ReceiptSwitches Switches() override { return {true, true, true, true, true}; }
};

// Takes every job and drops it, so the job is measured without a printer.
class DroppingSpooler : public print::Spooler
{
public:
    QList<print::PrinterDescription> Printers() override
    {
        print::PrinterDescription p;
        p.name = QStringLiteral("Roll");
        p.isDefault = true;
        p.dpiX = p.dpiY = 203;
        p.paperMm = QSizeF(80, 200);
        return {p};
    }
    int Submit(const QString&, const QByteArray&, const QString&, QString*) override { return 1; }
};

SaleReceiptInput Sale(int lines = 20)
{
    SaleReceiptInput sale;
    sale.receiptNo = QStringLiteral("2403050012");
    sale.saleTime = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 4));
    sale.quantityTotal = 40;
    sale.amountTotal = 250;
    sale.discountedTotal = 225;
    sale.received = QStringLiteral("300");
    sale.change = QStringLiteral("75.00");
    sale.cashier = QStringLiteral("admin");
    sale.remark = QStringLiteral("谢谢惠顾，欢迎再次光临！\r\n地址：人民路 12 号");
    sale.customer = QStringLiteral("张三");
    sale.phone = QStringLiteral("13800000000");
    sale.payment = QStringLiteral("现金");
    for (int i = 1; i <= lines; ++i)
        sale.lines.append({QStringLiteral("商品名称第%1号 特大包装").arg(i), QStringLiteral("2"),
                           QStringLiteral("6.25"), QStringLiteral("12.5"), QStringLiteral("11.25")});
    return sale;
}

void Prepare()
{
    ResetSettings();
    Settings().printUnitPrice = true;
    Settings().showPrintDone = false;
    Settings().printerName = QStringLiteral("Roll");
}

void BM_BuildAndDrawOnImage(benchmark::State& state)
{
    Prepare();
    BenchWindow window;
    const SaleReceiptInput sale = Sale();
    QImage page(kRollDots, 2400, QImage::Format_RGB32);
    page.setDotsPerMeterX(8000);
    page.setDotsPerMeterY(8000);
    for (auto _ : state) {
        BuildFromSale(sale, LookFrom(Settings()));
        page.fill(Qt::white);
        QPainter painter(&page);
        CPainterDC dc(&painter, &page);
        DrawTemplate01(dc, window, LookFrom(Settings()));
    }
}
BENCHMARK(BM_BuildAndDrawOnImage)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayOut(benchmark::State& state)
{
    Prepare();
    BenchWindow window;
    const SaleReceiptInput sale = Sale();
    for (auto _ : state) {
        BuildFromSale(sale, LookFrom(Settings()));
        RecordingDC dc(kRollDots, 203, 203);
        DrawTemplate01(dc, window, LookFrom(Settings()));
        benchmark::DoNotOptimize(dc.Texts().size());
    }
}
BENCHMARK(BM_BuildAndLayOut)->Unit(benchmark::kMillisecond);

void BM_PrintJobUpToTheSpooler(benchmark::State& state)
{
    Prepare();
    DroppingSpooler spooler;
    print::SetSpoolerForTests(&spooler);
    BenchWindow window;
    const SaleReceiptInput sale = Sale(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        BuildFromSale(sale, LookFrom(Settings()));
        benchmark::DoNotOptimize(PrintReceipt(window));
    }
    print::SetSpoolerForTests(nullptr);
}
BENCHMARK(BM_PrintJobUpToTheSpooler)->Arg(20)->Arg(99)->ArgName("lines")->Unit(benchmark::kMillisecond);

// The preview's page length: the line estimate and the dry run of the drawing on the printer.
void BM_PreviewPageLength(benchmark::State& state)
{
    Prepare();
    DroppingSpooler spooler;
    print::SetSpoolerForTests(&spooler);
    BenchWindow window;
    BuildFromSale(Sale(), LookFrom(Settings()));
    for (auto _ : state)
        benchmark::DoNotOptimize(PreviewPageLength(window));
    print::SetSpoolerForTests(nullptr);
}
BENCHMARK(BM_PreviewPageLength)->Unit(benchmark::kMillisecond);

// The cashier presses print and CUPS is stuck: time until the message is up, one copy on each of
// two printers (each copy shows the message; the command shares one spooler budget).
void BM_PrintCommandAgainstASilentScheduler(benchmark::State& state)
{
    Prepare();
    print::SetSpoolerForTests(nullptr);
    testing_support::SilentScheduler scheduler;
    Settings().secondPrinterOn = state.range(0) != 0;
    Settings().secondPrinterName = QStringLiteral("Roll-2");
    BenchWindow window;
    const SaleReceiptInput sale = Sale();
    int messages = 0;
    SetMessageBoxResponder([&](const MessageBoxCall&) {
        ++messages;
        return static_cast<int>(IDOK);
    });
    for (auto _ : state) {
        BuildFromSale(sale, LookFrom(Settings()));
        PrintSaleReceipts(window);
    }
    SetMessageBoxResponder({});
    state.counters["messages"] = benchmark::Counter(messages, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PrintCommandAgainstASilentScheduler)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("secondPrinter")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Hands every job to CUPS and keeps the last document and the job ids.
class KeepingCups : public print::Spooler
{
public:
    QList<print::PrinterDescription> Printers() override { return m_cups.Printers(); }
    bool Printer(const QString& name, print::PrinterDescription* p) override { return m_cups.Printer(name, p); }
    bool DefaultPrinter(print::PrinterDescription* p) override { return m_cups.DefaultPrinter(p); }
    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override
    {
        return SubmitJob(print::SpoolerJob{printer, pdf, title, QString()}, error);
    }
    int SubmitJob(const print::SpoolerJob& job, QString* error) override
    {
        last = job.pdf;
        const int id = m_cups.SubmitJob(job, error);
        ids << id;
        return id;
    }
    QByteArray last;
    QList<int> ids;

private:
    print::Spooler& m_cups = print::TheSpooler();
};

QString PdfQueue()
{
    for (const print::PrinterDescription& p : print::TheSpooler().Printers()) {
        if (p.port.startsWith(QLatin1String("cups-pdf:")) && p.acceptingJobs && p.state != print::PrinterState::Stopped)
            return p.name;
    }
    return {};
}

// Removes what cups-pdf wrote for these jobs, once it has written it (a few seconds at most).
void RemoveOutputs(const QList<int>& jobs)
{
    const passwd* pw = getpwuid(getuid());
    const QDir folder(QDir(QString::fromLocal8Bit(pw ? pw->pw_dir : "/root")).filePath(QStringLiteral("PDF")));
    QElapsedTimer waited;
    waited.start();
    QList<int> left = jobs;
    while (!left.isEmpty() && waited.elapsed() < 30000) {
        for (qsizetype i = left.size() - 1; i >= 0; --i) {
            const QFileInfoList files =
                folder.entryInfoList({QStringLiteral("*-job_%1.pdf").arg(left.at(i))}, QDir::Files);
            for (const QFileInfo& f : files)
                QFile::remove(f.filePath());
            if (!files.isEmpty())
                left.removeAt(i);
        }
        if (!left.isEmpty())
            QThread::msleep(250);
    }
}

// F5 on a sale of state.range(0) lines, timed from the key to the cleared window, and in the same
// iteration `lp` of the very PDF that print made to the same queue. The benchmark's time is F5's;
// the counters give both means and their ratio.
void BM_F5BesideLp(benchmark::State& state)
{
    bench_support::Folder folder;
    ResetSettings();
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    print::SetSpoolerForTests(nullptr);
    const QString queue = PdfQueue();
    if (queue.isEmpty()) {
        state.SkipWithError("no PDF printer in CUPS (./test.sh sets one up)");
        return;
    }
    KeepingCups spooler;
    print::SetSpoolerForTests(&spooler);
    Settings().printerName = queue;
    Settings().saveOnPrint = true;
    Settings().showPrintDone = false;
    Settings().askPrintAgain = false;
    Settings().secondPrinterOn = false;
    CSaleDialog sale;
    sale.Create();
    Settings().showPrintDone = false;
    const QString pdf = QDir(folder.dir.path()).filePath(QStringLiteral("receipt.pdf"));
    const int lines = static_cast<int>(state.range(0));
    QList<int> lpJobs;
    double f5Total = 0;
    double lpTotal = 0;
    for (auto _ : state) {
        sale.ClearAfterSale();
        for (int i = 0; i < lines; ++i) {
            sale.m_productName = QStringLiteral("商品%1").arg(i);
            sale.m_quantity = QStringLiteral("2");
            sale.m_price = QStringLiteral("3.5");
            sale.UpdateData(false);
            sale.Dispatch(1);
        }
        sale.UpdateData(true);
        const int jobsBefore = static_cast<int>(spooler.ids.size());
        QElapsedTimer f5;
        f5.start();
        sale.Dispatch(CSaleDialog::IDC_PRINT);
        const double f5Seconds = f5.nsecsElapsed() / 1e9;
        if (spooler.ids.size() != jobsBefore + 1 || spooler.ids.last() <= 0) {
            state.SkipWithError("the print did not reach CUPS");
            break;
        }
        QFile file(pdf);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            break;
        file.write(spooler.last);
        file.close();
        QProcess lp;
        QElapsedTimer took;
        took.start();
        lp.start(QStringLiteral("lp"),
                 {QStringLiteral("-d"), queue, QStringLiteral("-t"), QStringLiteral("收款收据"), pdf});
        lp.waitForFinished(30000);
        const double lpSeconds = took.nsecsElapsed() / 1e9;
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("-(\\d+) ")).match(QString::fromUtf8(lp.readAllStandardOutput()));
        if (id.hasMatch())
            lpJobs << id.captured(1).toInt();
        state.SetIterationTime(f5Seconds);
        f5Total += f5Seconds;
        lpTotal += lpSeconds;
    }
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["f5_ms"] = f5Total / n * 1000;
    state.counters["lp_ms"] = lpTotal / n * 1000;
    state.counters["f5_per_lp"] = lpTotal > 0 ? f5Total / lpTotal : 0;
    state.SetLabel(queue.toStdString());
    print::SetSpoolerForTests(nullptr);
    RemoveOutputs(spooler.ids + lpJobs);
}
BENCHMARK(BM_F5BesideLp)
    ->Arg(20)
    ->Arg(99)
    ->ArgName("lines")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
