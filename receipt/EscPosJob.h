#pragma once

#include "receipt/EscPosPrinters.h"

#include <memory>

class QWidget;
class ReceiptWindow;
struct ReceiptLook;

// The message for what went wrong with an ESC/POS printer (empty when the exchange went through).
QString EscPosMessage(const EscPosPrinter& printer, const escpos::Exchange& exchange);

// The bytes of one receipt: ESC @, the drawer pulse when asked for, the raster bands of the layout
// drawn at the printer's dots, and the printer's cut.
QByteArray EscPosReceiptBytes(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse);
// The same, each piece handed on as soon as it is made (a band once it is drawn); stops when put
// refuses. Draws with the window's scales as they are: any thread may run it.
void WriteEscPosReceipt(ReceiptWindow& window, const EscPosPrinter& printer, const ReceiptLook& look, bool pulse,
                        const escpos::Put& put);

// What Receipt() holds on its way to an ESC/POS printer: drawn and sent on the printer's worker,
// started at once. Held, it is drawn and the printer asked while the sale is stored, and only
// Release() lets it go to paper; dropped unreleased, nothing is printed.
class EscPosReceiptJob
{
public:
    EscPosReceiptJob(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse, bool held);
    ~EscPosReceiptJob();
    EscPosReceiptJob(const EscPosReceiptJob&) = delete;
    EscPosReceiptJob& operator=(const EscPosReceiptJob&) = delete;

    void Release();
    // Waits for the printer with the window answering, then says what went wrong or shows the
    // print-finished notice; as PrintEscPosReceipt.
    bool Finish(bool* pulseSent = nullptr);

private:
    ReceiptWindow& m_window;
    EscPosPrinter m_printer;
    bool m_pulse;
    std::unique_ptr<escpos::Job> m_job;
};

// The receipt of a sale on printer 1 when that is an ESC/POS printer, started held (see above);
// null for any other printer.
std::unique_ptr<EscPosReceiptJob> StartSaleReceipt(ReceiptWindow& window, bool pulse);

// Waits for an exchange with the window answering: it repaints and its timers run, while the
// cashier's keys and clicks wait until the printer is done; the window says what it is doing
// (by default, that a receipt is printing).
escpos::Exchange WaitAnswering(ReceiptWindow* window, escpos::Job& job, const QString& doing = {});

// Prints what Receipt() holds, once, on the ESC/POS printer. Asks its status first: when it is out
// of paper, open, offline or does not answer, nothing is printed and the message says why. With
// pulse the drawer opens with the receipt (also when only the paper is out or the cover open);
// *pulseSent tells whether it did. Returns true when the receipt went to the printer.
bool PrintEscPosReceipt(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse, bool* pulseSent = nullptr);

// Opens the drawer on the printer without a receipt; false after showing why it could not.
bool PulseEscPosDrawer(QWidget* owner, const EscPosPrinter& printer);

// The printer the cash drawer hangs on: printer 1 when it is an ESC/POS printer, else printer 2 when
// that is on and one.
bool DrawerPrinter(EscPosPrinter* printer);
