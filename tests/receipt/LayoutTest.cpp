/*
 * Draws sample receipts into a RecordingDC and compares the recorded texts, rules and bitmaps with
 * positions worked out again here. A sale goes through BuildFromSale into the shared receipt,
 * which a template then reads together with a look and the window's switches. The receipt and the
 * settings are shared state, so they have to be set before the drawing call, and the fixture
 * clears the receipt around each of its tests. Expected positions are built from a few scaled
 * distances, rounded down one by one as the layout does.
 */
#include "app/AppSettings.h"
#include "platform/gdi/RecordingDC.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using receipt_testing::FakeWindow;
using receipt_testing::SampleSale;

namespace {

// An 80 mm roll at 203 dpi under a 96 dpi screen, 600 dots wide so that every column width is a
// whole number of dots. Body font cell 28 (21 pt at 96 dpi), shop font 31, line pitch 35.
class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The unit price column changes the column widths, so the tests start from a known choice;
        // those that need the other one set it themselves.
        Settings().printUnitPrice = true;
        ResetReceipt();
    }
    void TearDown() override { ResetReceipt(); }

    // Converts a distance at 96 dpi to printer dots and drops the fraction. Each distance is
    // converted on its own, so the order matters: two pitches are 2 * Ty(17) = 70 dots, while
    // Ty(34) would be 71.
    int Ty(double v) const { return static_cast<int>(v * sy); }
    int Dy() const { return Ty(17); }
    // The bottom of the shop name, from which everything below is measured: 69 dots without a
    // logo. The logo's height is added as it stands, since it is already in dots.
    int B0() const { return Ty(33) + (Settings().printLogo ? Settings().logoHeight : 0); }

    // Fills the shared receipt from the sale and draws it with the settings of this moment. Every
    // call replaces the recording, so references taken from Text() or from an earlier Draw() must
    // not be used after the next one; keep plain numbers instead.
    RecordingDC& Draw(int layout, const SaleReceiptInput& sale = SampleSale(2))
    {
        BuildFromSale(sale, LookFrom(Settings()));
        m_dc = std::make_unique<RecordingDC>(600, 203, 203);
        if (layout == 1)
            DrawTemplate02(*m_dc, window, LookFrom(Settings()));
        else
            DrawTemplate01(*m_dc, window, LookFrom(Settings()));
        return *m_dc;
    }

    // Throws when the text was not drawn, which ends the test with the missing text in the message
    // instead of following a null pointer. Drawn() is the question to ask when absence is a valid
    // answer.
    const RecordingDC::Text& Text(const QString& text) const
    {
        const RecordingDC::Text* t = m_dc->Find(text);
        if (!t)
            throw std::runtime_error("not drawn: " + text.toStdString());
        return *t;
    }
    bool Drawn(const QString& text) const { return m_dc->Find(text) != nullptr; }
    // The heights of the rules in the order they were drawn; tests pick rules by index, so a rule
    // added to a template shifts the indexes they use.
    QList<int> RuleYs() const
    {
        QList<int> ys;
        for (const RecordingDC::Line& l : m_dc->Lines())
            ys << l.from.y();
        return ys;
    }

    testing_support::TestFolder folder;
    FakeWindow window;
    const double sy = 203.0 / 96.0;
    std::unique_ptr<RecordingDC> m_dc;
};

TEST_F(LayoutTest, Template01FromTopToTheClosingStop)
{
    RecordingDC& dc = Draw(0);
    const int b0 = B0(), dy = Dy();

    const RecordingDC::Text& shop = Text("我的小店");
    EXPECT_EQ(shop.rect, CRect(0, Ty(13), 600, b0));
    EXPECT_EQ(shop.format, unsigned(DT_CENTER));
    EXPECT_EQ(shop.face, "黑体");
    EXPECT_EQ(shop.fontHeight, 31);

    EXPECT_EQ(Text("单号:0000012").rect.top, b0 + dy);
    EXPECT_EQ(Text("单号:0000012").face, "华文中宋");
    EXPECT_EQ(Text("单号:0000012").fontHeight, 28);
    EXPECT_EQ(Text("时间:2024-03-05 09:07:04").rect.top, b0 + 2 * dy);
    const int n = 3;
    const int y0 = b0 + (n + 1) * dy + Ty(18);
    EXPECT_EQ(Text("名称").rect, CRect(0, b0 + n * dy + Ty(7), 600 * 17 / 50, b0 + (n + 1) * dy + Ty(7)));
    EXPECT_EQ(Text("商品1").rect, CRect(0, y0, 204, y0 + dy));
    EXPECT_EQ(Text("商品1").charExtra, -1);
    EXPECT_EQ(Text("商品2").rect.top, y0 + dy);

    // Two items of one line each, then the gap: 247 + 70 + 19 = 336. The cashier follows at 371
    // and the remark at 371 + 35 + 23 = 429.
    const int yt = y0 + 2 * dy + Ty(9);
    const int yc = yt + dy;
    EXPECT_EQ(Text("合计数量:4").rect.top, yt);
    // The right-hand column begins past the middle and ends at the receipt's right edge.
    EXPECT_EQ(Text("总额:25").rect, CRect(600 * 17 / 30, yt, 600, yt + dy));
    EXPECT_EQ(Text("收银员:admin").rect.top, yc);
    EXPECT_EQ(Text("收银员:admin").charExtra, 1);
    const int yr = yc + dy + Ty(11);
    EXPECT_EQ(Text("谢谢惠顾").rect, CRect(0, yr, 600, yr + dy));
    EXPECT_EQ(dc.Texts().last().text, ".");
    EXPECT_EQ(dc.Texts().last().rect.top, yr + dy);

    // In order: the double rule under the shop name, the rules above and below the headings, the
    // one after the items, and the closing double rule.
    const QList<int> rules = {b0 + Ty(9),          b0 + Ty(11),     b0 + n * dy,    b0 + (n + 1) * dy + Ty(9),
                              y0 + 2 * dy + Ty(2), yc + dy + Ty(2), yc + dy + Ty(4)};
    EXPECT_EQ(RuleYs(), rules);
    for (const RecordingDC::Line& l : dc.Lines()) {
        EXPECT_EQ(l.from.x(), 0);
        EXPECT_EQ(l.to, QPoint(600, l.from.y()));
        EXPECT_EQ(l.penStyle, PS_DOT);
    }
    // The sale carries these values, but their switches are off by default, so none of them may
    // appear.
    for (const char* hidden : {"客户:张三", "电话:13800000000", "折后总额:22.5", "实收金额:100"})
        EXPECT_FALSE(Drawn(hidden)) << hidden;
    // A GDI font must not be deleted while it is selected, so the drawing has to put the stock
    // font back before it ends.
    EXPECT_TRUE(dc.StockFontSelected());
}

TEST_F(LayoutTest, ColumnsOfEveryCaseInBothTemplates)
{
    struct Case
    {
        int layout;
        bool price;
        bool discount;
        QStringList headings;
        QList<int> headingWidths; // in parts of 50 (12 dots) or 20 (30 dots)
        QList<int> valueWidths;   // template 02: the value row under each name
        int unit;
    };
    // The widths of a row add up to the whole receipt: 50 parts of 12 dots or 20 parts of 30 dots,
    // both 600. Template 02 prints name and quantity under one heading, so its value row has
    // widths of its own.
    const Case cases[] = {
        {0, true, true, {"名称", "数量", "单价", "金额", "折后"}, {14, 6, 8, 11, 11}, {}, 12},
        {0, true, false, {"名称", "数量", "单价", "金额"}, {17, 8, 10, 15}, {}, 12},
        {0, false, true, {"名称", "数量", "金额", "折后"}, {8, 2, 5, 5}, {}, 30},
        {0, false, false, {"名称", "数量", "金额"}, {10, 3, 7}, {}, 30},
        {1, true, true, {"名称 数量", "单价", "金额", "折后"}, {14, 12, 12, 12}, {11, 13, 13, 13}, 12},
        {1, true, false, {"名称 数量", "单价", "金额"}, {15, 16, 19}, {13, 17, 20}, 12},
        {1, false, true, {"名称 数量", "金额", "折后"}, {15, 16, 19}, {13, 17, 20}, 12},
        {1, false, false, {"名称  数量", "金额"}, {10, 10}, {10, 10}, 30},
    };
    for (const Case& c : cases) {
        const std::string what = "template " + std::to_string(c.layout + 1) + (c.price ? " price" : " no price") +
                                 (c.discount ? " discount" : " no discount");
        Settings().printUnitPrice = c.price;
        window.switches.discount = c.discount;
        SaleReceiptInput sale = SampleSale(1);
        // Every figure is different, so a value printed in the wrong column shows up as a wrong
        // text.
        sale.lines[0] = {"苹果", "2", "6.25", "12.5", "11.25"};
        RecordingDC& dc = Draw(c.layout, sale);

        // The headings are the first texts after the time line, in column order.
        int first = 0;
        while (dc.Texts().at(first).text != c.headings.first())
            ++first;
        // Each cell must begin where the one before it ended, and the last must end at 600; a gap
        // or an overlap of a single dot fails.
        int left = 0;
        for (qsizetype i = 0; i < c.headings.size(); ++i) {
            const RecordingDC::Text& h = dc.Texts().at(first + i);
            EXPECT_EQ(h.text, c.headings.at(i)) << what;
            EXPECT_EQ(h.rect.left, left) << what << " heading " << i;
            EXPECT_EQ(h.rect.right, left + c.headingWidths.at(i) * c.unit) << what << " heading " << i;
            const unsigned format = c.layout == 1 ? DT_RIGHT : (i == 0 ? DT_LEFT : DT_CENTER);
            EXPECT_EQ(h.format, format) << what << " heading " << i;
            left += c.headingWidths.at(i) * c.unit;
        }
        EXPECT_EQ(left, 600) << what;

        // The item's texts follow the headings: the name, then its values.
        const int item = first + static_cast<int>(c.headings.size());
        EXPECT_EQ(dc.Texts().at(item).text, "苹果") << what;
        const QList<int>& widths = c.layout == 1 ? c.valueWidths : c.headingWidths;
        // Without the unit price the amount moves up to second place, right after the quantity.
        QStringList values = {"2", c.price ? "6.25" : "12.5"};
        if (c.price)
            values << "12.5";
        if (c.discount)
            values << "11.25";
        left = 0;
        // In template 01 the name fills the first cell, so the values begin at the second width
        // and at that cell's right edge, 14 * 12 = 168 dots in the first case. In template 02 they
        // have a row to themselves and begin at the left edge.
        const int valueStart = c.layout == 1 ? 0 : 1;
        if (c.layout == 0)
            left = widths.first() * c.unit;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const RecordingDC::Text& v = dc.Texts().at(item + 1 + i);
            const int w = widths.at(valueStart + i) * c.unit;
            EXPECT_EQ(v.text, values.at(i)) << what;
            EXPECT_EQ(v.rect.left, left) << what << " value " << i;
            EXPECT_EQ(v.rect.right, left + w) << what << " value " << i;
            EXPECT_EQ(v.format, c.layout == 1 ? unsigned(DT_RIGHT | DT_WORDBREAK) : unsigned(DT_CENTER | DT_WORDBREAK))
                << what;
            left += w;
        }
        EXPECT_EQ(left, 600) << what;
    }
}

TEST_F(LayoutTest, ACustomerOfTwoLinesMovesEverythingBelowDownOneLine)
{
    window.switches.customer = true;
    window.switches.phone = true;
    const int b0 = B0(), dy = Dy();
    for (int layout : {0, 1}) {
        const int first = layout == 0 ? 2 : 1; // the customer line's index
        for (bool wraps : {false, true}) {
            SaleReceiptInput sale = SampleSale(2);
            // 25 characters of 28 dots need 700 dots even without the label, which is more than
            // one line of 600 and less than two.
            sale.customer = wraps ? QString(25, QChar(0x5F20)) : QStringLiteral("张三");
            Draw(layout, sale);
            const int lines = wraps ? 2 : 1;
            const RecordingDC::Text& customer = Text("客户:" + sale.customer);
            EXPECT_EQ(customer.rect, CRect(0, b0 + first * dy, 600, b0 + (first + lines) * dy)) << layout;
            EXPECT_EQ(customer.lines.size(), lines);
            EXPECT_EQ(Text("电话:13800000000").rect.top, b0 + (first + lines) * dy) << layout;
            EXPECT_EQ(Text("时间:2024-03-05 09:07:04").rect.top, b0 + (first + lines + 1) * dy) << layout;
            EXPECT_EQ(RuleYs().at(layout == 0 ? 2 : 0), b0 + (first + lines + 2) * dy) << layout;
        }
    }
}

TEST_F(LayoutTest, LongNamesTakeMoreLinesAndPushTheNextItemDown)
{
    const int b0 = B0(), dy = Dy();
    const int y0 = b0 + 4 * dy + Ty(18); // time on line 2, rule after it, headings, then items
    SaleReceiptInput sale = SampleSale(2);
    // Six characters fit into 168 dots, so fifteen break into 6, 6 and 3.
    sale.lines[0].name = QString(15, QChar(0x82F9)); // three lines of the 168-dot first column
    window.switches.discount = true;
    Draw(0, sale);
    const RecordingDC::Text& name = Text(sale.lines[0].name);
    EXPECT_EQ(name.lines.size(), 3);
    EXPECT_EQ(name.rect, CRect(0, y0, 168, y0 + 3 * dy));
    EXPECT_EQ(Text("6.25").rect.top, y0) << "the other cells stay on the first line";
    EXPECT_EQ(Text("6.25").rect.bottom, y0 + 3 * dy);
    EXPECT_EQ(Text("商品2").rect.top, y0 + 3 * dy);

    // Template 02: a name of two full lines, its values right under it, the next item three pitches on.
    const int y02 = b0 + 3 * dy + Ty(18);
    sale.lines[0].name = QString(30, QChar(0x82F9));
    // This replaces the recording, so the name reference taken from template 01 above is no longer
    // valid from here on.
    RecordingDC& dc = Draw(1, sale);
    const RecordingDC::Text& wide = Text(sale.lines[0].name);
    EXPECT_EQ(wide.rect, CRect(0, y02, 600, y02 + 2 * dy));
    const auto& texts = dc.Texts();
    // The reference points into the recorded list, so the distance from its start is the text's
    // index, and the texts drawn after the name can be reached from it.
    const qsizetype at = &wide - texts.data();
    EXPECT_EQ(texts.at(at + 1).text, "2");
    // The values are placed by the height of the text, 2 * 28 = 56, and not by two line pitches of
    // 35, which would be 70.
    EXPECT_EQ(texts.at(at + 1).rect.top, y02 + 56) << "under the name, by the name's height";
    EXPECT_EQ(Text("商品2").rect.top, y02 + 3 * dy);
    const RecordingDC::Text& name2 = Text("商品2");
    const qsizetype at2 = &name2 - texts.data();
    EXPECT_EQ(texts.at(at2 + 1).rect.top, y02 + 3 * dy + 28);
    EXPECT_EQ(RuleYs().at(2), y02 + 5 * dy + Ty(2)) << "two items of 3 and 2 lines";
}

// A figure wider than its cell goes whole on a line under its item, ending at its cell's right
// edge; figures that would touch take a line each, and the next item comes after them. Nothing
// of the item overprints anything else.
TEST_F(LayoutTest, AFigureWiderThanItsCellGoesWholeOnALineUnderItsItem)
{
    const int dy = Dy();
    window.switches.discount = true;
    const struct
    {
        int layout;
        QString figure;
        int extra; // lines under the item
    } cases[] = {
        {0, "6.25", 0}, {0, "12345.67", 1}, {0, "9999999999.99", 3}, {1, "12345.67", 0}, {1, "9999999999.99", 3},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.layout) + " " + c.figure.toStdString();
        SaleReceiptInput sale = SampleSale(2);
        sale.lines[0] = {"金条", "1", c.figure, c.figure, c.figure};
        Draw(c.layout, sale);
        const auto& texts = m_dc->Texts();
        const qsizetype item = &Text("金条") - texts.data();
        const qsizetype next = &Text("商品2") - texts.data();
        // Name, quantity and three figures: exactly five texts, so no figure was left out, split
        // or drawn twice.
        ASSERT_EQ(next - item, 5) << what;
        const int itemLines = c.layout == 0 ? 1 : 2;
        EXPECT_EQ(texts.at(next).rect.top, texts.at(item).rect.top + (itemLines + c.extra) * dy) << what;
        QList<QRect> painted;
        int lowest = 0;
        for (qsizetype i = item; i < next; ++i) {
            const RecordingDC::Text& t = texts.at(i);
            ASSERT_EQ(t.lines.size(), 1) << what << " " << t.text.toStdString();
            EXPECT_EQ(t.lines.first().text, t.text) << what;
            // The area the glyphs really cover, from the recorded origin, the measured width and
            // the 28-dot cell. The text's rectangle alone would not show a figure running out of
            // it or into its neighbour.
            const QRect box(t.origins.first(), QSize(t.lines.first().width, 28));
            EXPECT_TRUE(QRect(t.rect.left, t.rect.top, t.rect.Width(), t.rect.Height()).contains(box))
                << what << " " << t.text.toStdString() << " is cut";
            EXPECT_GE(box.left(), 0) << what;
            EXPECT_LE(box.right(), 600) << what;
            for (const QRect& other : std::as_const(painted))
                EXPECT_FALSE(box.intersects(other)) << what << " " << t.text.toStdString() << " overprints";
            painted << box;
            lowest = std::max(lowest, t.origins.first().y() + dy);
        }
        EXPECT_LE(lowest, texts.at(next).rect.top) << what;
    }
}

// On pages (a sheet printer), an item and the figures under it are not parted by a page's end.
TEST_F(LayoutTest, AnItemKeepsTheFiguresUnderItOnItsPage)
{
    window.switches.discount = true;
    const int height = 400;
    for (const int layout : {0, 1}) {
        SaleReceiptInput sale = SampleSale(12);
        for (SaleReceiptLine& line : sale.lines)
            line.unitPrice = line.amount = line.discounted = QStringLiteral("9999999999.99");
        BuildFromSale(sale, LookFrom(Settings()));
        RecordingDC dc(600, 203, 203);
        QList<qsizetype> pageStarts = {0};
        // Called at each page break. The number of texts drawn so far is the index of the new
        // page's first text, and returning true lets the drawing go on.
        FixedPages pages(height, [&] {
            pageStarts << dc.Texts().size();
            return true;
        });
        layout == 0 ? DrawTemplate01(dc, window, LookFrom(Settings()), &pages)
                    : DrawTemplate02(dc, window, LookFrom(Settings()), &pages);
        // Without at least one page break the checks below would prove nothing.
        EXPECT_GE(pages.Count(), 2) << layout;
        const auto& texts = dc.Texts();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const RecordingDC::Text& t = texts.at(i);
            if (t.text != sale.lines.first().unitPrice)
                continue;
            const QPoint at = t.origins.first();
            EXPECT_GE(at.y(), 0) << layout;
            EXPECT_LE(at.y() + 28, height) << layout << " a figure runs past its page";
            // Its item's name is on the same page.
            qsizetype name = i;
            // An item's name is drawn before its figures, so the nearest name going backwards is
            // the one this figure belongs to.
            while (!texts.at(name).text.startsWith(QStringLiteral("商品")))
                --name;
            const auto page = [&](qsizetype index) {
                // Counts the page starts at or before the index, which gives the page number from
                // 1. With starts at 0 and 20, text 19 is on page 1 and text 20 on page 2.
                return std::upper_bound(pageStarts.begin(), pageStarts.end(), index) - pageStarts.begin();
            };
            EXPECT_EQ(page(name), page(i)) << layout;
        }
    }
}

TEST_F(LayoutTest, TotalsBlockInEverySwitchCombination)
{
    struct Case
    {
        bool discount, received, payment;
        int discounted, receivedLine, cashier, paymentLine; // lines below Yt; -1 when not drawn
    };
    const Case cases[] = {
        {false, false, false, -1, -1, 1, -1}, {false, false, true, -1, -1, 1, 1}, {false, true, false, -1, 1, 2, -1},
        {false, true, true, -1, 1, 2, 2},     {true, false, false, 1, -1, 2, -1}, {true, false, true, 1, -1, 2, 1},
        {true, true, false, 1, 2, 3, -1},     {true, true, true, 1, 2, 3, 3},
    };
    const int dy = Dy();
    const int yt = B0() + 4 * dy + Ty(18) + 2 * dy + Ty(9);
    const int right = 600 * 17 / 30;
    for (const Case& c : cases) {
        // The window outlives each pass, so the switches are cleared before this case sets its
        // own.
        window.switches = {};
        window.switches.discount = c.discount;
        window.switches.received = c.received;
        window.switches.payment = c.payment;
        Draw(0);
        const std::string what = std::to_string(c.discount) + std::to_string(c.received) + std::to_string(c.payment);
        auto at = [&](const char* text, int line) {
            // A line of -1 turns the check round: the text must not have been drawn at all.
            if (line < 0) {
                EXPECT_FALSE(Drawn(text)) << what << " " << text;
                return;
            }
            ASSERT_TRUE(Drawn(text)) << what << " " << text;
            EXPECT_EQ(Text(text).rect.top, yt + line * dy) << what << " " << text;
        };
        at("合计数量:4", 0);
        at("总额:25", 0);
        at("折后总额:22.5", c.discounted);
        at("实收金额:100", c.receivedLine);
        at("找零:77.5", c.receivedLine);
        at("收银员:admin", c.cashier);
        at("付款方式:现金", c.paymentLine);
        if (c.received) {
            EXPECT_EQ(Text("找零:77.5").rect.left, right) << what;
        }
        if (c.payment) {
            EXPECT_EQ(Text("付款方式:现金").rect.left, right) << what;
        }
        const int yc = yt + c.cashier * dy;
        // The last two rules are the closing double rule, which moves down with the cashier's
        // line.
        EXPECT_EQ(RuleYs().mid(RuleYs().size() - 2), (QList<int>{yc + dy + Ty(2), yc + dy + Ty(4)})) << what;
        EXPECT_EQ(Text("谢谢惠顾").rect.top, yc + dy + Ty(11)) << what;
    }
}

TEST_F(LayoutTest, RemarkLinesAndTheClosingStop)
{
    const int dy = Dy();
    // With no optional totals the cashier is one line below the totals line, and the remark begins
    // one more line and a gap further: 336 + 35 + 35 + 23 = 429.
    const int yr = B0() + 4 * dy + Ty(18) + 2 * dy + Ty(9) + dy + dy + Ty(11);
    struct Case
    {
        QString remark;
        QList<int> tops; // of each remark line, in pitches below Yr
        int stop;
    };
    // An empty remark still takes one line. In the last case the long line fills pitches 0 and 1,
    // so the short one lands on 2 and the stop on 3.
    const Case cases[] = {
        {QString(), {0}, 1},
        {QStringLiteral("第一行\r\n第二行"), {0, 1}, 2},
        // 30 characters at 29 dots: wider than the page, given one more line.
        {QString(30, QChar(0x5BA2)) + QStringLiteral("\n尾"), {0, 2}, 3},
    };
    for (const Case& c : cases) {
        SaleReceiptInput sale = SampleSale(2);
        sale.remark = c.remark;
        RecordingDC& dc = Draw(0, sale);
        const auto& texts = dc.Texts();
        // Counted from the end: the closing stop is the last text and the remark lines come right
        // before it.
        const qsizetype firstRemark = texts.size() - 1 - c.tops.size();
        for (qsizetype i = 0; i < c.tops.size(); ++i) {
            const RecordingDC::Text& line = texts.at(firstRemark + i);
            EXPECT_EQ(line.rect.top, yr + c.tops.at(i) * dy) << c.remark.toStdString();
            EXPECT_EQ(line.format, unsigned(DT_WORDBREAK));
        }
        if (c.tops.size() == 2 && c.stop == 3) {
            EXPECT_EQ(texts.at(firstRemark).rect.bottom, yr + 2 * dy);
        }
        EXPECT_EQ(texts.last().text, ".");
        EXPECT_EQ(texts.last().rect.top, yr + c.stop * dy) << c.remark.toStdString();
    }

    SaleReceiptInput many = SampleSale(1);
    QStringList lines;
    // The lines are numbered from 0, so the two hundredth reads 199 and is the last one printed.
    for (int i = 0; i < 250; ++i)
        lines << QString::number(i);
    many.remark = lines.join('\n');
    Draw(0, many);
    EXPECT_TRUE(Drawn("199"));
    EXPECT_FALSE(Drawn("200")) << "at most 200 remark lines";
}

TEST_F(LayoutTest, OffsetAndMarginMoveAndNarrowTheReceipt)
{
    const double sx = 203.0 / 96.0;
    struct Case
    {
        const char* margin;
        const char* offset;
        int left, right;
    };
    // The offset shifts both edges by int(4 * sx) = 8 dots, giving 8 to 608. The margin pulls both
    // inwards by int(8 * sx) = 16 dots, giving 16 to 584.
    const Case cases[] = {{"0", "4", int(4 * sx), 600 + int(4 * sx)}, {"8", "0", int(8 * sx), 600 - int(8 * sx)}};
    for (const Case& c : cases) {
        Settings().paperMargin = c.margin;
        Settings().printOffset = c.offset;
        RecordingDC& dc = Draw(0);
        EXPECT_EQ(Text("单号:0000012").rect.left, c.left);
        for (const RecordingDC::Line& l : dc.Lines()) {
            EXPECT_EQ(l.from.x(), c.left);
            EXPECT_EQ(l.to.x(), c.right);
        }
        // Columns are shares of the narrowed width, counted from the left edge: 8 + 600 * 17 / 50
        // = 212 with the offset, 16 + 568 * 17 / 50 = 209 with the margin.
        EXPECT_EQ(Text("名称").rect.right, c.left + (c.right - c.left) * 17 / 50);
    }
}

TEST_F(LayoutTest, TheLogoSitsAboveTheShopNameAndItsSpaceStaysWhenItCannotBeRead)
{
    Settings().startFolder = folder.StartFolder();
    Settings().printLogo = true;
    Settings().logoWidth = 200;
    Settings().logoHeight = 80;
    Settings().logoOffset = "10";
    Settings().printOffset = "4";
    const double sx = 203.0 / 96.0;
    for (bool present : {true, false}) {
        const QString path = QDir(folder.StartFolder()).filePath("logo.bmp");
        if (present) {
            QImage logo(200, 80, QImage::Format_RGB32);
            logo.fill(Qt::black);
            ASSERT_TRUE(logo.save(path, "BMP"));
        } else {
            QFile::remove(path);
            QFile broken(path);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            // The file exists and opens but holds no picture, so loading fails only when its
            // content is decoded.
            broken.write("not a bitmap");
        }
        RecordingDC& dc = Draw(0);
        if (present) {
            ASSERT_EQ(dc.Bitmaps().size(), 1);
            const int x = int((10 + 4 + 0) * sx);
            // The bitmap is placed dot for dot, 200 by 80, without scaling to the printer's
            // resolution; only its position is scaled.
            EXPECT_EQ(dc.Bitmaps().first().target, CRect(x, Ty(13), x + 200, Ty(13) + 80));
            EXPECT_EQ(dc.Bitmaps().first().source, CRect(0, 0, 200, 80));
        } else {
            EXPECT_TRUE(dc.Bitmaps().isEmpty());
        }
        // The same positions are expected in both passes: the space comes from the logo height in
        // the settings, not from the picture.
        EXPECT_EQ(Text("我的小店").rect.top, Ty(13) + 80);
        EXPECT_EQ(Text("我的小店").rect.bottom, Ty(33) + 80);
        EXPECT_EQ(Text("单号:0000012").rect.top, Ty(33) + 80 + Dy());
    }
}

TEST_F(LayoutTest, Template02IsOneLineHigherWithoutTheDoubleRule)
{
    window.switches.customer = true;
    window.switches.phone = true;
    Draw(0);
    // Copies and plain numbers are kept here because the next Draw() throws this recording away.
    const QList<int> rules01 = RuleYs();
    const int no01 = Text("单号:0000012").rect.top;
    const int time01 = Text("时间:2024-03-05 09:07:04").rect.top;
    const int phone01 = Text("电话:13800000000").rect.top;
    Draw(1);
    EXPECT_EQ(Text("单号:0000012").rect.top, no01 - Dy());
    EXPECT_EQ(Text("时间:2024-03-05 09:07:04").rect.top, time01 - Dy());
    EXPECT_EQ(Text("电话:13800000000").rect.top, phone01 - Dy());
    EXPECT_EQ(RuleYs().size(), rules01.size() - 2);
    // The first two rules of template 01 are the double rule that template 02 leaves out, so its
    // third rule is the one to compare.
    EXPECT_EQ(RuleYs().first(), rules01.at(2) - Dy());
    EXPECT_EQ(Text("商品1").charExtra, 0) << "template 02 keeps the default spacing";
}

TEST_F(LayoutTest, DrawingLeavesTheContentAndSurvivesOddSettings)
{
    BuildFromSale(SampleSale(2), LookFrom(Settings()));
    // A copy taken before drawing, so that a template which changed the shared receipt would make
    // the two differ.
    const ReceiptContent before = Receipt();
    RecordingDC dc(600, 203, 203);
    DrawTemplate01(dc, window, LookFrom(Settings()));
    DrawTemplate02(dc, window, LookFrom(Settings()));
    EXPECT_TRUE(before.labels == Receipt().labels && before.values == Receipt().values &&
                before.items == Receipt().items);

    // No items: headings and rules, no item rows.
    SaleReceiptInput empty = SampleSale(0);
    Draw(0, empty);
    EXPECT_TRUE(Drawn("名称"));
    EXPECT_FALSE(Drawn("商品1"));
    EXPECT_EQ(m_dc->Texts().last().text, ".");

    // A line spacing of 0 and margins wider than the page draw something rather than crash.
    Settings().lineSpacing = 0;
    // 400 at this resolution is 845 dots on each side of a 600-dot page, so no width is left
    // between the edges. The closing stop as last text shows that the drawing still ran to its
    // end.
    Settings().paperMargin = "400";
    for (int layout : {0, 1}) {
        Draw(layout, SampleSale(3));
        EXPECT_EQ(m_dc->Texts().last().text, ".");
    }
}

} // namespace

// The content and the layouts follow the look they are handed, whatever the settings say now: a
// preview drawn for one look never picks up a setting changed meanwhile.
TEST_F(LayoutTest, TheLookHandedOverDecidesNotTheSettings)
{
    Settings().printUnitPrice = false;
    Settings().receiptLanguage = 0;
    Settings().paperMargin = QStringLiteral("0");
    // Taken from the settings and then changed in three fields, so settings and look contradict
    // each other and the result shows which of them was followed.
    ReceiptLook look = LookFrom(Settings());
    look.unitPrice = true;
    look.language = 1;
    look.margin = 40;
    BuildFromSale(SampleSale(2), look);
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        look.layout = layout;
        RecordingDC dc(600, 203, 203);
        DrawReceipt(dc, window, look);
        // This heading appears only if both the unit price and the language come from the look;
        // the settings alone would give neither.
        const RecordingDC::Text* price = dc.Find(QStringLiteral("Price"));
        ASSERT_NE(price, nullptr);
        const RecordingDC::Text* number = dc.Find(QStringLiteral("Receipt No.0000012"));
        ASSERT_NE(number, nullptr);
        // int(40 * 203 / 96) = 84 dots; the margin in the settings would give 0.
        EXPECT_EQ(number->rect.left, static_cast<int>(40 * 203.0 / 96)) << "the look's margin";
        EXPECT_EQ(dc.Find(QStringLiteral("单价")), nullptr);
    }
}
