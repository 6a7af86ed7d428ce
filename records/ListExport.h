#pragma once

#include <QString>

class CDialog;
class CSortListCtrl;

// Hands a list of the records windows to the list export under a table name. The one place
// where the records windows reach the export.
void ExportRecordList(CDialog& owner, CSortListCtrl* list, const QString& tableName);
