#include "platform/db/SpreadsheetDriver.h"

#include "platform/db/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <cstring>

namespace db {
namespace {

bool& DriverInstalled()
{
    static bool installed = true;
    return installed;
}

[[noreturn]] void Reject(const QString& message)
{
    throw CDBException(message);
}

// The value of one key of a connection string. DBQ is the last key the program writes and a
// path may hold ";", so it runs to the end of the string.
QString ConnectValue(const QString& connect, const QString& key)
{
    // A key counts only at the start of the string or after a semicolon. With
    // "DRIVER={X};READONLY=1" the matches are DRIVER and READONLY, and the value begins right
    // after the equals sign. The first match of the key wins, and a key that is missing gives an
    // empty string.
    static const QRegularExpression keyRe(QStringLiteral(R"((?:^|;)\s*([A-Za-z_]+)\s*=)"));
    auto it = keyRe.globalMatch(connect);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype start = m.capturedEnd(0);
        QString value;
        if (key.compare(QLatin1String("DBQ"), Qt::CaseInsensitive) == 0) {
            value = connect.mid(start);
        } else if (start < connect.size() && connect[start] == QLatin1Char('{')) {
            // Braces let a value hold semicolons: "{a;b}" gives "a;b". Without a closing brace the
            // rest of the string is taken, since a length of -1 means up to the end for mid.
            const qsizetype close = connect.indexOf(QLatin1Char('}'), start);
            value = connect.mid(start + 1, close < 0 ? -1 : close - start - 1);
        } else {
            const qsizetype end = connect.indexOf(QLatin1Char(';'), start);
            value = connect.mid(start, end < 0 ? -1 : end - start);
        }
        value = value.trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

// A sheet and a rectangle of it, from "sheet$A1:IV65536", "sheet$" or "sheet".
struct Target
{
    QString sheet;
    bool range = false;
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = xls::kMaxRows - 1;
    int lastColumn = xls::kMaxColumns - 1;
};

bool ParseCellRef(const QString& ref, int& row, int& column)
{
    static const QRegularExpression re(QStringLiteral(R"(^\$?([A-Za-z]{1,3})\$?(\d{1,7})$)"));
    const auto m = re.match(ref.trimmed());
    if (!m.hasMatch())
        return false;
    int c = 0;
    for (QChar ch : m.captured(1).toUpper())
        c = c * 26 + (ch.unicode() - 'A' + 1);
    const int r = m.captured(2).toInt();
    if (c < 1 || c > xls::kMaxColumns || r < 1 || r > xls::kMaxRows)
        return false;
    row = r - 1;
    column = c - 1;
    return true;
}

Target ParseTarget(QString name)
{
    // Without a range the target keeps its defaults, which span the whole sheet, and range stays
    // false; CREATE TABLE tells the two cases apart by that flag.
    Target t;
    name = name.trimmed();
    if (name.size() >= 2 && name.front() == QLatin1Char('\'') && name.back() == QLatin1Char('\''))
        name = name.mid(1, name.size() - 2);
    const qsizetype dollar = name.lastIndexOf(QLatin1Char('$'));
    if (dollar < 0) {
        t.sheet = name;
        return t;
    }
    t.sheet = name.left(dollar);
    if (t.sheet.size() >= 2 && t.sheet.front() == QLatin1Char('\'') && t.sheet.back() == QLatin1Char('\''))
        t.sheet = t.sheet.mid(1, t.sheet.size() - 2);
    const QString range = name.mid(dollar + 1).trimmed();
    if (range.isEmpty())
        return t;
    const QStringList corners = range.split(QLatin1Char(':'));
    // One cell stands for both corners, and corners given in the wrong order are sorted below, so
    // "B5:A2" becomes rows 1 to 4 and columns 0 to 1.
    int r0, c0, r1, c1;
    if (corners.size() > 2 || !ParseCellRef(corners[0], r0, c0) ||
        !ParseCellRef(corners.size() == 2 ? corners[1] : corners[0], r1, c1))
        Reject(QStringLiteral("'%1' is not a valid range of a sheet").arg(name));
    t.range = true;
    t.firstRow = std::min(r0, r1);
    t.lastRow = std::max(r0, r1);
    t.firstColumn = std::min(c0, c1);
    t.lastColumn = std::max(c0, c1);
    return t;
}

} // namespace

// A small reader of the statement text.
class Statement
{
public:
    // Keeps the text and a position in it that the methods move forward. What one method has
    // consumed the next does not see, so calls must follow the order of the grammar.
    explicit Statement(const QString& sql) : m_s(sql) {}

    qsizetype Pos() const { return m_i; }

    void Blanks()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
    }
    bool AtEnd()
    {
        Blanks();
        while (m_i < m_s.size() && m_s[m_i] == QLatin1Char(';'))
            ++m_i;
        Blanks();
        return m_i >= m_s.size();
    }
    // Moves past the word and returns true only for a whole word, in any letter case; "INSERTED"
    // does not match "INSERT". On a mismatch just the blanks are skipped, so the caller can try
    // another word at the same place.
    bool Keyword(const char* word)
    {
        Blanks();
        const qsizetype n = static_cast<qsizetype>(std::strlen(word));
        if (m_s.mid(m_i, n).compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
            return false;
        if (m_i + n < m_s.size() && (m_s[m_i + n].isLetterOrNumber() || m_s[m_i + n] == QLatin1Char('_')))
            return false;
        m_i += n;
        return true;
    }
    void Expect(const char* word)
    {
        if (!Keyword(word))
            Syntax();
    }
    bool Eat(QChar c)
    {
        Blanks();
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    // A bracketed, back-quoted or bare name.
    QString Name()
    {
        Blanks();
        if (m_i >= m_s.size())
            Syntax();
        const QChar open = m_s[m_i];
        if (open == QLatin1Char('[') || open == QLatin1Char('`')) {
            const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('`');
            const qsizetype end = m_s.indexOf(close, m_i + 1);
            if (end < 0)
                Syntax();
            const QString name = m_s.mid(m_i + 1, end - m_i - 1);
            m_i = end + 1;
            return name;
        }
        const qsizetype start = m_i;
        while (m_i < m_s.size() && !m_s[m_i].isSpace() && m_s[m_i] != QLatin1Char('(') &&
               m_s[m_i] != QLatin1Char(')') && m_s[m_i] != QLatin1Char(',') && m_s[m_i] != QLatin1Char(';'))
            ++m_i;
        if (m_i == start)
            Syntax();
        return m_s.mid(start, m_i - start);
    }
    // The text inside a pair of parentheses, split at its top-level commas (quotes and
    // brackets respected).
    QStringList List()
    {
        if (!Eat(QLatin1Char('(')))
            Syntax();
        // For "(1, 'a,b', f(2,3))" the items are "1", "'a,b'" and "f(2,3)". Quotes and brackets
        // stay in the items for the caller to judge, and "()" gives one empty item rather than
        // none.
        QStringList items;
        QString cur;
        int depth = 0;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i++];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
                const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
                cur += c;
                while (m_i < m_s.size()) {
                    const QChar d = m_s[m_i++];
                    cur += d;
                    if (d == close) {
                        // A doubled quote is a quote inside the text, not its end: 'it''s' stays
                        // one item with both quotes, and Insert makes them one later. A bracketed
                        // name has no such rule and ends at the first closing bracket.
                        if (close != QLatin1Char(']') && m_i < m_s.size() && m_s[m_i] == close) {
                            cur += m_s[m_i++];
                            continue;
                        }
                        break;
                    }
                }
                continue;
            }
            if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                if (depth == 0) {
                    items << cur.trimmed();
                    return items;
                }
                --depth;
            } else if (c == QLatin1Char(',') && depth == 0) {
                items << cur.trimmed();
                cur.clear();
                continue;
            }
            cur += c;
        }
        Syntax();
    }
    [[noreturn]] void Syntax() const { Reject(QStringLiteral("Syntax error in statement '%1'").arg(m_s)); }

private:
    QString m_s;
    qsizetype m_i = 0;
};

namespace {

QString Unbracket(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && ((name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']')) ||
                             (name.front() == QLatin1Char('`') && name.back() == QLatin1Char('`'))))
        name = name.mid(1, name.size() - 2);
    return name;
}

// A column definition: "[name] char(255)", "name TEXT" or a name alone.
QString ColumnName(const QString& definition)
{
    const QString d = definition.trimmed();
    if (d.startsWith(QLatin1Char('['))) {
        const qsizetype close = d.indexOf(QLatin1Char(']'));
        return close < 0 ? d.mid(1) : d.mid(1, close - 1);
    }
    // The first group is greedy, so just the last word is taken as the type: "unit price
    // char(255)" gives "unit price". Text that does not fit, such as a single word, is the name as
    // it stands.
    static const QRegularExpression typed(QStringLiteral(R"(^(.*\S)\s+[A-Za-z]+\s*(\(\s*\d+\s*\))?$)"));
    const auto m = typed.match(d);
    return m.hasMatch() ? m.captured(1) : d;
}

// Characters a sheet name may not hold.
QString SheetNameFor(const QString& name)
{
    // CREATE TABLE and FindSheet both go through this, so a table is found under the name it was
    // created with: "a/b" is stored and looked up as "a_b". Names that agree in their first 31
    // characters lead to the same sheet.
    QString s = name;
    for (QChar& c : s) {
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    }
    return s.left(31);
}

QString SheetNameFor(const QString& name);

xls::Sheet& FindSheet(xls::Workbook& book, const QString& name)
{
    xls::Sheet* sheet = book.Find(SheetNameFor(name));
    if (!sheet)
        Reject(QStringLiteral("The workbook has no sheet named '%1'").arg(name));
    if (sheet->type != 0)
        Reject(QStringLiteral("'%1' is not a worksheet").arg(name));
    return *sheet;
}

// The used part of a range: one past its last used row and column.
void UsedExtent(const xls::Sheet& sheet, const Target& t, int& endRow, int& endColumn)
{
    // Both ends start at the first row and column, so a range without values gives endRow equal to
    // firstRow, which callers test for. A row is searched from the right and left at its first
    // filled cell. With only B2 filled in A1:C3, endRow and endColumn both become 2.
    endRow = t.firstRow;
    endColumn = t.firstColumn;
    for (int r = t.firstRow; r <= t.lastRow && r < sheet.rows.size(); ++r) {
        const QVector<xls::Cell>& row = sheet.rows[r];
        for (int c = std::min<int>(t.lastColumn, static_cast<int>(row.size()) - 1); c >= t.firstColumn; --c) {
            if (row[c].kind != xls::CellKind::Empty) {
                endRow = r + 1;
                endColumn = std::max(endColumn, c + 1);
                break;
            }
        }
    }
}

// An empty text makes an empty cell, not a text cell of no length, so it does not count as used.
xls::Cell TextCell(const QString& text)
{
    xls::Cell c;
    if (!text.isEmpty()) {
        c.kind = xls::CellKind::Text;
        c.text = text;
    }
    return c;
}

} // namespace

QString SpreadsheetDriverName()
{
    return QStringLiteral("Excel Workbook Driver (*.xls)");
}

void SetSpreadsheetDriverInstalled(bool installed)
{
    DriverInstalled() = installed;
}

bool SpreadsheetDriverInstalled()
{
    return DriverInstalled();
}

bool WorkbookInUse(const QString& path)
{
    const QFileInfo info(path);
    return QFileInfo::exists(
        info.absoluteDir().filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#')));
}

SheetConnection::SheetConnection(const QString& connect)
{
    const QString driver = ConnectValue(connect, QStringLiteral("DRIVER"));
    if (!DriverInstalled() || driver.compare(SpreadsheetDriverName(), Qt::CaseInsensitive) != 0)
        Reject(QStringLiteral("Data source name not found and no default driver specified"));
    m_file = ConnectValue(connect, QStringLiteral("DBQ"));
    if (m_file.isEmpty())
        Reject(QStringLiteral("The connection names no workbook file"));
    m_readOnly =
        ConnectValue(connect, QStringLiteral("READONLY")).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
        ConnectValue(connect, QStringLiteral("READONLY")) == QLatin1String("1");
    const QFileInfo info(m_file);
    // A workbook that exists must load. One that does not is accepted if CREATE_DB has some value;
    // the connection then starts with an empty book, and no file appears until a statement has
    // changed it and Flush runs.
    if (info.exists()) {
        QString error;
        if (!xls::Load(m_file, m_book, &error))
            Reject(error);
    } else if (ConnectValue(connect, QStringLiteral("CREATE_DB")).isEmpty()) {
        Reject(QStringLiteral("The workbook '%1' does not exist").arg(m_file));
    }
}

void SheetConnection::CheckWritable()
{
    // Success is remembered, so the checks are not repeated for every inserted row. A failure is
    // not remembered: when the other program has closed the workbook, the next statement may pass.
    if (m_writableChecked)
        return;
    if (m_readOnly)
        Reject(QStringLiteral("Cannot update: the workbook '%1' was opened read-only").arg(m_file));
    const QFileInfo info(m_file);
    if (xls::IsReadOnly(m_file))
        Reject(QStringLiteral("Cannot update: the workbook '%1' is read-only").arg(m_file));
    // The folder matters as much as the file, because Save writes a temporary file there and
    // renames it over the workbook. A workbook that does not exist yet passes the file check
    // above.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable() || xls::IsReadOnly(folder.absoluteFilePath()))
        Reject(QStringLiteral("Cannot update: the folder '%1' cannot be written").arg(info.absolutePath()));
    if (WorkbookInUse(m_file))
        Reject(QStringLiteral("Cannot update: the workbook '%1' is open in another program").arg(m_file));
    m_writableChecked = true;
}

void SheetConnection::Query(const QString& sql, const QVariantList& params, QStringList& names,
                            QVector<QStringList>& rows)
{
    Q_UNUSED(params);
    Statement st(sql);
    st.Expect("SELECT");
    if (!st.Eat(QLatin1Char('*')))
        Reject(QStringLiteral("Only SELECT * is supported on a sheet"));
    st.Expect("FROM");
    const Target t = ParseTarget(st.Name());
    if (!st.AtEnd())
        st.Syntax();
    const xls::Sheet& sheet = FindSheet(m_book, t.sheet);
    int endRow, endColumn;
    UsedExtent(sheet, t, endRow, endColumn);
    names.clear();
    rows.clear();
    if (endRow == t.firstRow)
        return; // an empty range has no columns
    for (int c = t.firstColumn; c < endColumn; ++c) {
        const xls::Cell* cell = sheet.At(t.firstRow, c);
        const QString name = cell ? xls::CellText(*cell) : QString();
        names << (name.isEmpty() ? QStringLiteral("F%1").arg(c - t.firstColumn + 1) : name);
    }
    for (int r = t.firstRow + 1; r < endRow; ++r) {
        // A sheet with one cell far out is that wide in every row; the empty fields at the end
        // of a row are left out, and read as empty.
        int last = endColumn;
        while (last > t.firstColumn && !sheet.At(r, last - 1))
            --last;
        QStringList row;
        row.reserve(last - t.firstColumn);
        for (int c = t.firstColumn; c < last; ++c) {
            const xls::Cell* cell = sheet.At(r, c);
            row << (cell ? xls::CellText(*cell) : QString());
        }
        rows << row;
    }
}

void SheetConnection::Execute(const QString& sql, const QVariantList& params)
{
    Statement st(sql);
    if (st.Keyword("SELECT")) {
        QStringList names;
        QVector<QStringList> rows;
        Query(sql, params, names, rows);
        return;
    }
    if (st.Keyword("CREATE")) {
        m_plan.reset();
        st.Expect("TABLE");
        const Target t = ParseTarget(st.Name());
        QStringList columns;
        for (const QString& def : st.List()) {
            const QString name = Unbracket(ColumnName(def));
            if (name.isEmpty())
                st.Syntax();
            columns << name;
        }
        if (!st.AtEnd())
            st.Syntax();
        if (t.firstColumn + columns.size() > xls::kMaxColumns)
            Reject(QStringLiteral("Too many columns for a sheet"));
        for (const QString& c : columns) {
            if (c.size() > xls::kMaxCellText)
                Reject(QStringLiteral("The column name '%1' is too long").arg(c));
        }
        CheckWritable();
        const QString sheetName = SheetNameFor(t.sheet);
        if (sheetName.isEmpty())
            st.Syntax();
        xls::Sheet* sheet = m_book.Find(sheetName);
        if (sheet) {
            int endRow, endColumn;
            UsedExtent(*sheet, t, endRow, endColumn);
            if (!t.range || endRow > t.firstRow)
                Reject(QStringLiteral("Table '%1' already exists").arg(t.sheet));
        } else {
            m_book.sheets.push_back(xls::Sheet());
            sheet = &m_book.sheets.last();
            sheet->name = sheetName;
        }
        for (int i = 0; i < columns.size(); ++i)
            sheet->Set(t.firstRow, t.firstColumn + static_cast<int>(i), TextCell(columns[i]));
        m_nextRow.insert(sheet->name.toLower(), t.firstRow + 1);
        m_dirty = true;
        return;
    }
    if (st.Keyword("DROP")) {
        m_plan.reset();
        st.Expect("TABLE");
        const Target t = ParseTarget(st.Name());
        if (!st.AtEnd())
            st.Syntax();
        xls::Sheet& sheet = FindSheet(m_book, t.sheet);
        CheckWritable();
        sheet.Clear(t.firstRow, t.lastRow, t.firstColumn, t.lastColumn);
        m_nextRow.remove(sheet.name.toLower());
        m_dirty = true;
        return;
    }
    if (st.Keyword("INSERT")) {
        // The export runs one statement text for every row, the sheet writer one whose range
        // ends at the row it writes; the plan depends on neither, so each is read once.
        Statement head = st;
        head.Expect("INTO");
        const Target t = ParseTarget(head.Name());
        const QString key =
            QStringLiteral("%1:%2:%3:%4:").arg(t.sheet.toLower()).arg(t.firstRow).arg(t.firstColumn).arg(t.lastColumn) +
            sql.mid(head.Pos());
        if (!m_plan || m_plan->key != key) {
            m_plan = std::make_unique<InsertPlan>(PlanInsert(sql, st));
            m_plan->key = key;
        }
        Insert(*m_plan, params);
        return;
    }
    st.Syntax();
}

SheetConnection::InsertPlan SheetConnection::PlanInsert(const QString& sql, Statement& st)
{
    InsertPlan plan;
    plan.sql = sql;
    st.Expect("INTO");
    const Target t = ParseTarget(st.Name());
    QStringList columns;
    if (!st.Keyword("VALUES")) {
        for (const QString& c : st.List())
            columns << Unbracket(c);
        st.Expect("VALUES");
    }
    plan.values = st.List();
    if (!st.AtEnd())
        st.Syntax();
    xls::Sheet& sheet = FindSheet(m_book, t.sheet);
    plan.sheet = static_cast<int>(&sheet - m_book.sheets.data());
    plan.sheetName = t.sheet;
    plan.firstRow = t.firstRow;
    int endRow, endColumn;
    UsedExtent(sheet, Target{t.sheet, true, t.firstRow, t.firstColumn, t.firstRow, t.lastColumn}, endRow, endColumn);
    if (endRow == t.firstRow)
        Reject(QStringLiteral("The sheet '%1' has no header row to insert under").arg(t.sheet));
    // The header row names the fields.
    QStringList header;
    for (int c = t.firstColumn; c < endColumn; ++c) {
        const xls::Cell* cell = sheet.At(t.firstRow, c);
        header << (cell ? xls::CellText(*cell) : QString());
    }
    if (columns.isEmpty()) {
        for (int i = 0; i < header.size(); ++i) {
            plan.targets << t.firstColumn + i;
            plan.fields << header[i];
        }
    } else {
        // Fields are found by name without regard to case, the first of equal names winning; a
        // wide sheet is planned again for each row a program inserts under its own range.
        QHash<QString, int> byName;
        byName.reserve(header.size());
        for (int i = 0; i < header.size(); ++i) {
            const QString key = header[i].toCaseFolded();
            if (!byName.contains(key))
                byName.insert(key, i);
        }
        for (const QString& name : columns) {
            const int found = byName.value(name.toCaseFolded(), -1);
            if (found < 0)
                Reject(QStringLiteral("The sheet '%1' has no field named '%2'").arg(t.sheet, name));
            plan.targets << t.firstColumn + found;
            plan.fields << header[found];
        }
    }
    if (plan.values.size() != plan.targets.size())
        Reject(QStringLiteral("The number of values does not match the number of fields"));
    for (const QString& v : plan.values) {
        const bool literal = v == QLatin1String("?") ||
                             (v.size() >= 2 && v.front() == QLatin1Char('\'') && v.back() == QLatin1Char('\'')) ||
                             v.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0;
        bool number = false;
        v.toDouble(&number);
        if (!literal && !number)
            st.Syntax();
    }
    return plan;
}

void SheetConnection::Insert(const InsertPlan& plan, const QVariantList& params)
{
    // The row is built and checked in full before the sheet is touched, so a statement that is
    // refused leaves no half-written row.
    QVector<xls::Cell> cells;
    cells.reserve(plan.values.size());
    int param = 0;
    for (const QString& v : plan.values) {
        if (v == QLatin1String("?")) {
            if (param >= params.size())
                Reject(QStringLiteral("Too few parameters"));
            const QVariant& p = params[param++];
            // A null parameter leaves the cell empty. Integers and doubles become number cells in
            // format 15, the default one; values of other types are stored as their text.
            if (p.isNull()) {
                cells << xls::Cell();
            } else if (p.typeId() == QMetaType::Int || p.typeId() == QMetaType::LongLong ||
                       p.typeId() == QMetaType::Double) {
                cells << xls::Cell{xls::CellKind::Number, 15, p.toDouble(), {}};
            } else {
                cells << TextCell(p.toString());
            }
        } else if (v.front() == QLatin1Char('\'')) {
            cells << TextCell(v.mid(1, v.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
        } else if (v.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            cells << xls::Cell();
        } else {
            cells << xls::Cell{xls::CellKind::Number, 15, v.toDouble(), {}};
        }
    }
    if (param != params.size())
        Reject(QStringLiteral("Too many parameters"));
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].text.size() > xls::kMaxCellText)
            Reject(QStringLiteral("The value of field '%1' is longer than %2 characters")
                       .arg(plan.fields.value(i))
                       .arg(xls::kMaxCellText));
    }
    CheckWritable();
    xls::Sheet& sheet = m_book.sheets[plan.sheet];
    const QString key = sheet.name.toLower();
    // The new row goes below the last used row of the whole sheet, the header and the last insert,
    // whichever is lowest. With a header in row 0 and data up to row 3 that is row 4. If that row
    // holds nothing but empty texts, the used rows do not grow, and m_nextRow alone sends the next
    // insert to row 5.
    int row = std::max(sheet.UsedRowCount(), plan.firstRow + 1);
    row = std::max(row, m_nextRow.value(key, 0));
    if (row >= xls::kMaxRows)
        Reject(QStringLiteral("The sheet '%1' is full").arg(plan.sheetName));
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].kind != xls::CellKind::Empty)
            sheet.Set(row, plan.targets[i], cells[i]);
    }
    m_nextRow.insert(key, row + 1);
    m_dirty = true;
}

void SheetConnection::Flush()
{
    if (!m_dirty)
        return;
    QString error;
    if (!xls::Save(m_file, m_book, &error))
        Reject(error);
    // Cleared after a successful save, so a failed one can be tried again.
    m_dirty = false;
}

} // namespace db

bool SQLGetInstalledDrivers(char* buffer, unsigned short size, unsigned short* used)
{
    QList<QByteArray> names{QByteArrayLiteral("Microsoft Access Driver (*.mdb)")};
    if (db::SpreadsheetDriverInstalled())
        names << db::SpreadsheetDriverName().toUtf8();
    int pos = 0;
    bool any = false;
    for (const QByteArray& n : names) {
        // The two extra bytes are for the name's own null and the closing one. The first name has
        // 31 characters and needs 33 bytes; the second has 29, starts at 32 and needs a buffer of
        // 63. A name that does not fit ends the list, so the buffer holds whole names.
        if (pos + n.size() + 2 > size)
            break;
        std::memcpy(buffer + pos, n.constData(), static_cast<size_t>(n.size()));
        pos += static_cast<int>(n.size());
        buffer[pos++] = '\0';
        any = true;
    }
    if (size > 0 && pos < size)
        buffer[pos++] = '\0';
    if (used)
        *used = static_cast<unsigned short>(pos);
    return any;
}

// The workbook side of CDatabase, kept beside the driver.
void db::SheetConnectionDeleter::operator()(SheetConnection* connection) const
{
    delete connection;
}

bool CDatabase::OpenEx(const QString& connect, unsigned options)
{
    // The driver never shows a dialog of its own.
    Close();
    m_sheet.reset(new db::SheetConnection(connect));
    // Read-only is set before a statement can run, which matters because CheckWritable looks at it
    // until its first success and no longer.
    if (options & openReadOnly)
        m_sheet->SetReadOnly();
    m_file = m_sheet->File();
    return true;
}

void CDatabase::CloseSheet()
{
    // The connection goes whether or not the workbook can be written.
    std::unique_ptr<db::SheetConnection, db::SheetConnectionDeleter> sheet = std::move(m_sheet);
    // The name is cleared before Flush, which may throw; by then the database no longer holds the
    // connection.
    m_file.clear();
    sheet->Flush();
}

void CDatabase::ExecuteSheet(const QString& sql, const QVariantList& params)
{
    m_sheet->Execute(sql, params);
}

void CDatabase::QuerySheet(const QString& sql, const QVariantList& params, QStringList& names,
                           QVector<QStringList>& rows)
{
    m_sheet->Query(sql, params, names, rows);
}
