#pragma once

#include "controls/SortListCtrl.h"

#include <QColor>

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
