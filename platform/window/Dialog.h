#pragma once

#include "platform/window/MessageBox.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <functional>

class QKeyEvent;
class QLineEdit;
class QWheelEvent;
class QTimer;
class CDialog;

// The direction of one data exchange between a dialog's fields and its controls.
class CDataExchange
{
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// Field exchange helpers: on save they read the control, on load they write it, and only when
// its text (or state) differs, so change notifications fire only for real changes.
void DDX_Text(CDataExchange* pDX, int id, QString& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_DateTime(CDataExchange* pDX, int id, QDateTime& value);

// The text of any text-bearing control, and a setter that leaves an equal text alone.
QString GetWindowText(const QWidget* control);
void SetWindowText(QWidget* control, const QString& text);

// Makes an edit read-only or editable again. A read-only edit is drawn on the window's colour, as
// the cashier knows it from other programs, so it plainly takes no typing.
void SetEditReadOnly(QLineEdit* edit, bool readOnly);

// A modal run handed to a test instead of the real event loop. The dialog is initialised and
// shown; the hook drives it and returns the result, unless the dialog ended itself first.
using ModalHook = std::function<int(CDialog& dialog)>;
void SetModalHook(ModalHook hook);

// Runs one command of a window. A database error ends the command and is reported the way the
// framework reports it: a message box with the engine's text.
void RunCommand(QWidget* owner, const std::function<void()>& command);

// Every window of the program is one of these, made from one template whose controls carry
// their numeric identifiers as the property "id".
class CDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CDialog(QWidget* parent = nullptr);
    ~CDialog() override;

    // Runs the window modally and returns the value given to EndDialog.
    virtual int DoModal();
    // Initialises and shows the window without a modal loop of its own.
    void Create();

    void EndDialog(int result);
    bool IsEnded() const { return m_ended; }
    int Result() const { return m_result; }

    QWidget* GetDlgItem(int id) const;
    template <typename T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    QString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const QString& text);
    bool IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, bool checked);

    // Writes the fields to the controls (false) or reads the controls into the fields (true).
    bool UpdateData(bool saveAndValidate = true);

    // Timers by number, as the windows' code counts them.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);

    // Runs a command with the database error report around it.
    void Dispatch(int id);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnClose();
    // A button with an identifier was pressed (or a command was sent). Returns true when handled.
    virtual bool OnCommand(int id);
    virtual void OnTimer(int id);
    // Sees every key typed into the window before the focused control; true swallows the key.
    virtual bool PreTranslateMessage(QKeyEvent* event);
    // Sees the mouse wheel turned anywhere over the window; true swallows it.
    virtual bool OnMouseWheel(QWheelEvent* event);

    void accept() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Initialise();
    void ConnectButtons();

    mutable QHash<int, QWidget*> m_items;
    mutable bool m_itemsMapped = false;
    QHash<int, QTimer*> m_timers;
    bool m_initialised = false;
    bool m_ended = false;
    int m_result = 0;
    bool m_filterInstalled = false;
    const QWheelEvent* m_lastWheel = nullptr;
    quint64 m_lastWheelTime = 0;
};
