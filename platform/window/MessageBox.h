#pragma once

#include <QString>
#include <functional>

class QWidget;

// Message-box styles and answers, with the values the windows' code is written against.
enum MessageBoxType : unsigned
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON1 = 0x0,
    MB_DEFBUTTON2 = 0x100,
    MB_SYSTEMMODAL = 0x1000,
    MB_TYPEMASK = 0xF,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00
};

enum DialogResult : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7
};

// One message box as the program asked for it.
struct MessageBoxCall
{
    QWidget* owner = nullptr;
    QString text;
    QString caption;
    unsigned type = MB_OK;
};

// Every message box goes through here. A responder (set by tests) sees the call and gives the
// answer; without one the real box is shown.
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// A box owned by a window; an empty caption shows the program's name.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption = QString(), unsigned type = MB_OK);

// A box owned by the application, captioned with the program's name.
int AfxMessageBox(const QString& text, unsigned type = MB_OK);
