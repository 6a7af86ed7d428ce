/*
 * Draws a made-up sale with the real layout code into an image, crops it below the last ink and
 * scales it for the dialog. The layouts take their content from the shared Receipt(), so the
 * sample is placed there for the drawing and the earlier content is put back afterwards. A small
 * window class supplies fixed scales and switches, so neither a printer nor the sale window is
 * needed.
 */
#include "receipt/TemplateSamples.h"

#include "app/AppSettings.h"
#include "platform/gdi/PainterDC.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"

#include <QPainter>

namespace {

// An 80 mm roll's printable width at 203 dpi, under a 96 dpi screen.
constexpr int kPrinterDpi = 203;
constexpr int kScreenDpi = 96;
constexpr int kPaperWidth = 576;
// The sample is drawn without pages, so anything below this height would be lost.
constexpr int kPaperLength = 3000;
constexpr int kBottomMargin = 24;

class SampleWindow : public ReceiptWindow
{
public:
    SampleWindow()
    {
        PrintScale& s = Scale();
        s.screenX = s.screenY = kScreenDpi;
        s.printerX = s.printerY = kPrinterDpi;
        // The cast keeps the fraction: 203 / 96 is about 2.11, where integer division would give
        // 2.
        s.sx = s.sy = static_cast<double>(kPrinterDpi) / kScreenDpi;
    }
    QWidget* Window() override { return nullptr; }
    QString ShopName() override
    {
        const QString name = Settings().handoverShopName;
        return name.isEmpty() ? QStringLiteral("我的小店") : name;
    }
    ReceiptSwitches Switches() override
    {
        ReceiptSwitches s;
        s.received = true;
        s.payment = true;
        return s;
    }
};

SaleReceiptInput SampleSale()
{
    SaleReceiptInput sale;
    sale.receiptNo = Settings().receiptPrefix + QStringLiteral("0000125");
    sale.saleTime = QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0));
    sale.lines = {
        {QStringLiteral("可口可乐"), QStringLiteral("2"), QStringLiteral("3.5"), QStringLiteral("7"),
         QStringLiteral("7")},
        {QStringLiteral("面包"), QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("6"), QStringLiteral("6")},
        {QStringLiteral("牛奶"), QStringLiteral("3"), QStringLiteral("4.5"), QStringLiteral("13.5"),
         QStringLiteral("13.5")}};
    // The totals are written out, not computed, and must follow the lines: 2 + 1 + 3 = 6 pieces, 7
    // + 6 + 13.5 = 26.5, and 50 received leaves 23.5 change.
    sale.quantityTotal = 6;
    sale.amountTotal = 26.5;
    sale.discountedTotal = 26.5;
    sale.received = QStringLiteral("50");
    sale.change = QStringLiteral("23.5");
    sale.cashier = Settings().currentUserName.isEmpty() ? QStringLiteral("admin") : Settings().currentUserName;
    sale.payment = QStringLiteral("现金");
    sale.remark =
        Settings().handoverRemark.isEmpty() ? QStringLiteral("谢谢惠顾，欢迎再次光临！") : Settings().handoverRemark;
    return sale;
}

// The row under the last one that is not blank.
int InkBottom(const QImage& image)
{
    // Scans upward and stops at the first row with a pixel that is not white. The mask drops the
    // top byte, which carries no colour in RGB32. A blank image gives 0.
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0xFFFFFF) != 0xFFFFFF)
                return y + 1;
        }
    }
    return 0;
}

} // namespace

QImage TemplateSample(int receiptTemplate)
{
    // A copy, not a reference, because building the sample replaces the shared content.
    const ReceiptContent kept = Receipt();
    ReceiptLook look = LookFrom(Settings());
    look.layout = receiptTemplate == 1 ? 1 : 0;
    BuildFromSale(SampleSale(), look);

    QImage page(kPaperWidth, kPaperLength, QImage::Format_RGB32);
    const int dotsPerMetre = qRound(kPrinterDpi / 0.0254);
    page.setDotsPerMeterX(dotsPerMetre);
    page.setDotsPerMeterY(dotsPerMetre);
    page.fill(Qt::white);
    {
        // The block ends the context and the painter before the page is scanned and copied.
        QPainter painter(&page);
        CPainterDC dc(&painter, &page);
        SampleWindow window;
        DrawReceipt(dc, window, look);
    }
    Receipt() = kept;
    // Ink that ends at row 700 gives a picture 724 rows high.
    return page.copy(0, 0, kPaperWidth, std::min(kPaperLength, InkBottom(page) + kBottomMargin));
}

QImage TemplatePicture(int receiptTemplate, const QSize& box)
{
    return TemplateSample(receiptTemplate).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
