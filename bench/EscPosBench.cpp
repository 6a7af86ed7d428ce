// The print key on a thermal printer: from F5 on a 20-line sale until the last byte of the receipt
// has reached the printer, beside the same bytes sent with a plain socket write.
#include "bench/BenchSupport.h"
#include "controls/SortListCtrl.h"
#include "receipt/EscPosJob.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/ReceiptLook.h"
#include "sale/SaleDialog.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testing_support::FakeEscPosPrinter;

void FillSale(CSaleDialog& sale)
{
    sale.ClearAfterSale();
    for (int i = 0; i < 20; ++i) {
        sale.m_productName = QStringLiteral("商品%1号").arg(i);
        sale.m_quantity = QStringLiteral("2");
        sale.m_price = QStringLiteral("3.5");
        sale.UpdateData(false);
        sale.Dispatch(1);
    }
}

// One connection, one blocking write of everything, closed.
void PlainWrite(int port, const QByteArray& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
        }
    }
    ::close(fd);
}

// Arg: the printer's reading pace in bytes a second (0: as fast as the fake reads; 144000: an
// 80 mm printer at 250 mm a second, 2000 dot rows of 72 bytes).
void BM_F5ToThermalPrinter(benchmark::State& state)
{
    bench_support::Folder folder;
    FakeEscPosPrinter printer;
    printer.SetReadRate(static_cast<int>(state.range(0)));
    EscPosPrinter p;
    p.name = QStringLiteral("前台热敏");
    p.address = printer.Address();
    EscPosSettings s;
    s.printers = {p};
    StoreEscPosSettings(s);
    ResetSettings();
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    CSaleDialog sale;
    sale.Create();
    Settings().printerName = p.name;
    Settings().showPrintDone = false;
    Settings().askPrintAgain = false;
    Settings().saveOnPrint = true;

    double f5 = 0;
    double plain = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillSale(sale);
        int receipts = static_cast<int>(printer.Receipts().size());
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        sale.Dispatch(CSaleDialog::IDC_PRINT);
        // The cut is the receipt's last command: the printer has it all once it has cut.
        printer.WaitForReceipts(++receipts, 60000);
        f5 += took.nsecsElapsed() / 1e6;
        state.PauseTiming();
        // The yardstick: the same bytes, status request included, with a plain write.
        const QByteArray same = escpos::StatusRequest() + EscPosReceiptBytes(sale, p, true);
        took.restart();
        PlainWrite(printer.Port(), same);
        printer.WaitForReceipts(++receipts, 60000);
        plain += took.nsecsElapsed() / 1e6;
        bytes = same.size();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["f5_ms"] = f5 / n;
    state.counters["plain_write_ms"] = plain / n;
    state.counters["ratio"] = plain > 0 ? f5 / plain : 0;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_F5ToThermalPrinter)->Arg(0)->Arg(144000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The drawing and encoding alone, for where the time of F5 goes.
void BM_ReceiptBytes20(benchmark::State& state)
{
    bench_support::Folder folder;
    ResetSettings();
    LoadSettings();
    CSaleDialog sale;
    sale.Create();
    FillSale(sale);
    sale.UpdateData(true);
    BuildFromSale(sale.ReceiptInput(), LookFrom(Settings()));
    EscPosPrinter p;
    for (auto _ : state)
        benchmark::DoNotOptimize(EscPosReceiptBytes(sale, p, true));
}
BENCHMARK(BM_ReceiptBytes20)->Unit(benchmark::kMillisecond);

void BM_SaveSale20(benchmark::State& state)
{
    bench_support::Folder folder;
    ResetSettings();
    LoadSettings();
    CSaleDialog sale;
    sale.Create();
    FillSale(sale);
    sale.UpdateData(true);
    for (auto _ : state)
        sale.SaveSale();
}
BENCHMARK(BM_SaveSale20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
