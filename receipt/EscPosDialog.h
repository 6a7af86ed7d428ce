#pragma once

#include "platform/window/Dialog.h"
#include "receipt/EscPosPrinters.h"

#include <memory>

namespace Ui {
class EscPosDialog;
}

// The thermal printers the till drives itself (dialog 170): how each is reached, its paper width
// and resolution, its cutter and the pin of its cash drawer. Opened from the printer dialog, which
// then lists them beside the spooler's printers.
class CEscPosDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 170,
        IDC_NAME = 1100,
        IDC_CONNECTION = 1101,
        IDC_ADDRESS = 1102,
        IDC_WIDTH = 1103,
        IDC_DOTS = 1104,
        IDC_DPI = 1105,
        IDC_CUT = 1106,
        IDC_PIN = 1107,
        IDC_REMOVE = 1108,
        IDC_DRAWER_LOG = 1109
    };

    explicit CEscPosDialog(QWidget* parent = nullptr);
    ~CEscPosDialog() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void FillNames(const QString& select);
    void ShowPrinter(const EscPosPrinter& printer);
    void OnNameChosen(int index);
    void OnWidthChosen(int index);
    void OnRemove();
    // The printer as typed; false after saying what is wrong.
    bool ReadPrinter(EscPosPrinter* printer);

    std::unique_ptr<Ui::EscPosDialog> m_ui;
    EscPosSettings m_settings;
};
