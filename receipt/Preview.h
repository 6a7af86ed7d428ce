#pragma once

class CDC;
class CPrintInfo;
class ReceiptWindow;

// Paper length of the preview page in tenths of a millimetre, estimated each time a preview opens.
int& PreviewPaperLength();

// Estimates the receipt's length from the layout measured on the current printer: lines counted
// as the layout counts them, at the line spacing, plus the logo when it is printed. With no
// printer at all the message says so and the length is 30.
int PreviewPageLength(ReceiptWindow& window);

// Draws a preview page: the whole receipt in the chosen layout, measured for the preview's printer.
void DrawForPreview(CDC& dc, CPrintInfo* info, ReceiptWindow* window);

// Shows what Receipt() holds in the preview, on a page of the estimated length, until the preview
// is closed. The window is hidden meanwhile.
void OpenPreview(ReceiptWindow& window);
