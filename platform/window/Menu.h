#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

// Menu flags as the windows' code uses them.
enum : unsigned
{
    MF_ENABLED = 0x0,
    MF_GRAYED = 0x1
};

// One popup menu of a menu resource: its title and its entries, in order. An entry with id 0
// is a separator.
struct CMenu
{
    struct Entry
    {
        int id = 0;
        QString text;
        bool enabled = true;
    };

    QString title;
    QList<Entry> entries;

    CMenu& Add(int id, const QString& text);
    CMenu& AddSeparator();
    void EnableMenuItem(int id, unsigned flags);
    const Entry* Find(int id) const;
};

// A popup shown at a screen position as a test sees it; the hook answers with the command id
// it chooses (0 for none).
using PopupMenuHook = std::function<int(const CMenu& menu, const QPoint& screenPos)>;
void SetPopupMenuHook(PopupMenuHook hook);

// Shows the menu with its top-left corner at the screen position and waits for a choice.
// Returns the chosen command (0 when the menu was dismissed); greyed entries cannot be chosen.
int TrackPopupMenu(const CMenu& menu, const QPoint& screenPos, QWidget* owner);
