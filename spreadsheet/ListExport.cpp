/*
 * Writes the rows of a list control to a file the user picks, as a workbook through the database
 * driver or as tab-separated text. ExportList chooses the route by whether a driver name is found
 * and runs it inside RunCommand. Each route asks for a path, hands the list to its writer and then
 * reports the outcome. The writers take the headings first and then walk the rows once. The text
 * writer signals failure by its return value, the workbook writer by an exception that skips the
 * success message.
 */
#include "spreadsheet/ListExport.h"

#include "controls/SortListCtrl.h"
#include "platform/db/Database.h"
#include "platform/db/SpreadsheetDriver.h"
#include "platform/db/XlsWorkbook.h"
#include "platform/text/Text.h"
#include "platform/window/Dialog.h"
#include "platform/window/FileDialog.h"
#include "spreadsheet/ExcelSheet.h"
#include "spreadsheet/FileExportDialog.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Headings are read into fixed buffers: 30 bytes for the workbook, 100 for the text file,
// each with room for the ending null.
constexpr int kWorkbookHeadingBytes = 29;
constexpr int kTextHeadingBytes = 99;

void ExportAsText(CSortListCtrl* list, QWidget* owner)
{
    CFileExportDialog dlg(QStringLiteral("导出"), QStringLiteral("表格文件(*.xls)"), spreadsheet::TextExportName(),
                          owner);
    dlg.m_ofn.lpstrTitle = QStringLiteral("导出备份表格");
    dlg.m_ofn.lpstrFilter = CFileDialog::FilterFromBars(QStringLiteral("表格文件(.xls)|*.xls||"));
    if (dlg.DoModal() != IDOK)
        return;
    const QString path = dlg.GetPathName();
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed export
    // leaves an older file of that name as it was.
    QSaveFile file(path);
    const bool readOnly = xls::IsReadOnly(path);
    // The order matters: nothing is opened for a read-only target, and commit is reached only
    // after the heading and all rows were written.
    if (readOnly || !file.open(QIODevice::WriteOnly) || !spreadsheet::WriteListText(list, file) || !file.commit()) {
        file.cancelWriting();
        ShowMessageBox(owner, QStringLiteral("%1无法保存！").arg(path), QString(), MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMessageBox(owner, QStringLiteral("%1已经成功保存！").arg(path), QString(), MB_OK | MB_ICONINFORMATION);
}

void ExportAsWorkbook(CSortListCtrl* list, const QString& tableName, QWidget* owner)
{
    if (list->GetItemCount() == 0) {
        ShowMessageBox(owner, QStringLiteral("当前窗口没有数据可导出!"), QString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A sheet holds 65536 rows with its heading row; a longer list would fail half-way.
    if (list->GetItemCount() > xls::kMaxRows - 1) {
        ShowMessageBox(owner,
                       QStringLiteral("当前列表有%1行，一张Excel表最多只能放%2行，请缩小查询范围后再导出。")
                           .arg(list->GetItemCount())
                           .arg(xls::kMaxRows - 1),
                       QString(), MB_OK | MB_ICONWARNING);
        return;
    }
    CFileDialog dlg(
        false, QStringLiteral(".xls"), spreadsheet::WorkbookExportName(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
        QStringLiteral("Excel文件(*.xls)|*.xls|") + CFileDialog::AllFilesFilter() + QLatin1Char('|'), owner);
    dlg.m_ofn.lpstrTitle = QStringLiteral("保存Excel表");
    dlg.m_ofn.nFilterIndex = 1;
    if (dlg.DoModal() != IDOK)
        return;
    const QString path = dlg.GetPathName();
    // The workbook is made new: an old file of that name goes first. One that is read-only or
    // open in another program is left alone.
    if (QFileInfo::exists(path)) {
        // The removal stands last, so it is tried only when both checks have passed.
        if (xls::IsReadOnly(path) || db::WorkbookInUse(path) || !QFile::remove(path)) {
            ShowMessageBox(owner, QStringLiteral("覆盖文件时出错！"));
            return;
        }
    }
    int cut = 0;
    // A CDBException from here leaves this function at once, so the message below is shown only
    // for a finished workbook.
    spreadsheet::WriteListWorkbook(list, tableName, path, &cut);
    QString saved = QStringLiteral("导出文件保存于%1!").arg(dlg.GetFileName());
    // The sentence is filled in before it is joined to the file name, so a percent sign in that
    // name is not taken for a place marker. Both %2 marks get the same limit.
    if (cut > 0)
        saved += QStringLiteral("\n有%1个格子的文字超过%2个字，只导出了前%2个字。").arg(cut).arg(xls::kMaxCellText);
    ShowMessageBox(owner, saved, QString(), MB_OK | MB_ICONINFORMATION);
}

} // namespace

namespace spreadsheet {

QString WorkbookExportName()
{
    const QDate today = QDate::currentDate();
    // Month and day are padded to two digits: 5 January 2026 gives "20260105".
    return QString::asprintf("%04d%02d%02d", today.year(), today.month(), today.day()) + QStringLiteral("查询结果.xls");
}

QString TextExportName()
{
    const QDate today = QDate::currentDate();
    // No padding here: 5 January 2026 gives "2026-1-5".
    return QString::asprintf("%d-%d-%d", today.year(), today.month(), today.day()) +
           QStringLiteral("记录表导出备份.xls");
}

void WriteListWorkbook(const CSortListCtrl* list, const QString& tableName, const QString& path, int* cutCells)
{
    if (cutCells)
        *cutCells = 0;
    CDatabase database;
    // Opened before the try block, so a failure to open goes straight to the caller without the
    // clean-up below.
    database.OpenEx(CExcelSheet::ConnectionString(CExcelSheet::GetExcelDriver(), path), CDatabase::noOdbcDialog);
    try {
        const int columns = list->GetColumnCount();
        QStringList headings;
        for (int c = 0; c < columns; ++c)
            headings << text::LeftGbkBytes(list->GetColumnHeading(c), kWorkbookHeadingBytes);
        QStringList definitions;
        QStringList names;
        QStringList marks;
        for (const QString& h : headings) {
            definitions << QLatin1Char(' ') + h + QStringLiteral(" TEXT");
            names << QLatin1Char('[') + h + QLatin1Char(']');
            marks << QStringLiteral("?");
        }
        database.ExecuteSQL(QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral(" ( ") +
                            definitions.join(QStringLiteral(", ")) + QStringLiteral(" ) "));
        // Two columns A and B of sheet T give "INSERT INTO [T] ([A], [B]) VALUES (?, ?)". Cell
        // texts are bound to the marks, so a quote in a cell needs no escaping. The three-part arg
        // call fills all places at once, which leaves percent signs in headings alone.
        const QString insert = QStringLiteral("INSERT INTO [%1] (%2) VALUES (%3)")
                                   .arg(tableName, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        // The rows in one pass over the list (a streamed list reads its query once).
        QVariantList values;
        list->WalkRows([&](const QStringList& row) {
            // The list is reused for each row; without clearing, the second row would bring twice
            // as many values as there are marks.
            values.clear();
            for (int c = 0; c < columns; ++c) {
                // The import's rule: a cell holds 255 characters, the rest is cut.
                const QString cell = row.value(c);
                // A row shorter than the column count gives empty text for the rest, so the number
                // of values still equals the number of marks.
                const QString fitted = xls::FitCellText(cell);
                if (cutCells && fitted.size() != cell.size())
                    ++*cutCells;
                values << QVariant(fitted);
            }
            database.ExecuteSQL(insert, values);
            return true;
        });
        // Closing inside the try block means that a CDBException thrown while closing also leads
        // to Discard.
        database.Close();
    } catch (const CDBException&) {
        // A workbook that failed half-way is not left behind as if it were the export.
        if (database.Sheet())
            database.Sheet()->Discard();
        database.Close();
        // The same exception goes on to the caller, which learns of the failure in no other way.
        throw;
    }
}

bool WriteListText(const CSortListCtrl* list, QIODevice& out)
{
    const int columns = list->GetColumnCount();
    QString heading;
    for (int c = 0; c < columns; ++c)
        heading += text::LeftGbkBytes(list->GetColumnHeading(c), kTextHeadingBytes) + QLatin1Char('\t');
    heading += QStringLiteral("\r\n");
    // QIODevice::write returns -1 on failure. If the heading fails, ok is already false and no row
    // is written.
    bool ok = out.write(text::ToGbk(heading)) >= 0;
    // Row by row in one pass, so a long list is never held whole.
    QString line;
    list->WalkRows([&](const QStringList& row) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            QString cell = row.value(c);
            // The special columns are found by position, counted from 0, not by heading. An empty
            // cell in column 1 becomes a single quote mark.
            if (c == 1) {
                // Keeps a receipt number as text in a spreadsheet program.
                cell.prepend(QLatin1Char('\''));
            } else if (c == 7) {
                // The remark on one line.
                cell.remove(QStringLiteral("\r\n"));
                cell.remove(QLatin1Char('\n'));
                cell.remove(QLatin1Char('\r'));
            }
            // The last cell gets a tab too: cells "a" and "b" outside the special columns give
            // "a", tab, "b", tab and the line end.
            line += cell + QLatin1Char('\t');
        }
        line += QStringLiteral("\r\n");
        ok = ok && out.write(text::ToGbk(line)) >= 0;
        // False after a failed write tells the walk to stop, so a full disk does not cost a pass
        // over the remaining rows.
        return ok;
    });
    return ok;
}

QByteArray ListAsText(const CSortListCtrl* list)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteListText(list, buffer);
    return buffer.data();
}

} // namespace spreadsheet

void ExportList(CSortListCtrl* list, const QString& tableName, QWidget* owner)
{
    if (!list)
        return;
    if (!owner)
        owner = list->window();
    // The lambda holds list, tableName and owner by reference, so RunCommand has to finish it
    // before ExportList returns.
    RunCommand(owner, [&] {
        if (CExcelSheet::GetExcelDriver().isEmpty())
            ExportAsText(list, owner);
        else
            ExportAsWorkbook(list, tableName, owner);
    });
}
