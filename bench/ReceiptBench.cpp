// Building a receipt of 20 lines and drawing it in layout 01 onto an 80 mm roll at 203 dpi: on an
// image (the real text layout and painting), on the recording context (layout alone), and as the
// whole print job up to the spooler (the PDF document made and handed over); the preview's page
// length; and the print command against a scheduler that accepts connections and never answers:
// the goal is the message within 5 s.
#include "app/AppSettings.h"
#include "bench/BenchSupport.h"
#include "platform/gdi/PainterDC.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/Printers.h"
#include "platform/window/MessageBox.h"
#include "receipt/Preview.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"
#include "tests/support/SilentScheduler.h"

#include <QImage>
#include <QPainter>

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

SaleReceiptInput Sale()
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
    for (int i = 1; i <= 20; ++i)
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
        BuildFromSale(sale);
        page.fill(Qt::white);
        QPainter painter(&page);
        CPainterDC dc(&painter, &page);
        DrawTemplate01(dc, window);
    }
}
BENCHMARK(BM_BuildAndDrawOnImage)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayOut(benchmark::State& state)
{
    Prepare();
    BenchWindow window;
    const SaleReceiptInput sale = Sale();
    for (auto _ : state) {
        BuildFromSale(sale);
        RecordingDC dc(kRollDots, 203, 203);
        DrawTemplate01(dc, window);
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
    const SaleReceiptInput sale = Sale();
    for (auto _ : state) {
        BuildFromSale(sale);
        benchmark::DoNotOptimize(PrintReceipt(window));
    }
    print::SetSpoolerForTests(nullptr);
}
BENCHMARK(BM_PrintJobUpToTheSpooler)->Unit(benchmark::kMillisecond);

// The preview's page length: the line estimate and the dry run of the drawing on the printer.
void BM_PreviewPageLength(benchmark::State& state)
{
    Prepare();
    DroppingSpooler spooler;
    print::SetSpoolerForTests(&spooler);
    BenchWindow window;
    BuildFromSale(Sale());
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
        BuildFromSale(sale);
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

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
