#pragma once

#include "controls/SortListCtrl.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class CDialog;
class QComboBox;

// The look of the lists that keep the shop's master data: 17-pixel rows, full-row selection,
// grid lines, draggable headings, black text on teal.
inline void SetUpMasterList(CSortListCtrl* list)
{
    list->SetRowHeight(17);
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP);
    const QColor teal(135, 215, 215);
    list->SetBkColor(teal);
    list->SetTextBkColor(teal);
    list->SetTextColor(QColor(0, 0, 0));
}

// The first selected row, -1 when none is.
inline int FirstSelectedRow(const CSortListCtrl* list)
{
    return list->GetNextItem(-1, LVNI_SELECTED);
}

// Selects a row, scrolls it into view and makes it the selection mark; rows outside the list
// are left alone.
inline void SelectListRow(CSortListCtrl* list, int row)
{
    if (row < 0 || row >= list->GetItemCount())
        return;
    list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetSelectionMark(row);
    list->EnsureVisible(row, false);
}

// Refills a master list from a statement: the list is emptied, the settings database opened
// ("不能打开数据库" when it cannot be), and every row appended in the order the database returns
// them, "序号" running from 1, then the named columns; each row's item data is its index.
void FillMasterList(CDialog& owner, CSortListCtrl* list, const QString& sql, const QVariantList& params,
                    const QStringList& columns);

// Refills a box with one column of a statement on the settings database, in the shop's sort
// order, keeping the text typed in it ("不能打开数据库" when the database cannot be opened).
void RefillFromSettings(CDialog& owner, QComboBox* box, const QString& sql, const QString& column);

// Deleting the selected row of a master list, asked first: "确定要删除<name>记录吗?". The name is
// column 1 of the first selected row; deleteSql takes it as its one parameter. Afterwards the same
// index (or the one before, when the last row went) is selected again, whatever the answer.
enum class DeleteOutcome
{
    NothingSelected, // told so; nothing else happened
    NotOpened,       // the database could not be opened; told so
    Kept,            // the user said no
    Deleted
};
DeleteOutcome DeleteSelectedRow(CDialog& owner, CSortListCtrl* list, const QString& deleteSql,
                                const std::function<void()>& refill);
