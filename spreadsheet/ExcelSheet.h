#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class CDatabase;
class CRecordset;

// One worksheet of an .xls workbook, or one delimited text file, read whole into memory at
// construction; Commit writes the rows held back.
//
// A file whose name ends in ".xls" (any letter case) is a workbook: the second argument is the
// sheet name, and the first row of the sheet holds the column names. Any other file is text:
// the second argument is the field separator, and each line is one row.
//
// With backup on, opening a sheet that has columns copies it into the same workbook as the
// sheet "CSpreadSheetBackup" (a text file gets a "<name>.bak" copy). A workbook that already
// holds that sheet keeps its old copy; the backup flag is then cleared.
//
// Rows and columns count from 1; row 1 is the header row. Failures come back as false with an
// English text in GetLastError(). The one exception: when the workbook cannot be opened at all
// (no spreadsheet driver, a file that is not a workbook or cannot be read), the driver's
// CDBException leaves the constructor or Commit, and a window's command reports it.
//
//   CExcelSheet sheet(path, QStringLiteral("商品名列表"), true);
//   for (int r = 2; r <= sheet.GetTotalRows(); ++r) {
//       QString name, price;
//       sheet.ReadCell(name, 2, r);
//       sheet.ReadCell(price, 3, r);
//   }
class CExcelSheet
{
public:
    CExcelSheet(const QString& file, const QString& sheetOrSeparator, bool backup = true);
    ~CExcelSheet();
    CExcelSheet(const CExcelSheet&) = delete;
    CExcelSheet& operator=(const CExcelSheet&) = delete;

    // Rows read, the header row included; 0 when nothing could be read.
    int GetTotalRows() const { return m_dTotalRows; }
    short GetTotalColumns() const { return m_dTotalColumns; }

    // The cells of a row. Row 0 reads the current row and moves on; a named row becomes the
    // current one and reading moves past it.
    bool ReadRow(QStringList& rowValues, int row = 0);
    // The text of one cell (column 1 is the first). Row 0 is the current row, which stays.
    bool ReadCell(QString& cellValue, short column, int row = 0);

    // Writes the rows held back: the sheet is emptied and rewritten, or created when it was
    // not there. A commit that fails leaves the workbook file as it was.
    bool Commit();

    QString GetLastError() const { return m_sLastError; }
    bool IsSpreadsheet() const { return m_bExcel; }
    bool HasBackup() const { return m_bBackup; }

    // The first installed driver whose name contains "Excel"; empty when there is none.
    static QString GetExcelDriver();
    // The connection string of a workbook on that driver.
    static QString ConnectionString(const QString& driver, const QString& file);

private:
    bool Open();
    bool OpenWorkbook();
    bool OpenText();
    bool CommitWorkbook();
    bool CommitText();
    void SplitRow(const QString& row, QStringList& cells) const;
    QString EncodeRow(const QStringList& cells) const;
    QString ColumnList(const QString& suffix) const;

    bool m_bAppend = false;
    bool m_bBackup = false;
    bool m_bExcel = false;
    bool m_bTransaction = false;
    int m_dCurrentRow = 1;
    int m_dTotalRows = 0;
    short m_dTotalColumns = 0;
    QString m_sSql;
    QString m_stempSql;
    QString m_stempString;
    QString m_sSheetName;
    QString m_sExcelDriver;
    QString m_sFile;
    QString m_sSeparator;
    QString m_sLastError;
    QStringList m_atempArray;
    QStringList m_aFieldNames;
    QStringList m_aRows;
    std::unique_ptr<CDatabase> m_Database;
    std::unique_ptr<CRecordset> m_rSheet;
};
