// A receipt held back while the sale is stored: the printer is asked and the receipt made, and
// nothing reaches the paper until it may.
#include "receipt/EscPosJob.h"
#include "platform/print/EscPos.h"
#include "platform/print/EscPosLink.h"
#include "tests/escpos/SolidReceipt.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using testing_support::FakeEscPosPrinter;

namespace {

// A small receipt in two bands, with the drawer pulse, made on the job's worker.
escpos::Producer SmallReceipt(std::atomic<int>* made)
{
    return [made](const escpos::Put& put) {
        QImage image(64, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        if (!put(escpos::Initialize() + escpos::DrawerPulse(2)))
            return;
        for (int top = 0; top < 300; top += escpos::kBandRows) {
            ++*made;
            if (!put(escpos::RasterBand(image, top, std::min(escpos::kBandRows, 300 - top))))
                return;
        }
        put(escpos::FeedAndCut(escpos::Cut::Partial));
    };
}

} // namespace

TEST(EscPosJob, AHeldReceiptGoesOnlyOnceReleased)
{
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "dropped");
        FakeEscPosPrinter printer;
        std::atomic<int> made{0};
        const escpos::Target target{escpos::Connection::Network, printer.Address()};
        {
            escpos::Job job(target, SmallReceipt(&made), true, escpos::RealTimeDrawerPulse(2), {}, true);
            // Asked and made while held; nothing but the status request has gone.
            ASSERT_TRUE(printer.WaitForBytes(escpos::StatusRequest().size(), 3000));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            EXPECT_FALSE(job.IsFinished());
            EXPECT_EQ(printer.Bytes(), escpos::StatusRequest().size());
            EXPECT_TRUE(printer.Pulses().isEmpty());
            if (released) {
                job.Release();
                EXPECT_EQ(job.Wait().outcome, escpos::Outcome::Sent);
            }
        }
        if (released) {
            ASSERT_TRUE(printer.WaitForReceipts(1, 3000));
            EXPECT_EQ(printer.Receipts().first().image.height(), 300);
            EXPECT_EQ(printer.Pulses().size(), 1);
            EXPECT_EQ(made, 2);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(printer.Receipts().isEmpty());
            EXPECT_TRUE(printer.Pulses().isEmpty());
            EXPECT_EQ(printer.Bytes(), escpos::StatusRequest().size());
        }
        EXPECT_TRUE(printer.Unknown().isEmpty());
    }
}

// A printer that is not ready gets nothing of what was made, and the drawer still opens in real time.
TEST(EscPosJob, APrinterThatIsNotReadyGetsNothingMade)
{
    FakeEscPosPrinter printer;
    printer.SetState(FakeEscPosPrinter::State::PaperOut);
    std::atomic<int> made{0};
    escpos::Job job({escpos::Connection::Network, printer.Address()}, SmallReceipt(&made), true,
                    escpos::RealTimeDrawerPulse(5));
    EXPECT_EQ(job.Wait().outcome, escpos::Outcome::PaperOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(printer.Pulses().size(), 1);
    EXPECT_TRUE(printer.Pulses().first().realTime);
    EXPECT_EQ(printer.Pulses().first().pin, 5);
    EXPECT_TRUE(printer.Receipts().isEmpty());
}

// The program quitting while the window waits for a printer ends the wait, but what is told is what
// the printer did: a receipt that never went is not reported as sent, and no exchange is left
// running behind its owner.
TEST(EscPosJob, QuittingWhileTheWindowWaitsTellsWhatThePrinterDid)
{
    struct Case
    {
        const char* what;
        FakeEscPosPrinter::State state;
        bool held;
        escpos::Outcome outcome;
    };
    const Case cases[] = {
        {"a printer that does not answer its status", FakeEscPosPrinter::State::Silent, false,
         escpos::Outcome::NoAnswer},
        {"a receipt held while its sale is stored", FakeEscPosPrinter::State::Ready, true, escpos::Outcome::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEscPosPrinter printer;
        printer.SetState(c.state);
        std::atomic<int> made{0};
        escpos::Job job({escpos::Connection::Network, printer.Address()}, SmallReceipt(&made), true, {}, {}, c.held);
        QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
        const escpos::Exchange done = WaitAnswering(nullptr, job);
        // Later loops of this test program run again.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        EXPECT_TRUE(job.IsFinished());
        EXPECT_EQ(done.outcome, c.outcome);
        EXPECT_TRUE(printer.Receipts().isEmpty());
    }
}

// A printer that answers nonsense, late, or drops the connection around the receipt ends within the
// deadlines and is never taken for one that printed: a receipt short enough to sit whole in the
// connection's buffers is not "sent" until the printer has taken it.
TEST(EscPosJob, ABrokenPrinterIsNeverTakenForOneThatPrinted)
{
    using State = FakeEscPosPrinter::State;
    struct Case
    {
        const char* what;
        State state;
        QList<escpos::Outcome> outcomes;
    };
    const Case cases[] = {
        {"a status answer that is no status", State::Garbage, {escpos::Outcome::NoAnswer}},
        {"a stray byte after each status byte", State::Chatty, {escpos::Outcome::NoAnswer}},
        {"a status answer after its deadline", State::LateAnswer, {escpos::Outcome::NoAnswer}},
        {"closed before the status", State::ClosesAtOnce, {escpos::Outcome::NoAnswer, escpos::Outcome::CannotConnect}},
        {"closed after the status", State::ClosesAfterStatus, {escpos::Outcome::Stalled}},
        {"reset after the status", State::ResetsAfterStatus, {escpos::Outcome::Stalled}},
        {"closed part-way through the receipt", State::ClosesMidReceipt, {escpos::Outcome::Stalled}},
        {"stops reading after the status", State::StopsReading, {escpos::Outcome::Stalled}},
    };
    escpos::Deadlines deadlines;
    deadlines.statusMs = 800;
    deadlines.stallMs = 1000;
    deadlines.totalMs = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEscPosPrinter printer;
        printer.SetState(c.state);
        // About 20 KB: a full roll's width, three hundred rows.
        QImage image(576, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        const QByteArray receipt = escpos::Initialize() + escpos::RasterBands(escpos::FromImage(image)) +
                                   escpos::FeedAndCut(escpos::Cut::Partial);
        QElapsedTimer took;
        took.start();
        const escpos::Exchange done =
            escpos::Send({escpos::Connection::Network, printer.Address()}, receipt, true, {}, deadlines);
        EXPECT_LT(took.elapsed(), deadlines.statusMs + deadlines.stallMs + 1000);
        EXPECT_TRUE(c.outcomes.contains(done.outcome)) << static_cast<int>(done.outcome);
        for (const FakeEscPosPrinter::Receipt& r : printer.Receipts())
            EXPECT_EQ(r.cut, -1) << "a receipt was cut";
        EXPECT_TRUE(printer.Unknown().isEmpty());
    }
}

// What is not a printer device is never written, however the path leads there, and a device that
// takes no data costs its deadline.
TEST(EscPosJob, APathThatIsNoPrinterDevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ledger = dir.filePath(QStringLiteral("Records.db"));
    {
        QFile f(ledger);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3", 16);
    }
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("lp0"));
    ASSERT_TRUE(QFile::link(ledger, link));
    const QString around = QStringLiteral("/dev/..") + ledger;
    const QByteArray receipt = escpos::Initialize() + escpos::DrawerPulse(2);
    for (const QString& path : {ledger, dir.path(), fifo, link, around}) {
        SCOPED_TRACE(path.toStdString());
        for (const bool ask : {true, false}) {
            QElapsedTimer took;
            took.start();
            const escpos::Exchange done = escpos::Send({escpos::Connection::Device, path}, receipt, ask);
            EXPECT_LT(took.elapsed(), 1000);
            EXPECT_EQ(done.outcome, escpos::Outcome::CannotConnect);
        }
    }
    QFile f(ledger);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("SQLite format 3", 16));
    // Nothing waits in the pipe for a reader to come.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);

    // A device nobody reads: a pseudo-terminal whose other side is never read.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    const QString device = QString::fromLocal8Bit(::ptsname(master));
    escpos::Deadlines deadlines;
    deadlines.statusMs = 500;
    deadlines.stallMs = 800;
    const QByteArray big(256 * 1024, '\0');
    struct Case
    {
        bool ask;
        escpos::Outcome outcome;
        int withinMs;
    };
    for (const Case& c : {Case{true, escpos::Outcome::NoAnswer, 1500}, Case{false, escpos::Outcome::Stalled, 2000}}) {
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(escpos::Send({escpos::Connection::Device, device}, big, c.ask, {}, deadlines).outcome, c.outcome);
        EXPECT_LT(took.elapsed(), c.withinMs);
    }
    ::close(master);
}

// A printer device keeps what the printer said after its reader gave up: a late answer to one
// receipt's status is not taken for the answer to the next.
TEST(EscPosJob, ALateAnswerOnTheDeviceIsNotTheNextReceiptsStatus)
{
    FakeEscPosPrinter device(FakeEscPosPrinter::Kind::Device);
    device.SetState(FakeEscPosPrinter::State::LateAnswer);
    const escpos::Target target{escpos::Connection::Device, device.Address()};
    const QByteArray receipt = escpos::Initialize() + escpos::FeedAndCut(escpos::Cut::Partial);
    EXPECT_EQ(escpos::Send(target, receipt, true).outcome, escpos::Outcome::NoAnswer);
    // The late "ready" has come by now; meanwhile the roll ran out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    device.SetState(FakeEscPosPrinter::State::PaperOut);
    EXPECT_EQ(escpos::Send(target, receipt, true).outcome, escpos::Outcome::PaperOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(device.Receipts().isEmpty());
}

// A long receipt on a slow printer is not cut off at the total deadline while the printer keeps
// printing it: the deadline grows with what is sent. One that trickles slower than any printer
// is still given up.
TEST(EscPosJob, ALongReceiptOnASlowPrinterHasItsTime)
{
    escpos::Deadlines deadlines;
    deadlines.stallMs = 500;
    deadlines.totalMs = 500;
    deadlines.slowestBytesPerSecond = 40000;
    // About 86 KB: at 60 KB a second, nearly a second and a half of printing.
    const QByteArray receipt = SolidReceipt(576, 1200);
    struct Case
    {
        int rate;
        escpos::Outcome outcome;
    };
    for (const Case& c : {Case{60000, escpos::Outcome::Sent}, Case{15000, escpos::Outcome::Stalled}}) {
        SCOPED_TRACE(c.rate);
        FakeEscPosPrinter printer;
        printer.SetReadRate(c.rate);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(escpos::Send({escpos::Connection::Network, printer.Address()}, receipt, true, {}, deadlines).outcome,
                  c.outcome);
        EXPECT_LT(took.elapsed(), deadlines.TotalFor(receipt.size()) + 1000);
        if (c.outcome == escpos::Outcome::Sent) {
            ASSERT_TRUE(printer.WaitForReceipts(1, 1000));
            EXPECT_EQ(printer.Receipts().first().cut, 66);
        }
    }
}
