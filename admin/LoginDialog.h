/*
 * The dialog takes a user name and password and keeps its input in public members, which an
 * exchange moves to and from the controls.
 */
#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class LoginDialog;
}

// The login window shown at start-up unless the last login asked for direct entry.
class CLoginDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 107,
        IDC_USER = 1002,
        IDC_PASSWORD = 1007,
        IDC_DIRECT_LOGIN = 1039,
        IDC_HINT = 1060
    };

    explicit CLoginDialog(QWidget* parent = nullptr);
    ~CLoginDialog() override;

    // Its value when the dialog is initialised picks the preselected user; OnOK overwrites it with
    // the box's text.
    QString m_userName;
    QString m_password;
    // Nonzero when the box is ticked; each initialisation resets it.
    int m_directLogin = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::LoginDialog> m_ui;
};
