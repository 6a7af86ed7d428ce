#include "updater/Services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

namespace renovex {
namespace {

MessageResponder& TheResponder()
{
    static MessageResponder responder;
    return responder;
}

Starter& TheStarter()
{
    static Starter starter;
    return starter;
}

bool& ThrowOnExit()
{
    static bool enabled = false;
    return enabled;
}

} // namespace

void ShowMessage(const QString& text, Icon icon)
{
    if (TheResponder()) {
        TheResponder()(text, icon);
        return;
    }
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::Warning,
                    QApplication::applicationName(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void SetMessageResponderForTests(MessageResponder responder)
{
    TheResponder() = std::move(responder);
}

bool StartProgram(const QString& path)
{
    if (TheStarter())
        return TheStarter()(path);
    // The program inherits our working folder, which is the one the main program started in.
    return QProcess::startDetached(path, {});
}

void SetStarterForTests(Starter starter)
{
    TheStarter() = std::move(starter);
}

void ExitProcess(int status)
{
    if (ThrowOnExit())
        throw ProcessExit{status};
    std::fflush(nullptr);
    std::_Exit(status);
}

void ThrowOnExitForTests(bool enabled)
{
    ThrowOnExit() = enabled;
}

} // namespace renovex
