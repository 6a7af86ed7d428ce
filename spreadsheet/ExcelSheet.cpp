#include "spreadsheet/ExcelSheet.h"

#include "platform/db/Database.h"
#include "platform/db/SpreadsheetDriver.h"
#include "platform/db/XlsWorkbook.h"
#include "platform/text/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>

namespace {

const QString kQuote = QStringLiteral("\"");
const QString kBackupSheet = QStringLiteral("CSpreadSheetBackup");

} // namespace

// Loads the file, then makes the backup by pointing the ordinary Commit at another target: a
// different sheet name for a workbook, a different file name for text. The real name is put back
// whether or not that commit worked, since later commits use the same members.
CExcelSheet::CExcelSheet(const QString& file, const QString& sheetOrSeparator, bool backup)
    : m_bBackup(backup), m_sFile(file)
{
    m_bExcel = file.right(4).toLower() == QLatin1String(".xls");
    if (m_bExcel) {
        m_sSheetName = sheetOrSeparator;
        // The four characters together form one separator, so a cell holding a lone comma or full
        // stop is not split.
        m_sSeparator = QStringLiteral(",;.?");
        m_Database = std::make_unique<CDatabase>();
        m_sExcelDriver = GetExcelDriver();
        m_sSql = ConnectionString(m_sExcelDriver, m_sFile);
        if (Open() && m_bBackup && m_bAppend) {
            const QString sheet = m_sSheetName;
            m_sSheetName = kBackupSheet;
            // Clearing the flag makes CommitWorkbook take its create branch. It is set again below
            // even after a failed backup, because the sheet that was loaded does exist.
            m_bAppend = false;
            if (!Commit())
                m_bBackup = false;
            m_bAppend = true;
            m_sSheetName = sheet;
            m_dCurrentRow = 1;
        }
    } else {
        m_sSeparator = sheetOrSeparator;
        if (Open() && m_bBackup && m_bAppend) {
            const QString name = m_sFile;
            m_sFile = QStringLiteral("%1.bak").arg(name);
            if (!Commit())
                m_bBackup = false;
            m_sFile = name;
        }
    }
}

// The recordset goes first because it was built on the connection. If the connection is still
// open, pending changes are discarded before it is closed.
CExcelSheet::~CExcelSheet()
{
    m_rSheet.reset();
    if (m_Database && m_Database->IsOpen()) {
        if (m_Database->Sheet())
            m_Database->Sheet()->Discard();
        m_Database->Close();
    }
}

// The driver list is a run of null-terminated names closed by an empty one, so each step skips a
// name and its terminator. The scan also stops at the number of bytes reported, capped at the
// buffer size.
QString CExcelSheet::GetExcelDriver()
{
    char drivers[2000];
    unsigned short used = 0;
    if (!SQLGetInstalledDrivers(drivers, sizeof drivers, &used))
        return QString();
    const char* p = drivers;
    const char* end = drivers + std::min<int>(used, sizeof drivers);
    while (p < end && *p) {
        const size_t length = strnlen(p, static_cast<size_t>(end - p));
        const QString name = QString::fromUtf8(p, static_cast<qsizetype>(length));
        if (name.contains(QLatin1String("Excel")))
            return name;
        p += length + 1;
    }
    return QString();
}

QString CExcelSheet::ConnectionString(const QString& driver, const QString& file)
{
    // The three values are passed in one arg call, so a file name containing something like "%1"
    // is not substituted a second time.
    return QStringLiteral("DRIVER={%1};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB=\"%2\";DBQ=%3")
        .arg(driver, file, file);
}

bool CExcelSheet::Open()
{
    return m_bExcel ? OpenWorkbook() : OpenText();
}

bool CExcelSheet::OpenWorkbook()
{
    // A connection that cannot be opened is the caller's to report.
    m_Database->OpenEx(m_sSql, CDatabase::noOdbcDialog);
    m_rSheet = std::make_unique<CRecordset>(m_Database.get());
    m_stempSql = QStringLiteral("SELECT * FROM [%1$A1:IV65536]").arg(m_sSheetName);
    try {
        m_rSheet->Open(CRecordset::forwardOnly, m_stempSql);
    } catch (const CDBException&) {
        m_rSheet.reset();
        m_Database->Close();
        return false;
    }
    m_dTotalColumns = m_rSheet->GetODBCFieldCount();
    if (m_dTotalColumns == 0) {
        m_rSheet->Close();
        m_rSheet.reset();
        m_Database->Close();
        m_dCurrentRow = 1;
        return true;
    }
    m_aRows.clear();
    m_aFieldNames.clear();
    m_bAppend = true;
    m_dTotalRows = 1;
    for (short i = 0; i < m_dTotalColumns; ++i)
        m_aFieldNames << m_rSheet->GetFieldName(i);
    m_aRows << EncodeRow(m_aFieldNames);
    try {
        while (!m_rSheet->IsEOF()) {
            ++m_dTotalRows;
            QStringList cells;
            for (short i = 0; i < m_dTotalColumns; ++i) {
                QString value;
                m_rSheet->GetFieldValue(i, value);
                cells << value;
            }
            // A sheet is as wide as its widest row in every row; a row is kept without its empty
            // cells at the end and given them back when it is read.
            while (cells.size() > 1 && cells.last().isEmpty())
                cells.removeLast();
            m_aRows << EncodeRow(cells);
            m_rSheet->MoveNext();
        }
    } catch (const CDBException&) {
        m_sLastError = QStringLiteral("Error reading row\n");
        m_rSheet.reset();
        m_Database->Close();
        return false;
    }
    m_rSheet->Close();
    m_rSheet.reset();
    m_Database->Close();
    m_dCurrentRow = 1;
    return true;
}

// Splits the content at line feeds and drops a carriage return before each. A final line feed adds
// no row: "a\r\nb\r\n" gives two rows, while a blank line in the middle is kept. The column count
// is that of the widest row, so shorter rows may have fewer cells than it says.
bool CExcelSheet::OpenText()
{
    QFile file(m_sFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_sLastError = QStringLiteral("Error in opening file\n");
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_sLastError = QStringLiteral("Error in opening file\n");
        return false;
    }
    // Text files are in the shop's code page.
    const QString content = text::FromGbk(bytes);
    m_aRows.clear();
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = content.size();
        QString line = content.mid(start, end - start);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        m_aRows << line;
        start = end + 1;
    }
    m_dTotalRows = static_cast<int>(m_aRows.size());
    m_aFieldNames.clear();
    if (!m_aRows.isEmpty())
        SplitRow(m_aRows.first(), m_aFieldNames);
    qsizetype columns = 0;
    for (const QString& row : m_aRows) {
        QStringList cells;
        SplitRow(row, cells);
        columns = std::max(columns, cells.size());
    }
    m_dTotalColumns = static_cast<short>(std::min<qsizetype>(columns, SHRT_MAX));
    if (m_dTotalColumns != 0)
        m_bAppend = true;
    return true;
}

// Each cell is quoted, even an empty one, because SplitRow looks for quote, separator, quote as
// the boundary between cells.
QString CExcelSheet::EncodeRow(const QStringList& cells) const
{
    QString row;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i)
            row += m_sSeparator;
        row += kQuote + cells[i] + kQuote;
    }
    return row;
}

// Tries the quoted boundary first, so a separator inside a quoted cell survives. With ";" the row
// "a;b";"c" splits into "a;b and c", and the outer quotes are then trimmed to give a;b and c.
// Without that boundary the bare separator is used, and failing that the row is one cell.
void CExcelSheet::SplitRow(const QString& row, QStringList& cells) const
{
    cells.clear();
    const QString quoted = kQuote + m_sSeparator + kQuote;
    if (!m_sSeparator.isEmpty() && row.contains(quoted)) {
        cells = row.split(quoted);
        cells.first().remove(0, 1);
        cells.last().chop(1);
    } else if (!m_sSeparator.isEmpty() && row.contains(m_sSeparator)) {
        cells = row.split(m_sSeparator);
    } else {
        QString cell = row;
        if (cell.size() >= 2 && cell.startsWith(kQuote) && cell.endsWith(kQuote))
            cell = cell.mid(1, cell.size() - 2);
        cells << cell;
    }
}

bool CExcelSheet::ReadRow(QStringList& rowValues, int row)
{
    if (row == 0) {
        if (m_dCurrentRow < 1 || m_dCurrentRow > m_aRows.size())
            return false;
        row = m_dCurrentRow;
    } else if (row < 0 || row > m_aRows.size()) {
        m_sLastError = QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n");
        return false;
    }
    m_dCurrentRow = row;
    SplitRow(m_aRows[row - 1], rowValues);
    while (m_bExcel && rowValues.size() < m_dTotalColumns)
        rowValues << QString();
    ++m_dCurrentRow;
    return true;
}

bool CExcelSheet::ReadCell(QString& cellValue, short column, int row)
{
    if (column == 0) {
        m_sLastError = QStringLiteral("Column cannot be zero\n");
        return false;
    }
    // ReadRow moves the current row, even for a named row, so the position is saved and restored
    // around it.
    const int current = m_dCurrentRow;
    const bool read = ReadRow(m_atempArray, row);
    m_dCurrentRow = current;
    if (!read) {
        m_sLastError = QStringLiteral("Error reading row\n");
        return false;
    }
    if (column > 0 && m_atempArray.size() >= column) {
        cellValue = m_atempArray[column - 1];
        return true;
    }
    // A column beyond the end of the row gives an empty text and false, with no new error text.
    cellValue.clear();
    return false;
}

bool CExcelSheet::Commit()
{
    return m_bExcel ? CommitWorkbook() : CommitText();
}

// The suffix must end in a two-character separator, which is cut after the last name: columns A
// and B with ", " give "[A], [B]".
QString CExcelSheet::ColumnList(const QString& suffix) const
{
    QString list;
    for (const QString& name : m_aFieldNames)
        list += QLatin1Char('[') + name + QLatin1Char(']') + suffix;
    list.chop(2);
    return list;
}

bool CExcelSheet::CommitWorkbook()
{
    // A connection that cannot be opened is the caller's to report.
    m_Database->OpenEx(m_sSql, CDatabase::noOdbcDialog);
    try {
        if (!m_bAppend) {
            m_stempSql = QStringLiteral("CREATE TABLE [%1] (").arg(m_sSheetName) +
                         ColumnList(QStringLiteral(" char(255), ")) + QLatin1Char(')');
            m_Database->ExecuteSQL(m_stempSql);
            m_bAppend = true;
            m_dTotalColumns = static_cast<short>(m_aFieldNames.size());
        } else {
            // Dropping and recreating the range empties the sheet and writes the header again from
            // the field names, so the loop below starts at index 1.
            m_stempSql = QStringLiteral("DROP TABLE [%1$A1:IV65536]").arg(m_sSheetName);
            m_Database->ExecuteSQL(m_stempSql);
            m_stempSql = QStringLiteral("CREATE TABLE [%1$A1:IV65536] (").arg(m_sSheetName) +
                         ColumnList(QStringLiteral(" char(255), ")) + QLatin1Char(')');
            m_Database->ExecuteSQL(m_stempSql);
        }
        const QString columns = ColumnList(QStringLiteral(", "));
        QString marks;
        for (qsizetype i = 0; i < m_aFieldNames.size(); ++i)
            marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
        for (int k = 1; k < m_dTotalRows && k < m_aRows.size(); ++k) {
            SplitRow(m_aRows[k], m_atempArray);
            QVariantList values;
            // A row with too few cells is filled up with empty values, keeping one value for each
            // question mark.
            for (qsizetype i = 0; i < m_aFieldNames.size(); ++i)
                values << QVariant(m_atempArray.value(i));
            // The range covers the rows already in place: for k = 1 it is A1:IV1, the header
            // alone, and for k = 2 it also takes in the first data row.
            m_stempSql = QStringLiteral("INSERT INTO [%1$A1:IV%2] (%3) VALUES (%4)")
                             .arg(m_sSheetName, QString::number(k), columns, marks);
            m_Database->ExecuteSQL(m_stempSql, values);
        }
        // Closing inside the try block means a CDBException raised here is also reported as a
        // failed commit.
        m_Database->Close();
    } catch (const CDBException& e) {
        // Nothing of a failed commit reaches the file: the sheet stays as it was.
        m_sLastError = e.m_strError;
        if (m_Database->Sheet())
            m_Database->Sheet()->Discard();
        m_Database->Close();
        return false;
    }
    m_bTransaction = false;
    return true;
}

// Writes the rows as they were read, without encoding them again, so their original quoting is
// kept. QSaveFile replaces the target only when its commit succeeds, so a failed write leaves the
// old file in place.
bool CExcelSheet::CommitText()
{
    QByteArray bytes;
    for (const QString& row : m_aRows)
        bytes += text::ToGbk(row) + "\r\n";
    QSaveFile file(m_sFile);
    if (xls::IsReadOnly(m_sFile)) {
        m_sLastError = QStringLiteral("Error writing file\n");
        return false;
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        m_sLastError = QStringLiteral("Error writing file\n");
        return false;
    }
    m_bTransaction = false;
    return true;
}
