/*
 * Carries rows between the settings database and the controls that show them: filling a list,
 * filling a box, and deleting a selected row after asking. Each function opens its own connection
 * and reports a failure through the owner dialog. Deletion leaves the refill to a callback, so it
 * knows nothing of the statement behind the list.
 */
#include "admin/MasterList.h"

#include "controls/AutoComboBox.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/window/Dialog.h"

void FillMasterList(CDialog& owner, CSortListCtrl* list, const QString& sql, const QVariantList& params,
                    const QStringList& columns)
{
    // Emptied before the database is opened, so after a failed opening the list is blank and shows
    // no outdated rows.
    list->DeleteAllItems();
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(&owner, data::kCannotOpenDatabase);
        return;
    }
    CRecordset rows(&database);
    rows.Open(CRecordset::forwardOnly, sql, params);
    for (int row = 0; !rows.IsEOF(); rows.MoveNext(), ++row) {
        list->InsertItem(row, QString::number(row + 1));
        for (int c = 0; c < columns.size(); ++c)
            list->SetItemText(row, c + 1, rows.Field(columns[c]));
        list->SetItemData(row, static_cast<quintptr>(row));
    }
}

void RefillFromSettings(CDialog& owner, QComboBox* box, const QString& sql, const QString& column)
{
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(&owner, data::kCannotOpenDatabase);
        return;
    }
    // After a failed opening this point is not reached, and the box keeps the items it had.
    QStringList items;
    CRecordset rs(&database);
    rs.Open(CRecordset::forwardOnly, sql);
    for (; !rs.IsEOF(); rs.MoveNext())
        items << rs.Field(column);
    RefillKeepingText(box, items, true);
}

DeleteOutcome DeleteSelectedRow(CDialog& owner, CSortListCtrl* list, const QString& deleteSql,
                                const std::function<void()>& refill)
{
    const int row = FirstSelectedRow(list);
    if (row < 0) {
        ShowMessageBox(&owner, QStringLiteral("请选择需要删除的项!"), QStringLiteral("注意"), MB_OK | MB_ICONWARNING);
        return DeleteOutcome::NothingSelected;
    }
    // Read before the refill, which replaces the rows.
    const QString name = list->GetItemText(row, 1);
    DeleteOutcome outcome = DeleteOutcome::Kept;
    if (ShowMessageBox(&owner, QStringLiteral("确定要删除<") + name + QStringLiteral(">记录吗?"),
                       QStringLiteral("确认"), MB_OKCANCEL) == IDOK) {
        CDatabase database;
        if (!data::OpenSettings(database)) {
            ShowMessageBox(&owner, data::kCannotOpenDatabase);
            return DeleteOutcome::NotOpened;
        }
        database.ExecuteSQL(deleteSql, {name});
        database.Close();
        outcome = DeleteOutcome::Deleted;
        refill();
    }
    // The count is the one after the refill. Deleting index 4 of five rows leaves a count of 4, so
    // index 3 is selected; deleting index 1 selects index 1 again, now the following row. When the
    // only row went, 0 - 1 = -1 is ignored by SelectListRow.
    SelectListRow(list, row == list->GetItemCount() ? row - 1 : row);
    return outcome;
}
