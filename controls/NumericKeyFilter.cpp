#include "controls/NumericKeyFilter.h"

#include "platform/window/Dialog.h"

#include <QApplication>
#include <QInputMethodEvent>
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

bool InField(const CDialog& dlg, const QWidget* widget, const QList<int>& fieldIds)
{
    if (!widget)
        return false;
    for (int id : fieldIds) {
        QWidget* field = dlg.GetDlgItem(id);
        if (field && (field == widget || field->isAncestorOf(widget)))
            return true;
    }
    return false;
}

bool AllAllowed(const QString& typed, const QString& allowed)
{
    for (QChar c : typed) {
        if (!allowed.contains(c))
            return false;
    }
    return true;
}

} // namespace

bool FilterNumericKey(CDialog& dlg, QKeyEvent* event, const QList<int>& fieldIds, const QString& allowed)
{
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    const QString typed = event->text();
    if (typed.isEmpty() || IsNavigationKey(event->key()))
        return false;
    if (!InField(dlg, QApplication::focusWidget(), fieldIds))
        return false;
    return !AllAllowed(typed, allowed);
}

bool FilterNumericCommit(CDialog& dlg, QObject* watched, QEvent* event, const QList<int>& fieldIds,
                         const QString& allowed)
{
    if (!event || event->type() != QEvent::InputMethod || !watched || !watched->isWidgetType())
        return false;
    const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
    if (committed.isEmpty() || !InField(dlg, static_cast<QWidget*>(watched), fieldIds))
        return false;
    return !AllAllowed(committed, allowed);
}
