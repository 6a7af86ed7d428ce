#include "controls/NumericKeyFilter.h"

#include "platform/window/Dialog.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Keys whose work is done on key-down (dialog navigation, deleting forward): never dropped.
bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

} // namespace

bool FilterNumericKey(CDialog& dlg, QKeyEvent* event, const QList<int>& fieldIds, const QString& allowed)
{
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    const QString typed = event->text();
    if (typed.isEmpty() || IsNavigationKey(event->key()))
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    bool inField = false;
    for (int id : fieldIds) {
        QWidget* field = dlg.GetDlgItem(id);
        if (field && (field == focus || field->isAncestorOf(focus))) {
            inField = true;
            break;
        }
    }
    if (!inField)
        return false;
    for (QChar c : typed) {
        if (!allowed.contains(c))
            return true;
    }
    return false;
}
