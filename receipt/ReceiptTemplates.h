#pragma once

class CDC;
class ReceiptWindow;

// The two receipt layouts. Each draws the whole receipt from Receipt() onto a context whose
// document and page the caller has started, using the window's scales, shop name and switches
// and the print settings as they are now. They only draw: the content is left as it was.
void DrawTemplate01(CDC& dc, ReceiptWindow& window);
void DrawTemplate02(CDC& dc, ReceiptWindow& window);

// The layout the settings choose ("模板01#" or "模板02#").
void DrawReceipt(CDC& dc, ReceiptWindow& window);
