/*
 * Lays a report out line by line on a device context and sends it to a thermal printer, to a
 * spooler printer or into an image. One page-drawing routine serves all three and the length
 * measurement too, so they share the same layout. It takes its scales from the window, so
 * MeasureFor must have run for a context before anything is drawn on it. A page bottom of 0 draws
 * the whole report at once, as the roll, the image and the dry run need; the spooler path passes
 * the page height and calls again with the returned index until the lines are used up.
 */
#include "receipt/ReportPrint.h"

#include "app/AppSettings.h"
#include "platform/gdi/PainterDC.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/PrinterDC.h"
#include "platform/window/MessageBox.h"
#include "receipt/EscPosJob.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Truncates toward zero: 27.49 and 27.99 both become 27.
int T(double v)
{
    return static_cast<int>(v);
}

// The preview's resolution when there is no printer.
constexpr int kFallbackDpi = 203;

// One drawing of a report: the receipts' margins, pitch and fonts on this context.
class ReportDrawing
{
public:
    // Selects its own font and pen into the context and keeps the previous ones for the
    // destructor, so the context must outlive this object. The scales are read once here; a later
    // MeasureFor does not reach a drawing already under way.
    ReportDrawing(CDC& dc, ReceiptWindow& window, const ReceiptLook& s) : m_dc(dc)
    {
        const PrintScale& scale = window.Scale();
        m_sy = scale.sy;
        const ReceiptSpan span = SpanOf(dc, scale, s);
        m_left = span.left;
        m_right = span.right;
        // The column arithmetic keeps a width of at least 1 even when the margins leave nothing
        // between left and right.
        m_width = std::max(1, m_right - m_left);
        m_dy = span.dy;
        dc.SetMapMode(MM_TEXT);
        const int ydpi = scale.screenY;
        CreateReceiptFont(m_shopFont, s.shopFontSize, s.shopFontFace, ydpi);
        CreateReceiptFont(m_bodyFont, s.bodyFontSize, s.bodyFontFace, ydpi);
        m_oldFont = dc.SelectObject(&m_bodyFont);
        m_pen.CreatePen(PS_DOT, 1, RGB(0, 0, 0));
        m_oldPen = dc.SelectObject(&m_pen);
    }

    // The old font and pen go back in first, because a GDI object must not be deleted while it is
    // selected into a context.
    ~ReportDrawing()
    {
        m_dc.SelectObject(m_oldFont);
        m_dc.SelectObject(m_oldPen);
        m_shopFont.DeleteObject();
        m_bodyFont.DeleteObject();
        m_pen.DeleteObject();
    }

    // A copy would put the old font and pen back a second time.
    ReportDrawing(const ReportDrawing&) = delete;
    ReportDrawing& operator=(const ReportDrawing&) = delete;

    // Turns a height in screen pixels into device rows. For a 203 dpi printer and a 96 dpi screen
    // the scale is about 2.11, so Ty(13) is 27.
    int Ty(double v) const { return T(v * m_sy); }

    // The height a text takes in its rectangle, in whole lines.
    int Lines(const QString& text, const CRect& rect)
    {
        // DT_CALCRECT changes the rectangle it is given, so the measuring works on a copy.
        CRect r = rect;
        const int h = m_dc.DrawText(text, r, DT_CALCRECT | DT_WORDBREAK);
        // Rounds up to whole lines: at a pitch of 30, a height of 61 gives (61 + 29) / 30 = 3. The
        // minimum of 1 makes an empty text still take up a line.
        return std::max(1, (h + m_dy - 1) / m_dy);
    }

    // The shop name and the title; returns the top of the first line.
    int Head(const QString& shopName, const QString& title)
    {
        int y = Ty(13);
        m_dc.SelectObject(&m_shopFont);
        CRect shop(m_left, y, m_right, y + Ty(20));
        // This first call only measures the wrapped name; the second draws it in a rectangle of
        // that height. A name of several lines therefore pushes the rules and the title down, and
        // an empty one still keeps one line pitch of space.
        const int h = m_dc.DrawText(shopName, shop, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
        CRect drawn(m_left, y, m_right, y + std::max(h, m_dy));
        m_dc.DrawText(shopName, drawn, DT_CENTER | DT_WORDBREAK);
        y += std::max(h, m_dy) + Ty(4);
        m_dc.SelectObject(&m_bodyFont);
        Rule(y);
        Rule(y + Ty(2));
        y += Ty(6);
        CRect t(m_left, y, m_right, y + m_dy);
        m_dc.DrawText(title, t, DT_CENTER | DT_SINGLELINE);
        return y + m_dy + Ty(4);
    }

    // The height a line takes; drawn only when draw is set.
    int Line(const ReportLine& line, int y, bool draw)
    {
        // The returned height is the same with draw on or off, which lets DrawReportPage decide on
        // a page break before anything reaches the context.
        switch (line.kind) {
        case ReportLine::Rule:
            if (draw)
                Rule(y + Ty(4));
            // The rule lies at Ty(4) in a row of Ty(9), which leaves about the same space above
            // and below it, whatever the line pitch.
            return Ty(9);
        case ReportLine::Heading: {
            CRect r(m_left, y + Ty(2), m_right, y + Ty(2) + m_dy);
            const QString text = QStringLiteral("【") + line.label + QStringLiteral("】");
            // A long heading wraps like a label. The Ty(2) left above it is part of the returned
            // height, so the next line starts right at the bottom of this rectangle.
            const int n = Lines(text, r);
            r.bottom = r.top + n * m_dy;
            if (draw)
                m_dc.DrawText(text, r, DT_CENTER | DT_WORDBREAK);
            return n * m_dy + Ty(2);
        }
        case ReportLine::Text:
        default:
            break;
        }
        // Label, count and amount in three columns; a long label wraps in its own.
        const int countLeft = m_left + m_width * 50 / 100;
        // The multiplication comes first, since 70 / 100 alone would be 0 in integers. A width of
        // 560 puts the count column 280 and the amount column 392 units right of the left margin.
        const int amountLeft = m_left + m_width * 70 / 100;
        // A line with neither count nor amount gives its label the full width; otherwise the label
        // stops Ty(2) short of the count column.
        const bool columns = !line.count.isEmpty() || !line.amount.isEmpty();
        CRect label(m_left, y, columns ? countLeft - Ty(2) : m_right, y + m_dy);
        const int n = Lines(line.label, label);
        label.bottom = y + n * m_dy;
        if (draw) {
            m_dc.DrawText(line.label, label, DT_LEFT | DT_WORDBREAK);
            if (!line.count.isEmpty()) {
                CRect count(countLeft, y, amountLeft - Ty(2), y + m_dy);
                m_dc.DrawText(line.count, count, DT_RIGHT | DT_SINGLELINE);
            }
            if (!line.amount.isEmpty()) {
                // Without a count the amount (a receipt number, a time) may take both columns.
                CRect amount(line.count.isEmpty() ? countLeft : amountLeft, y, m_right, y + m_dy);
                m_dc.DrawText(line.amount, amount, DT_RIGHT | DT_SINGLELINE);
            }
        }
        // Only the label's wrapping sets the height: count and amount are single lines beside its
        // first row.
        return n * m_dy;
    }

    void Rule(int y)
    {
        m_dc.MoveTo(m_left, y);
        m_dc.LineTo(m_right, y);
    }

    void End(int y) { m_dc.TextOut(m_left, y, QStringLiteral(".")); }
    // The height of the closing mark.
    int EndHeight()
    {
        // Measured in the body font, which the constructor selects and Head selects again before
        // it returns.
        CRect r(m_left, 0, m_right, m_dy);
        return m_dc.DrawText(QStringLiteral("."), r, DT_CALCRECT | DT_SINGLELINE);
    }

    // Line pitch in device rows. Lines() divides by it, so it must stay above 0.
    int m_dy = 1;

private:
    CDC& m_dc;
    double m_sy = 1;
    int m_left = 0;
    int m_right = 0;
    int m_width = 1;
    CFont m_shopFont;
    CFont m_bodyFont;
    CPen m_pen;
    CFont* m_oldFont = nullptr;
    CPen* m_oldPen = nullptr;
};

// The device rows the whole report takes on a context with these metrics.
int ReportBottom(CDC& metrics, ReceiptWindow& window, const ReceiptLook& look, const ReportDocument& report)
{
    // Runs the real page drawing on a recording context instead of adding up heights separately,
    // so wrapped lines, the head and the closing mark all count. The window must already be
    // measured for the metrics context.
    RecordingDC dryRun(metrics);
    DrawReportPage(dryRun, window, look, report, 0, 0);
    return dryRun.Bottom();
}

void ShowUnavailable(ReceiptWindow& window)
{
    ShowMessageBox(window.Window(), kPrinterUnavailable, QString(), MB_OK);
}

// What went wrong with a thermal printer, said of the report.
QString ThermalMessage(const EscPosPrinter& printer, const escpos::Exchange& exchange, const QString& title)
{
    const QString name = printer.name;
    switch (exchange.outcome) {
    case escpos::Outcome::Sent:
        return QString();
    case escpos::Outcome::PaperOut:
        return QStringLiteral("打印机“%1”缺纸，%2未打印。请装入新的纸卷后再打印。").arg(name, title);
    case escpos::Outcome::CoverOpen:
        return QStringLiteral("打印机“%1”的机盖没有合上，%2未打印。请合上机盖后再打印。").arg(name, title);
    case escpos::Outcome::Offline:
        return QStringLiteral("打印机“%1”处于离线状态，%2未打印。请检查打印机。").arg(name, title);
    case escpos::Outcome::NoAnswer:
        return QStringLiteral("打印机“%1”没有应答，%2未打印。请检查打印机的电源和连接。").arg(name, title);
    case escpos::Outcome::CannotConnect:
        // Missing permission gets its own wording, since checking the power or the cable would not
        // help there.
        if (exchange.denied)
            return QStringLiteral("没有使用打印设备“%1”的权限，%2未打印。").arg(printer.address, title);
        return QStringLiteral("无法连接打印机“%1”（%2），%3未打印。请检查打印机的电源、连接线或地址。")
            .arg(name, printer.address, title);
    case escpos::Outcome::Stalled:
        // The wording allows for a partial print, because the printer stopped while it was taking
        // data.
        return QStringLiteral("打印机“%1”停止接收数据，%2可能没有打印完整。请检查打印机。").arg(name, title);
    case escpos::Outcome::Refused:
        return QStringLiteral("打印队列“%1”拒绝了%2。请检查打印队列。").arg(printer.address, title);
    case escpos::Outcome::Cancelled:
        return QStringLiteral("%1没有送往打印机“%2”。").arg(title, name);
    }
    return QString();
}

// The report on a thermal printer: drawn whole on the roll at the printer's dots, then cut.
bool PrintThermalReport(ReceiptWindow& window, const EscPosPrinter& printer, const ReportDocument& report)
{
    // Drawn here, where the window is; sent by the printer's worker while the window answers.
    const ReceiptLook look = LookFrom(Settings());
    // MeasureFor has to come first in the callback: the drawing context exists only here, and
    // scales left from another printer or a preview would give the wrong sizes. The page bottom of
    // 0 keeps the whole report in one raster.
    const escpos::Raster raster = escpos::RenderRoll(printer.dots, printer.dpi, [&](CDC& dc) {
        window.MeasureFor(dc);
        DrawReportPage(dc, window, look, report, 0, 0);
    });
    // The order matters: the printer is initialized before the image bands, and the cut follows
    // the last of them. The sender below captures these bytes by value, so it does not depend on
    // this local variable.
    const QByteArray bytes = escpos::Initialize() + escpos::RasterBands(raster) + escpos::FeedAndCut(printer.cut);
    escpos::Job job(
        escpos::Target{printer.connection, printer.address}, [bytes](const escpos::Put& put) { put(bytes); },
        printer.connection != escpos::Connection::CupsQueue);
    const escpos::Exchange done = WaitAnswering(&window, job, QStringLiteral("正在打印%1，请稍候……").arg(report.title));
    if (done.outcome != escpos::Outcome::Sent) {
        ShowMessageBox(window.Window(), ThermalMessage(printer, done, report.title), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

} // namespace

int DrawReportPage(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, const ReportDocument& report, int first,
                   int pageBottom)
{
    ReportDrawing d(dc, window, look);
    const int count = static_cast<int>(report.lines.size());
    // Later pages start their lines at the height where the first page starts the shop name.
    int y = d.Ty(13);
    if (first <= 0) {
        first = 0;
        y = d.Head(window.ShopName(), report.title);
    }
    const int endHeight = d.EndHeight();
    int i = first;
    for (; i < count; ++i) {
        const int h = d.Line(report.lines[i], y, false);
        // The last line takes the closing mark with it. A page takes at least one line, so a page
        // shorter than a line cannot stop the report.
        const int needed = y + h + (i == count - 1 ? endHeight : 0);
        // With a page bottom of 1000, y at 960 and a line height of 30, a middle line ends at 990
        // and fits. The last line with a closing mark of 30 needs 1020, so both move to the next
        // page.
        if (pageBottom > 0 && i > first && needed > pageBottom)
            break;
        d.Line(report.lines[i], y, true);
        y += h;
    }
    // Not reached by a page that broke off early, whose remaining lines follow on the next one.
    if (i >= count)
        d.End(y);
    return i;
}

// A failure on the thermal printer ends the job here and does not fall back to the spooler. On
// each failing path a message box has already been shown, so the caller need not add one.
bool PrintReport(ReceiptWindow& window, const ReportDocument& report)
{
    // A thermal printer the till drives itself, as for receipts.
    if (EscPosPrinter thermal; FindEscPosPrinter(Settings().printerName, &thermal)) {
        if (!PrintThermalReport(window, thermal, report))
            return false;
        if (Settings().showPrintDone) {
            CPrintDoneDialog notice(window.Window());
            notice.DoModal();
        }
        return true;
    }
    print::SpoolerCommand command;
    print::DevNames names;
    print::DevMode mode;
    if (!GetCurrentPrinterDevice(&names, &mode)) {
        ShowUnavailable(window);
        return false;
    }
    CPrinterDC dc;
    if (!dc.CreateDC(names, mode)) {
        ShowUnavailable(window);
        return false;
    }
    // Needed before ChoosePaper, whose callback measures the report with these scales.
    window.MeasureFor(dc);
    const ReceiptLook look = LookFrom(Settings());
    // As for receipts: a roll that takes pages of any length gets one as long as the report, any
    // other paper as many pages as the report needs.
    const ReceiptPaper paper = ChoosePaper(dc, mode, [&] {
        const int dpi = dc.GetDeviceCaps(LOGPIXELSY);
        if (dpi <= 0)
            return 0;
        // The length is in tenths of a millimetre. At 203 dpi, 1624 rows are 1624 * 254 / 203 =
        // 2032; margins of 3 mm above and below add 60, and one spare tenth makes 2093.
        const QMarginsF& margins = mode.marginsMm;
        const double drawn =
            ReportBottom(dc, window, look, report) * 254.0 / dpi + (margins.top() + margins.bottom()) * 10.0;
        return static_cast<int>(std::ceil(drawn)) + 1;
    });
    // An empty media name keeps the paper as it is. The field bits mark the size and length as set
    // in the mode. All this happens before StartPage, so the first page already has the new
    // length.
    if (!paper.media.isEmpty()) {
        print::DevMode longer = mode;
        longer.paperSize = print::DMPAPER_USER;
        longer.paperLength = paper.lengthTenths;
        longer.fields |= print::DM_PAPERSIZE | print::DM_PAPERLENGTH;
        dc.ResetDC(longer);
        dc.SetMedia(paper.media);
    }
    if (dc.StartDoc(report.title) <= 0) {
        dc.AbortDoc();
        ShowUnavailable(window);
        return false;
    }
    const int count = static_cast<int>(report.lines.size());
    // Read after any change of paper, because the limit must be that of the page actually in use.
    const int pageBottom = dc.GetDeviceCaps(VERTRES);
    int next = 0;
    // The body runs at least once, so a report without lines still prints its head. It ends
    // because each call draws at least one of the remaining lines.
    do {
        if (dc.StartPage() <= 0) {
            // Gives up the whole document, including pages already ended.
            dc.AbortDoc();
            ShowUnavailable(window);
            return false;
        }
        next = DrawReportPage(dc, window, look, report, next, pageBottom);
        dc.EndPage();
    } while (next < count);
    if (dc.EndDoc() <= 0) {
        ShowUnavailable(window);
        return false;
    }
    if (Settings().showPrintDone) {
        CPrintDoneDialog notice(window.Window());
        notice.DoModal();
    }
    return true;
}

// A thermal printer's dots and dpi are taken as they are; for a spooler printer the width is the
// paper's less the side margins. Where neither gives usable values, the defaults of ReportPage
// stand.
ReportPage CurrentReportPage()
{
    ReportPage page;
    if (EscPosPrinter thermal; FindEscPosPrinter(Settings().printerName, &thermal)) {
        page.widthDots = thermal.dots;
        page.dpi = thermal.dpi;
        return page;
    }
    print::SpoolerCommand command;
    print::DevNames names;
    print::DevMode mode;
    if (GetCurrentPrinterDevice(&names, &mode)) {
        const QMarginsF& margins = mode.marginsMm;
        // Paper widths are in tenths of a millimetre. A width of 800 with side margins of 4 mm
        // leaves 72 mm, and 72 * 203 / 25.4 rounds to 575 dots.
        const double mm = (mode.paperWidth > 0 ? mode.paperWidth / 10.0 : 80.0) - margins.left() - margins.right();
        // Only a positive print quality is a resolution; in a DEVMODE negative values stand for
        // quality levels such as draft or high.
        const int dpi = mode.printQuality > 0 ? mode.printQuality : kFallbackDpi;
        if (mm > 10 && dpi > 0) {
            page.dpi = dpi;
            page.widthDots = static_cast<int>(std::lround(mm * dpi / 25.4));
        }
    }
    return page;
}

QImage RenderReport(ReceiptWindow& window, const ReportDocument& report, const ReportPage& page)
{
    const ReceiptLook look = LookFrom(Settings());
    const int width = std::max(16, page.widthDots);
    const int dpi = page.dpi > 0 ? page.dpi : kFallbackDpi;
    // Measured on a strip of the page, then drawn whole.
    const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
    // The strip has the width and resolution of the final image, so text wraps alike on both and
    // only the length remains to be found.
    QImage strip(width, 16, QImage::Format_RGB32);
    strip.setDotsPerMeterX(dotsPerMetre);
    strip.setDotsPerMeterY(dotsPerMetre);
    int height = 0;
    {
        CPainterDC metrics(nullptr, &strip);
        window.MeasureFor(metrics);
        height = ReportBottom(metrics, window, look, report);
    }
    // Leaves an eighth of an inch free below the report, 25 rows at 203 dpi.
    QImage image(width, std::max(16, height + dpi / 8), QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainterDC dc(&painter, &image);
    // The window keeps these preview scales after the return, which is why printing measures again
    // for its own context.
    window.MeasureFor(dc);
    DrawReportPage(dc, window, look, report, 0, 0);
    painter.end();
    return image;
}
