#pragma once

#include "platform/db/XlsWorkbook.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

// The spreadsheet driver: a connection to one .xls workbook, opened with a connection string
// through CDatabase::OpenEx, that runs the table statements the program writes for sheets:
//
//   SELECT * FROM [sheet$A1:IV65536]          the first row of the range names the columns
//   CREATE TABLE [name] ([col] char(255), ...)  a new sheet with a header row (also "col TEXT")
//   CREATE TABLE [sheet$A1:IV65536] (...)     a header row in an emptied range of a sheet
//   DROP TABLE [sheet$A1:IV65536]             empties that range; the sheet stays
//   INSERT INTO [sheet$A1:IVk] ([col], ...) VALUES (?, ...)   one row after the last used row
//   INSERT INTO [name] (...) VALUES (...)
//
// Table names may be bracketed or bare; "sheet$" without a range means the whole sheet. Every
// value is read as text (numbers in their shortest form). A cell holds at most 255 characters.
// The workbook lives in memory while the connection is open; closing the connection writes it
// back (to a temporary file renamed into place) when a statement changed it.
namespace db {

class Statement;

// The name under which the installed-driver lookup lists this driver.
QString SpreadsheetDriverName();
// Tests hide the driver to reach the program's path for machines without one.
void SetSpreadsheetDriverInstalled(bool installed);
bool SpreadsheetDriverInstalled();

// True when another program has the workbook open for editing (LibreOffice leaves a
// ".~lock.<name>#" file beside it), so writing it would lose that program's work.
bool WorkbookInUse(const QString& path);

class SheetConnection
{
public:
    // Throws CDBException when the connection string names no known driver or no file, or the
    // file is not a workbook that can be read.
    explicit SheetConnection(const QString& connect);

    void Execute(const QString& sql, const QVariantList& params);
    void Query(const QString& sql, const QVariantList& params, QStringList& names, QVector<QStringList>& rows);
    // Writes the workbook when a statement changed it; throws CDBException on failure.
    void Flush();
    // Forgets what the statements changed, so closing leaves the file as it was.
    void Discard() { m_dirty = false; }

    void SetReadOnly() { m_readOnly = true; }
    const QString& File() const { return m_file; }
    const xls::Workbook& Book() const { return m_book; }

private:
    struct InsertPlan
    {
        QString sql;
        QString key; // the target sheet, its first row and its columns, and the text after them
        int sheet = 0;
        QString sheetName;
        int firstRow = 0;
        QVector<int> targets; // the column of each value
        QStringList fields;   // and its field name
        QStringList values;   // "?", a quoted text, a number or NULL
    };
    InsertPlan PlanInsert(const QString& sql, Statement& statement);
    void Insert(const InsertPlan& plan, const QVariantList& params);
    void CheckWritable();

    QString m_file;
    bool m_readOnly = false;
    bool m_dirty = false;
    bool m_writableChecked = false;
    xls::Workbook m_book;
    // Where the next insert into a sheet goes, so that rows of empty texts keep their place.
    QHash<QString, int> m_nextRow;
    std::unique_ptr<InsertPlan> m_plan;
};

} // namespace db

// The ODBC installer's list of installed drivers: null-ended names one after another, an
// extra null at the end, in UTF-8. Returns false when the buffer is too small for any name.
bool SQLGetInstalledDrivers(char* buffer, unsigned short size, unsigned short* used);
