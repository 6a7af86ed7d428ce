// The print key on a thermal printer: from F5 on a 20-line sale until the last byte of the receipt
// has reached the printer, beside the same bytes sent with a plain socket write.
#include "bench/BenchSupport.h"
#include "controls/SortListCtrl.h"
#include "receipt/EscPosJob.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/ReceiptLook.h"
#include "sale/SaleDialog.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One connection, one blocking write of everything, closed once the printer has read it all: a
// close with the status answer unread would reset the connection and lose what the printer's
// small buffer had not yet taken.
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
        ::shutdown(fd, SHUT_WR);
        char answer[64];
        while (::recv(fd, answer, sizeof(answer), 0) > 0) {
        }
    }
    ::close(fd);
}

// Arg: the printer's pace in bytes a second, with a 4 KB receive buffer as common thermal printers
// have (0: the fake reads as fast as the loopback carries; 144000: an 80 mm printer at 250 mm a
// second, 2000 dot rows of 72 bytes; 201600: one of the fastest, 350 mm a second).
// At the loopback's pace the write of the receipt (~0.3 ms) is far shorter than the forced disk
// write that stores the sale, and no byte that prints may leave before that: floor_ratio is the
// lowest ratio any F5 can reach there, before drawing anything.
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

    // Medians: the machine's disk and scheduler make single runs wander.
    std::vector<double> f5, plain, stored, ratio, overStored;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillSale(sale);
        int receipts = static_cast<int>(printer.Receipts().size());
        state.ResumeTiming();
        // The cut is the receipt's last command: the printer has it all once it has read the cut,
        // whatever the window does after.
        auto start = std::chrono::steady_clock::now();
        sale.Dispatch(CSaleDialog::IDC_PRINT);
        printer.WaitForReceipts(++receipts, 60000);
        f5.push_back(Milliseconds(start, printer.Receipts().last().ended));
        state.PauseTiming();
        // The yardstick: the same bytes, status request included, with a plain write.
        const QByteArray same = escpos::StatusRequest() + EscPosReceiptBytes(sale, p, true);
        start = std::chrono::steady_clock::now();
        PlainWrite(printer.Port(), same);
        printer.WaitForReceipts(++receipts, 60000);
        plain.push_back(Milliseconds(start, printer.Receipts().last().ended));
        bytes = same.size();
        // What no receipt may go before: the sale stored, with its forced write to disk.
        FillSale(sale);
        sale.UpdateData(true);
        start = std::chrono::steady_clock::now();
        sale.SaveSale();
        stored.push_back(Milliseconds(start, std::chrono::steady_clock::now()));
        ratio.push_back(f5.back() / plain.back());
        overStored.push_back(f5.back() / (stored.back() + plain.back()));
        state.ResumeTiming();
    }
    state.counters["f5_ms"] = Median(f5);
    state.counters["plain_write_ms"] = Median(plain);
    state.counters["ratio"] = Median(ratio);
    state.counters["store_ms"] = Median(stored);
    // 1 when drawing, asking the status and sending add nothing to storing and then writing.
    state.counters["ratio_to_store_then_write"] = Median(overStored);
    std::vector<double> floor;
    for (size_t i = 0; i < plain.size(); ++i)
        floor.push_back((stored[i] + plain[i]) / plain[i]);
    state.counters["floor_ratio"] = Median(floor);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_F5ToThermalPrinter)
    ->ArgName("bytes_per_second")
    ->Arg(0)
    ->Arg(144000)
    ->Arg(201600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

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
