#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class PrinterDialog;
}

// The printers (dialog 111): printer 1 for every receipt and printer 2 with its switch, chosen
// from the printers the spooler knows.
class CPrinterDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 111,
        IDC_PRINTER_1 = 1002,
        IDC_PRINTER_2 = 1003,
        IDC_SECOND_ON = 1090,
        IDC_THERMAL = 1091
    };

    explicit CPrinterDialog(QWidget* parent = nullptr);
    ~CPrinterDialog() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    // Both lists: the spooler's printers and the thermal printers, with the given names chosen.
    void FillPrinters(const QString& first, const QString& second);

    std::unique_ptr<Ui::PrinterDialog> m_ui;
};
