#include "receipt/Preview.h"

#include "app/AppSettings.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/PreviewView.h"
#include "platform/print/PrinterDC.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "receipt/MainFrame.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxRemarkLines = 200;
// The length given when no printer can be measured.
constexpr int kNoPrinterLength = 30;

int T(double v)
{
    return static_cast<int>(v);
}

} // namespace

int& PreviewPaperLength()
{
    static int length = 1900;
    return length;
}

int PreviewPageLength(ReceiptWindow& window)
{
    print::SpoolerCommand command;
    print::DevNames names;
    print::DevMode mode;
    CPrinterDC dc;
    if (!GetCurrentPrinterDevice(&names, &mode) || !dc.CreateDC(names, mode)) {
        ShowMessageBox(window.Window(), kPrinterUnavailable, QString(), MB_OK);
        return kNoPrinterLength;
    }
    window.MeasureFor(dc);
    // The page the print will take: the receipt's own length on a roll cut to it, else the paper's.
    return ChooseReceiptPaper(dc, mode, window, LookFrom(Settings())).lengthTenths;
}

int ReceiptLength(CDC& dc, const print::DevMode& mode, ReceiptWindow& window, const ReceiptLook& s)
{
    const PrintScale& scale = window.Scale();
    const ReceiptSpan span = SpanOf(dc, scale, s);
    const int left = span.left;
    const int right = span.right;
    const int w = right - left;
    const int lineSpacing = s.lineSpacing;
    const int dy = span.dy;
    const int y0 = T(33 * scale.sy);

    CFont body;
    CreateReceiptFont(body, s.bodyFontSize, s.bodyFontFace, scale.screenY);
    dc.SetMapMode(MM_TEXT);
    CFont* oldFont = dc.SelectObject(&body);

    const ReceiptContent& content = Receipt();
    const ReceiptSwitches switches = window.Switches();
    auto height = [&](const QString& text, CRect rect) { return dc.DrawText(text, rect, DT_CALCRECT | DT_WORDBREAK); };

    // Header: shop name, receipt number, customer, phone, time.
    int n = 2;
    if (switches.customer) {
        const int h = height(content.labels[LabelCustomer] + content.values[ValueCustomer],
                             CRect(left, y0 + 2 * dy, right, y0 + 3 * dy));
        if (h > dy)
            n = h / dy + 2;
        ++n;
    }
    if (switches.phone)
        ++n;
    const int j = n + 2;

    // Item rows: a name that wraps takes more lines.
    const bool template02 = s.layout == 1;
    const bool priceShown = s.unitPrice;
    int firstColumn = 0;
    if (priceShown)
        firstColumn = switches.discount ? w * 14 / 50 : w * 17 / 50;
    else
        firstColumn = switches.discount ? w * 8 / 20 : w * 10 / 20;
    int k = 0;
    const int y = j * dy + y0 + T(18 * scale.sy);
    const int count = content.ItemCount();
    for (int row = 1; row <= count; ++row) {
        const QString& name = content.items[static_cast<size_t>(row)][0];
        if (template02) {
            const int h = height(name, CRect(left, y + k * dy, right, y + (k + 1) * dy));
            k += h <= dy ? 2 : h / dy + 2;
        } else {
            const int h = height(name, CRect(left, y + k * dy, left + firstColumn, y + (k + 1) * dy));
            k += h <= dy ? 1 : h / dy + 1;
        }
    }

    int lines = j + k + 2;
    if (switches.received)
        ++lines;

    // Remark: a line longer than the page counts once for every page width it reaches.
    QStringList remark = content.values[ValueRemark].split(QLatin1Char('\n'));
    if (remark.size() > kMaxRemarkLines)
        remark.resize(kMaxRemarkLines);
    const int rightEdge = std::max(1, right);
    for (const QString& line : std::as_const(remark)) {
        CRect r(left, lines * dy, right, (lines + 1) * dy);
        dc.DrawText(line, r, DT_CALCRECT | DT_SINGLELINE);
        lines += r.right <= right ? 1 : r.right / rightEdge + 1;
    }

    dc.SelectObject(oldFont);
    body.DeleteObject();

    int length = lines * ((lineSpacing * 263) / 100) + (s.lengthAdjust + 13) * lineSpacing;
    if (s.logo)
        length += s.logoHeight;

    // The estimate leaves lines out (the discounted total) and takes the logo's dots for tenths of a
    // millimetre: the page is never shorter than the receipt drawn with this printer's metrics.
    const int dpi = dc.GetDeviceCaps(LOGPIXELSY);
    if (dpi > 0) {
        RecordingDC dryRun(dc);
        DrawReceipt(dryRun, window, s);
        const QMarginsF& margins = mode.marginsMm;
        const double drawnPt = dryRun.Bottom() * 72.0 / dpi + (margins.top() + margins.bottom()) * 72.0 / 25.4;
        length = std::max(length, static_cast<int>(std::ceil(drawnPt * 254.0 / 72.0)));
        // The document's pages are whole points long, to the nearest point: a length that would round
        // down below the drawing would push its last row onto a second page.
        while (std::round(length * 72.0 / 254.0) < drawnPt)
            ++length;
    }
    return length;
}

void DrawForPreview(CDC& dc, CPrintInfo* info, ReceiptWindow* window)
{
    if (!window)
        return;
    window->ReadFields();
    window->MeasureFor(dc);
    // The pages end where the printed ones do.
    FixedPages pages(dc.GetDeviceCaps(VERTRES), [info] { return info && info->NewPage(); });
    DrawReceipt(dc, *window, LookFrom(Settings()), &pages);
}

void OpenPreview(ReceiptWindow& window)
{
    PreviewPaperLength() = PreviewPageLength(window);
    CMainFrame frame(DrawForPreview, window.Window(), &window, false);
    frame.DoModal();
}
