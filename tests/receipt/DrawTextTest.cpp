/*
 * Tests how receipt text is broken, measured and painted, at two levels. The first tests draw into
 * a RecordingDC, which keeps each text with its lines and origins, so breaking and alignment are
 * compared with exact numbers. The later ones draw through a CPainterDC on a QPainter, over an
 * image or a PDF, in the CJK fonts installed, and check pixels or extracted text. In both, a font
 * is selected before anything is measured or drawn, and painting must be finished before its
 * output is read.
 */
#include "platform/gdi/Fonts.h"
#include "platform/gdi/PainterDC.h"
#include "platform/gdi/RecordingDC.h"

#include <QFontInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Cell height 28: a CJK character is 28 wide, any other 14.
class DrawTextOnRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        font.CreateFont(28, 0, 0, 0, FW_NORMAL, false, false, false, GB2312_CHARSET, OUT_STROKE_PRECIS,
                        CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, QStringLiteral("宋体"));
        dc.SelectObject(&font);
    }

    // Draws the text into a rectangle at the origin and returns the lines the context broke it
    // into, top to bottom. The format must not hold DT_CALCRECT: nothing is recorded then, and
    // last() needs an entry.
    QStringList Lines(const QString& text, int width, unsigned format)
    {
        CRect r(0, 0, width, 1000);
        dc.DrawText(text, r, format);
        QStringList lines;
        for (const TextLine& l : dc.Texts().last().lines)
            lines << l.text;
        return lines;
    }

    RecordingDC dc{600, 203, 203};
    CFont font;
};

TEST_F(DrawTextOnRecording, BreaksLikeTheWindowsTextLayout)
{
    struct Case
    {
        const char* what;
        QString text;
        int width;
        unsigned format;
        QStringList lines;
    };
    // The widths sit on the edge of a fit. 84 holds exactly three CJK characters of 28, and 70
    // exactly the five characters of "ab cd" at 14, so a line as wide as its rectangle must still
    // fit. In "苹果apple" the first letter would fit at 56 + 14 = 70, yet the word moves down whole.
    // At 42 the long word has no blank to break at and falls into threes.
    const Case cases[] = {
        {"between CJK characters",
         QStringLiteral("一二三四五"),
         84,
         DT_WORDBREAK,
         {QStringLiteral("一二三"), QStringLiteral("四五")}},
        {"at blanks, the blank consumed",
         QStringLiteral("ab cd ef"),
         70,
         DT_WORDBREAK,
         {QStringLiteral("ab cd"), QStringLiteral("ef")}},
        {"a word wider than the line between characters",
         QStringLiteral("abcdefgh"),
         42,
         DT_WORDBREAK,
         {QStringLiteral("abc"), QStringLiteral("def"), QStringLiteral("gh")}},
        {"Latin after CJK without a blank",
         QStringLiteral("苹果apple"),
         70,
         DT_WORDBREAK,
         {QStringLiteral("苹果"), QStringLiteral("apple")}},
        {"line feeds of every kind",
         QStringLiteral("a\r\nb\nc\rd"),
         600,
         DT_WORDBREAK,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"a trailing carriage return opens no line",
         QStringLiteral("abc\r"),
         600,
         DT_WORDBREAK,
         {QStringLiteral("abc")}},
        {"line feeds break without word break too",
         QStringLiteral("一二三\n四"),
         28,
         DT_LEFT,
         {QStringLiteral("一二三"), QStringLiteral("四")}},
        {"a single line never breaks",
         QStringLiteral("一二三\r\n四"),
         28,
         DT_SINGLELINE | DT_WORDBREAK,
         {QStringLiteral("一二三四")}},
        {"empty text is one empty line", QString(), 100, DT_WORDBREAK, {QString()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.text, c.width, c.format), c.lines) << c.what;
}

TEST_F(DrawTextOnRecording, CalcRectMeasuresAndDrawsNothing)
{
    // 84 dots wide: five characters break into three and two, the returned height is 2 * 28 = 56,
    // and only the bottom moves, to 20 + 56 = 76. On the single line below, the right edge follows
    // the text instead, from 50 out to 150.
    CRect r(10, 20, 94, 40);
    EXPECT_EQ(dc.DrawText(QStringLiteral("一二三四五"), r, DT_CALCRECT | DT_WORDBREAK), 56);
    EXPECT_EQ(r, CRect(10, 20, 94, 76));
    CRect single(10, 20, 50, 40);
    EXPECT_EQ(dc.DrawText(QStringLiteral("一二三四五"), single, DT_CALCRECT | DT_SINGLELINE), 28);
    EXPECT_EQ(single.right, 10 + 5 * 28);
    EXPECT_TRUE(dc.Texts().isEmpty());
}

TEST_F(DrawTextOnRecording, AlignsEachLineAndCountsTheCharacterSpacing)
{
    CRect r(100, 0, 400, 100);
    dc.DrawText(QStringLiteral("ab"), r, DT_CENTER);
    EXPECT_EQ(dc.Texts().last().origins.first(), QPoint(100 + (300 - 28) / 2, 0));
    // Twelve characters need 336 dots. Ten take 280 and an eleventh would make 308, so the lines
    // hold ten, two and then "ab". Each line is set against the right edge by its own width, one
    // cell of 28 below the last.
    dc.DrawText(QStringLiteral("一二三四五六七八九十一二\nab"), r, DT_RIGHT | DT_WORDBREAK);
    const RecordingDC::Text& right = dc.Texts().last();
    ASSERT_EQ(right.lines.size(), 3);
    EXPECT_EQ(right.origins.at(0), QPoint(400 - 280, 0));
    EXPECT_EQ(right.origins.at(1), QPoint(400 - 56, 28));
    EXPECT_EQ(right.origins.at(2), QPoint(400 - 28, 56));

    dc.SetTextCharacterExtra(-1);
    EXPECT_EQ(dc.GetTextExtent(QStringLiteral("一二a")), 27 + 27 + 13);
    // With the tighter spacing, eleven characters fit where ten did.
    CRect narrow(0, 0, 297, 100);
    dc.DrawText(QStringLiteral("一二三四五六七八九十一二"), narrow, DT_WORDBREAK);
    EXPECT_EQ(dc.Texts().last().lines.first().text.size(), 11);
}

TEST(PainterDC, FontCellHeightAndWindowsNamesOnInstalledCjkFonts)
{
    gdi::InstallFontSubstitutions();
    // Stops the test when no family stands in for 黑体, because the checks below compare against
    // such lists. Arial must have none.
    ASSERT_FALSE(gdi::SubstituteFamilies(QStringLiteral("黑体")).isEmpty()) << "no CJK font installed";
    EXPECT_TRUE(gdi::SubstituteFamilies(QStringLiteral("Arial")).isEmpty());

    QImage image(600, 200, QImage::Format_RGB32);
    image.setDotsPerMeterX(8000); // 203 dpi
    image.setDotsPerMeterY(8000);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainterDC dc(&painter, &image);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 600);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 203);
    for (const QString& face : {QStringLiteral("黑体"), QStringLiteral("华文中宋"), QStringLiteral("宋体")}) {
        CFont font;
        font.CreateFont(40, 0, 0, 0, FW_NORMAL, false, false, false, GB2312_CHARSET, OUT_STROKE_PRECIS,
                        CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, face);
        CFont* old = dc.SelectObject(&font);
        EXPECT_NEAR(dc.GetTextHeight(), 40, 1) << face.toStdString();
        const QFontInfo info(dc.ResolveFont(font.LogFont()));
        EXPECT_TRUE(gdi::SubstituteFamilies(face).contains(info.family()))
            << face.toStdString() << " printed as " << info.family().toStdString();
        // A CJK character is about one em wide: the text really is set in a CJK font.
        EXPECT_GT(dc.GetTextExtent(QStringLiteral("收款收据")), 4 * 40 * 6 / 10);
        // The font is destroyed at the end of this pass, so the earlier one goes back first.
        dc.SelectObject(old);
    }
}

TEST(PainterDC, DrawTextClipsToItsRectangle)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainterDC dc(&painter, &image);
    CFont font;
    font.CreateFont(30, 0, 0, 0, FW_NORMAL, false, false, false, GB2312_CHARSET, 0, 0, 0, 0, QStringLiteral("黑体"));
    dc.SelectObject(&font);
    // Tall enough for the first of the three lines only. The other two would start near 30 and 60
    // and must leave no ink there.
    CRect oneLine(0, 0, 300, 30);
    dc.DrawText(QStringLiteral("一二三\n四五六\n七八九"), oneLine, DT_WORDBREAK);
    painter.end();
    // True when a row from top up to, but not including, bottom has a pixel darker than mid-grey;
    // faint edge pixels do not count as ink.
    auto inked = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 30));
    EXPECT_FALSE(inked(30, 200));
}

} // namespace

namespace {

// A white page of the given resolution, 1200 x 120 dots.
QImage Page(int dpi)
{
    QImage image(1200, 120, QImage::Format_RGB32);
    // QImage keeps its resolution in whole dots per metre: 203 / 0.0254 = 7992.1 is stored as
    // 7992.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    return image;
}

// The first and last inked column, or (-1, -1) on a blank page.
std::pair<int, int> InkColumns(const QImage& image)
{
    // first is set once while last moves on with each inked column, so a single inked column gives
    // the same number twice. The inner loop can stop at a column's first dark pixel.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

// The layouts measure a run as its advance plus the spacing once a character; the paper must get
// exactly that, on the printers' resolutions as on the screen's.
TEST(PainterDC, CharacterSpacingIsPaintedAsMeasured)
{
    const QString text = QStringLiteral("一二三四五六七八九十3.50.19.99收银员");
    // 23 characters. A spacing of 3 must add 69 to the measured width but only 22 * 3 = 66 to the
    // ink, as nothing is inked after the last character.
    const int n = static_cast<int>(text.size());
    for (int dpi : {96, 203, 300}) {
        struct Painted
        {
            int measured;
            int first;
            int last;
        };
        auto paint = [&](int extra) {
            QImage image = Page(dpi);
            QPainter painter(&image);
            CPainterDC dc(&painter, &image);
            CFont font;
            font.CreateFont(27, 0, 0, 0, FW_NORMAL, false, false, false, GB2312_CHARSET, OUT_STROKE_PRECIS,
                            CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, QStringLiteral("宋体"));
            dc.SelectObject(&font);
            dc.SetTextCharacterExtra(extra);
            const int measured = dc.GetTextExtent(text);
            dc.TextOut(20, 20, text);
            painter.end();
            const auto [first, last] = InkColumns(image);
            return Painted{measured, first, last};
        };
        // The unspaced run is the base for each spacing at the same resolution. Comparing against
        // it keeps the installed font's own widths out of the test.
        const Painted plain = paint(0);
        for (int extra : {-1, 1, 3}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, spacing " << extra);
            const Painted spaced = paint(extra);
            EXPECT_EQ(spaced.measured, plain.measured + extra * n);
            EXPECT_EQ(spaced.first, plain.first);
            // The ink grows by the spacing between the characters; the last one's is after its ink.
            EXPECT_NEAR(spaced.last - plain.last, extra * (n - 1), 1);
            EXPECT_LE(spaced.last, 20 + spaced.measured);
        }
    }
}

// What a user searches or copies from a receipt in a PDF: every character drawn, digits after
// Latin letters too.
TEST(PainterDC, PdfTextHoldsEveryCharacterDrawn)
{
    const QStringList runs = {QStringLiteral("单号:0000001"), QStringLiteral("Receipt No.0000001"),
                              QStringLiteral("Amount:12.5"), QStringLiteral("1a2b"), QStringLiteral("苹果Cola330ml")};
    for (const QString& face : {QStringLiteral("黑体"), QStringLiteral("宋体")}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("runs.pdf"));
        {
            // The block ends the painter and then the writer, in the reverse order of their
            // declaration, so the file is complete before pdftotext opens it.
            QPdfWriter writer(file);
            writer.setResolution(203);
            writer.setPageLayout(
                QPageLayout(QPageSize(QSizeF(80, 100), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
            QPainter painter(&writer);
            CPainterDC dc(&painter, &writer);
            CFont font;
            font.CreateFont(27, 0, 0, 0, FW_NORMAL, false, false, false, GB2312_CHARSET, OUT_STROKE_PRECIS,
                            CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, face);
            dc.SelectObject(&font);
            for (qsizetype i = 0; i < runs.size(); ++i)
                dc.TextOut(10, 10 + static_cast<int>(i) * 40, runs.at(i));
        }
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, "-"});
        // A missing program says nothing about the drawing, so the test is skipped. GTEST_SKIP
        // returns from the test, so the second face is not tried either.
        if (!pdftotext.waitForStarted(5000))
            GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
        ASSERT_TRUE(pdftotext.waitForFinished(10000));
        // Extraction may return compatibility forms, such as a radical in place of the ideograph.
        // NFKC folds them into the plain characters the runs use.
        const QStringList read = QString::fromUtf8(pdftotext.readAllStandardOutput())
                                     .normalized(QString::NormalizationForm_KC)
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // contains() on a string list compares whole lines, so a lost digit or an added blank
        // inside a run fails too.
        for (const QString& run : runs)
            EXPECT_TRUE(read.contains(run)) << face.toStdString() << ": " << run.toStdString() << " not in "
                                            << read.join(QLatin1Char('|')).toStdString();
    }
}
