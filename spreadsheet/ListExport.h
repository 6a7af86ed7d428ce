#pragma once

#include <QString>

class QIODevice;
class CSortListCtrl;
class QWidget;

// Exports a list on screen, its headings (hidden columns included) and every row, to a file
// the user chooses, and tells the user how it went in message boxes. Call it from the export
// button's handler with the list and the sheet name, e.g.
//
//   ExportList(m_headerList, QStringLiteral("销售总列表"), this);
//
// With the spreadsheet driver installed it writes an .xls workbook with one sheet of that name
// (all cells as text); an empty list is refused with "当前窗口没有数据可导出!". Without the
// driver it writes a tab-separated text file named .xls instead. The owner (default: the
// list's window) owns the message boxes and dialogs. A driver error is reported like any
// database error of a command and leaves no file behind.
void ExportList(CSortListCtrl* list, const QString& tableName, QWidget* owner = nullptr);

namespace spreadsheet {

// The pieces of the export, for its tests and for windows that need the same names.
QString WorkbookExportName(); // "20261221查询结果.xls" for today
QString TextExportName();     // "2026-12-21记录表导出备份.xls" for today
// The workbook export to a chosen path, without the dialog. Throws CDBException. Cells longer
// than a sheet cell holds (255 characters) are cut to fit; cutCells, when given, counts them.
void WriteListWorkbook(const CSortListCtrl* list, const QString& tableName, const QString& path,
                       int* cutCells = nullptr);
// The text export's bytes (in the shop's code page), written row by row; false when a write failed.
bool WriteListText(const CSortListCtrl* list, QIODevice& out);
QByteArray ListAsText(const CSortListCtrl* list);

} // namespace spreadsheet
