/*
 * Forwards a records list to ExportList, putting the arguments in its order.
 */
#include "records/ListExport.h"

#include "platform/window/Dialog.h"
#include "spreadsheet/ListExport.h"

void ExportRecordList(CDialog& owner, CSortListCtrl* list, const QString& tableName)
{
    ExportList(list, tableName, &owner);
}
