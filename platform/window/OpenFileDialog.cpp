/*
 * Asks for a file to open: the responder answers when one is set, otherwise Qt's own dialog does,
 * and both give the path as a QString.
 */
#include "platform/window/OpenFileDialog.h"

#include <QFileDialog>

namespace {

OpenFileDialogResponder& Responder()
{
    static OpenFileDialogResponder responder;
    return responder;
}

} // namespace

void SetOpenFileDialogResponder(OpenFileDialogResponder responder)
{
    Responder() = std::move(responder);
}

QString GetOpenFilePath(QWidget* owner, const QString& title, const QString& filter)
{
    if (Responder())
        return Responder()(OpenFileDialogCall{owner, title, filter});
    return QFileDialog::getOpenFileName(owner, title, QString(), filter);
}
