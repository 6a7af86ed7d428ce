/*
 * Builds a popup menu as a plain list of entries and makes a QMenu of it only when it is tracked.
 * Add and AddSeparator return the menu so that calls can be chained. A hook, when set, answers in
 * place of the screen.
 */
#include "platform/window/Menu.h"

#include <QAction>
#include <QMenu>

namespace {

PopupMenuHook& TheHook()
{
    static PopupMenuHook hook;
    return hook;
}

} // namespace

CMenu& CMenu::Add(int id, const QString& text)
{
    entries.append(Entry{id, text, true});
    return *this;
}

CMenu& CMenu::AddSeparator()
{
    entries.append(Entry{});
    return *this;
}

void CMenu::EnableMenuItem(int id, unsigned flags)
{
    for (Entry& e : entries) {
        if (e.id == id && id != 0)
            e.enabled = (flags & MF_GRAYED) == 0;
    }
}

const CMenu::Entry* CMenu::Find(int id) const
{
    for (const Entry& e : entries) {
        if (e.id == id && id != 0)
            return &e;
    }
    return nullptr;
}

void SetPopupMenuHook(PopupMenuHook hook)
{
    TheHook() = std::move(hook);
}

int TrackPopupMenu(const CMenu& menu, const QPoint& screenPos, QWidget* owner)
{
    if (TheHook()) {
        const int id = TheHook()(menu, screenPos);
        // The hook's answer is held to what a real popup allows: an id that is 0, not in the menu
        // or greyed comes back as 0.
        const CMenu::Entry* e = menu.Find(id);
        return e && e->enabled ? id : 0;
    }
    QMenu popup(menu.title, owner);
    for (const CMenu::Entry& e : menu.entries) {
        if (e.id == 0) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(e.text);
        action->setData(e.id);
        action->setEnabled(e.enabled);
    }
    const QAction* chosen = popup.exec(screenPos);
    return chosen ? chosen->data().toInt() : 0;
}
