#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class AboutDialog;
}

// The About window: name and version, the maker's contact lines and web link, the help file,
// the custom-software page and the online update check.
class CAboutDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 100,
        IDC_HELP = 1040,
        IDC_UPDATE = 1042,
        IDC_LINK = 1037,
        IDC_STATUS = 1054
    };
    static constexpr int kCheckTimer = 1;

    explicit CAboutDialog(QWidget* parent = nullptr);
    ~CAboutDialog() override;

    static QString StatusText(int counter);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnTimer(int id) override;

private:
    void OnUpdate();

    std::unique_ptr<Ui::AboutDialog> m_ui;
    int m_counter = 0;
};
