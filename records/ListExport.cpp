#include "records/ListExport.h"

void ExportRecordList(CDialog&, CSortListCtrl*, const QString&)
{
    // The list export of the spreadsheet folder is called from here once it is part of the program.
}
