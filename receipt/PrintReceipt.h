#pragma once

#include "platform/print/Printers.h"
#include "receipt/EscPosJob.h"

#include <QString>
#include <functional>
#include <memory>

class ReceiptWindow;
struct ReceiptLook;

inline const QString kPrinterUnavailable = QStringLiteral("获取打印机失败，请确认打印机硬件及驱动程序是否已安装好！");

// The description blocks of the named printer, with its driver's default paper and resolution.
// False when the name or a block is missing or the spooler does not know the printer.
bool GetPrinterDevice(const QString& name, print::DevNames* names, print::DevMode* mode);

// The blocks of the current printer. A printer that cannot be found (or none chosen) gives way to
// the default printer, which then stays the current printer for the run. False when neither can
// be used.
bool GetCurrentPrinterDevice(print::DevNames* names, print::DevMode* mode);

class CPrinterDC;

// The paper a receipt is printed on: a roll that takes custom pages is cut to the receipt's
// length (as long as the driver allows; a longer receipt goes on over pages of that length); any
// other paper keeps its own size and the receipt goes on over as many pages as it needs.
struct ReceiptPaper
{
    int lengthTenths = 0; // page length, tenths of a millimetre
    QString media;        // the custom page asked of the driver; empty for its own paper
};
ReceiptPaper ChooseReceiptPaper(CPrinterDC& dc, const print::DevMode& mode, ReceiptWindow& window,
                                const ReceiptLook& look);
// The same for any document whose length (tenths of a millimetre) length() measures.
ReceiptPaper ChoosePaper(CPrinterDC& dc, const print::DevMode& mode, const std::function<int()>& length);

// Prints what Receipt() holds, once, on the current printer (the settings' printerName), in the
// chosen layout, as the document "收款收据". A printer that cannot be found gives way to the
// default printer, which then stays the current printer for the run. When no printer can be used
// the message says so and nothing is printed. Shows the print-finished notice when it is on.
// Returns true when the receipt went to a printer.
bool PrintReceipt(ReceiptWindow& window);
// The same; with pulse, an ESC/POS printer also opens its cash drawer, and *pulseSent says whether it did.
bool PrintReceipt(ReceiptWindow& window, bool pulse, bool* pulseSent);

// A sale's receipts after the content was built once: the current printer, an extra copy when the
// cashier asks for one, then the same on the second printer when that is on. A failed copy does
// not stop the others; the current printer is the same afterwards as before the second printer.
// With openDrawer the cash drawer opens with the first receipt that reaches an ESC/POS printer.
// first, when given, is the first receipt already under way (StartSaleReceipt).
void PrintSaleReceipts(ReceiptWindow& window, bool openDrawer = false,
                       std::unique_ptr<EscPosReceiptJob> first = nullptr);
