#pragma once

#include <QString>
#include <functional>

class QWidget;

// One open-file dialog as the program asked for it. filter is in Qt's form,
// e.g. "位图文件(.bmp) (*.bmp)".
struct OpenFileDialogCall
{
    QWidget* owner = nullptr;
    QString title;
    QString filter;
};

// Every open-file dialog goes through here. A responder (set by tests) names the file the user
// would choose, or gives an empty text for Cancel; without one the real dialog is shown.
using OpenFileDialogResponder = std::function<QString(const OpenFileDialogCall&)>;
void SetOpenFileDialogResponder(OpenFileDialogResponder responder);

// The chosen file's path, or empty when the user cancelled.
QString GetOpenFilePath(QWidget* owner, const QString& title, const QString& filter);
