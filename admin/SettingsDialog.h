#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class SettingsDialog;
}

class CPrintInfoPage;
class CProductPage;
class CSkinTabCtrl;
class CUserPage;

// The settings window: one tab control whose tabs show the pages the current power is offered.
// It has no buttons; each page saves its own changes.
class CSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 148,
        IDC_TABS = 1042
    };

    explicit CSettingsDialog(QWidget* parent = nullptr);
    ~CSettingsDialog() override;

    CSkinTabCtrl* Tabs() const;
    // The pages; the print-information page exists only for an administrator.
    CPrintInfoPage* PrintInfoPage() const { return m_printInfoPage.get(); }
    CProductPage* ProductPage() const { return m_productPage.get(); }
    CUserPage* UserPage() const { return m_userPage.get(); }

protected:
    bool OnInitDialog() override;
    // Enter on a page closes nothing; Esc anywhere in the window closes it.
    void OnOK() override {}
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    std::unique_ptr<CPrintInfoPage> m_printInfoPage;
    std::unique_ptr<CProductPage> m_productPage;
    std::unique_ptr<CUserPage> m_userPage;

    std::unique_ptr<Ui::SettingsDialog> m_ui;
};
