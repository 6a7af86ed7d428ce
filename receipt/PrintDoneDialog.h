#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class PrintDoneDialog;
}

// The print-finished notice (dialog 152). Its check box switches the notice off, or on again,
// and stores the choice at once.
class CPrintDoneDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 152,
        IDI_PRINT_DONE = 153,
        IDC_NO_MORE_NOTICE = 1046
    };

    explicit CPrintDoneDialog(QWidget* parent = nullptr);
    ~CPrintDoneDialog() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;

private:
    void OnNoMoreNotice();

    std::unique_ptr<Ui::PrintDoneDialog> m_ui;
};
