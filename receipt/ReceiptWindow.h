#pragma once

#include <QString>

class CDC;
class QWidget;

// The sale window's switches that decide which receipt lines are printed, read at drawing time.
struct ReceiptSwitches
{
    bool discount = false; // "折扣："
    bool customer = false; // "客户："
    bool phone = false;    // "电话："
    bool received = false; // "实收："
    bool payment = false;  // "付款方式："
};

// Resolutions of the last printer or preview page and of the window's screen, and the scales
// between them: printer dots per screen pixel.
struct PrintScale
{
    int screenX = 96;
    int screenY = 96;
    int printerX = 96;
    int printerY = 96;
    double sx = 1.0;
    double sy = 1.0;
};

// The sale-entry window as the print job and the layouts see it. The sale window implements it;
// the query window's reprint passes the same window.
class ReceiptWindow
{
public:
    virtual ~ReceiptWindow() = default;

    // The window itself: owner of the messages and of the screen the scales are measured on.
    virtual QWidget* Window() = 0;
    // The text of the shop-name field.
    virtual QString ShopName() = 0;
    virtual ReceiptSwitches Switches() = 0;
    // Reads the window's controls back into its fields before a drawing.
    virtual void ReadFields() {}
    // Tells the cashier what the till is busy with while a printer is waited for; empty: nothing.
    virtual void ShowPrintState(const QString& text) { (void)text; }

    PrintScale& Scale() { return m_scale; }
    // Records the resolutions of a printer (or preview) context and of the window's screen.
    void MeasureFor(CDC& printer);

private:
    PrintScale m_scale;
};
