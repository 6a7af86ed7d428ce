#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class DrawerLogDialog;
}

// The drawer's openings without a sale (dialog 171), newest first: when and by whom, for the owner.
class CDrawerLogDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 171,
        IDC_LIST = 1110,
        IDC_HINT = 1111
    };
    // The most openings the list shows; the file keeps them all.
    static constexpr int kShown = 1000;

    explicit CDrawerLogDialog(QWidget* parent = nullptr);
    ~CDrawerLogDialog() override;

protected:
    bool OnInitDialog() override;

private:
    std::unique_ptr<Ui::DrawerLogDialog> m_ui;
};
