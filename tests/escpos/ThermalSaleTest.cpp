// A sale through the real sale window onto a fake thermal printer on 127.0.0.1.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/gdi/PainterDC.h"
#include "platform/print/EscPos.h"
#include "platform/text/Text.h"
#include "platform/window/Menu.h"
#include "receipt/DrawerLogDialog.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/MainFrame.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "records/QueryStatDialog.h"
#include "sale/SaleDialog.h"
#include "tests/escpos/SolidReceipt.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/FakeEscPosPrinter.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using receipt_testing::FakeSpooler;
using testing_support::FakeEscPosPrinter;
using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// The page our layouts draw at the printer's dots, taken independently of the print path: painted on
// a tall white page, cut under the last ink, black wherever a dot is at least half dark.
QImage RendererImage(ReceiptWindow& window, int dots, int dpi)
{
    QImage page(dots, 12000, QImage::Format_RGB32);
    page.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.setDotsPerMeterY(qRound(dpi / 0.0254));
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        CPainterDC dc(&painter, &page);
        window.MeasureFor(dc);
        DrawReceipt(dc, window, LookFrom(Settings()));
    }
    int bottom = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < dots; ++x) {
            const bool black = qGray(page.pixel(x, y)) < 128;
            page.setPixel(x, y, black ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            if (black)
                bottom = y + 1;
        }
    }
    return page.copy(0, 0, dots, bottom);
}

int DarkDots(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    }
    return n;
}

struct ThermalSale : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler; // the spooler's printers stay out of it
    FakeEscPosPrinter printer;
    std::unique_ptr<CSaleDialog> dlg;

    ThermalSale()
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().saveOnPrint = true;
        UsePrinter(EscPosPrinter{});
    }
    ~ThermalSale() override { ResetReceipt(); }

    // The fake printer as printer 1 under the name "前台热敏", with the settings given.
    void UsePrinter(EscPosPrinter p, const QStringList& drawerMethods = {QStringLiteral("现金")})
    {
        p.name = QStringLiteral("前台热敏");
        p.connection = escpos::Connection::Network;
        p.address = printer.Address();
        EscPosSettings s;
        s.printers = {p};
        s.drawerMethods = drawerMethods;
        ASSERT_TRUE(StoreEscPosSettings(s));
        Settings().printerName = p.name;
    }
    void Open()
    {
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        QApplication::setActiveWindow(dlg.get());
        // The window has read the shop's settings; the test's printer stands in for the stored one.
        Settings().printerName = QStringLiteral("前台热敏");
        Settings().showPrintDone = false;
        Settings().askPrintAgain = false;
        Settings().saveOnPrint = true;
    }
    void Add(const QString& name, const QString& quantity, const QString& price)
    {
        dlg->m_productName = name;
        dlg->m_quantity = quantity;
        dlg->m_price = price;
        dlg->UpdateData(false);
        dlg->m_amount = text::FormatG(quantity.toDouble() * price.toDouble());
        dlg->UpdateData(false);
        dlg->Dispatch(IDOK);
    }
    void AddLines(int n)
    {
        for (int i = 1; i <= n; ++i)
            Add(QStringLiteral("商品%1号").arg(i), QStringLiteral("1"), QString::number(i));
    }
    void Pay(const QString& method) { dlg->Item<QComboBox>(CSaleDialog::IDC_PAYMENT)->setEditText(method); }
    void PressF5() { QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5); }
    QStringList Numbers() const
    {
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO from POS_RECORD order by recordId"));
    }
};

} // namespace

// What reaches the paper is what our layouts draw at the printer's dots, dot for dot, in both
// layouts, on both roll widths and a width that is no whole number of bytes, with a logo and with
// a sale of 99 lines (longer than the first page the receipt is drawn on).
TEST_F(ThermalSale, TheRasterIsTheLayoutDotForDot)
{
    struct Case
    {
        int layout;
        int dots;
        int lines;
        bool logo;
        int dpi = 203;
    };
    // 832 dots at 300 dpi is the 80 mm roll's printable width on the finer printers.
    const Case cases[] = {{0, 576, 3, true},      {1, 576, 3, true},      {0, 384, 5, false},
                          {1, 500, 2, false},     {0, 576, 99, false},    {1, 576, 99, true},
                          {0, 832, 3, true, 300}, {1, 832, 3, true, 300}, {1, 832, 99, false, 300}};
    // The paper's length in millimetres, by layout and number of lines, at the first resolution seen.
    QMap<QPair<int, int>, double> lengths;
    // A black-and-white logo: dithering leaves it as it is.
    QImage logo(160, 64, QImage::Format_RGB32);
    logo.fill(Qt::white);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 160; ++x) {
            if ((x / 8 + y / 8) % 2 == 0)
                logo.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    ASSERT_TRUE(logo.save(QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp")), "BMP"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", " << c.dots << " dots at " << c.dpi << " dpi, "
                                        << c.lines << " lines");
        printer.Clear();
        EscPosPrinter p;
        p.dots = c.dots;
        p.dpi = c.dpi;
        UsePrinter(p);
        Open();
        Settings().receiptTemplate = c.layout;
        Settings().startFolder = folder.StartFolder();
        Settings().printLogo = c.logo;
        Settings().logoWidth = 160;
        Settings().logoHeight = 64;
        AddLines(c.lines);
        PressF5();
        ASSERT_TRUE(printer.WaitForReceipts(1, 5000)) << boxes.Texts().join(' ').toStdString();
        const FakeEscPosPrinter::Receipt paper = printer.Receipts().first();
        const QImage expected = RendererImage(*dlg, c.dots, c.dpi);
        ASSERT_EQ(paper.image.width(), (c.dots + 7) / 8 * 8);
        ASSERT_EQ(paper.image.height(), expected.height());
        EXPECT_TRUE(paper.image.copy(0, 0, c.dots, expected.height()) == expected);
        // A finer printer prints finer dots, not a longer receipt (the logo keeps its size in dots).
        const double millimetres = (paper.image.height() - (c.logo ? 64 : 0)) * 25.4 / c.dpi;
        const auto seen = lengths.constFind({c.layout, c.lines});
        if (seen == lengths.cend())
            lengths.insert({c.layout, c.lines}, millimetres);
        else
            EXPECT_NEAR(millimetres, *seen, *seen * 0.03);
        if (paper.image.width() > c.dots) {
            EXPECT_EQ(DarkDots(paper.image, QRect(c.dots, 0, paper.image.width() - c.dots, paper.image.height())), 0);
        }
        EXPECT_TRUE(printer.Unknown().isEmpty());
        EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();
        dlg.reset();
    }
}

// A shaded logo keeps its shade as a density of dots instead of turning all black or all white.
TEST_F(ThermalSale, AGreyLogoIsDithered)
{
    QImage logo(200, 80, QImage::Format_RGB32);
    logo.fill(qRgb(128, 128, 128));
    ASSERT_TRUE(logo.save(QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp")), "BMP"));
    Open();
    Settings().startFolder = folder.StartFolder();
    Settings().printLogo = true;
    Settings().logoWidth = 200;
    Settings().logoHeight = 80;
    Settings().logoOffset = QStringLiteral("0");
    AddLines(1);
    PressF5();
    ASSERT_TRUE(printer.WaitForReceipts(1, 5000));
    const QImage paper = printer.Receipts().first().image;
    // The logo's place: x from the margin and offset, y from 13 screen pixels down.
    const PrintScale& scale = dlg->Scale();
    const int x = static_cast<int>(
        (text::LeadingInt(Settings().paperMargin) + text::LeadingInt(Settings().printOffset)) * scale.sx);
    const int y = static_cast<int>(13 * scale.sy);
    const int dark = DarkDots(paper, QRect(x + 10, y + 10, 180, 60));
    EXPECT_GT(dark, 180 * 60 * 35 / 100);
    EXPECT_LT(dark, 180 * 60 * 65 / 100);
}

// One cut after each receipt and each copy, as the printer is set; the drawer opens once for a
// cash sale, with the first copy, and not at all for a method that does not open it.
TEST_F(ThermalSale, CutsCopiesAndTheDrawer)
{
    struct Case
    {
        escpos::Cut cut;
        int pin;
        QString method;
        int cutByte; // what the printer sees; -1: no cutter, the paper is fed to tear off
        bool pulse;
    };
    const Case cases[] = {{escpos::Cut::Partial, 2, QStringLiteral("现金"), 66, true},
                          {escpos::Cut::Full, 5, QStringLiteral("现金"), 65, true},
                          {escpos::Cut::None, 2, QStringLiteral("微信"), -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut byte " << c.cutByte);
        printer.Clear();
        EscPosPrinter p;
        p.cut = c.cut;
        p.drawerPin = c.pin;
        UsePrinter(p);
        Open();
        Settings().askPrintAgain = true;
        Pay(c.method);
        AddLines(2);
        boxes.Answer(IDYES);
        PressF5();
        ASSERT_TRUE(printer.WaitForReceipts(2, 5000)) << boxes.Texts().join(' ').toStdString();
        QTest::qWait(100);
        const QList<FakeEscPosPrinter::Receipt> paper = printer.Receipts();
        ASSERT_EQ(paper.size(), 2);
        EXPECT_EQ(paper[0].cut, c.cutByte);
        EXPECT_EQ(paper[1].cut, c.cutByte);
        EXPECT_TRUE(paper[0].image == paper[1].image);
        const QList<FakeEscPosPrinter::Pulse> pulses = printer.Pulses();
        ASSERT_EQ(pulses.size(), c.pulse ? 1 : 0);
        if (c.pulse) {
            EXPECT_EQ(pulses[0].pin, c.pin);
            EXPECT_FALSE(pulses[0].realTime);
        }
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("是否再打印一份?")});
        boxes.Clear();
        dlg.reset();
    }
}

// With a second thermal printer the drawer still opens once: with printer 1's first receipt, or
// with printer 2's when printer 1 does not answer.
TEST_F(ThermalSale, TwoThermalPrintersOpenTheDrawerOnce)
{
    FakeEscPosPrinter kitchen;
    EscPosSettings s;
    EscPosPrinter first;
    first.name = QStringLiteral("前台热敏");
    first.address = printer.Address();
    EscPosPrinter second;
    second.name = QStringLiteral("厨房热敏");
    second.address = kitchen.Address();
    s.printers = {first, second};
    ASSERT_TRUE(StoreEscPosSettings(s));
    for (const bool firstAnswers : {true, false}) {
        SCOPED_TRACE(firstAnswers ? "printer 1 answers" : "printer 1 silent");
        printer.Clear();
        kitchen.Clear();
        printer.SetState(firstAnswers ? FakeEscPosPrinter::State::Ready : FakeEscPosPrinter::State::Silent);
        Open();
        Settings().askPrintAgain = true;
        Settings().secondPrinterOn = true;
        Settings().secondPrinterName = second.name;
        Pay(QStringLiteral("现金"));
        AddLines(2);
        // Printer 1's two messages, when it is silent, come before each question.
        const QList<int> answers = firstAnswers ? QList<int>{IDYES, IDYES} : QList<int>{IDOK, IDYES, IDOK, IDYES};
        for (int answer : answers)
            boxes.Answer(answer);
        PressF5();
        ASSERT_TRUE(kitchen.WaitForReceipts(2, 5000)) << boxes.Texts().join(' ').toStdString();
        QTest::qWait(100);
        EXPECT_EQ(printer.Receipts().size(), firstAnswers ? 2 : 0);
        EXPECT_EQ(printer.Pulses().size() + kitchen.Pulses().size(), 1);
        EXPECT_EQ(kitchen.Pulses().size(), firstAnswers ? 0 : 1);
        EXPECT_EQ(Settings().printerName, first.name);
        boxes.Clear();
        dlg.reset();
    }
}

// A cash sale only saved opens the drawer too, and prints nothing.
TEST_F(ThermalSale, SavingACashSaleOpensTheDrawer)
{
    Open();
    Pay(QStringLiteral("现金"));
    AddLines(1);
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    ASSERT_TRUE(printer.WaitForBytes(5, 3000));
    QTest::qWait(100);
    EXPECT_EQ(printer.Pulses().size(), 1);
    EXPECT_TRUE(printer.Receipts().isEmpty());
    EXPECT_EQ(Numbers().size(), 1);
    EXPECT_TRUE(boxes.Texts().isEmpty());
}

// Out of paper, cover open, offline, or no answer: the message says which, nothing is printed,
// and the sale is stored and numbered all the same. A printer that answers still opens the drawer.
TEST_F(ThermalSale, APrinterThatIsNotReadyPrintsNothing)
{
    struct Case
    {
        FakeEscPosPrinter::State state;
        QString says;
        bool pulse;
    };
    const Case cases[] = {{FakeEscPosPrinter::State::PaperOut, QStringLiteral("缺纸"), true},
                          {FakeEscPosPrinter::State::CoverOpen, QStringLiteral("机盖没有合上"), true},
                          {FakeEscPosPrinter::State::Offline, QStringLiteral("离线"), true},
                          {FakeEscPosPrinter::State::Silent, QStringLiteral("没有应答"), false},
                          {FakeEscPosPrinter::State::NeverReads, QStringLiteral("没有应答"), false}};
    int sales = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        printer.Clear();
        printer.SetState(c.state);
        Open();
        Pay(QStringLiteral("现金"));
        AddLines(3);
        QElapsedTimer took;
        took.start();
        PressF5();
        // The status has a deadline of about a second.
        EXPECT_LT(took.elapsed(), 2500);
        ++sales;
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().contains(c.says)) << boxes.Texts().first().toStdString();
        EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("重新打印")));
        QTest::qWait(150);
        EXPECT_TRUE(printer.Receipts().isEmpty());
        EXPECT_EQ(printer.Pulses().size(), c.pulse ? 1 : 0);
        if (c.pulse) {
            EXPECT_TRUE(printer.Pulses().first().realTime);
        }
        EXPECT_EQ(Numbers().size(), sales);
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO),
                  QString::asprintf("%07d", Numbers().last().toInt() + 1));
        boxes.Clear();
        dlg.reset();
    }
}

// The receipt is drawn and the printer asked while the sale is being stored, but a sale the ledger
// refuses prints nothing and opens no drawer; once the ledger takes it, it prints once.
TEST_F(ThermalSale, ASaleTheLedgerRefusesPrintsNothing)
{
    Open();
    Pay(QStringLiteral("现金"));
    AddLines(3);
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("create trigger refuse before insert on POS_RECORD_DETAIL "
                                                          "begin select raise(abort, 'lines refused'); end"));
    dlg->Dispatch(CSaleDialog::IDC_PRINT);
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("lines refused"))) << boxes.Texts().first().toStdString();
    QTest::qWait(300);
    EXPECT_TRUE(printer.Receipts().isEmpty());
    EXPECT_TRUE(printer.Pulses().isEmpty());
    EXPECT_LE(printer.Bytes(), escpos::StatusRequest().size());
    EXPECT_TRUE(Numbers().isEmpty());
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 3);

    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("drop trigger refuse"));
    boxes.Clear();
    dlg->Dispatch(CSaleDialog::IDC_PRINT);
    ASSERT_TRUE(printer.WaitForReceipts(1, 5000)) << boxes.Texts().join(' ').toStdString();
    QTest::qWait(100);
    EXPECT_EQ(printer.Receipts().size(), 1);
    EXPECT_EQ(printer.Pulses().size(), 1);
    EXPECT_EQ(Numbers().size(), 1);
    EXPECT_EQ(Receipt().values[ValueReceiptNo], Numbers().first());
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();
}

// The roll ran out: the sale is stored, and once a new roll is in, the records window prints it from
// its stored lines; a reprint never opens the drawer.
TEST_F(ThermalSale, AReceiptLostToAnEmptyRollIsPrintedAgainFromTheRecords)
{
    printer.SetState(FakeEscPosPrinter::State::PaperOut);
    Open();
    Pay(QStringLiteral("现金"));
    AddLines(3);
    PressF5();
    ASSERT_EQ(boxes.Texts().size(), 1);
    ASSERT_EQ(Numbers().size(), 1);
    boxes.Clear();
    QTest::qWait(100);
    printer.Clear();
    printer.SetState(FakeEscPosPrinter::State::Ready);

    SetPopupMenuHook([](const CMenu&, const QPoint&) { return static_cast<int>(CQueryStatDialog::ID_PRINT_RECORDS); });
    {
        CQueryStatDialog records(dlg.get());
        records.Create();
        CSortListCtrl* head = records.HeaderView();
        ASSERT_GE(head->GetItemCount(), 1);
        head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        const QPoint at = head->visualItemRect(head->item(0, 1)).center();
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, head->viewport()->mapToGlobal(at));
        QApplication::sendEvent(head->viewport(), &right);
    }
    SetPopupMenuHook({});
    ASSERT_TRUE(printer.WaitForReceipts(1, 5000)) << boxes.Texts().join(' ').toStdString();
    EXPECT_EQ(Receipt().values[ValueReceiptNo], Numbers().first());
    EXPECT_TRUE(printer.Receipts().first().image == RendererImage(*dlg, 576, 203));
    EXPECT_TRUE(printer.Pulses().isEmpty());
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();
}

// A printer nobody listens at: the connection's deadline, and the same kind of message.
TEST_F(ThermalSale, APrinterThatIsNotThere)
{
    EscPosPrinter p;
    UsePrinter(p);
    EscPosSettings s = LoadEscPosSettings();
    // A port that was free a moment ago.
    {
        FakeEscPosPrinter gone;
        s.printers[0].address = gone.Address();
    }
    ASSERT_TRUE(StoreEscPosSettings(s));
    Open();
    AddLines(1);
    PressF5();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("无法连接打印机")))
        << boxes.Texts().first().toStdString();
    EXPECT_EQ(Numbers().size(), 1);
}

// Printers that answer nonsense or drop the connection, and an address whose connection never
// completes (nobody takes it): each costs the till its deadline with the window answering, says what
// happened, stores and numbers the sale once, and never passes for a receipt that printed.
TEST_F(ThermalSale, ABrokenPrinterCostsItsDeadlineAndTellsTheCashier)
{
    // A port whose queue of connections is full: a connection to it waits and is never taken, as on
    // an address that does not route.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(full, 0), 0);
    socklen_t len = sizeof(a);
    ::getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(taken, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    const QString hangs = QStringLiteral("127.0.0.1:%1").arg(ntohs(a.sin_port));

    using State = FakeEscPosPrinter::State;
    struct Case
    {
        State state;
        QString address; // empty: the fake printer
        int lines;
        int withinMs;
        QString says;
    };
    const Case cases[] = {
        {State::Garbage, {}, 3, 2500, QStringLiteral("没有应答")},
        {State::LateAnswer, {}, 3, 2500, QStringLiteral("没有应答")},
        {State::ClosesAtOnce, {}, 3, 2500, QStringLiteral("没有应答")},
        {State::ClosesAfterStatus, {}, 3, 5000, QStringLiteral("停止接收数据")},
        {State::ResetsAfterStatus, {}, 3, 5000, QStringLiteral("停止接收数据")},
        {State::StopsReading, {}, 3, 5000, QStringLiteral("停止接收数据")},
        {State::Ready, hangs, 3, 3500, QStringLiteral("无法连接打印机")},
    };
    int sales = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString() + " " + std::to_string(static_cast<int>(c.state)));
        printer.Clear();
        printer.SetState(c.state);
        EscPosPrinter p;
        UsePrinter(p);
        if (!c.address.isEmpty()) {
            EscPosSettings s = LoadEscPosSettings();
            s.printers[0].address = c.address;
            ASSERT_TRUE(StoreEscPosSettings(s));
        }
        Open();
        Settings().showPrintDone = true; // a receipt that did not print must not say it did
        Pay(QStringLiteral("现金"));
        AddLines(c.lines);
        int ticks = 0;
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        bool doneShown = false;
        testing_support::ModalDriver driver([&](CDialog& dialog) {
            doneShown = true;
            dialog.close();
            return static_cast<int>(IDOK);
        });
        QElapsedTimer took;
        took.start();
        PressF5();
        const qint64 ms = took.elapsed();
        tick.stop();
        ++sales;
        EXPECT_LT(ms, c.withinMs);
        EXPECT_GE(ticks, ms / 20 / 3) << ms << " ms";
        EXPECT_FALSE(doneShown);
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().contains(c.says)) << boxes.Texts().first().toStdString();
        EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("重新打印")));
        for (const FakeEscPosPrinter::Receipt& r : printer.Receipts())
            EXPECT_EQ(r.cut, -1) << "a receipt was cut";
        const QStringList numbers = Numbers();
        ASSERT_EQ(numbers.size(), sales);
        EXPECT_EQ(QSet<QString>(numbers.begin(), numbers.end()).size(), sales);
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
        boxes.Clear();
        dlg.reset();
    }
    ::close(taken);
    ::close(full);
}

// A printer that answers its status and then stops taking data costs the till the write's deadline,
// not its life, and the cashier is told.
TEST_F(ThermalSale, APrinterThatStopsReadingDoesNotFreezeTheWindow)
{
    printer.SetState(FakeEscPosPrinter::State::StopsReading);
    Open();
    AddLines(99);
    QElapsedTimer took;
    took.start();
    PressF5();
    const qint64 ms = took.elapsed();
    // The write's deadline is three seconds without progress.
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(Numbers().size(), 1);
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
    ASSERT_EQ(boxes.Texts().size(), 1) << ms << " ms";
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("停止接收数据"))) << boxes.Texts().first().toStdString();
}

// While a printer keeps the till waiting, the window goes on answering: its timers run, it repaints,
// and its hint line says that a receipt is printing; then the cashier is told what happened.
TEST_F(ThermalSale, TheWindowAnswersWhileThePrinterKeepsItWaiting)
{
    struct Case
    {
        FakeEscPosPrinter::State state;
        int lines;
        int waitsAtLeastMs; // the deadline that runs: the status's second, or the write's three
        QString says;
    };
    const Case cases[] = {{FakeEscPosPrinter::State::NeverReads, 3, 900, QStringLiteral("没有应答")},
                          {FakeEscPosPrinter::State::StopsReading, 99, 2900, QStringLiteral("停止接收数据")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        printer.Clear();
        printer.SetState(c.state);
        Open();
        dlg->show();
        AddLines(c.lines);
        QWidget* hint = dlg->GetDlgItem(CSaleDialog::IDC_HINT);
        const QString shortcuts = dlg->GetDlgItemText(CSaleDialog::IDC_HINT);
        struct Watch : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } watch;
        hint->installEventFilter(&watch);
        // A timer of the test's own, beside the window's clock: the gaps between its ticks while the
        // hint says the receipt is printing are how long the window did not answer.
        QElapsedTimer clock;
        qint64 last = -1;
        qint64 longest = 0;
        int printingTicks = 0;
        int paintsWhilePrinting = 0;
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (dlg->GetDlgItemText(CSaleDialog::IDC_HINT).startsWith(QStringLiteral("正在打印"))) {
                if (last >= 0)
                    longest = std::max(longest, now - last);
                last = now;
                ++printingTicks;
                paintsWhilePrinting = watch.paints;
                hint->update();
            }
        });
        tick.start();
        clock.start();
        const int paintsBefore = watch.paints;
        PressF5();
        const qint64 took = clock.elapsed();
        tick.stop();
        hint->removeEventFilter(&watch);

        EXPECT_GE(took, c.waitsAtLeastMs);
        EXPECT_LT(took, c.waitsAtLeastMs + 2500);
        EXPECT_GE(printingTicks, c.waitsAtLeastMs / 20 / 3) << "ticks while printing";
        EXPECT_LT(longest, 100) << "the longest the window did not answer, ms";
        EXPECT_GT(paintsWhilePrinting, paintsBefore);
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().contains(c.says)) << boxes.Texts().first().toStdString();
        EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_HINT), shortcuts);
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
        boxes.Clear();
        dlg.reset();
    }
}

// A printer on its device node (/dev/usb/lp0) prints, answers its status and opens the drawer the
// same way; a device that is not there says so.
TEST_F(ThermalSale, APrinterOnItsDeviceNode)
{
    FakeEscPosPrinter device(FakeEscPosPrinter::Kind::Device);
    EscPosPrinter p;
    UsePrinter(p);
    EscPosSettings s = LoadEscPosSettings();
    s.printers[0].connection = escpos::Connection::Device;
    s.printers[0].address = device.Address();
    ASSERT_TRUE(StoreEscPosSettings(s));
    Open();
    Pay(QStringLiteral("现金"));
    AddLines(4);
    PressF5();
    ASSERT_TRUE(device.WaitForReceipts(1, 5000)) << boxes.Texts().join(' ').toStdString();
    EXPECT_TRUE(device.Receipts().first().image == RendererImage(*dlg, 576, 203));
    EXPECT_EQ(device.Pulses().size(), 1);
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();

    device.SetState(FakeEscPosPrinter::State::PaperOut);
    AddLines(1);
    PressF5();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("缺纸"))) << boxes.Texts().first().toStdString();
    EXPECT_EQ(device.Receipts().size(), 1);
    boxes.Clear();

    // Absent, or a path that leads to a file and not to a device (the ledger itself, through /dev/fd):
    // nothing is written there.
    QFile ledger(folder.RecordsFile());
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    for (const QString& path :
         {QStringLiteral("/dev/usb/lp-absent"), QStringLiteral("/dev/fd/%1").arg(ledger.handle())}) {
        s.printers[0].address = path;
        ASSERT_TRUE(StoreEscPosSettings(s));
        AddLines(1);
        PressF5();
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("无法连接打印机")))
            << boxes.Texts().first().toStdString();
        boxes.Clear();
    }
    EXPECT_EQ(Numbers().size(), 4);
    ledger.close();
    QFile again(folder.RecordsFile());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.read(16) == QByteArray("SQLite format 3\0", 16));
}

// An administrator opens the drawer without a sale; each opening is recorded with its time and
// user and counted. An ordinary user cannot, by the button or by the command.
TEST_F(ThermalSale, OpeningTheDrawerWithoutASale)
{
    EXPECT_EQ(CountDrawerOpenings(QDateTime(QDate(2000, 1, 1), QTime()), QDateTime::currentDateTime()), 0);
    Open();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    dlg->Dispatch(CSaleDialog::IDC_OPEN_DRAWER);
    dlg->Dispatch(CSaleDialog::IDC_OPEN_DRAWER);
    ASSERT_TRUE(printer.WaitForBytes(10, 3000));
    QTest::qWait(100);
    EXPECT_EQ(printer.Pulses().size(), 2);
    EXPECT_TRUE(printer.Receipts().isEmpty());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_EQ(CountDrawerOpenings(before, after), 2);
    EXPECT_EQ(CountDrawerOpenings(after, after.addDays(1)), 0);
    QList<DrawerOpening> seen;
    ForEachDrawerOpening(before, after, [&](const DrawerOpening& o) { seen << o; });
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].user, QStringLiteral("admin"));
    EXPECT_TRUE(boxes.Texts().isEmpty());
    dlg.reset();

    // The owner reads them in the drawer's log, newest first.
    RecordDrawerOpening(DrawerOpening{QDateTime::currentDateTime().addSecs(2), QStringLiteral("老板\t娘")});
    {
        CDrawerLogDialog log;
        log.Create();
        CSortListCtrl* list = log.Item<CSortListCtrl>(CDrawerLogDialog::IDC_LIST);
        ASSERT_EQ(list->GetItemCount(), 3);
        EXPECT_EQ(list->GetItemText(0, 2), QStringLiteral("老板 娘"));
        EXPECT_EQ(list->GetItemText(1, 2), QStringLiteral("admin"));
        EXPECT_EQ(list->GetItemText(2, 1), seen[0].time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        EXPECT_EQ(log.GetDlgItemText(CDrawerLogDialog::IDC_HINT), QStringLiteral("共 3 次无销售开箱。"));
    }

    printer.Clear();
    Settings().currentUserName = QStringLiteral("小王");
    Settings().currentUserPower = QStringLiteral("普通用户");
    Open();
    EXPECT_FALSE(dlg->GetDlgItem(CSaleDialog::IDC_OPEN_DRAWER)->isEnabled());
    dlg->Dispatch(CSaleDialog::IDC_OPEN_DRAWER);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("只有管理员才能打开钱箱！")});
    QTest::qWait(100);
    EXPECT_EQ(printer.Connections(), 0);
    EXPECT_EQ(CountDrawerOpenings(before, after.addSecs(5)), 3);
}

// The drawer's key opens it for an administrator only; an opening that did not happen because the
// printer failed is not recorded, and the administrator is told it stayed shut.
TEST_F(ThermalSale, TheDrawersKeyAndAFailedOpening)
{
    const QDateTime from = QDateTime::currentDateTime().addSecs(-1);
    const auto openings = [&] { return CountDrawerOpenings(from, QDateTime::currentDateTime().addSecs(5)); };
    struct Case
    {
        QString user, power;
        int pulses;
    };
    for (const Case& c : {Case{QStringLiteral("admin"), QStringLiteral("管理员"), 1},
                          Case{QStringLiteral("小王"), QStringLiteral("普通用户"), 0}}) {
        SCOPED_TRACE(c.power.toStdString());
        printer.Clear();
        Settings().currentUserName = c.user;
        Settings().currentUserPower = c.power;
        Open();
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        const int before = openings();
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_K, Qt::AltModifier);
        QTest::qWait(200);
        EXPECT_EQ(printer.Pulses().size(), c.pulses);
        EXPECT_EQ(openings(), before + c.pulses);
        if (c.pulses == 0) {
            EXPECT_EQ(printer.Connections(), 0);
        }
        dlg.reset();
    }

    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    // A printer that is not there.
    {
        EscPosSettings s = LoadEscPosSettings();
        {
            FakeEscPosPrinter gone;
            s.printers[0].address = gone.Address();
        }
        ASSERT_TRUE(StoreEscPosSettings(s));
        Open();
        const int before = openings();
        boxes.Clear();
        dlg->Dispatch(CSaleDialog::IDC_OPEN_DRAWER);
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().startsWith(QStringLiteral("钱箱没有打开")))
            << boxes.Texts().first().toStdString();
        EXPECT_EQ(openings(), before);
        dlg.reset();
    }
}

// The preview of a sale for a thermal printer opens without a word, and printing goes on to the
// thermal printer afterwards: the spooler's default printer does not take its place.
TEST_F(ThermalSale, ThePreviewKeepsTheThermalPrinter)
{
    Open();
    AddLines(2);
    bool opened = false;
    {
        testing_support::ModalDriver driver([&](CDialog& dialog) {
            auto* frame = dynamic_cast<CMainFrame*>(&dialog);
            opened = frame != nullptr;
            QApplication::processEvents();
            dialog.close();
            return static_cast<int>(IDCANCEL);
        });
        dlg->Dispatch(CSaleDialog::IDC_PREVIEW);
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();
    EXPECT_EQ(Settings().printerName, QStringLiteral("前台热敏"));
    PressF5();
    EXPECT_TRUE(printer.WaitForReceipts(1, 5000));
}

// An opening that could not be recorded does not happen.
TEST_F(ThermalSale, TheDrawerStaysShutWhenItsOpeningCannotBeRecorded)
{
    ASSERT_TRUE(QDir().mkpath(DrawerLogFile())); // a folder where the log would be
    Open();
    dlg->Dispatch(CSaleDialog::IDC_OPEN_DRAWER);
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().startsWith(QStringLiteral("开箱记录无法写入，钱箱没有打开")));
    QTest::qWait(100);
    EXPECT_EQ(printer.Connections(), 0);
}

namespace {

// A raw queue whose socket backend leads to address, removed again when it goes; empty when the
// spooler is not there to make one.
struct RawQueue
{
    QString lpadmin, name;
    explicit RawQueue(const QString& address)
    {
        lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
        if (lpadmin.isEmpty())
            return;
        print::SetSpoolerForTests(nullptr);
        if (print::TheSpooler().Printers().isEmpty() &&
            QProcess::execute(QStringLiteral("lpstat"), {QStringLiteral("-r")}) != 0)
            return;
        const QString queue = QStringLiteral("Tillwright-EscPos-%1").arg(address.section(QLatin1Char(':'), 1));
        if (QProcess::execute(lpadmin, {"-p", queue, "-E", "-v", "socket://" + address, "-m", "raw"}) == 0)
            name = queue;
    }
    ~RawQueue()
    {
        if (!name.isEmpty())
            QProcess::execute(lpadmin, {"-x", name});
    }
    // The jobs still in the queue, as lpstat lists them.
    QString Jobs() const
    {
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), name});
        lpstat.waitForFinished(5000);
        return QString::fromLocal8Bit(lpstat.readAllStandardOutput()).trimmed();
    }
};

// The thermal printer "热敏经队列" on that queue, chosen as printer 1.
void UseQueuePrinter(const QString& queue)
{
    EscPosPrinter p;
    p.name = QStringLiteral("热敏经队列");
    p.connection = escpos::Connection::CupsQueue;
    p.address = queue;
    EscPosSettings s;
    s.printers = {p};
    ASSERT_TRUE(StoreEscPosSettings(s));
    Settings().printerName = p.name;
}

} // namespace

// Once through the spooler: a raw queue whose socket backend is the fake printer.
TEST(ThermalThroughCups, ARawQueueCarriesTheReceipt)
{
    FakeEscPosPrinter printer;
    RawQueue queue(printer.Address());
    if (queue.name.isEmpty())
        GTEST_SKIP() << "no CUPS scheduler to make a raw queue";
    TestFolder folder;
    MessageBoxes boxes;
    LoadSettings();
    Settings().showPrintDone = false;
    UseQueuePrinter(queue.name);
    receipt_testing::FakeWindow window;
    BuildFromSale(receipt_testing::SampleSale(3), LookFrom(Settings()));
    ASSERT_TRUE(PrintReceipt(window, true, nullptr)) << boxes.Texts().join(' ').toStdString();
    ASSERT_TRUE(printer.WaitForReceipts(1, 20000));
    const QImage expected = RendererImage(window, 576, 203);
    EXPECT_TRUE(printer.Receipts().first().image == expected);
    EXPECT_EQ(printer.Receipts().first().cut, 66);
    EXPECT_EQ(printer.Pulses().size(), 1);
    ResetReceipt();
}

// A raw queue whose printer is not there keeps its job: the cashier is told within the deadline with
// the window answering, and the job is taken out of the queue rather than printing long after the
// sale.
TEST(ThermalThroughCups, AQueueWhosePrinterIsNotThere)
{
    QString absent;
    {
        FakeEscPosPrinter gone;
        absent = gone.Address();
    }
    RawQueue queue(absent);
    if (queue.name.isEmpty())
        GTEST_SKIP() << "no CUPS scheduler to make a raw queue";
    TestFolder folder;
    MessageBoxes boxes;
    LoadSettings();
    Settings().showPrintDone = false;
    UseQueuePrinter(queue.name);
    receipt_testing::FakeWindow window;
    BuildFromSale(receipt_testing::SampleSale(3), LookFrom(Settings()));
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(PrintReceipt(window, true, nullptr));
    const qint64 ms = took.elapsed();
    tick.stop();
    // The deadline of a whole exchange of its size: the spooler does not say whether a printer is there.
    EXPECT_LT(ms, escpos::Deadlines{}.TotalFor(
                      EscPosReceiptBytes(window, *LoadEscPosSettings().Find(Settings().printerName), true).size()) +
                      2500);
    EXPECT_GE(ticks, ms / 20 / 3) << ms << " ms";
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("停止接收数据"))) << boxes.Texts().first().toStdString();
    EXPECT_TRUE(queue.Jobs().isEmpty()) << queue.Jobs().toStdString();
    ResetReceipt();
}

// Through a raw queue, a printer that takes its time prints, however long it is past the stall's
// deadline; one that never reads is given up at the deadline of a whole exchange of its size.
TEST(ThermalThroughCups, ASlowPrinterHasItsTimeAndOneThatNeverReadsDoesNot)
{
    escpos::Deadlines deadlines;
    deadlines.stallMs = 300;
    deadlines.totalMs = 4000;
    // About 86 KB: at 60 KB a second, a second and a half of printing.
    const QByteArray receipt = SolidReceipt(576, 1200);
    struct Case
    {
        FakeEscPosPrinter::State state;
        int rate;
        escpos::Outcome outcome;
    };
    for (const Case& c : {Case{FakeEscPosPrinter::State::Ready, 60000, escpos::Outcome::Sent},
                          Case{FakeEscPosPrinter::State::NeverReads, 0, escpos::Outcome::Stalled}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        FakeEscPosPrinter printer;
        printer.SetState(c.state);
        printer.SetReadRate(c.rate);
        RawQueue queue(printer.Address());
        if (queue.name.isEmpty())
            GTEST_SKIP() << "no CUPS scheduler to make a raw queue";
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(escpos::Send({escpos::Connection::CupsQueue, queue.name}, receipt, false, {}, deadlines).outcome,
                  c.outcome);
        EXPECT_LT(took.elapsed(), deadlines.TotalFor(receipt.size()) + 1500);
        EXPECT_TRUE(queue.Jobs().isEmpty()) << queue.Jobs().toStdString();
        if (c.outcome == escpos::Outcome::Sent) {
            ASSERT_TRUE(printer.WaitForReceipts(1, 1000));
            EXPECT_EQ(printer.Receipts().first().cut, 66);
        }
    }
}
