/*
 * Checks the preview in two ways: by asking PreviewPageLength for a length with no window open,
 * and by running OpenPreview with a ModalDriver whose callback clicks, looks and closes while the
 * modal run holds up the test. What must be seen with the preview open is checked inside the
 * callback, the rest after it. Settings(), the built receipt and PreviewPaperLength() are global;
 * the receipt takes its look from the settings when it is built, so settings come first and a
 * change means building again. Lengths are in tenths of a millimetre.
 */
#include "receipt/Preview.h"
#include "app/AppSettings.h"
#include "platform/gdi/PainterDC.h"
#include "platform/print/PreviewView.h"
#include "receipt/MainFrame.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using receipt_testing::FakeWindow;
using receipt_testing::SampleSale;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Compared whole with the text of the message box, so the two wordings have to change together.
const QString kRefusal = QStringLiteral("请使用主窗口上的“打印小票”按钮进行打印！");

// Two one-line items and no remark, every switch off: the plainest receipt.
SaleReceiptInput PlainSale()
{
    SaleReceiptInput sale = SampleSale(2);
    // The sample's own remark would add to the line count that the expected lengths start from.
    sale.remark.clear();
    return sale;
}

// A name or remark of known width: at 19 dots a character, 12 take 228 dots, 50 take 950 and 80
// take 1520, against 640 across the roll.
QString Chars(int n)
{
    return QString(n, QChar(0x5546)); // 商
}

// The lowest row the receipt in Receipt() inks when painted on an 80 mm roll at 203 dpi.
int LowestInkRow(ReceiptWindow& window)
{
    // At 8 dots a millimetre 4000 rows are 500 mm, more than the receipts measured here need. Ink
    // below the last row would be lost.
    QImage page(640, 4000, QImage::Format_RGB32);
    // 8000 dots a metre are 203.2 to the inch, the resolution of the test printer.
    page.setDotsPerMeterX(8000);
    page.setDotsPerMeterY(8000);
    page.fill(Qt::white);
    QPainter painter(&page);
    CPainterDC dc(&painter, &page);
    // Fits the window's scale to this page before anything is drawn with it.
    window.MeasureFor(dc);
    DrawReceipt(dc, window, LookFrom(Settings()));
    painter.end();
    for (int y = page.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            // Leaves out the pale edges of smoothed characters. The search runs upwards, so the
            // first hit is the lowest row.
            if (qGray(row[x]) < 160)
                return y;
        }
    }
    // A blank page; the caller asserts a row above 0 before it calculates with it.
    return -1;
}

// The current printer is an 80 mm roll at 203 dpi: 640 dots wide, body font cell 27, CJK
// characters 19 dots, line pitch 35 at the default spacing.
class PreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two printers, so that a test can tell the chosen one, Roll-A, from the default, Roll-B.
        spooler.Add("Roll-A");
        spooler.Add("Roll-B", true);
        Settings().printerName = "Roll-A";
        QWidget* owner = window.Window();
        owner->setWindowTitle("收款台");
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::darkCyan);
        owner->setWindowIcon(QIcon(pixmap));
        // The window has to be visible to begin with, or the tests could not see the preview hide
        // it and bring it back.
        owner->show();
        BuildFromSale(PlainSale(), LookFrom(Settings()));
    }
    // The built receipt is global and would otherwise reach the next test.
    void TearDown() override { ResetReceipt(); }

    // Opens the preview and hands the frame to drive; the frame is closed with its close box
    // when drive leaves it open.
    void Open(const std::function<void(CMainFrame&)>& drive)
    {
        // Stays false if no preview comes up. The callback and its checks would then not run at
        // all, and the test would pass without having looked.
        bool opened = false;
        ModalDriver driver([&](CDialog& dialog) {
            auto* frame = dynamic_cast<CMainFrame*>(&dialog);
            EXPECT_NE(frame, nullptr);
            if (!frame)
                return static_cast<int>(IDCANCEL);
            opened = true;
            // Lets the frame finish showing itself before drive looks at it.
            QApplication::processEvents();
            drive(*frame);
            // Drive may have closed the frame already, by a button or the close box.
            if (!frame->IsEnded())
                frame->close();
            return static_cast<int>(IDCANCEL);
        });
        OpenPreview(window);
        EXPECT_TRUE(opened);
    }

    // Presses the button as a user would and lets the results settle. A button that is not found
    // ends this function only; the calling test goes on.
    static void Click(CMainFrame& frame, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(frame.GetDlgItem(id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
        QApplication::processEvents();
    }

    // The pages as the preview shows them, top to bottom, each rendered at the same size.
    static QList<QImage> Pages(CMainFrame& frame)
    {
        QList<QImage> pages;
        auto* view = frame.PreviewView()->findChild<QGraphicsView*>();
        if (!view)
            return pages;
        QList<QGraphicsItem*> items = view->scene()->items();
        // Items with a parent are parts of a page; those without one are taken as the pages.
        items.erase(std::remove_if(items.begin(), items.end(), [](QGraphicsItem* i) { return i->parentItem(); }),
                    items.end());
        // The scene's own order need not be from top to bottom.
        std::sort(items.begin(), items.end(), [](QGraphicsItem* a, QGraphicsItem* b) {
            return a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
        });
        for (QGraphicsItem* item : items) {
            const QRectF source = item->sceneBoundingRect();
            QImage image(400, static_cast<int>(400 * source.height() / source.width()), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            view->scene()->render(&painter, image.rect(), source);
            pages << image;
        }
        return pages;
    }

    TestFolder folder;
    FakeSpooler spooler;
    MessageBoxes boxes;
    FakeWindow window;
};

// Runs each case from fresh settings and compares the length twice: with the line count worked out
// by hand, and with the lowest row of ink when the same receipt is painted.
TEST_F(PreviewTest, PageLengthCountsTheLinesOfTheLayout)
{
    struct Case
    {
        const char* what;
        // Called before the receipt is built, since the look and the lines are taken over at that
        // point.
        std::function<void(AppSettings&, ReceiptSwitches&, SaleReceiptInput&)> change;
        // An empty remark still counts as one line of the nine. A remark of three lines therefore
        // makes 9 + 2 = 11, and one of 50 characters, 950 dots, wraps to two lines and makes 10.
        int estimate;
        // The estimate leaves out what the receipt draws: the page follows the drawing.
        bool drawnLonger = false;
    };
    // 44 tenths of a millimetre a line at spacing 17, 221 fixed; the plain receipt has 9 lines.
    const Case cases[] = {
        {"the plain receipt", [](AppSettings&, ReceiptSwitches&, SaleReceiptInput&) {}, 9 * 44 + 221},
        {"logo on: its 120 dots counted as 12 mm",
         [](AppSettings& s, ReceiptSwitches&, SaleReceiptInput&) { s.printLogo = true; }, 9 * 44 + 221 + 120, true},
        {"template 02: two lines an item",
         [](AppSettings& s, ReceiptSwitches&, SaleReceiptInput&) { s.receiptTemplate = 1; }, 11 * 44 + 221},
        {"short customer", [](AppSettings&, ReceiptSwitches& w, SaleReceiptInput&) { w.customer = true; },
         10 * 44 + 221},
        {"customer over three lines",
         [](AppSettings&, ReceiptSwitches& w, SaleReceiptInput& sale) {
             // 80 characters are 1520 dots, more than two lines of 640 can hold, so the customer
             // takes three: 9 + 3 = 12.
             w.customer = true;
             sale.customer = Chars(80);
         },
         12 * 44 + 221},
        {"phone and received",
         [](AppSettings&, ReceiptSwitches& w, SaleReceiptInput&) {
             w.phone = true;
             w.received = true;
         },
         11 * 44 + 221},
        {"discount: its total line is not counted",
         [](AppSettings&, ReceiptSwitches& w, SaleReceiptInput&) { w.discount = true; }, 9 * 44 + 221, true},
        {"spacing 20 and adjustment 5",
         [](AppSettings& s, ReceiptSwitches&, SaleReceiptInput&) {
             // The fixed part grows with the spacing and the adjustment: 221 is 13 * 17, and here
             // it is (13 + 5) * 20 = 360. With 52 a line that makes 468 + 360 = 828.
             s.lineSpacing = 20;
             s.paperLengthAdjust = 5;
         },
         9 * 52 + 18 * 20},
        {"name wraps in the narrowest first column",
         [](AppSettings& s, ReceiptSwitches& w, SaleReceiptInput& sale) {
             // The two extra columns leave the name less room, so 228 dots of it wrap and add a
             // line. The next case has the same name without those columns, and there it fits.
             s.printUnitPrice = true;
             w.discount = true;
             sale.lines[0].name = Chars(12);
         },
         10 * 44 + 221, true},
        {"same name fits the widest first column",
         [](AppSettings&, ReceiptSwitches&, SaleReceiptInput& sale) { sale.lines[0].name = Chars(12); }, 9 * 44 + 221},
        {"name over two lines in template 02",
         [](AppSettings& s, ReceiptSwitches&, SaleReceiptInput& sale) {
             // 950 dots take two lines across the roll. The template starts from 11 lines, so this
             // makes 12.
             s.receiptTemplate = 1;
             sale.lines[0].name = Chars(50);
         },
         12 * 44 + 221},
        {"remark of three lines, one empty",
         [](AppSettings&, ReceiptSwitches&, SaleReceiptInput& sale) { sale.remark = "谢谢惠顾\n\n欢迎再来"; },
         11 * 44 + 221},
        {"remark line longer than the page",
         [](AppSettings&, ReceiptSwitches&, SaleReceiptInput& sale) { sale.remark = Chars(50); }, 10 * 44 + 221},
        {"line spacing 0", [](AppSettings& s, ReceiptSwitches&, SaleReceiptInput&) { s.lineSpacing = 0; }, 0, true},
    };
    for (const Case& c : cases) {
        // Undoes the case before. The reset clears the printer's name as well, so it is chosen
        // again.
        ResetSettings();
        Settings().printerName = "Roll-A";
        window.switches = ReceiptSwitches();
        SaleReceiptInput sale = PlainSale();
        c.change(Settings(), window.switches, sale);
        // Drops the receipt of the case before, so that its lines are not counted again.
        ResetReceipt();
        BuildFromSale(sale, LookFrom(Settings()));
        const int length = PreviewPageLength(window);
        if (c.drawnLonger)
            EXPECT_GT(length, c.estimate) << c.what;
        else
            EXPECT_EQ(length, c.estimate) << c.what;
        // The page holds every dot the receipt inks on the printer, and not a line more than that.
        const int lastInk = LowestInkRow(window);
        ASSERT_GT(lastInk, 0) << c.what;
        // Rows are counted from 0, hence the 1. Dots become tenths of a millimetre: a last row of
        // 479 gives 480 * 254 / 203 = 600.6.
        const double inked = (lastInk + 1) * 254.0 / 203;
        EXPECT_GE(length, inked) << c.what;
        // The length may exceed the ink by one line of 44, or reach the estimate where that is
        // greater, as the estimate includes the paper left blank at the end.
        EXPECT_LE(length, std::max<double>(c.estimate, inked + 44)) << c.what;
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_DOUBLE_EQ(window.Scale().sy, 203.0 / window.Scale().screenY) << "measured on the printer";
}

// First the chosen printer is gone and the default stands in for it without a message; then there
// is no printer at all.
TEST_F(PreviewTest, PageLengthWithoutTheChosenPrinter)
{
    Settings().printerName = "Removed";
    // 9 * 44 + 221, the same as on Roll-A, because both rolls are alike.
    EXPECT_EQ(PreviewPageLength(window), 617) << "measured on the default printer";
    EXPECT_EQ(Settings().printerName, "Roll-B");
    EXPECT_TRUE(boxes.Calls().isEmpty());

    spooler.printers.clear();
    // Three millimetres, a length returned in place of a measured one. The box below is the first
    // of the whole test.
    EXPECT_EQ(PreviewPageLength(window), 30);
    EXPECT_EQ(boxes.Texts(), QStringList{kPrinterUnavailable});
}

TEST_F(PreviewTest, OpensMaximizedInPlaceOfTheSaleWindowAndGivesItBack)
{
    struct Case
    {
        const char* how;
        std::function<void(CMainFrame&)> close;
    };
    const Case cases[] = {
        {"close button", [](CMainFrame& f) { Click(f, AFX_ID_PREVIEW_CLOSE); }},
        {"close box", [](CMainFrame& f) { f.close(); }},
    };
    for (const Case& c : cases) {
        // A left-over value that differs from the right one, so that finding 617 afterwards shows
        // each opening sets it anew.
        PreviewPaperLength() = 1900;
        Open([&](CMainFrame& frame) {
            EXPECT_FALSE(window.Window()->isVisible()) << c.how;
            EXPECT_TRUE(frame.isVisible());
            EXPECT_TRUE(frame.windowState() & Qt::WindowMaximized);
            EXPECT_EQ(frame.windowTitle(), "收款台 (预览)");
            // Copies of an icon share their key, while another icon with the same picture has its
            // own. Equal keys mean the frame took over this very icon.
            EXPECT_EQ(frame.windowIcon().cacheKey(), window.Window()->windowIcon().cacheKey());
            ASSERT_NE(frame.PreviewView(), nullptr);
            // The printer's width, the estimated length, the printer's resolution.
            EXPECT_NEAR(frame.PreviewView()->PaperMm().width(), 80.0, 0.01);
            // The 617 tenths of the plain receipt.
            EXPECT_NEAR(frame.PreviewView()->PaperMm().height(), 61.7, 0.01);
            EXPECT_EQ(frame.PreviewView()->Resolution(), 203);
            EXPECT_EQ(frame.PreviewView()->CurrentPage(), 1);
            c.close(frame);
            EXPECT_TRUE(frame.IsEnded()) << c.how;
            // Checked inside the callback: the sale window is back as soon as the frame has
            // closed, before OpenPreview returns.
            EXPECT_TRUE(window.Window()->isVisible()) << c.how;
        });
        EXPECT_EQ(PreviewPaperLength(), 617);
        EXPECT_TRUE(window.Window()->isVisible());
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// The sale window is a dialog in its own modal run, which the preview must leave running.
class DialogWindow : public QDialog, public ReceiptWindow
{
public:
    QWidget* Window() override { return this; }
    QString ShopName() override { return "我的小店"; }
    ReceiptSwitches Switches() override { return {}; }
};

// Hiding a QDialog normally ends its exec(). The preview hides the sale window while exec() is
// running, so this shows that the run survives being hidden and shown again.
TEST_F(PreviewTest, TheSaleWindowKeepsRunningAfterThePreview)
{
    DialogWindow sale;
    bool previewed = false;
    bool running = false;
    ModalDriver driver([&](CDialog& frame) {
        previewed = !sale.isVisible();
        frame.close();
        return static_cast<int>(IDCANCEL);
    });
    // Fires once exec() below has its event loop going, which puts the preview inside the sale
    // window's modal run.
    QTimer::singleShot(0, &sale, [&] { OpenPreview(sale); });
    // Late enough for the preview to have come and gone, as the driver closes it at once. It also
    // ends the run, without which exec() would not return.
    QTimer::singleShot(100, &sale, [&] {
        running = sale.isVisible();
        sale.done(QDialog::Accepted);
    });
    // Accepted can come only from the done() above; a run cut short by the hiding would return
    // Rejected.
    EXPECT_EQ(sale.exec(), QDialog::Accepted);
    EXPECT_TRUE(previewed) << "hidden while the preview was open";
    EXPECT_TRUE(running) << "shown again, its modal run not ended";
}

// The frames are made without being opened. With no title given and none on the owner a fixed one
// is used; a title that is given wins.
TEST_F(PreviewTest, TitleComesFromTheOwnerOrIsGiven)
{
    window.Window()->setWindowTitle(QString());
    EXPECT_EQ(CMainFrame(DrawForPreview, window.Window(), &window, false).windowTitle(), "打印预览");
    EXPECT_EQ(CMainFrame(DrawForPreview, window.Window(), &window, false, "小票").windowTitle(), "小票");
}

// Both ways to print give the same message and send nothing to the spooler, but they differ in
// what becomes of the preview.
TEST_F(PreviewTest, PrintingFromThePreviewIsRefused)
{
    struct Case
    {
        const char* how;
        int command;
    };
    const Case cases[] = {{"toolbar print button", AFX_ID_PREVIEW_PRINT}, {"print command", ID_FILE_PRINT}};
    for (const Case& c : cases) {
        // Each case has to bring up exactly one box, so those of the case before are dropped.
        boxes.Clear();
        Open([&](CMainFrame& frame) {
            if (c.command == AFX_ID_PREVIEW_PRINT) {
                Click(frame, c.command);
                EXPECT_TRUE(frame.IsEnded()) << "the print button closes the preview";
            } else {
                // Sends the command without the button. The frame stays open, and Open closes it
                // afterwards.
                frame.Dispatch(c.command);
                EXPECT_FALSE(frame.IsEnded()) << "the command alone leaves the preview open";
            }
            ASSERT_EQ(boxes.Calls().size(), 1) << c.how;
            EXPECT_EQ(boxes.Calls()[0].text, kRefusal);
            EXPECT_EQ(boxes.Calls()[0].caption, "提示");
            EXPECT_EQ(boxes.Calls()[0].type, unsigned(MB_OK | MB_ICONINFORMATION));
        });
        EXPECT_TRUE(window.Window()->isVisible()) << c.how;
    }
    EXPECT_TRUE(spooler.jobs.isEmpty());
}

// Tries the paging and zoom buttons on a receipt of a single page, where none of them may add a
// page, leave the first one or close the preview.
TEST_F(PreviewTest, AReceiptThatFitsIsOnePageAndPagingStaysOnIt)
{
    Open([&](CMainFrame& frame) {
        CMyPreviewView* preview = frame.PreviewView();
        ASSERT_NE(preview, nullptr);
        // A picture for a person to look at, saved beside the test program with its path printed.
        // The test checks that it could be saved, not what it shows.
        const QString png = QApplication::applicationDirPath() + "/preview-page.png";
        EXPECT_TRUE(frame.grab().save(png));
        std::printf("preview page: %s\n", qPrintable(png));

        // The roll is cut to the receipt: one page, as printed.
        EXPECT_EQ(preview->PageCount(), 1);
        // Twice past the end, to show that the page number doesn't run on.
        Click(frame, AFX_ID_PREVIEW_NEXT);
        Click(frame, AFX_ID_PREVIEW_NEXT);
        EXPECT_EQ(preview->CurrentPage(), 1);
        const QList<QImage> pages = Pages(frame);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_NE(pages[0], QImage(pages[0].size(), pages[0].format())) << "something is drawn";

        Click(frame, AFX_ID_PREVIEW_PREV);
        EXPECT_EQ(preview->CurrentPage(), 1);
        Click(frame, AFX_ID_PREVIEW_NUMPAGE);
        EXPECT_TRUE(preview->IsTwoPages());
        EXPECT_EQ(preview->PageCount(), 1) << "no page is made up to fill the second place";
        const QString two = QApplication::applicationDirPath() + "/preview-two-pages.png";
        EXPECT_TRUE(frame.grab().save(two));
        Click(frame, AFX_ID_PREVIEW_ZOOMIN);
        Click(frame, AFX_ID_PREVIEW_ZOOMOUT);
        Click(frame, AFX_ID_PREVIEW_FIT);
        EXPECT_FALSE(frame.IsEnded());
    });
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// Having no printer is reported but does not stop the preview: it opens on a default page, hides
// the sale window and closes as usual.
TEST_F(PreviewTest, WithoutAnyPrinterThePreviewStillOpens)
{
    spooler.printers.clear();
    Open([&](CMainFrame& frame) {
        // Both boxes have come up before the callback runs. The first is from measuring the
        // length, as in the test of PreviewPageLength without printers, and the order counts.
        EXPECT_EQ(boxes.Texts(), (QStringList{kPrinterUnavailable, "GetPrinterDevice called failed\n"}));
        ASSERT_NE(frame.PreviewView(), nullptr);
        EXPECT_FALSE(frame.PreviewView()->PaperMm().isEmpty()) << "the default page";
        EXPECT_FALSE(window.Window()->isVisible());
        Click(frame, AFX_ID_PREVIEW_CLOSE);
    });
    // The length PreviewPageLength gives when there is nothing to measure on.
    EXPECT_EQ(PreviewPaperLength(), 30);
    EXPECT_TRUE(window.Window()->isVisible());
}

} // namespace
