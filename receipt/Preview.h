#pragma once

#include "platform/print/Printers.h"

class CDC;
class CPrintInfo;
class ReceiptWindow;
struct ReceiptLook;

// Paper length of the preview page in tenths of a millimetre, estimated each time a preview opens.
int& PreviewPaperLength();

// The length of the page the receipt is printed on, in tenths of a millimetre: on a roll that
// takes custom pages the receipt's own length (ReceiptLength), on any other paper the paper's
// length. With no printer at all the message says so and the length is 30.
int PreviewPageLength(ReceiptWindow& window);

// The receipt's length on the printer whose context dc is (tenths of a millimetre, the printer's
// top and bottom margins included): lines counted as the layout counts them, at the line spacing,
// plus the paper-length adjustment and the logo, and never shorter than a dry run of the drawing.
int ReceiptLength(CDC& dc, const print::DevMode& mode, ReceiptWindow& window, const ReceiptLook& look);

// Draws the preview's pages: the receipt in the chosen layout, measured for the preview's
// printer, on as many pages as the print takes.
void DrawForPreview(CDC& dc, CPrintInfo* info, ReceiptWindow* window);

// Shows what Receipt() holds in the preview, on a page of the estimated length, until the preview
// is closed. The window is hidden meanwhile.
void OpenPreview(ReceiptWindow& window);
