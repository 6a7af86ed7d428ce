/*
 * Declares the dialogs that add, change and delete users, with the password lookup they share. The
 * caller runs a dialog modally and acts on IDOK; the modify and delete dialogs need their user
 * name beforehand, because they look up the stored password while opening.
 */
#pragma once

#include "platform/window/Dialog.h"

#include <memory>
#include <optional>

namespace Ui {
class AddUserDialog;
class DeleteUserDialog;
class ModifyUserDialog;
class PowerNoteDialog;
} // namespace Ui

// The stored password of a user, or std::nullopt when there is no such user. Throws nothing
// when the database cannot be opened: *opened tells.
std::optional<QString> StoredPassword(const QString& userName, bool* opened);

// Opened by the note button of the add and modify dialogs, which ignore its result.
class CPowerNoteDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 154
    };
    explicit CPowerNoteDialog(QWidget* parent = nullptr);
    // Defined in the source file, since the unique_ptr needs the complete Ui type to delete it and
    // here it is only declared.
    ~CPowerNoteDialog() override;

private:
    std::unique_ptr<Ui::PowerNoteDialog> m_ui;
};

// Collects a new user and stores it; IDOK means the row has been inserted.
class CAddUserDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 108,
        IDC_NAME = 1048,
        IDC_PASSWORD = 1050,
        IDC_CONFIRM = 1051,
        IDC_POWER = 1002,
        IDC_NOTE = 1043
    };
    explicit CAddUserDialog(QWidget* parent = nullptr);
    ~CAddUserDialog() override;

    // After IDOK this is the stored name, while both password members are empty again.
    QString m_name;
    QString m_password;
    QString m_confirm;
    // Index in the power box: 0 administrator, 1 ordinary user.
    int m_power = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool OnCommand(int id) override;

private:
    std::unique_ptr<Ui::AddUserDialog> m_ui;
};

// Changes the password and power of one user, but not the name, by which the row is found.
class CModifyUserDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 109,
        IDC_NAME = 1048,
        IDC_OLD_PASSWORD = 1049,
        IDC_PASSWORD = 1050,
        IDC_CONFIRM = 1051,
        IDC_POWER = 1002,
        IDC_NOTE = 1043
    };
    explicit CModifyUserDialog(QWidget* parent = nullptr);
    ~CModifyUserDialog() override;

    // Set by the caller before the dialog is shown.
    QString m_name;
    // The power as text; it decides the initial choice in the box.
    QString m_powerText;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool OnCommand(int id) override;

private:
    std::unique_ptr<Ui::ModifyUserDialog> m_ui;
    // The password hash found at opening, empty when the lookup gave none.
    QString m_stored;
    // The power at opening, kept to notice when an administrator is about to step down.
    bool m_wasAdministrator = false;
    QString m_oldPassword;
    QString m_password;
    QString m_confirm;
    int m_power = 0;
};

// Asks for the password of the user to be deleted. It deletes nothing itself: IDOK only means the
// password matched.
class CDeleteUserDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 110,
        IDC_PASSWORD = 1048
    };
    explicit CDeleteUserDialog(QWidget* parent = nullptr);
    ~CDeleteUserDialog() override;

    // Set by the caller before the dialog is shown.
    QString m_name;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    std::unique_ptr<Ui::DeleteUserDialog> m_ui;
    QString m_stored;
    QString m_password;
};
