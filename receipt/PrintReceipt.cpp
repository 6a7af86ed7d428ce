/*
 * Prints the receipt, either straight to an ESC/POS printer or through a spooler printer's device
 * context. On the spooler path the device blocks are looked up, the window is measured for that
 * printer, the paper is chosen, and only then is the document started and drawn page by page.
 * PrintSaleReceipts repeats this for extra copies and the second printer. The current printer is
 * shared state in the settings' printerName, which the lookup may replace with the default printer
 * and the second-printer pass swaps temporarily.
 */
#include "receipt/PrintReceipt.h"

#include "app/AppSettings.h"
#include "platform/print/PrinterDC.h"
#include "platform/window/MessageBox.h"
#include "receipt/EscPosJob.h"
#include "receipt/PrintDoneDialog.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "receipt/ReceiptWindow.h"

#include "receipt/Preview.h"

#include <algorithm>
#include <cmath>
#include <utility>

bool GetPrinterDevice(const QString& name, print::DevNames* names, print::DevMode* mode)
{
    if (name.isEmpty() || !names || !mode)
        return false;
    print::PrinterDescription printer;
    if (!print::FindPrinter(name, &printer))
        return false;
    // Both blocks are filled only after the printer has been found, so a false return leaves the
    // caller's blocks as they were.
    names->driver = printer.driver;
    names->device = printer.name;
    names->output = printer.port;
    names->isDefault = false;

    print::DevMode m;
    m.deviceName = printer.name;
    m.fields = print::DM_ORIENTATION | print::DM_PAPERSIZE | print::DM_PAPERLENGTH | print::DM_PAPERWIDTH |
               print::DM_PRINTQUALITY | print::DM_YRESOLUTION;
    m.orientation = print::DMORIENT_PORTRAIT;
    m.paperSize = print::DMPAPER_DRIVER;
    // DevMode sizes are in tenths of a millimetre: a paper width of 80 mm becomes 800. Rounding
    // keeps a fraction such as 719.9999 from being cut to 719.
    m.paperWidth = static_cast<int>(std::lround(printer.paperMm.width() * 10));
    m.paperLength = static_cast<int>(std::lround(printer.paperMm.height() * 10));
    m.printQuality = printer.dpiX;
    m.yResolution = printer.dpiY;
    m.marginsMm = printer.marginsMm;
    *mode = m;
    return true;
}

bool GetCurrentPrinterDevice(print::DevNames* names, print::DevMode* mode)
{
    print::SpoolerCommand command;
    AppSettings& s = Settings();
    if (GetPrinterDevice(s.printerName, names, mode))
        return true;
    // An empty name is the default printer, asked for now that it is needed. Kept in memory only;
    // with no printer at all the chosen name is kept for when it returns.
    const QString fallback = print::DefaultPrinterName();
    // Later lookups in this run then find the default printer directly. With an empty fallback the
    // call below returns false at its name check.
    if (!fallback.isEmpty())
        s.printerName = fallback;
    return GetPrinterDevice(fallback, names, mode);
}

namespace {

QString Millimetres(int tenths)
{
    // Writes a decimal only when one is needed: 800 gives "80" and 1234 gives "123.4".
    return tenths % 10 == 0 ? QString::number(tenths / 10) : QString::number(tenths / 10.0, 'f', 1);
}

} // namespace

ReceiptPaper ChooseReceiptPaper(CPrinterDC& dc, const print::DevMode& mode, ReceiptWindow& window,
                                const ReceiptLook& look)
{
    // ReceiptLength reads the window's scale, so window.MeasureFor(dc) must have been called for
    // this same context beforehand.
    return ChoosePaper(dc, mode, [&] { return ReceiptLength(dc, mode, window, look); });
}

ReceiptPaper ChoosePaper(CPrinterDC& dc, const print::DevMode& mode, const std::function<int()>& length)
{
    const print::PrinterDescription& printer = dc.Printer();
    ReceiptPaper paper;
    paper.lengthTenths =
        mode.paperLength > 0 ? mode.paperLength : static_cast<int>(std::lround(printer.paperMm.height() * 10));
    // Leaving here keeps media empty, which tells PrintReceipt not to change the page. It also
    // skips length(), which for a receipt includes a complete dry run of the drawing.
    if (!printer.IsRoll() || !printer.TakesCustomSize())
        return paper;
    // The limits are rounded inward so the page stays within what the driver accepts: a minimum of
    // 50.05 mm becomes 501 tenths, and a maximum of 300.05 mm becomes 3000. A measured length of
    // 450 would then be raised to 501.
    const int shortest = static_cast<int>(std::ceil(printer.customMinMm.height() * 10));
    const int longest = static_cast<int>(std::floor(printer.customMaxMm.height() * 10));
    paper.lengthTenths = std::clamp(length(), std::max(1, shortest), std::max(1, longest));
    const int width =
        mode.paperWidth > 0 ? mode.paperWidth : static_cast<int>(std::lround(printer.paperMm.width() * 10));
    // With a width of 800 and a length of 1234 tenths the name is "Custom.80x123.4mm".
    paper.media = QStringLiteral("Custom.%1x%2mm").arg(Millimetres(width), Millimetres(paper.lengthTenths));
    return paper;
}

bool PrintReceipt(ReceiptWindow& window)
{
    return PrintReceipt(window, false, nullptr);
}

bool PrintReceipt(ReceiptWindow& window, bool pulse, bool* pulseSent)
{
    // Cleared before anything can fail, so each early return below reports that no drawer was
    // opened.
    if (pulseSent)
        *pulseSent = false;
    // A thermal printer the till drives itself has no queue to look up.
    if (EscPosPrinter thermal; FindEscPosPrinter(Settings().printerName, &thermal))
        return PrintEscPosReceipt(window, thermal, pulse, pulseSent);
    print::SpoolerCommand command;
    AppSettings& s = Settings();
    print::DevNames names;
    print::DevMode mode;
    if (!GetCurrentPrinterDevice(&names, &mode)) {
        ShowMessageBox(window.Window(), kPrinterUnavailable, QString(), MB_OK);
        return false;
    }

    CPrinterDC dc;
    if (!dc.CreateDC(names, mode)) {
        ShowMessageBox(window.Window(), kPrinterUnavailable, QString(), MB_OK);
        return false;
    }
    window.MeasureFor(dc);
    // One look serves both the measuring and the drawing; if they differed, the page length would
    // not fit the receipt.
    const ReceiptLook look = LookFrom(s);
    // The receipt is never cut short: a roll as long as the receipt, or as many pages as it takes.
    const ReceiptPaper paper = ChooseReceiptPaper(dc, mode, window, look);
    // The new length has to be in place before StartDoc opens the document, and before VERTRES is
    // read below for the page height.
    if (!paper.media.isEmpty()) {
        mode.paperSize = print::DMPAPER_USER;
        mode.paperLength = paper.lengthTenths;
        mode.fields |= print::DM_PAPERSIZE | print::DM_PAPERLENGTH;
        dc.ResetDC(mode);
        dc.SetMedia(paper.media);
    }
    if (dc.StartDoc(QStringLiteral("收款收据")) <= 0 || dc.StartPage() <= 0) {
        // A stopped printer or one that refuses jobs would leave the cashier waiting for nothing.
        dc.AbortDoc();
        ShowMessageBox(window.Window(), kPrinterUnavailable, QString(), MB_OK);
        return false;
    }
    // Called when the drawing runs past a page: closes the current page and opens the next, and
    // returns false if either step fails.
    FixedPages pages(dc.GetDeviceCaps(VERTRES), [&dc] { return dc.EndPage() > 0 && dc.StartPage() > 0; });
    DrawReceipt(dc, window, look, &pages);
    // The callback ends a page only when another follows, so the last one is closed here.
    dc.EndPage();
    if (dc.EndDoc() <= 0) {
        ShowMessageBox(window.Window(), kPrinterUnavailable, QString(), MB_OK);
        return false;
    }
    if (s.showPrintDone) {
        CPrintDoneDialog notice(window.Window());
        notice.DoModal();
    }
    return true;
}

void PrintSaleReceipts(ReceiptWindow& window, bool openDrawer, std::unique_ptr<EscPosReceiptJob> first)
{
    // Every copy on both printers is one command: one printer list, one deadline.
    print::SpoolerCommand command;
    // A reference, not a copy: the printer swap below must be seen by PrintReceipt, which reads
    // the same settings.
    AppSettings& s = Settings();
    // The drawer opens once, with the first receipt that reaches a printer it hangs on.
    bool pulsePending = openDrawer;
    auto print = [&] {
        bool pulsed = false;
        // Emptying the pointer makes the job under way count as the first receipt only; later
        // calls print anew through PrintReceipt.
        if (first)
            std::exchange(first, nullptr)->Finish(&pulsed);
        else
            PrintReceipt(window, pulsePending, &pulsed);
        // The request stays pending until a printer reports the pulse. If the current printer is a
        // spooler queue and the second an ESC/POS one, the drawer opens with the second.
        pulsePending = pulsePending && !pulsed;
    };
    auto printWithCopy = [&] {
        print();
        if (s.askPrintAgain && ShowMessageBox(window.Window(), QStringLiteral("是否再打印一份?"),
                                              QStringLiteral("printer"), MB_YESNO | MB_ICONQUESTION) == IDYES)
            print();
    };
    printWithCopy();
    if (s.secondPrinterOn) {
        // Taken after the first pass, so a default printer adopted there is what gets restored.
        // The restore also undoes any fallback made while the second printer was looked up.
        const QString kept = s.printerName;
        s.printerName = s.secondPrinterName;
        printWithCopy();
        s.printerName = kept;
    }
}
