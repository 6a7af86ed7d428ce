// What reaches the paper: every line of a long sale on a roll and on sheets, page by page, read
// from the painted pages at the printer's own resolution; the preview's pages the same; and the
// text a PDF reader takes from the printed document.
#include "app/AppSettings.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/PreviewView.h"
#include "platform/print/Printers.h"
#include "receipt/MainFrame.h"
#include "receipt/Preview.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using receipt_testing::FakeWindow;
using receipt_testing::SampleSale;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Strips the whitespace that pdftotext adds between words, lines and pages, including the form
// feed that closes each page, so text compares by its characters alone. Without the
// Unicode-properties option \s does not match the ideographic space U+3000, so such a space would
// stay in the result.
QString NoBlanks(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The text of a PDF in the order it was drawn; empty when pdftotext is missing.
QString PdfText(const QByteArray& pdf, bool* ran = nullptr)
{
    // The directory and the file in it are deleted when the function returns, so the output has to
    // be read before then.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("receipt.pdf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(pdf);
    // Closing flushes the buffered bytes to disk; pdftotext, a separate process, would otherwise
    // read a short or empty file.
    out.close();
    QProcess pdftotext;
    // With -raw the text comes in content-stream order rather than rearranged by position, which
    // is what makes it comparable with DrawnText. The final "-" sends it to standard output.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                                  QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    // A program that cannot be started makes waitForFinished return false, so a missing tool, a
    // run over 30 seconds, a crash and a non-zero exit all come out as false. If the file could
    // not be opened above, the caller's flag keeps the value it had.
    const bool finished =
        pdftotext.waitForFinished(30000) && pdftotext.exitStatus() == QProcess::NormalExit && pdftotext.exitCode() == 0;
    if (ran)
        *ran = finished;
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// Everything the layout draws, in the order it draws it.
QString DrawnText(ReceiptWindow& window, int horzRes, int dpi)
{
    // Records the text calls in place of painting them. The resolution passed here has to match
    // the printer's, because the layout may depend on it.
    RecordingDC dc(horzRes, dpi, dpi);
    DrawReceipt(dc, window, LookFrom(Settings()));
    QString all;
    for (const RecordingDC::Text& t : dc.Texts())
        all += t.text;
    return all;
}

// Twenty lines of words every shop prints, many of them characters that CJK fonts share with
// radicals and numerals.
SaleReceiptInput ShopWordsSale()
{
    const char* const words[] = {"小店口罩", "金额大米", "户外长凳", "方便面十包", "支架八个", "白糖一斤", "可口可乐",
                                 "大白菜",   "小米粥",   "长城干红", "方糖二十块", "牙膏十支", "金龙鱼油", "户户通",
                                 "八宝粥",   "十三香",   "土豆五斤", "山楂片",     "木耳干货", "水果礼盒"};
    // Starts from the sample sale asked for with no lines, so the words below are the lines it
    // gains here.
    SaleReceiptInput sale = SampleSale(0);
    sale.remark = QStringLiteral("我的小店 金额已付 欢迎再来");
    sale.customer = QStringLiteral("长方户");
    for (const char* w : words)
        sale.lines.append(SaleReceiptLine{QString::fromUtf8(w), QStringLiteral("2"), QStringLiteral("6.25"),
                                          QStringLiteral("12.5"), QStringLiteral("11.25")});
    // Worked out by hand from the twenty lines above: 20 × 2 = 40, 20 × 12.5 = 250 and 20 × 11.25
    // = 225. Adding or removing a word means changing all three.
    sale.quantityTotal = 40;
    sale.amountTotal = 250;
    sale.discountedTotal = 225;
    return sale;
}

// Prints through the fake spooler, reads the PDF back with pdftotext, then draws the same receipt
// into a recording device and expects the two strings to be equal. Any glyph that the PDF maps
// back to another code point shows up as a difference.
TEST(PdfText, ThePrintedDocumentReadsBackAsTheReceiptCharacterForCharacter)
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("Roll"), true);
    Settings().printerName = QStringLiteral("Roll");
    Settings().showPrintDone = false;
    Settings().printUnitPrice = true;
    FakeWindow window;
    window.switches = {true, true, true, true, true};
    // The look is taken from the settings at this moment, so the settings have to be filled in
    // before the receipt is built.
    BuildFromSale(ShopWordsSale(), LookFrom(Settings()));
    ASSERT_TRUE(PrintReceipt(window)) << boxes.Texts().join(' ').toStdString();

    bool ran = false;
    const QString read = NoBlanks(PdfText(spooler.lastDocument, &ran));
    // Skips instead of failing, since without the tool the empty text says nothing about the
    // print.
    if (!ran)
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    // 640 dots at 203 dpi is 640 / 203 × 25.4, about 80 mm, the width of a receipt roll.
    const QString drawn = NoBlanks(DrawnText(window, 640, 203));
    // Two empty strings would compare equal, so the comparison below proves something only once
    // this holds.
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(read, drawn);
    // Not merely alike after folding: no radical or numeral stands in for an ideograph.
    for (const QChar c : read)
        EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x303F && c.unicode() != 0x3000)
            << "U+" << QString::number(c.unicode(), 16).toStdString();
    // Literal words from the sale tie the result to the input: the comparison above only shows
    // that the printed and the recorded text agree with each other.
    for (const char* word : {"我的小店", "可口可乐", "金额", "十三香", "长方户"})
        EXPECT_TRUE(read.contains(QString::fromUtf8(word))) << word;
    // BuildFromSale keeps the receipt outside this test's own objects, so it is cleared here
    // before another test runs.
    ResetReceipt();
}

// What poppler reads of one page of a document: its size in points, its text in drawing order,
// and the box of every word.
struct PdfPage
{
    // In points of 1/72 inch, as pdfinfo reports it.
    QSizeF sizePt;
    QString text;
    // Also in points, with y growing downwards from the top of the page, so bottom() is the lower
    // edge of a word.
    QList<QRectF> words;
};

// Runs a tool to its end and returns its standard output. A failed start, a timeout of 30 seconds,
// a crash and a non-zero exit all give an empty string, which callers cannot tell from a run that
// printed nothing.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Asks pdfinfo for the page sizes, then runs pdftotext twice for each page found: once for the
// text and once for the word boxes. If the file cannot be written or pdfinfo fails, the list is
// empty, so callers check for that first. The PDF stays in the folder as pages.pdf, where
// RasterPages looks for it; a later call overwrites it.
QList<PdfPage> ReadPages(const QByteArray& pdf, const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("pages.pdf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(pdf);
    out.close();
    // Giving a page range makes pdfinfo print one numbered size line for each page. Without it
    // there is a single "Page size:" line, which the pattern below would not match because it
    // wants a page number.
    const QString info = Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                         QStringLiteral("-l"), QStringLiteral("9999"), file});
    QList<PdfPage> pages;
    // Matches a line such as "Page    1 size: 226.77 x 566.93 pts", capturing page 1, width 226.77
    // and height 566.93.
    static const QRegularExpression size(QStringLiteral("Page +(\\d+) size: +([0-9.]+) x ([0-9.]+) pts"));
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        PdfPage page;
        page.sizePt = QSizeF(m.captured(2).toDouble(), m.captured(3).toDouble());
        // Kept as text because it goes straight back to pdftotext as both first and last page,
        // limiting each run to this one page.
        const QString n = m.captured(1);
        page.text = Run(QStringLiteral("pdftotext"),
                        {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-raw"),
                         QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
        // With -bbox the output is markup holding one word element per word, with its four edges
        // as attributes, instead of plain text.
        const QString boxes = Run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), n, QStringLiteral("-l"), n,
                                                                QStringLiteral("-bbox"), file, QStringLiteral("-")});
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\""));
        for (auto w = word.globalMatch(boxes); w.hasNext();) {
            const QRegularExpressionMatch b = w.next();
            // Built from two opposite corners, so the captured maxima are coordinates and not a
            // width and a height.
            page.words << QRectF(QPointF(b.captured(1).toDouble(), b.captured(2).toDouble()),
                                 QPointF(b.captured(3).toDouble(), b.captured(4).toDouble()));
        }
        pages << page;
    }
    return pages;
}

// The character after the number keeps one name from being the start of another: the name for item
// 1 is not found inside the name for item 10, which the search for duplicates relies on.
QString ItemName(int i)
{
    return QStringLiteral("货品%1号").arg(i);
}

// Fills the receipt to its item limit, so that it runs over several pages on paper of fixed
// length. The totals are written for 99 lines: 99 × 2 = 198, 99 × 12.5 = 1237.5 and 99 × 11.25 =
// 1113.75. They have to change along with the limit, and the paper test looks for the first two as
// literal text.
SaleReceiptInput LongSale()
{
    SaleReceiptInput sale = SampleSale(0);
    for (int i = 1; i <= ReceiptContent::kMaxItems; ++i)
        sale.lines.append(SaleReceiptLine{ItemName(i), QStringLiteral("2"), QStringLiteral("6.25"),
                                          QStringLiteral("12.5"), QStringLiteral("11.25")});
    sale.quantityTotal = 198;
    sale.amountTotal = 1237.5;
    sale.discountedTotal = 1113.75;
    sale.remark = QStringLiteral("谢谢惠顾\n欢迎再来");
    return sale;
}

// The first and last inked rows of each page as parts of its height, looked for inside the page's
// edges (the preview draws a frame and a shadow round its pages).
QList<std::pair<double, double>> InkSpans(const QList<QImage>& pages)
{
    QList<std::pair<double, double>> spans;
    for (const QImage& page : pages) {
        // Stays -1 on a page without ink, which then gives a small negative fraction for both ends
        // instead of a false position.
        int first = -1;
        int last = -1;
        // Leaves out a fiftieth of the height at top and bottom, and a sixteenth of the width at
        // each side. On a page 800 rows high, rows 16 to 783 are examined.
        for (int y = page.height() / 50; y < page.height() * 49 / 50; ++y) {
            for (int x = page.width() / 16; x < page.width() * 15 / 16; ++x) {
                // One pixel darker than 200 of 255 makes the row count as inked; lighter
                // antialiasing and pale shading do not.
                if (qGray(page.pixel(x, y)) < 200) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
            }
        }
        // As fractions, the spans of images of different sizes can be compared. Ink from row 40 to
        // row 600 of an 800-row page gives 0.05 and 0.75.
        spans.append({double(first) / page.height(), double(last) / page.height()});
    }
    return spans;
}

// The preview's pages, top to bottom, each rendered 400 dots wide.
QList<QImage> PreviewPages(CMainFrame& frame)
{
    QList<QImage> pages;
    auto* view = frame.PreviewView()->findChild<QGraphicsView*>();
    if (!view)
        return pages;
    QList<QGraphicsItem*> items = view->scene()->items();
    // Keeps the top-level items, one for each page, and drops their children, which are rendered
    // with their parents anyway and would otherwise be counted as pages.
    items.erase(std::remove_if(items.begin(), items.end(), [](QGraphicsItem* i) { return i->parentItem(); }),
                items.end());
    // The scene returns items in stacking order, which says nothing about their place, so they are
    // sorted by their top edge to get page order.
    std::sort(items.begin(), items.end(), [](QGraphicsItem* a, QGraphicsItem* b) {
        return a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
    });
    for (QGraphicsItem* item : items) {
        const QRectF source = item->sceneBoundingRect();
        // The height follows the item's proportions: an item 200 wide and 500 high becomes 400 ×
        // 1000. The new image has undefined contents, hence the fill before painting.
        QImage image(400, static_cast<int>(400 * source.height() / source.width()), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->scene()->render(&painter, image.rect(), source);
        // Painting has to be finished before the pixels are read below.
        painter.end();
        // Without the scene round the page and its shadow: rows and columns that are mostly grey.
        auto mostlyGrey = [&image](bool row, int at) {
            // Tells whether a row or column is background: more than 80% of its pixels must be
            // darker than 250. In a row of 400 pixels that means at least 321, so an ordinary line
            // of print on white paper does not qualify.
            const int n = row ? image.width() : image.height();
            int grey = 0;
            for (int i = 0; i < n; ++i)
                grey += qGray(row ? image.pixel(i, at) : image.pixel(at, i)) < 250;
            return grey * 10 > n * 8;
        };
        // Trims from the outside inwards, and stops at the first line that is mostly white. The
        // loop conditions leave at least one row and one column, so the copy below is never empty.
        int top = 0;
        int bottom = image.height();
        while (bottom > 1 && mostlyGrey(true, bottom - 1))
            --bottom;
        while (top < bottom - 1 && mostlyGrey(true, top))
            ++top;
        int left = 0;
        int right = image.width();
        while (right > 1 && mostlyGrey(false, right - 1))
            --right;
        while (left < right - 1 && mostlyGrey(false, left))
            ++left;
        // The crop makes the image narrower than 400 dots, which does no harm because InkSpans
        // works in fractions of the page.
        pages << image.copy(left, top, right - left, bottom - top);
    }
    return pages;
}

// The printed pages rasterised 400 dots wide.
QList<QImage> RasterPages(const QString& folder, int count)
{
    QList<QImage> pages;
    // Reads the file that ReadPages left in this folder, so ReadPages must have run first with the
    // same document and folder.
    const QString pdf = QDir(folder).filePath(QStringLiteral("pages.pdf"));
    // A vertical scale of -1 lets pdftoppm choose the height that keeps the page's proportions.
    Run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-scale-to-x"), QStringLiteral("400"),
         QStringLiteral("-scale-to-y"), QStringLiteral("-1"), pdf, QDir(folder).filePath(QStringLiteral("page"))});
    // pdftoppm pads page numbers with zeros to equal length, so sorting by name is sorting by
    // page: page-02 comes before page-10.
    const QStringList files = QDir(folder).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        pages << QImage(QDir(folder).filePath(f));
    // A missing tool or an incomplete set of images gives an empty list, which the caller treats
    // as a reason to skip.
    if (pages.size() != count)
        return {};
    return pages;
}

// One printer set-up under which the paper tests run. SetUp copies it into the fake printer and
// the settings, and the tests derive the expected page sizes from it.
struct Paper
{
    const char* what;
    // Width, then height. With custom pages only the width is binding, and the receipt is expected
    // to come out longer than this height.
    QSizeF paperMm;
    int dpi;
    // The strip along each edge that the printer cannot reach; printed words have to stay inside
    // it.
    QMarginsF marginsMm;
    // Whether the driver takes a page length of the application's choosing. If so, one long page
    // is expected, otherwise several of the fixed size.
    bool customPages;
    // The value given to the receipt template setting. With 0 the quantity follows directly after
    // the item name in the printed text.
    int layout;
};

// Found by GoogleTest through its name and argument type, so failure messages show the description
// instead of the raw bytes of the struct.
void PrintTo(const Paper& paper, std::ostream* os)
{
    *os << paper.what;
}

// Sets up one fake printer from the parameter and builds the long sale for it, so each test only
// has to print. GoogleTest creates a new object for each test, so spooled jobs and recorded boxes
// do not carry over.
class PaperTest : public ::testing::TestWithParam<Paper>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, though TearDown is still called.
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "poppler-utils are not installed";
        const Paper& paper = GetParam();
        print::PrinterDescription& p = spooler.Add(QStringLiteral("Till"), true);
        p.paperMm = paper.paperMm;
        p.dpiX = p.dpiY = paper.dpi;
        p.marginsMm = paper.marginsMm;
        // An invalid size for both limits is how the fake printer is told to offer no custom
        // pages; otherwise the limits it was added with remain.
        if (!paper.customPages)
            p.customMinMm = p.customMaxMm = QSizeF();
        Settings().printerName = QStringLiteral("Till");
        Settings().showPrintDone = false;
        Settings().printUnitPrice = true;
        Settings().receiptTemplate = paper.layout;
        window.switches = {true, true, true, true, true};
        // Comes after the settings, because LookFrom reads the chosen template and the unit price
        // switch from them.
        BuildFromSale(LongSale(), LookFrom(Settings()));
    }
    // Runs even when an ASSERT has ended the test body early, so the built receipt is cleared in
    // that case too.
    void TearDown() override { ResetReceipt(); }

    TestFolder folder;
    FakeSpooler spooler;
    MessageBoxes boxes;
    FakeWindow window;
};

// Checks the page sizes first, then that each word lies within the printable area, and last the
// order of the text over all pages joined together.
TEST_P(PaperTest, EveryLineThenTheTotalsAndTheRemarkReachThePaperInOrder)
{
    const Paper& paper = GetParam();
    ASSERT_TRUE(PrintReceipt(window)) << boxes.Texts().join(' ').toStdString();
    ASSERT_EQ(spooler.jobs.size(), 1);
    const QList<PdfPage> pages = ReadPages(spooler.lastDocument, folder.StartFolder());
    ASSERT_FALSE(pages.isEmpty());

    // Millimetres to points: 80 mm × 72 / 25.4 is about 226.8 pt. The tolerance of one point
    // leaves room for a page size rounded to whole points.
    const double widthPt = paper.paperMm.width() * 72 / 25.4;
    for (const PdfPage& page : pages)
        EXPECT_NEAR(page.sizePt.width(), widthPt, 1.0) << paper.what;
    if (paper.customPages) {
        // One page, as long as the receipt, and the driver is asked for exactly that page.
        EXPECT_EQ(pages.size(), 1) << paper.what;
        const double lengthMm = pages.first().sizePt.height() * 25.4 / 72;
        EXPECT_GT(lengthMm, paper.paperMm.height()) << "longer than the driver's own page";
        // The media name carries width and length in millimetres, in the form Custom.80x950mm,
        // which would capture 80 and 950.
        static const QRegularExpression media(QStringLiteral("^Custom\\.([0-9.]+)x([0-9.]+)mm$"));
        const QRegularExpressionMatch asked = media.match(spooler.lastMedia);
        ASSERT_TRUE(asked.hasMatch()) << spooler.lastMedia.toStdString();
        EXPECT_DOUBLE_EQ(asked.captured(1).toDouble(), paper.paperMm.width());
        // One point is about 0.35 mm, so the length asked for and the length of the PDF page have
        // to agree to within less than a point.
        EXPECT_NEAR(asked.captured(2).toDouble(), lengthMm, 0.3) << paper.what;
    } else {
        EXPECT_GT(pages.size(), 1) << paper.what;
        EXPECT_TRUE(spooler.lastMedia.isEmpty()) << "the driver's own paper";
        for (const PdfPage& page : pages)
            EXPECT_NEAR(page.sizePt.height(), paper.paperMm.height() * 72 / 25.4, 1.0) << paper.what;
    }

    // Every word lies wholly on its page, inside the printable area.
    for (qsizetype n = 0; n < pages.size(); ++n) {
        const PdfPage& page = pages.at(n);
        // The page less its margins, widened by one point on each side for rounding. On A4 with 4
        // mm margins, 11.34 pt, the left limit is 10.34 pt and the right limit about 584.9 pt.
        const QRectF printable(paper.marginsMm.left() * 72 / 25.4 - 1, paper.marginsMm.top() * 72 / 25.4 - 1,
                               page.sizePt.width() - (paper.marginsMm.left() + paper.marginsMm.right()) * 72 / 25.4 + 2,
                               page.sizePt.height() - (paper.marginsMm.top() + paper.marginsMm.bottom()) * 72 / 25.4 +
                                   2);
        EXPECT_FALSE(page.words.isEmpty()) << "page " << n + 1;
        for (const QRectF& w : page.words)
            EXPECT_TRUE(printable.contains(w)) << paper.what << ", page " << n + 1 << ": word at " << w.top() << " - "
                                               << w.bottom() << " of " << page.sizePt.height();
    }

    // Each item once, in sale order, page after page; the totals and the remark after the last.
    QString all;
    for (const PdfPage& page : pages)
        all += NoBlanks(page.text);
    // Moves past each item as it is found, so the next search starts behind it and an item out of
    // sale order is not found.
    qsizetype at = 0;
    for (int i = 1; i <= ReceiptContent::kMaxItems; ++i) {
        // In layout 0 the quantity, 2 on each line, must follow the name directly, so this also
        // checks that the two belong together. In the other layout the name is searched for alone.
        const QString name = ItemName(i) + (paper.layout == 0 ? QStringLiteral("2") : QString());
        const qsizetype found = all.indexOf(name, at);
        // A missing name gives -1, which is below any position, so one comparison covers both
        // missing and out of order.
        ASSERT_GE(found, at) << paper.what << ": " << name.toStdString() << " missing or out of order";
        EXPECT_EQ(all.indexOf(name, found + 1), -1) << name.toStdString() << " printed twice";
        at = found + name.size();
    }
    const QString last = NoBlanks(pages.last().text);
    // The position is not moved on here: each of these has to follow the last item, but their
    // order among themselves is not checked.
    for (const char* after : {"合计数量:198", "总额:1237.5", "收银员:admin", "谢谢惠顾", "欢迎再来"}) {
        const qsizetype found = all.indexOf(QString::fromUtf8(after), at);
        EXPECT_GE(found, at) << paper.what << ": " << after << " after the last line";
        EXPECT_TRUE(last.contains(QString::fromUtf8(after))) << after << " on the last page";
    }
    EXPECT_TRUE(last.endsWith(QLatin1Char('.'))) << "the closing stop ends the last page";
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// Prints first and uses the pages as the reference, then opens the preview of the same receipt and
// compares page count, paper size and where the ink begins and ends on each page.
TEST_P(PaperTest, ThePreviewShowsThePrintedPages)
{
    ASSERT_TRUE(PrintReceipt(window));
    const QList<PdfPage> printed = ReadPages(spooler.lastDocument, folder.StartFolder());
    ASSERT_FALSE(printed.isEmpty());
    const QList<QImage> paper = RasterPages(folder.StartFolder(), static_cast<int>(printed.size()));
    if (paper.isEmpty())
        GTEST_SKIP() << "pdftoppm cannot rasterise the pages";

    // The checks on the preview sit inside the callback; if it never met the preview window they
    // would be passed over silently. This flag makes that a failure.
    bool opened = false;
    ModalDriver driver([&](CDialog& dialog) {
        // A dialog of another kind is cancelled at once, which leaves the flag unset.
        auto* frame = dynamic_cast<CMainFrame*>(&dialog);
        if (!frame)
            return static_cast<int>(IDCANCEL);
        opened = true;
        // Lets pending layout and paint events run, so the view has its pages in place before they
        // are counted and rendered.
        QApplication::processEvents();
        CMyPreviewView* preview = frame->PreviewView();
        // An ASSERT expands to a plain return, which a lambda returning int cannot contain, so the
        // null case is reported here and left by hand below.
        EXPECT_NE(preview, nullptr);
        if (!preview)
            return static_cast<int>(IDCANCEL);
        EXPECT_EQ(preview->PageCount(), printed.size());
        EXPECT_NEAR(preview->PaperMm().width(), printed.first().sizePt.width() * 25.4 / 72, 0.5);
        EXPECT_NEAR(preview->PaperMm().height(), printed.first().sizePt.height() * 25.4 / 72, 0.5);
        const QList<QImage> shown = PreviewPages(*frame);
        EXPECT_EQ(shown.size(), paper.size());
        const auto printedInk = InkSpans(paper);
        const auto shownInk = InkSpans(shown);
        // A difference in page count is reported above without stopping, so the loop keeps to the
        // pages both lists have.
        for (qsizetype i = 0; i < std::min(printedInk.size(), shownInk.size()); ++i) {
            // The tolerance is 2% of the page height, about 6 mm on A4: enough for different
            // rendering and cropping, but not for a page that breaks several lines earlier or
            // later.
            EXPECT_NEAR(shownInk[i].first, printedInk[i].first, 0.02) << "page " << i + 1 << " begins alike";
            EXPECT_NEAR(shownInk[i].second, printedInk[i].second, 0.02) << "page " << i + 1 << " ends alike";
        }
        frame->close();
        return static_cast<int>(IDCANCEL);
    });
    OpenPreview(window);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// A roll cut to the receipt takes it whole on one page, whatever its length: the page the PDF
// gives is a whole number of points, and it must still hold the last drawn row.
TEST(RollCutToTheReceipt, EveryLengthIsOnePageEndingWithTheClosingStop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("Roll"), true);
    Settings().printerName = QStringLiteral("Roll");
    Settings().showPrintDone = false;
    Settings().printUnitPrice = true;
    FakeWindow window;
    window.switches = {true, true, true, true, true};
    // Two layouts by eight sizes make sixteen receipts. Each step adds a sale line and a remark
    // line, so the lengths fall differently against the whole points of the page.
    for (int layout : {0, 1}) {
        Settings().receiptTemplate = layout;
        for (int lines = 1; lines <= 8; ++lines) {
            SaleReceiptInput sale = SampleSale(lines);
            QStringList remark;
            for (int i = 0; i < lines; ++i)
                remark << QStringLiteral("备注第%1行").arg(i + 1);
            sale.remark = remark.join(QLatin1Char('\n'));
            BuildFromSale(sale, LookFrom(Settings()));
            ASSERT_TRUE(PrintReceipt(window)) << boxes.Texts().join(' ').toStdString();
            const QList<PdfPage> pages = ReadPages(spooler.lastDocument, folder.StartFolder());
            ASSERT_FALSE(pages.isEmpty());
            EXPECT_EQ(pages.size(), 1) << "layout " << layout << ", " << lines << " lines";
            const QString text = NoBlanks(pages.first().text);
            // With three lines the text has to end in the third remark line followed by the full
            // stop. If the page were cut short, the last row would be missing from the end.
            EXPECT_TRUE(text.endsWith(QStringLiteral("备注第%1行.").arg(lines)))
                << "layout " << layout << ", " << lines << " lines: " << text.right(40).toStdString();
        }
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
    ResetReceipt();
}

// The right-hand column of the totals (total, change, payment method) begins past the middle of
// the receipt: a long payment method or a large change still ends on the paper, whole and on its
// own line, in both layouts and both languages.
TEST(TotalsOnTheRoll, TheRightHandColumnEndsOnThePaper)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("Roll"), true);
    Settings().printerName = QStringLiteral("Roll");
    Settings().showPrintDone = false;
    FakeWindow window;
    window.switches = {true, true, true, true, true};
    // Eleven full-width characters, long enough to strain the space right of the middle.
    const QString payment = QStringLiteral("美团外卖平台扫码支付宝");
    for (int language : {0, 1}) {
        for (int layout : {0, 1}) {
            const std::string what = "language " + std::to_string(language) + ", layout " + std::to_string(layout);
            Settings().receiptLanguage = language;
            Settings().receiptTemplate = layout;
            SaleReceiptInput sale = SampleSale(2);
            sale.payment = payment;
            // Received less change leaves 22.5, so the long amounts still describe a sale that
            // adds up.
            sale.received = QStringLiteral("100000000");
            sale.change = QStringLiteral("99999977.5");
            BuildFromSale(sale, LookFrom(Settings()));
            ASSERT_TRUE(PrintReceipt(window)) << boxes.Texts().join(' ').toStdString();
            const QList<PdfPage> pages = ReadPages(spooler.lastDocument, folder.StartFolder());
            ASSERT_EQ(pages.size(), 1) << what;
            const PdfPage& page = pages.first();
            const QString text = NoBlanks(page.text);
            EXPECT_TRUE(text.contains(payment)) << what << ": " << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("99999977.5"))) << what;
            // Only the right edge is compared, since the column starts far from the left one. The
            // text checks alone would miss this: pdftotext can still return words that run past
            // the page.
            for (const QRectF& w : page.words)
                EXPECT_LE(w.right(), page.sizePt.width()) << what << ": a word ends at " << w.right();
        }
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
    ResetReceipt();
}

// A remark line longer than the receipt is wrapped over as many lines as it takes, whatever the
// margins and however its words fall: no part of it is left off the paper.
TEST(RemarkOnTheRoll, ALongRemarkLineIsPrintedWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("Roll"), true);
    Settings().printerName = QStringLiteral("Roll");
    Settings().showPrintDone = false;
    FakeWindow window;
    // Words of different lengths, repeated in turn, so that line breaks fall at changing places as
    // the remark grows.
    const QStringList phrase = {QStringLiteral("Thank"),    QStringLiteral("you"),  QStringLiteral("for"),
                                QStringLiteral("shopping"), QStringLiteral("with"), QStringLiteral("us,"),
                                QStringLiteral("please"),   QStringLiteral("come"), QStringLiteral("again")};
    for (const char* margin : {"0", "16", "40"}) {
        Settings().paperMargin = QString::fromLatin1(margin);
        // From 8 to 40 words in steps of two is 17 lengths for each margin, 51 receipts in all.
        for (int count = 8; count <= 40; count += 2) {
            QStringList remark;
            for (int i = 0; i < count; ++i)
                remark << phrase.at(i % phrase.size()) + QString::number(i);
            SaleReceiptInput sale = SampleSale(1);
            sale.remark = remark.join(QLatin1Char(' '));
            BuildFromSale(sale, LookFrom(Settings()));
            ASSERT_TRUE(PrintReceipt(window)) << boxes.Texts().join(' ').toStdString();
            const QList<PdfPage> pages = ReadPages(spooler.lastDocument, folder.StartFolder());
            ASSERT_EQ(pages.size(), 1);
            const QString text = NoBlanks(pages.first().text);
            // Both sides lose their blanks, so the places where the remark was wrapped do not
            // matter, only that each character is there, in order, before the closing stop.
            EXPECT_TRUE(text.endsWith(NoBlanks(sale.remark) + QLatin1Char('.')))
                << "margin " << margin << ", " << count << " words: " << text.right(80).toStdString();
            // Each line of it whole, above the closing stop: the last word box is the stop.
            const QList<QRectF>& words = pages.first().words;
            // Below two boxes there would be no remark word to set against the stop, and the
            // comparison would prove nothing.
            ASSERT_GE(words.size(), 2);
            double lowest = 0;
            for (qsizetype i = 0; i + 1 < words.size(); ++i)
                lowest = std::max(lowest, words.at(i).bottom());
            // Y grows downwards, so the stop has to begin at or below the lowest bottom edge of
            // the other words, with half a point allowed for rounding.
            EXPECT_GE(words.last().top() + 0.5, lowest) << "margin " << margin << ", " << count << " words";
        }
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
    ResetReceipt();
}

// Each paper test runs once for each of these five set-ups. Empty braces for the margins mean zero
// on all sides. GoogleTest allows only letters, digits and underscores in the name suffix, so the
// tests are called Case0 to Case4 and the readable description appears through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    LongSale, PaperTest,
    ::testing::Values(Paper{"80 mm roll at 203 dpi, cut to the receipt", {80, 200}, 203, {}, true, 0},
                      Paper{"80 mm roll at 203 dpi, layout 02", {80, 200}, 203, {}, true, 1},
                      Paper{"80 mm roll of 200 mm pages", {80, 200}, 203, {}, false, 0},
                      Paper{"A4 at 300 dpi", {210, 297}, 300, {4, 4, 4, 4}, false, 0},
                      Paper{"A4 at 300 dpi, layout 02", {210, 297}, 300, {4, 4, 4, 4}, false, 1}),
    [](const ::testing::TestParamInfo<Paper>& tested) { return "Case" + std::to_string(tested.index); });

} // namespace
