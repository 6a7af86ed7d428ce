#pragma once

#include "receipt/EscPosPrinters.h"

class QWidget;
class ReceiptWindow;

// The message for what went wrong with an ESC/POS printer (empty when the exchange went through).
QString EscPosMessage(const EscPosPrinter& printer, const escpos::Exchange& exchange);

// The bytes of one receipt: ESC @, the drawer pulse when asked for, the raster bands of the layout
// drawn at the printer's dots, and the printer's cut.
QByteArray EscPosReceiptBytes(ReceiptWindow& window, const EscPosPrinter& printer, bool pulse);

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
