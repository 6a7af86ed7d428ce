#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class UserPage;
}

class CSortListCtrl;

// The users page of the settings window: the list of users and their maintenance.
class CUserPage : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 150,
        IDC_LIST = 1012,
        IDC_MODIFY = 1022,
        IDC_DELETE = 1023,
        IDC_CANCEL_DIRECT = 1045
    };

    explicit CUserPage(QWidget* parent = nullptr);
    ~CUserPage() override;

    CSortListCtrl* List() const;
    void FillList();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    // A page has no OK or Cancel of its own: Enter and Esc belong to the window that hosts it.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnCancelDirectLogin();
    void SelectRow(int row);

    std::unique_ptr<Ui::UserPage> m_ui;
};
