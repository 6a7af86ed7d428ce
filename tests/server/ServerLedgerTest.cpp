/*
 * Runs the till, the record editor, the records window and the ledger commands against a ledger
 * file and against a PostgreSQL server, then compares what was stored and what the user was told.
 * A test's program folder decides the engine: once PointAtServer has written data/PosRecord.server
 * there, data::OpenRecords connects to that server, so the file has to be in place before a dialog
 * or query opens the ledger. Rows and One read the result over a connection of their own, which
 * shows committed data and not a dialog's state. Parameterised fixtures repeat a test per engine,
 * while the restart tests own a private server they can stop, crash or pause. Deadlines, the
 * list's fill wait and the file dialog responder are process-wide, so tests that change them put
 * them back at their end.
 */
#include "platform/db/ServerLedger.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/text/Text.h"
#include "platform/window/FileDialog.h"
#include "platform/window/OpenFileDialog.h"
#include "records/LedgerFiles.h"
#include "records/QueryCriteria.h"
#include "records/QueryStatDialog.h"
#include "records/RecordDetailDialog.h"
#include "records/SalesList.h"
#include "sale/SaleDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::PgServer;
using testing_support::TestFolder;

namespace {

// The records window's lists are read beside it; these tests look at them once they are read,
// the tests of a slow or silent server set their own wait.
struct WaitForFills : ::testing::Environment
{
    // With up to 20 seconds to wait, a list is normally complete when the command that fills it
    // returns, so tests can count rows straight away.
    void SetUp() override { records::SalesList::SetFillWaitMilliseconds(20000); }
};
// Registration happens while the program's globals are initialised, before the tests run.
// GoogleTest takes ownership of the object and deletes it, so the pointer is kept only to give the
// call a place at namespace scope.
const auto* const g_waitForFills = ::testing::AddGlobalTestEnvironment(new WaitForFills);

// The data folder must exist already. A failed assertion leaves only this helper, not the calling
// test, because ASSERT macros return from the function they stand in; that is also why it returns
// void.
void PointAtServer(const QString& programFolder, const QString& conninfo)
{
    QFile file(QDir(programFolder).filePath(QStringLiteral("data/PosRecord.server")));
    // WriteOnly truncates the file, so a second call in the same test replaces the earlier server
    // instead of adding a line.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The connection string goes on the second line, below a line starting with "#", so opening
    // the ledger also depends on the reader passing over such a line.
    file.write("# the shop's ledger\n" + conninfo.toUtf8() + "\n");
}

// Every row of a statement on the "PosRecord" source, columns joined by "|".
QStringList Rows(const QString& sql, const QVariantList& params = {})
{
    // A new connection for each call means uncommitted work of a till or of the test's own
    // CDatabase is not seen on the server. A row found here has really been committed.
    CDatabase records;
    // A failed open comes back as one row of text, so the comparison in the test fails and prints
    // the reason instead of just showing an empty list.
    if (!data::OpenRecords(records))
        return {QStringLiteral("cannot open: ") + records.OpenError()};
    CRecordset rs(&records);
    rs.Open(CRecordset::forwardOnly, sql, params);
    QStringList rows;
    // A statement without rows gives an empty list. NULL and empty text both end up as an empty
    // column here, so tests that must tell them apart do so in the SQL.
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QStringList row;
        for (int i = 0; i < rs.GetODBCFieldCount(); ++i)
            row << rs.Field(i);
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

// Gives the first row and ignores the others, which is how a descending order yields the latest
// sale. With no row at all, value(0) returns an empty string rather than reading past the end.
QString One(const QString& sql, const QVariantList& params = {})
{
    return Rows(sql, params).value(0);
}

// The test parameter: which kind of ledger the fixture sets up before the test body runs.
enum class Engine
{
    File,
    Server
};

// GoogleTest accepts only letters, digits and underscores in a parameter name. The result reads
// like Engines/Ledger.StatementsReadAndWriteAlike/Server, so a failure names its engine.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::File ? "File" : "Server";
}

// The program folder of a test on either engine: the delivered ledger file, or an empty ledger
// on the run's server that data/PosRecord.server points at.
struct Ledger : ::testing::TestWithParam<Engine>
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;

    void SetUp() override
    {
        spooler.Add(QStringLiteral("收银台"), true);
        // The file engine needs no step here, since the folder already holds its ledger. For the
        // server, GTEST_SKIP returns from SetUp and GoogleTest then leaves out the test body, so a
        // machine without PostgreSQL still runs the File half.
        if (GetParam() == Engine::Server) {
            PgServer* server = PgServer::Shared();
            if (!server)
                GTEST_SKIP() << "no PostgreSQL server: " << PgServer::SharedWhy().toStdString();
            // Asking for a new ledger per test keeps receipt numbers starting at 0000000 and
            // counts exact, although the tests share one server process.
            PointAtServer(folder.Path(), server->NewLedger());
        }
        LoadSettings();
        // The user is set after LoadSettings, so these values stand whatever was loaded. The name
        // is stored with the sales: tests expect "admin" in the saler column.
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showPrintDone = false;
    }

    // Returns a created dialog that the caller owns. Two tills can be open at once, each with its
    // own connection in m_records.
    std::unique_ptr<CSaleDialog> OpenTill()
    {
        auto dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        // Switched off again after Create, so the value holds whatever creating the dialog did to
        // the settings.
        Settings().showPrintDone = false;
        return dlg;
    }
    // Enters one line the way a cashier would and confirms it with IDOK. Nothing is stored yet:
    // the lines collect in the dialog until IDC_SAVE_ONLY or a saving print is dispatched.
    static void Add(CSaleDialog& dlg, const QString& name, const QString& quantity, const QString& price)
    {
        dlg.m_productName = name;
        dlg.m_quantity = quantity;
        dlg.m_price = price;
        dlg.UpdateData(false);
        // The amount is set after the first UpdateData and shown by a second one, so nothing that
        // happens while the other fields are filled can replace it. Quantity 2 at price 3.5 gives
        // "7".
        dlg.m_amount = text::FormatG(quantity.toDouble() * price.toDouble());
        dlg.UpdateData(false);
        dlg.Dispatch(IDOK);
    }
};

// Each TEST_P of Ledger runs once per value, so a new test there is automatically held to both
// engines.
INSTANTIATE_TEST_SUITE_P(Engines, Ledger, ::testing::Values(Engine::File, Engine::Server), EngineName);

// Puts the same statements, written in the Access style the program uses, to both engines and
// expects identical text back, so callers need not know which engine they talk to.
TEST_P(Ledger, StatementsReadAndWriteAlike)
{
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records)) << records.OpenError().toStdString();
    // The values are picked to trip quoting and formatting: an apostrophe, a backslash, an
    // underscore, a fraction, and a round 200000 that must not come back in exponent form. The
    // invalid QVariant is stored as NULL.
    records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                                      "[standby2]) values (?, ?, ?, ?, ?, ?, ?)"),
                       {QStringLiteral("A'1"), QStringLiteral("2023-01-05 09:02:03"), 12345.67, QStringLiteral("Bob"),
                        200000.0, QStringLiteral("a\\b_c"), QVariant()});
    // select * in the schema's order, every value as text, NULL as "".
    CRecordset rs(&records);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from POS_RECORD"));
    QStringList names;
    // Names are lowered before comparing because the engines may report them in different case.
    // The order matters: code that reads fields by index relies on it.
    for (int i = 0; i < rs.GetODBCFieldCount(); ++i)
        names << rs.GetFieldName(i).toLower();
    EXPECT_EQ(names, (QStringList{"recordid", "no", "date", "money", "saler", "number", "standby1", "standby2",
                                  "standby3", "standby4"}));
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.Field(QStringLiteral("NO")), QStringLiteral("A'1"));
    EXPECT_EQ(rs.Field(QStringLiteral("date")), QStringLiteral("2023-01-05 09:02:03"));
    EXPECT_EQ(rs.Field(QStringLiteral("money")), QStringLiteral("12345.67"));
    EXPECT_EQ(rs.Field(QStringLiteral("number")), QStringLiteral("200000"));
    // The NULL bound above reads as empty text; the last case below confirms that the column
    // itself still is null.
    EXPECT_EQ(rs.Field(QStringLiteral("standby2")), QString());

    struct Case
    {
        const char* where;
        QVariantList params;
        const char* count;
    };
    // The date literals are unpadded on purpose. As plain text "2023-01-05" sorts before
    // "2023-1-5", so the between case finds the row only if the literal is read as a time. In
    // "%a\b%" the backslash must count as a character: taken as an escape the pattern would look
    // for "ab", which the stored "a\b_c" does not contain.
    const Case cases[] = {
        {"year([date]) = 2023 and Month([date]) = 1 and DAY([date]) = 5", {}, "1"},
        {"[date] between #2023-1-5 0:0:0# and #2023-1-5 23:59:59#", {}, "1"},
        {"[date] >= ? and [date] < ?", {QStringLiteral("2023-01-05"), QStringLiteral("2023-01-06")}, "1"},
        {"[date] > #2023-1-5 9:2:3#", {}, "0"},
        // The case rule of like: letters of either case; no escape character.
        {"[saler] like ?", {QStringLiteral("%BOB%")}, "1"},
        {"[standby1] like ?", {QStringLiteral("%a\\b%")}, "1"},
        {"[standby1] like '%b_c'", {}, "1"},
        {"[NO] like ?", {QStringLiteral("%'%")}, "1"},
        {"[standby2] is null and [money] between ? and ?", {1, 20000}, "1"},
    };
    // The condition is streamed into the message, since the failing line number is the same for
    // all cases.
    for (const Case& c : cases) {
        EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD where ") + QLatin1String(c.where), c.params),
                  QLatin1String(c.count))
            << c.where;
    }
}

// Covers the two guarantees that saving a sale builds on: a rollback leaves nothing behind, and a
// failed statement does not spoil the connection for the next one.
TEST_P(Ledger, AGroupIsStoredWholeOrNotAtAll)
{
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records));
    records.BeginTrans();
    records.ExecuteSQL(QStringLiteral("insert into AUTO_NUM ([num]) values('1')"));
    // The id has to be readable on the same connection while the transaction is still open,
    // because a sale needs it before its commit.
    EXPECT_EQ(records.LastInsertId(), 1);
    records.Rollback();
    EXPECT_EQ(One(QStringLiteral("select count(*) from AUTO_NUM")), QStringLiteral("0"));
    // A rejected statement says why, and the connection goes on.
    try {
        // Sent outside a transaction. On PostgreSQL an error inside one would make the server
        // refuse the statements after it until a rollback.
        records.ExecuteSQL(QStringLiteral("insert into NO_SUCH_TABLE ([NO]) values (?)"), {QStringLiteral("1")});
        ADD_FAILURE() << "no error";
    } catch (const CDBException& e) {
        // Compared without case because PostgreSQL folds unquoted names to lower case and reports
        // no_such_table.
        EXPECT_TRUE(e.m_strError.contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive))
            << e.m_strError.toStdString();
    }
    // The same connection is used after the error, and the count is read over another one, so this
    // shows both that it still works and that the insert was committed.
    records.ExecuteSQL(QStringLiteral("insert into AUTO_NUM ([num]) values('1')"));
    EXPECT_EQ(One(QStringLiteral("select count(*) from AUTO_NUM")), QStringLiteral("1"));
}

// Follows two equal sales from the till through the stored rows to the lines and searches of the
// records window.
TEST_P(Ledger, ASaleIsStoredWithItsLinesAndNumber)
{
    auto till = OpenTill();
    // The number shown on an empty ledger is 0000000, so after n sales the till shows n, padded to
    // seven digits.
    ASSERT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));
    for (int sale = 0; sale < 2; ++sale) {
        Add(*till, QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
        Add(*till, QStringLiteral("O'Neil 茶"), QStringLiteral("1"), QStringLiteral("12345.67"));
        Add(*till, QStringLiteral("水"), QStringLiteral("3"), QStringLiteral("1"));
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000002"));
    // The money is 2 x 3.5 + 12345.67 + 3 x 1 = 12355.67 and the number is the sum of quantities,
    // 2 + 1 + 3 = 6, not the count of lines.
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money], [saler], [number] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|12355.67|admin|6", "0000001|12355.67|admin|6"}));
    // The lines in the order they were stored, as the query window and the reprint read them.
    const auto lines = records::ReadLines(
        *[] {
            // Static so that the connection outlives the lambda, whose returned pointer is
            // dereferenced for the ReadLines call.
            static CDatabase db;
            data::OpenRecords(db);
            return &db;
        }(),
        {QStringLiteral("0000001")});
    QStringList names;
    // Field 1 of a line is its name and field 4 its amount, so the first sale line reads 可乐|7.
    for (const QStringList& line : lines.value(QStringLiteral("0000001")))
        names << line.value(1) + QLatin1Char('|') + line.value(4);
    EXPECT_EQ(names, (QStringList{"可乐|7", "O'Neil 茶|12345.67", "水|3"}));

    // The query window's statements find them.
    const QDate today = QDate::currentDate();
    const records::Statement day = records::DayStatement(today);
    EXPECT_EQ(Rows(day.sql, day.params).size(), 2);
    // The product is given in lower case with its apostrophe while the stored name is "O'Neil 茶",
    // so the search must ignore case and pass the quote as data. Both totals of 12355.67 lie
    // between the bounds 12000 and 13000.
    records::QueryCriteria c;
    c.timeOn = true;
    c.start = QDateTime(today, QTime(0, 0));
    c.end = QDateTime(today, QTime(23, 59));
    c.product = QStringLiteral("o'neil");
    c.lowerBound = QStringLiteral("12000");
    c.upperBound = QStringLiteral("13000");
    const records::Statement criteria = records::CriteriaStatement(c, true);
    EXPECT_EQ(Rows(criteria.sql, criteria.params).size(), 2) << criteria.sql.toStdString();
}

// The criteria as the window writes them (is not null for an empty field, the lines looked up
// with exists) list exactly the sales of the joined form with like '%%', on sales that put each
// of its conditions to the test.
TEST_P(Ledger, CriteriaListWhatTheJoinedFormLists)
{
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records)) << records.OpenError().toStdString();
    // One stored sale with its line names. An empty list means no detail rows at all, which is
    // different from rows whose name is null.
    struct Sale
    {
        QVariant no;
        double money;
        QVariant saler, remark, customer, phone, payment;
        QList<QVariant> lines; // names; QVariant() is a null name
        const char* date = "2026-03-10 10:00:00";
    };
    // The whole test turns on null against empty text: null is stored as NULL and fails even like
    // '%%', whereas the empty string matches it.
    const QVariant null;
    const QString cola = QStringLiteral("可乐");
    const QString admin = QStringLiteral("admin");
    const QString e;
    const QString cash = QStringLiteral("现金");
    // S01 is the plain sale and the others mostly change one thing. S02 to S05 vary the lines
    // (none, null names, one null among names, an empty name), the next six put null in one header
    // column each, and S12 to S15 sit on or just past the limits of 99999999 either way.
    const QList<Sale> sales = {
        {QStringLiteral("S01"), 10, admin, e, e, e, cash, {cola}},
        {QStringLiteral("S02"), 5, admin, e, e, e, cash, {}},
        {QStringLiteral("S03"), 6, admin, e, e, e, cash, {null, null}},
        {QStringLiteral("S04"), 7, admin, e, e, e, cash, {null, QStringLiteral("酸奶")}},
        {QStringLiteral("S05"), 8, admin, e, e, e, cash, {e}},
        {null, 9, admin, e, e, e, cash, {cola}},
        {QStringLiteral("S07"), 9, null, e, e, e, cash, {cola}},
        {QStringLiteral("S08"), 9, admin, null, e, e, cash, {cola}},
        {QStringLiteral("S09"), 9, admin, e, null, e, cash, {cola}},
        {QStringLiteral("S10"), 9, admin, e, e, null, cash, {cola}},
        {QStringLiteral("S11"), 9, admin, e, e, e, null, {cola}},
        {QStringLiteral("S12"), -99999999, admin, e, e, e, cash, {cola}},
        {QStringLiteral("S13"), 99999999, admin, e, e, e, cash, {QStringLiteral("0012-酸奶")}},
        {QStringLiteral("S14"), 99999999.5, admin, e, e, e, cash, {cola}},
        {QStringLiteral("S15"), -100000000, admin, e, e, e, cash, {cola}},
        // Numbers in the text columns.
        {QStringLiteral("42"),
         1,
         QStringLiteral("123"),
         e,
         e,
         QStringLiteral("13800000000"),
         cash,
         {QStringLiteral("0012")}},
        {QStringLiteral("S17"),
         2,
         admin,
         QStringLiteral("5"),
         e,
         e,
         QStringLiteral("0"),
         {QStringLiteral("牛奶")},
         "2026-03-11 09:00:00"},
    };
    for (const Sale& s : sales) {
        records.ExecuteSQL(
            QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                           "[standby2],[standby3],[standby4]) values (?,?,?,?,?,?,?,?,?)"),
            {s.no, QString::fromLatin1(s.date), s.money, s.saler, 1.0, s.remark, s.customer, s.phone, s.payment});
        // The lines carry the sale's number as their only link. For the sale with a null number
        // the link is null as well, and null never equals null, so its lines cannot be found from
        // it.
        for (const QVariant& name : s.lines)
            records.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],"
                                              "[standby1]) values (?,?,1,1,1,1)"),
                               {s.no, name});
    }
    records.Close();

    // A named change to default criteria together with the receipt numbers expected, kept in
    // sorted order ("42" sorts before "S01").
    struct Case
    {
        const char* name;
        std::function<void(records::QueryCriteria&)> set;
        QStringList listed;
    };
    // The empty criteria list seven of the seventeen sales. S02 and S03 drop out for want of a
    // named line, the six with a null column drop out too, and S14 and S15 lie outside the default
    // bounds. S04 stays because one of its two lines has a name.
    const QList<Case> cases = {
        {"every field empty", [](records::QueryCriteria&) {}, {"42", "S01", "S04", "S05", "S12", "S13", "S17"}},
        {"a product", [](records::QueryCriteria& c) { c.product = QStringLiteral("酸奶"); }, {"S04", "S13"}},
        {"an exact product of a code and no name",
         [](records::QueryCriteria& c) {
             // The text after the dash is the name to match. Here it is empty, so the sale with
             // the empty line name, S05, is the one listed.
             c.product = QStringLiteral("0020-");
             c.exact = true;
         },
         {"S05"}},
        {"a product that is a number",
         [](records::QueryCriteria& c) { c.product = QStringLiteral("0012"); },
         {"42", "S13"}},
        {"a cashier that is a number", [](records::QueryCriteria& c) { c.cashier = QStringLiteral("1"); }, {"42"}},
        {"an exact receipt number",
         [](records::QueryCriteria& c) {
             // The digits must be compared as text in a text column, on a server that does not
             // convert types as freely as a file engine may.
             c.receiptNo = QStringLiteral("42");
             c.exact = true;
         },
         {"42"}},
        {"the highest lower bound",
         [](records::QueryCriteria& c) { c.lowerBound = QStringLiteral("99999999"); },
         {"S13"}},
        {"the lowest upper bound",
         [](records::QueryCriteria& c) { c.upperBound = QStringLiteral("-99999999"); },
         {"S12"}},
        {"a day",
         [](records::QueryCriteria& c) {
             // S17 is the only sale dated 11 March; the others carry the default of 10 March.
             c.timeOn = true;
             c.start = QDateTime(QDate(2026, 3, 11), QTime(0, 0));
             c.end = QDateTime(QDate(2026, 3, 11), QTime(23, 59));
         },
         {"S17"}},
        {"a remark", [](records::QueryCriteria& c) { c.remark = QStringLiteral("5"); }, {"S17"}},
        {"an exact payment",
         [](records::QueryCriteria& c) {
             // "0" is a real payment text here and must not be taken for an empty field, which
             // would list all seven sales.
             c.payment = QStringLiteral("0");
             c.exact = true;
         },
         {"S17"}},
        {"an exact product and cashier",
         [](records::QueryCriteria& c) {
             // Many sales have 可乐 and admin, but apart from S01 and S12 each of them has a null
             // column or a total outside the default bounds.
             c.product = QStringLiteral("可乐");
             c.cashier = QStringLiteral("admin");
             c.exact = true;
         },
         {"S01", "S12"}},
    };
    for (const Case& k : cases) {
        records::QueryCriteria c;
        k.set(c);
        // Both statements come from the same criteria and flag, so a difference in rows can only
        // stem from how the conditions are written.
        const records::Statement ours = records::CriteriaStatement(c, false);
        const records::Statement joined = records_testing::JoinedForm(c, false);
        QStringList rows = Rows(ours.sql, ours.params);
        QStringList joinedRows = Rows(joined.sql, joined.params);
        // Sorted because the two forms may return the same sales in different order, and order is
        // not what is compared here.
        rows.sort();
        joinedRows.sort();
        EXPECT_EQ(rows, joinedRows) << k.name;
        QStringList numbers;
        // Column 0 is recordId, so section 1 of the joined row is the receipt number.
        for (const QString& row : std::as_const(rows))
            numbers << row.section(QLatin1Char('|'), 1, 1);
        numbers.sort();
        // The fixed list backs up the comparison above, which would also pass if both forms were
        // wrong in the same way.
        EXPECT_EQ(numbers, k.listed) << k.name;
    }
}

TEST_P(Ledger, TwoTillsOnOneLedgerNeverShareANumber)
{
    // Both show the same next number; the second to save takes the one after the first's.
    auto first = OpenTill();
    // Opened before the first till saves, so its displayed number is out of date by the time it
    // saves itself.
    auto second = OpenTill();
    ASSERT_EQ(second->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));
    Add(*first, QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    Add(*second, QStringLiteral("茶"), QStringLiteral("1"), QStringLiteral("5"));
    first->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    // Makes the print command store the sale as well, so the second number is drawn on the
    // printing path while the first was drawn by a plain save.
    Settings().saveOnPrint = true;
    second->Dispatch(CSaleDialog::IDC_PRINT);
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|3", "0000001|5"}));
    // The lines must get the number finally drawn, not the 0000000 that was on screen, or they
    // would belong to the other till's sale.
    EXPECT_EQ(One(QStringLiteral("select [NO] from POS_RECORD_DETAIL where [name] = ?"), {QStringLiteral("茶")}),
              QStringLiteral("0000001"));
    // The till moves on from the number it stored, 0000001, not from the one it had shown.
    EXPECT_EQ(second->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000002"));
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

// The record detail editor rewrites a stored sale whole on either engine.
TEST_P(Ledger, TheDetailEditorRewritesAStoredSale)
{
    // The stored sale is 2 x 3 + 1 x 4 = 10, which is the total handed to the editor below.
    auto till = OpenTill();
    Add(*till, QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3"));
    Add(*till, QStringLiteral("面包"), QStringLiteral("1"), QStringLiteral("4"));
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    CRecordDetailDialog dlg;
    // The editor is told which sale to open by its number; the lines it shows are checked after
    // Create.
    dlg.m_receiptNo = QStringLiteral("0000000");
    dlg.m_timeText = One(QStringLiteral("select [date] from POS_RECORD"));
    dlg.m_total = QStringLiteral("10");
    dlg.Create();
    ASSERT_EQ(dlg.Lines()->GetItemCount(), 2);
    EXPECT_EQ(dlg.Lines()->GetItemText(1, 1), QStringLiteral("面包"));
    dlg.SetDlgItemText(CRecordDetailDialog::IDC_PRODUCT, QStringLiteral("饼干"));
    dlg.SetDlgItemText(CRecordDetailDialog::IDC_QUANTITY, QStringLiteral("2"));
    dlg.SetDlgItemText(CRecordDetailDialog::IDC_PRICE, QStringLiteral("3"));
    // A discount of 10 leaves the price whole: 2 x 3 is stored as 6 in the last check.
    dlg.SetDlgItemText(CRecordDetailDialog::IDC_DISCOUNT, QStringLiteral("10"));
    dlg.Dispatch(CRecordDetailDialog::IDC_ADD);
    // Free text holding a quote and a statement must come back unchanged from the ledger, which
    // shows that it travels as data.
    dlg.SetDlgItemText(CRecordDetailDialog::IDC_PHONE, QStringLiteral("'; drop table POS_RECORD; --"));
    qobject_cast<QDateTimeEdit*>(dlg.GetDlgItem(CRecordDetailDialog::IDC_SALE_TIME))
        ->setDateTime(QDateTime(QDate(2026, 3, 9), QTime(8, 1, 2)));
    dlg.Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("保存成功！")});
    // The total is worked out again with the added line: 6 + 4 + 6 = 16, and the quantity 2 + 1 +
    // 2 = 5. There is still a single header row, under the old number.
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [date], [money], [number], [standby3] from POS_RECORD")),
              QStringList{"0000000|2026-03-09 08:01:02|16|5|'; drop table POS_RECORD; --"});
    EXPECT_EQ(Rows(QStringLiteral("select [name], [money] from POS_RECORD_DETAIL where [NO] = ?"),
                   {QStringLiteral("0000000")}),
              (QStringList{"可乐|6", "面包|4", "饼干|6"}));
}

// The statement translation for the server, case by case.
TEST(ServerStatement, AccessShapesBecomeTheServersDialect)
{
    // Each pair is the Access form and the expected PostgreSQL form. Bracketed names become quoted
    // lower-case names and each ? outside quotes becomes $1, $2 and so on, while ? and # inside a
    // string stay as they are. A like becomes ilike with escape '', which switches off the
    // backslash as escape character. The last pair shows that a bare day without parentheses is a
    // column and is left alone.
    const char* const cases[][2] = {
        {"select * from AUTO_NUM order by [id] desc", "select * from AUTO_NUM order by \"id\" desc"},
        {"insert into POS_RECORD ([NO],[date]) values (?, ?)",
         "insert into POS_RECORD (\"no\",\"date\") values ($1, $2)"},
        {"select * from POS_RECORD where [date] between #2023-1-5 0:0:1# and #2023-1-5 23:59:59#",
         "select * from POS_RECORD where \"date\" between timestamp '2023-01-05 00:00:01' and timestamp "
         "'2023-01-05 23:59:59'"},
        {"where [saler] like ? and x LIKE '%a?%'", "where \"saler\" ilike $1 escape '' and x ilike '%a?%' escape ''"},
        {"where year([date]) = 2023 and Month ([date])=1", "where date_part('year', \"date\") = 2023 and "
                                                           "date_part('month', \"date\")=1"},
        {"where [standby1] = 'it''s ? #1#' and [a] = \"x\"", "where \"standby1\" = 'it''s ? #1#' and \"a\" = 'x'"},
        {"where day = 1", "where day = 1"},
    };
    // Works on text alone, so this test also runs where there is no server.
    for (const auto& c : cases)
        EXPECT_EQ(db::ServerStatement(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

// For tests that make sense on a server only. It keeps the shared server and the ledger's
// connection string, so a test can alter the string or pass it on to other program folders.
struct ServerLedger : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    PgServer* server = nullptr;
    QString conninfo;

    void SetUp() override
    {
        spooler.Add(QStringLiteral("收银台"), true);
        // The pointer is borrowed from the shared server, which other tests go on using, so it is
        // neither deleted nor stopped here.
        server = PgServer::Shared();
        if (!server)
            GTEST_SKIP() << "no PostgreSQL server: " << PgServer::SharedWhy().toStdString();
        conninfo = server->NewLedger();
        PointAtServer(folder.Path(), conninfo);
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }
};

TEST_F(ServerLedger, BadServersAreRefusedWithTheirReason)
{
    // Nobody listening: refused within the connection deadline, with the reason.
    PointAtServer(folder.Path(), QStringLiteral("host=127.0.0.1 port=1 user=postgres dbname=postgres"));
    // The clock covers the open alone. The 8 second bound leaves room for the connection deadline
    // but fails if the open hangs.
    QElapsedTimer t;
    t.start();
    // The same object is used for three failing opens in a row, so a refusal must leave it fit for
    // another attempt with a new reason.
    CDatabase records;
    EXPECT_FALSE(data::OpenRecords(records));
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_TRUE(records.OpenError().contains(QStringLiteral("不能连接数据库服务器")))
        << records.OpenError().toStdString();
    // A database without our tables is not a ledger.
    PointAtServer(folder.Path(), server->Conninfo() + QStringLiteral(" options='-c search_path=no_such_schema'"));
    // The server and database are valid and the login works. Only the search path hides the
    // tables, so the refusal has to come from looking for them.
    EXPECT_FALSE(data::OpenRecords(records));
    // A database that does not exist.
    PointAtServer(folder.Path(),
                  server->Conninfo().replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=no_such_db")));
    EXPECT_FALSE(data::OpenRecords(records));
    // The server's own words, naming the missing database, must reach the caller.
    EXPECT_TRUE(records.OpenError().contains(QStringLiteral("no_such_db"))) << records.OpenError().toStdString();
    // The tool refuses to make the tables twice.
    EXPECT_THROW(db::CreateServerTables(conninfo, QStringLiteral("CREATE TABLE POS_RECORD (NO TEXT)"), {}),
                 CDBException);
}

// The maintenance commands as the query window runs them on either engine.
TEST_P(Ledger, BackupRestoreAndANewLedger)
{
    const bool server = GetParam() == Engine::Server;
    // Checks first that the program folder gives the engine the parameter asks for, because the
    // lambdas below choose their functions by it.
    ASSERT_EQ(ledger::IsOnServer(), server);
    const QString live = db::DataSourceFile(data::kRecordsSource);
    const QString emptyTemplate = QDir(folder.Path()).filePath(QStringLiteral("data/NewPosRecord.posr"));
    QTemporaryDir home;
    // Remembered because the variable belongs to the whole test process; it is set back at the end
    // of the test.
    const QByteArray previousHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path())); // the file engine's old ledger goes to the trash
    // The three lambdas reduce each engine's own result type to a plain success flag, so the steps
    // that follow are written once for both.
    const auto backup = [&](const QString& target) {
        return server ? ledger::BackupServerLedger(emptyTemplate, target).ok : ledger::BackupLedger(live, target);
    };
    const auto restore = [&](const QString& chosen) {
        return server ? ledger::RestoreServerLedger(chosen).ok
                      : ledger::RestoreLedger(live, chosen) == ledger::RestoreResult::Restored;
    };
    const auto newLedger = [&] {
        return server ? ledger::EmptyServerLedger().ok
                      : ledger::StartNewLedger(live, emptyTemplate) == ledger::NewLedgerResult::Started;
    };
    auto till = OpenTill();
    // Three prices that differ, so that the restored rows can be told apart and checked in order.
    for (const char* price : {"3", "4", "5"}) {
        Add(*till, QStringLiteral("可乐"), QStringLiteral("1"), QString::fromLatin1(price));
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    }
    // As the query window does: the till's connection is closed while the ledger is replaced.
    till->m_records.Close();
    const QString target = QDir(folder.StartFolder()).filePath(QStringLiteral("backup.posr"));
    ASSERT_TRUE(backup(target));
    // The backup is an ordinary records database file either way.
    EXPECT_TRUE(ledger::IsRecordsDatabase(target));
    // The like on the date yields 1 only for text of the form 2023-01-05 09:02:03, and 3.0 shows
    // that the money is stored as a floating-point value. A server backup has to match the file
    // format in both.
    EXPECT_EQ(TestFolder::Query(target, QStringLiteral("select NO, date like '____-__-__ __:__:__', money from "
                                                       "POS_RECORD order by recordId")),
              (QStringList{"0000000|1|3.0", "0000001|1|4.0", "0000002|1|5.0"}));
    // The counter table is backed up too. Without its three rows, the numbers after a restore
    // could start again at 0000000.
    EXPECT_EQ(TestFolder::Query(target, QStringLiteral("select count(*), max(id) from AUTO_NUM")), QStringList{"3|3"});

    ASSERT_TRUE(newLedger());
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD")), QStringLiteral("0"));
    // A new ledger empties the counter along with the sales.
    EXPECT_EQ(One(QStringLiteral("select count(*) from AUTO_NUM")), QStringLiteral("0"));

    // A file that is not a ledger changes nothing.
    const QString junk = QDir(folder.StartFolder()).filePath(QStringLiteral("junk.posr"));
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    EXPECT_FALSE(restore(junk));
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD")), QStringLiteral("0"));

    // Restores into the emptied ledger, so the rows found next can only come from the backup.
    ASSERT_TRUE(restore(target));
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|3", "0000001|4", "0000002|5"}));
    // The counter goes on from the restored numbers.
    ASSERT_TRUE(data::OpenRecords(till->m_records));
    // The till still shows the number from before the replacement, so it is asked to read the
    // counter again after its connection is reopened.
    till->ShowReceiptNumber();
    EXPECT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000003"));
    Add(*till, QStringLiteral("水"), QStringLiteral("1"), QStringLiteral("1"));
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    // Storing another sale proves that 0000003 is really drawn, not merely displayed.
    EXPECT_EQ(One(QStringLiteral("select [NO] from POS_RECORD order by [recordId] desc")), QStringLiteral("0000003"));
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    qputenv("XDG_DATA_HOME", previousHome);
}

// Starts separate processes, so that the saves compete over real connections instead of taking
// turns in one event loop.
TEST_F(ServerLedger, TwentyTillsSavingAtOnce)
{
    // 20 tills with 100 sales each give the 2000 sales that the checks below count.
    constexpr int kTills = 20;
    constexpr int kSales = 100;
    std::vector<std::unique_ptr<TestFolder>> tills;
    std::vector<std::unique_ptr<QProcess>> children;
    // Each till its own program folder (settings of its own), all on the one ledger.
    for (int i = 0; i < kTills; ++i) {
        // The folder has to outlive the child that works in it. Its address travels with the
        // process object as an integer property and is turned back into a pointer for the delete
        // after the child has ended.
        QTemporaryDir* dir = new QTemporaryDir;
        QDir(dir->path()).mkpath(QStringLiteral("data"));
        for (const char* name : {"Tillwright.tlwr", "PosRecord.posr"})
            QFile::copy(QDir(QStringLiteral(TW_DELIVERED_DATA)).filePath(QLatin1String(name)),
                        QDir(dir->path()).filePath(QStringLiteral("data/") + QLatin1String(name)));
        PointAtServer(dir->path(), conninfo);
        auto p = std::make_unique<QProcess>();
        // The children's error output appears in the test's own, which helps when an exit code is
        // not 0.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProperty("dir", QVariant::fromValue(reinterpret_cast<quintptr>(dir)));
        // Passes the folder, the till's index and the number of sales. start returns without
        // waiting for the child to finish, so all the tills are under way before the first one is
        // waited for.
        p->start(QStringLiteral(TW_SERVER_TILL_CHILD), {dir->path(), QString::number(i), QString::number(kSales)});
        children.push_back(std::move(p));
    }
    for (auto& p : children) {
        // The limit of two minutes holds for each child in turn.
        EXPECT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
        delete reinterpret_cast<QTemporaryDir*>(p->property("dir").value<quintptr>());
    }
    // Equal counts mean that no two sales share a number.
    EXPECT_EQ(One(QStringLiteral("select count(*), count(distinct [NO]) from POS_RECORD")),
              QStringLiteral("2000|2000"));
    EXPECT_EQ(One(QStringLiteral("select count(*) from AUTO_NUM")), QStringLiteral("2000"));
    // Every sale with both its lines, under its own number, and the totals as sent: till t's sale
    // i is i + 1 and 1.
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD a where (select count(*) from POS_RECORD_DETAIL b "
                                 "where b.[NO] = a.[NO]) <> 2")),
              QStringLiteral("0"));
    // 2000 sales of two lines make 4000 lines. The 2001 names fit one name of its own per sale
    // plus one common to them all.
    EXPECT_EQ(One(QStringLiteral("select count(*), count(distinct [name]) from POS_RECORD_DETAIL")),
              QStringLiteral("4000|2001"));
    // One till's sales add up to 1 + 2 + ... + 100 = 5050 plus 100 lines of 1, which is 5150.
    // Twenty tills make 103000, so a sale lost, doubled or mixed up changes the sum.
    const int perTill = kSales * (kSales + 1) / 2 + kSales;
    EXPECT_EQ(One(QStringLiteral("select sum([money]) from POS_RECORD")), QString::number(perTill * kTills));
    // The numbers run without a gap: each is the counter row its own sale drew.
    EXPECT_EQ(One(QStringLiteral("select min([NO]), max([NO]) from POS_RECORD")), QStringLiteral("0000000|0001999"));
}

// A till whose server goes away mid-run and comes back.
TEST(ServerRestart, NoSaleIsLostOrStoredTwice)
{
    // A private server rather than the shared one, because stopping it would break other tests.
    PgServer server;
    if (!server.Running())
        GTEST_SKIP() << "no PostgreSQL server: " << server.Why().toStdString();
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    PointAtServer(folder.Path(), server.NewLedger());
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    // Shorter waits keep the test quick. They apply to the whole process and are reset by the
    // empty value at the end.
    db::SetServerDeadlinesForTests({2, 3000});
    auto till = std::make_unique<CSaleDialog>();
    till->Create();
    // Enters one line of quantity 1 and saves at once. When the save fails, the line stays in the
    // list, so a later IDC_SAVE_ONLY alone tries the same sale again.
    const auto sell = [&](const char* price) {
        till->m_productName = QStringLiteral("可乐");
        till->m_quantity = QStringLiteral("1");
        till->m_price = QString::fromLatin1(price);
        till->UpdateData(false);
        till->m_amount = QString::fromLatin1(price);
        till->UpdateData(false);
        till->Dispatch(IDOK);
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    };
    sell("3");
    // The till's connection is still open at this point; the next save finds out that the server
    // has gone.
    ASSERT_TRUE(server.Stop());
    // The till says so and keeps the sale on screen with its number.
    QElapsedTimer t;
    t.start();
    sell("4");
    EXPECT_LT(t.elapsed(), 10000);
    // Clearing the list before the commit is confirmed would lose the sale. The number stays too,
    // since the failed save must not use one up.
    EXPECT_EQ(till->Lines()->GetItemCount(), 1);
    EXPECT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("数据库服务器"))) << boxes.Texts().first().toStdString();
    ASSERT_TRUE(server.Start()) << server.Why().toStdString();
    // Saved again once the server is back: stored once, under the number it showed.
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(till->Lines()->GetItemCount(), 0);
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|3", "0000001|4"}));
    // One line for each of the two sales: the failed attempt left no detail rows behind.
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD_DETAIL")), QStringLiteral("2"));

    // The connection lost while the server commits: the till finds the sale stored and goes on,
    // so it is not saved a second time.
    db::LoseCommitAnswersForTests(true);
    // The loss is switched on for this one save only; the checks that follow need an ordinary
    // connection.
    sell("5");
    db::LoseCommitAnswersForTests(false);
    EXPECT_EQ(till->Lines()->GetItemCount(), 0);
    // Still the one message from the stopped server, so the lost answer was settled without
    // troubling the cashier.
    EXPECT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|3", "0000001|4", "0000002|5"}));

    // The connection was let go (the query window ran) while the server was away: the till says
    // why it cannot save, and opens it again once the server is back.
    till->m_records.Close();
    // Unlike the first outage, the till now has no connection at all, so it fails at opening
    // rather than at saving.
    ASSERT_TRUE(server.Stop());
    boxes.Clear();
    sell("6");
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().startsWith(QStringLiteral("不能打开数据库\n连接不上数据库服务器")))
        << boxes.Texts().first().toStdString();
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("\n不能连接数据库服务器：")))
        << boxes.Texts().first().toStdString();
    EXPECT_EQ(till->Lines()->GetItemCount(), 1);
    ASSERT_TRUE(server.Start()) << server.Why().toStdString();
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(till->Lines()->GetItemCount(), 0);
    // The prices 3 + 4 + 5 + 6 add up to 18, with four sales under four different numbers.
    EXPECT_EQ(One(QStringLiteral("select count(*), count(distinct [NO]), sum([money]) from POS_RECORD")),
              QStringLiteral("4|4|18"));
    db::SetServerDeadlinesForTests({});
}

// Receipts are audited as a run without gaps: neither a crashed server nor a sale that did not
// get through may use up a number.
TEST(ServerRestart, ACrashedServerSkipsNoReceiptNumber)
{
    // What a server committed outlives its crash, as a real server's does.
    PgServer::SetDurable(true);
    // The durable setting is switched on just around the construction, so servers made by other
    // tests are not affected.
    PgServer server;
    PgServer::SetDurable(false);
    if (!server.Running())
        GTEST_SKIP() << "no PostgreSQL server: " << server.Why().toStdString();
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    PointAtServer(folder.Path(), server.NewLedger());
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    db::SetServerDeadlinesForTests({2, 3000});
    auto till = std::make_unique<CSaleDialog>();
    till->Create();
    const auto sell = [&](const char* price) {
        till->m_productName = QStringLiteral("可乐");
        till->m_quantity = QStringLiteral("1");
        till->m_price = QString::fromLatin1(price);
        till->UpdateData(false);
        till->m_amount = QString::fromLatin1(price);
        till->UpdateData(false);
        till->Dispatch(IDOK);
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    };
    sell("3");
    sell("4");
    ASSERT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    // A crash differs from Stop in that the server gets no chance to shut down in order. Numbers
    // handed out in advance and not written back would show up as a gap afterwards.
    ASSERT_TRUE(server.Crash());
    ASSERT_TRUE(server.Start()) << server.Why().toStdString();
    // The first save after the crash may find the old connection gone; the sale stays on screen
    // and the next save stores it.
    sell("5");
    // Both outcomes are allowed, but a second save is sent only if the line is still there.
    if (till->Lines()->GetItemCount() != 0)
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    ASSERT_EQ(till->Lines()->GetItemCount(), 0) << boxes.Texts().join(QLatin1Char('/')).toStdString();

    // A sale the ledger refuses part-way gives its number back to the next one.
    {
        CDatabase records;
        ASSERT_TRUE(data::OpenRecords(records));
        // The constraint sits on the table of lines, so the sale's header and counter row must be
        // undone together with the refused line.
        records.ExecuteSQL(
            QStringLiteral("alter table POS_RECORD_DETAIL add constraint refuse check ([name] <> '坏')"));
    }
    till->m_productName = QStringLiteral("坏");
    till->m_quantity = QStringLiteral("1");
    till->m_price = QStringLiteral("1");
    till->UpdateData(false);
    till->m_amount = QStringLiteral("1");
    till->UpdateData(false);
    till->Dispatch(IDOK);
    boxes.Clear();
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(boxes.Calls().size(), 1);
    // Takes the refused line off the screen, otherwise the next sale would contain it and be
    // refused as well.
    till->Lines()->DeleteAllItems();
    sell("6");

    // The refused sale stood between 5 and 6, yet 6 gets 0000003, directly after 0000002.
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|3", "0000001|4", "0000002|5", "0000003|6"}));
    EXPECT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000004"));
    db::SetServerDeadlinesForTests({});
}

// The server takes the commit but does not answer in time: the till cannot know yet whether the
// sale was stored, says exactly that, and asks the server before the sale is saved again.
TEST(ServerRestart, ACommitLeftUnansweredIsNeitherCalledLostNorStoredTwice)
{
    PgServer server;
    if (!server.Running())
        GTEST_SKIP() << "no PostgreSQL server: " << server.Why().toStdString();
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    PointAtServer(folder.Path(), server.NewLedger());
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    // Statements may take long; only the save's own deadline ends the wait.
    db::SetServerDeadlinesForTests({2, 20000});
    {
        // A check run at commit time that keeps the server busy with a sale of 7.
        CDatabase records;
        ASSERT_TRUE(data::OpenRecords(records));
        // The function sleeps 7 seconds for a sale of exactly 7 and lets other sales pass without
        // delay.
        records.ExecuteSQL(QStringLiteral("create function slow_commit() returns trigger language plpgsql as $$ "
                                          "begin if new.money = 7 then perform pg_sleep(7); end if; return new; "
                                          "end $$"));
        // An initially deferred constraint trigger runs at commit. The inserts are therefore
        // answered at once and the wait falls on the commit, where the outcome is uncertain for
        // the till.
        records.ExecuteSQL(QStringLiteral("create constraint trigger slow_commit after insert on pos_record "
                                          "deferrable initially deferred for each row execute function slow_commit()"));
    }
    auto till = std::make_unique<CSaleDialog>();
    till->Create();
    till->m_productName = QStringLiteral("可乐");
    till->m_quantity = QStringLiteral("1");
    till->m_price = QStringLiteral("7");
    till->UpdateData(false);
    till->m_amount = QStringLiteral("7");
    till->UpdateData(false);
    till->Dispatch(IDOK);
    // The clock has two uses: it bounds the save and then tops the pause up to 8 seconds in all.
    // If the save gave up after 5000 ms, the test sleeps another 3000, which takes it past the 7
    // second commit.
    QElapsedTimer t;
    t.start();
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    // Less than the 7 second sleep, so the till must have stopped waiting while the commit was
    // still running.
    EXPECT_LT(t.elapsed(), 6500);
    ASSERT_EQ(boxes.Calls().size(), 1);
    const QString said = boxes.Texts().first();
    EXPECT_TRUE(said.contains(QStringLiteral("不能确定"))) << said.toStdString();
    // Telling the cashier that the sale was not saved would be false here, as the server goes on
    // to store it.
    EXPECT_FALSE(said.contains(QStringLiteral("没有保存"))) << said.toStdString();
    EXPECT_EQ(till->Lines()->GetItemCount(), 1) << "the sale stays on screen";

    // Once the server has finished the commit, saving again finds the sale stored.
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 8000 - t.elapsed())));
    boxes.Clear();
    // The same sale is sent again. It must be recognised as stored: the list empties, and the
    // query below still finds a single row.
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(till->Lines()->GetItemCount(), 0) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              QStringList{QStringLiteral("0000000|7")});
    // The recovered sale counts as saved, so the till goes on to the next number.
    EXPECT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    db::SetServerDeadlinesForTests({});
}

// A restore whose commit the server took but did not answer in time is not called failed with the
// ledger unchanged: the restored rows may well be there.
TEST(ServerRestart, ARestoreWhoseCommitGoesUnansweredIsNotCalledFailed)
{
    PgServer server;
    if (!server.Running())
        GTEST_SKIP() << "no PostgreSQL server: " << server.Why().toStdString();
    TestFolder folder;
    MessageBoxes boxes;
    const QString chosen = QDir(folder.StartFolder()).filePath(QStringLiteral("备份.posr"));
    // A copy of the delivered file supplies the right tables; the sale added to it makes the
    // restore recognisable.
    ASSERT_TRUE(QFile::copy(folder.RecordsFile(), chosen));
    // The amount 7 is what sets off the slow trigger created further down.
    TestFolder::Exec(chosen, QStringLiteral("insert into POS_RECORD (NO, date, money, saler, number) values "
                                            "('0000009', '2023-01-05 10:00:00', 7, 'admin', 1)"));
    TestFolder::Exec(chosen, QStringLiteral("insert into POS_RECORD_DETAIL (NO, name, num, price, money) values "
                                            "('0000009', '可乐', 1, 7, 7)"));
    PointAtServer(folder.Path(), server.NewLedger());
    LoadSettings();
    db::SetServerDeadlinesForTests({2, 20000});
    {
        CDatabase records;
        ASSERT_TRUE(data::OpenRecords(records));
        // Here the sleep is 6 seconds, longer than the 3 second limit on the restore and the 5
        // seconds checked afterwards.
        records.ExecuteSQL(QStringLiteral("create function slow_commit() returns trigger language plpgsql as $$ "
                                          "begin if new.money = 7 then perform pg_sleep(6); end if; return new; "
                                          "end $$"));
        records.ExecuteSQL(QStringLiteral("create constraint trigger slow_commit after insert on pos_record "
                                          "deferrable initially deferred for each row execute function slow_commit()"));
    }
    QElapsedTimer t;
    t.start();
    ledger::ServerResult restored;
    {
        // The limit lasts as long as this object. The inner braces end it before the ledger is
        // read again.
        db::ServerActionDeadline deadline(3000);
        restored = ledger::RestoreServerLedger(chosen);
    }
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(restored.ok);
    EXPECT_TRUE(restored.message.contains(QStringLiteral("不能确定"))) << restored.message.toStdString();
    // The message must not claim that the ledger is unchanged, since the row is there once the
    // commit is through.
    EXPECT_FALSE(restored.message.contains(QStringLiteral("没有改动"))) << restored.message.toStdString();
    // The server finishes the commit: the restore was stored.
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 7000 - t.elapsed())));
    // The row from the chosen file is present, although the restore could not report success.
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD")), QStringList{QStringLiteral("0000009|7")});
    db::SetServerDeadlinesForTests({});
}

namespace {

// What the window did while a command waited on the server: the longest time it went without
// handling an event, and what the wait box showed.
struct WindowWatch
{
    // Times are in milliseconds since Start. The timer's lambda holds this, so an object must stay
    // where it was made; the tests use it as a local variable and pass it by reference.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QString boxText;
    // -1 means that no box has been seen, which tells it apart from a box seen at time 0.
    qint64 boxSeenAt = -1;
    bool cancel = false;
    qint64 cancelAt = 2000;
    QTimer timer;

    WindowWatch()
    {
        clock.start();
        // The timer fires only while the window's event loop runs, so its ticks measure
        // responsiveness.
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            // Ticks normally come about 20 ms apart. If the thread is blocked from 100 to 700, the
            // next tick records a gap of 600.
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String("serverWaitBox") || !w->isVisible())
                    continue;
                // Keeps the first sighting, while boxText below is renewed at each tick and ends
                // as the last text shown.
                if (boxSeenAt < 0)
                    boxSeenAt = now;
                QStringList texts;
                for (QLabel* l : w->findChildren<QLabel*>())
                    texts << l->text();
                for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                    texts << b->text();
                boxText = texts.join(QLatin1Char('|'));
                // The click comes from inside the command's own wait, as a cashier's would, at the
                // first tick past cancelAt with the box on screen.
                if (cancel && now >= cancelAt) {
                    if (auto* b = w->findChild<QAbstractButton*>(QStringLiteral("serverWaitCancel")))
                        b->click();
                }
            }
        });
    }
    void Start()
    {
        // Restarted right before the command, so the time spent setting up is not counted as a
        // gap.
        clock.restart();
        lastTick = 0;
        timer.start();
    }
};

} // namespace

// A server that stops answering (SIGSTOP) costs the cashier a few seconds, never a frozen
// window, and the sale is stored once when it is back.
TEST(ServerRestart, ASilentServerNeverFreezesTheTill)
{
    // The deadlines are not shortened in this test, because the waits a cashier would really meet
    // are what it measures.
    PgServer server;
    if (!server.Running())
        GTEST_SKIP() << "no PostgreSQL server: " << server.Why().toStdString();
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    PointAtServer(folder.Path(), server.NewLedger());
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    Settings().showPrintDone = false;
    auto till = std::make_unique<CSaleDialog>();
    till->Create();
    // Only puts the line on screen; saving is left to the test, which measures it.
    const auto add = [&](const char* price) {
        till->m_productName = QStringLiteral("可乐");
        till->m_quantity = QStringLiteral("1");
        till->m_price = QString::fromLatin1(price);
        till->UpdateData(false);
        till->m_amount = QString::fromLatin1(price);
        till->UpdateData(false);
        till->Dispatch(IDOK);
    };
    add("3");
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    ASSERT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();

    // The records window, open beside the till.
    CQueryStatDialog records(till.get());
    records.Create();
    ASSERT_EQ(records.HeaderView()->GetItemCount(), 1);

    add("4");
    // A paused server keeps its connections open but answers nothing, so there is no error to
    // notice and only a deadline ends the wait.
    ASSERT_TRUE(server.Pause());
    // The first save starts on the connection that was working; the second follows a failure. Both
    // must keep to the same time limit and leave the sale and its number alone.
    for (const int command : {int(CSaleDialog::IDC_SAVE_ONLY), int(CSaleDialog::IDC_SAVE_ONLY)}) {
        boxes.Clear();
        WindowWatch watch;
        watch.Start();
        till->Dispatch(command);
        const qint64 took = watch.clock.elapsed();
        EXPECT_LE(took, 5600) << "the whole save has one deadline";
        // A save that came back much sooner would have given up without allowing the server its
        // time.
        EXPECT_GE(took, 4000);
        EXPECT_LT(watch.longestGap, 400) << "the window went on answering";
        // The box appears after about a second, so a normal quick save does not make it flash up.
        EXPECT_GE(watch.boxSeenAt, 900);
        EXPECT_LE(watch.boxSeenAt, 1600);
        EXPECT_TRUE(watch.boxText.contains(QStringLiteral("还剩"))) << watch.boxText.toStdString();
        EXPECT_TRUE(watch.boxText.contains(QStringLiteral("取消"))) << watch.boxText.toStdString();
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("数据库服务器")))
            << boxes.Texts().first().toStdString();
        EXPECT_EQ(till->Lines()->GetItemCount(), 1) << "the sale stays on screen";
        EXPECT_EQ(till->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    }
    // Given up by the cashier: over at once.
    {
        boxes.Clear();
        WindowWatch watch;
        watch.cancel = true;
        // Late enough for the box to be up. The save must then end by 2500, well before the 4 to
        // 5.6 seconds of the full wait.
        watch.cancelAt = 1500;
        watch.Start();
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
        EXPECT_LT(watch.clock.elapsed(), 2500);
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("取消"))) << boxes.Texts().first().toStdString();
        EXPECT_EQ(till->Lines()->GetItemCount(), 1);
    }
    // A search in the records window reads beside it: after a second it says it is working,
    // and it can be given up at once.
    {
        boxes.Clear();
        // With a wait of 50 ms the search command returns almost at once and leaves the reading to
        // go on beside the window.
        records::SalesList::SetFillWaitMilliseconds(50);
        WindowWatch watch;
        records.SetDlgItemText(CQueryStatDialog::IDC_QUICK_TEXT, QStringLiteral("可乐"));
        watch.Start();
        records.Dispatch(CQueryStatDialog::IDC_SEARCH);
        EXPECT_LT(watch.clock.elapsed(), 500);
        QProgressDialog* working = nullptr;
        // The test has to run the event loop itself here, since Dispatch has already returned and
        // the progress box cannot appear otherwise. It gives up after 3 seconds.
        while (watch.clock.elapsed() < 3000 && !(working && working->isVisible())) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            working = records.findChild<QProgressDialog*>();
        }
        ASSERT_TRUE(working && working->isVisible());
        EXPECT_GE(watch.clock.elapsed(), 900);
        EXPECT_TRUE(working->labelText().startsWith(QStringLiteral("正在查询"))) << working->labelText().toStdString();
        auto* cancel = working->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
        QElapsedTimer cancelling;
        cancelling.start();
        cancel->click();
        EXPECT_LT(cancelling.elapsed(), 500);
        // Lets the events queued by the cancelling be handled before the window's state is
        // checked.
        QApplication::processEvents();
        EXPECT_LT(watch.longestGap, 400);
        EXPECT_TRUE(records.Sales()->Cancelled());
        EXPECT_TRUE(
            records.GetDlgItemText(CQueryStatDialog::IDC_STATS).startsWith(QStringLiteral("查询结果统计：查询已取消")))
            << records.GetDlgItemText(CQueryStatDialog::IDC_STATS).toStdString();
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
        // Back to the long wait of the test run, so later tests again see complete lists.
        records::SalesList::SetFillWaitMilliseconds(20000);
    }
    server.Resume();
    boxes.Clear();
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    // The first save after the pause may still fail on the old connection, so one more try is
    // allowed while the sale is on screen.
    if (till->Lines()->GetItemCount() != 0)
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    EXPECT_EQ(till->Lines()->GetItemCount(), 0) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    // The sale of 4 was sent at least four times, yet it is stored once and under the number it
    // showed throughout.
    EXPECT_EQ(Rows(QStringLiteral("select [NO], [money] from POS_RECORD order by [recordId]")),
              (QStringList{"0000000|3", "0000001|4"}));
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD_DETAIL")), QStringLiteral("2"));
}

// The records window's maintenance menu on a server ledger: nothing on disk is replaced, so the
// program goes on and the list shows the ledger as it now is.
struct ServerMaintenance : Ledger
{
};

// Takes the commands through the window's menu, including its questions and file dialogs, where
// the test further up calls the ledger functions directly.
TEST_P(ServerMaintenance, BackupNewLedgerAndRestoreGoOnWithoutEndingTheProgram)
{
    auto till = OpenTill();
    for (const char* price : {"3", "4"}) {
        Add(*till, QStringLiteral("可乐"), QStringLiteral("1"), QString::fromLatin1(price));
        till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    }
    // Closed as the till does while the records window is in use, so that its connection does not
    // stand in the way of the maintenance.
    till->m_records.Close();
    CQueryStatDialog window(till.get());
    window.Create();
    ASSERT_EQ(window.HeaderView()->GetItemCount(), 2);

    const QString backup = QDir(folder.StartFolder()).filePath(QStringLiteral("server backup.posr"));
    {
        // Answers the save dialog by typing the path and confirming it. The braces end the driver
        // before the next command opens something else.
        ModalDriver driver([&](CDialog& d) {
            d.SetDlgItemText(CFileDialog::IDC_NAME, backup);
            d.Dispatch(IDOK);
            return IDCANCEL;
        });
        window.Dispatch(CQueryStatDialog::ID_BACKUP_DATABASE);
    }
    EXPECT_TRUE(ledger::IsRecordsDatabase(backup));
    EXPECT_EQ(boxes.Calls().last().type, unsigned(MB_ICONINFORMATION)) << boxes.Texts().join(' ').toStdString();

    // Answers the question asked before the ledger is emptied.
    boxes.Answer(IDYES);
    window.Dispatch(CQueryStatDialog::ID_NEW_LEDGER); // would throw if the program ended
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD")), QStringLiteral("0"));
    EXPECT_EQ(window.HeaderView()->GetItemCount(), 0);

    // The responder hands these out in order: the junk file to the first restore, the real backup
    // to the second.
    QStringList chosen{QDir(folder.StartFolder()).filePath(QStringLiteral("junk.posr")), backup};
    QFile junk(chosen.first());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a ledger");
    junk.close();
    SetOpenFileDialogResponder([&](const OpenFileDialogCall&) { return chosen.takeFirst(); });
    boxes.Clear();
    window.Dispatch(CQueryStatDialog::ID_RESTORE_DATABASE);
    // The single box is the refusal itself. A file that is no ledger is turned away before the
    // user is asked to confirm.
    EXPECT_EQ(boxes.Calls().size(), 1) << "refused before the question";
    EXPECT_EQ(boxes.Calls().first().caption, QStringLiteral("注意"));
    boxes.Clear();
    boxes.Answer(IDYES);
    window.Dispatch(CQueryStatDialog::ID_RESTORE_DATABASE);
    // The responder refers to the local list chosen, so it is taken out before that list goes
    // away.
    SetOpenFileDialogResponder({});
    EXPECT_EQ(boxes.Calls().last().type, unsigned(MB_ICONINFORMATION)) << boxes.Texts().join(' ').toStdString();
    EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD")), QStringLiteral("2"));
    EXPECT_EQ(window.HeaderView()->GetItemCount(), 2);
    // The window has a working connection again after the restore and can go on searching.
    EXPECT_TRUE(window.m_records.IsOpen());
}

// The derived fixture exists to be instantiated with the server alone; tests on Ledger itself
// would run on the file engine too.
INSTANTIATE_TEST_SUITE_P(Engines, ServerMaintenance, ::testing::Values(Engine::Server), EngineName);

} // namespace

// A restore of a large ledger onto the server shows how far it is and keeps the window alive;
// given up, it leaves the server's ledger as it was.
struct ServerRestoreProgress : Ledger
{
};
// Server only, since the progress box belongs to the server's restore.
INSTANTIATE_TEST_SUITE_P(Engines, ServerRestoreProgress, ::testing::Values(Engine::Server), EngineName);

TEST_P(ServerRestoreProgress, ARestoreShowsItsProgressAndCanBeGivenUp)
{
    // A ledger file of 20,000 sales with 5 lines each.
    const QString big = QDir(folder.StartFolder()).filePath(QStringLiteral("big.posr"));
    ASSERT_TRUE(QFile::copy(folder.RecordsFile(), big));
    // The recursive query counts from 1 to 20000 and turns each number into a sale, 0000001 to
    // 0020000. The total of 17.5 is five lines at 3.5.
    TestFolder::Exec(big,
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                                    "insert into POS_RECORD ([NO],[date],[money],[saler],[number]) select "
                                    "printf('%07d', i), '2024-01-02 10:00:00', 17.5, 'admin', 5 from n"));
    // Integer division deals out five lines to each sale: i from 1 to 5 gives (i + 4) / 5 = 1, i =
    // 6 gives 2, and i = 100000 gives 20000.
    TestFolder::Exec(big,
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                    "insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],[standby1]) "
                                    "select printf('%07d', (i + 4) / 5), '可乐', 1, 3.5, 3.5, 3.5 from n"));
    // One counter row more than there are sales, because numbering starts at 0: counter id 1
    // belongs to 0000000, so sale 0020000 belongs to id 20001.
    TestFolder::Exec(big,
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20001) "
                                    "insert into AUTO_NUM ([num]) select '1' from n"));
    auto till = OpenTill();
    // This one sale on the server is the mark that tells the old ledger from the restored one.
    Add(*till, QStringLiteral("可乐"), QStringLiteral("1"), QStringLiteral("3"));
    till->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    till->m_records.Close();
    CQueryStatDialog window(till.get());
    window.Create();

    // Starts the watch just before the command and removes the responder before returning, as it
    // refers to this lambda's local list.
    const auto restore = [&](WindowWatch& watch) {
        QStringList chosen{big};
        SetOpenFileDialogResponder([&](const OpenFileDialogCall&) { return chosen.takeFirst(); });
        boxes.Clear();
        boxes.Answer(IDYES);
        watch.Start();
        window.Dispatch(CQueryStatDialog::ID_RESTORE_DATABASE);
        SetOpenFileDialogResponder({});
    };
    {
        WindowWatch watch;
        watch.cancel = true;
        // 800 ms should fall in the middle of copying 120,000 sales and lines, before the commit.
        watch.cancelAt = 800;
        restore(watch);
        EXPECT_GE(watch.boxSeenAt, 0) << "a progress box";
        EXPECT_LT(watch.clock.elapsed(), 3000);
        EXPECT_TRUE(boxes.Texts().join(QLatin1Char('/')).contains(QStringLiteral("已取消")))
            << boxes.Texts().join(QLatin1Char('/')).toStdString();
        // The single old sale is still there and none of the file's rows are, so giving up undoes
        // the emptying as well as the copying.
        EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD")), QStringLiteral("1"));
    }
    {
        // The list shows the restored ledger as the window does: it waits for it no longer than
        // a moment, the rest arrives beside it.
        records::SalesList::SetFillWaitMilliseconds(80);
        WindowWatch watch;
        restore(watch);
        // Set back before the checks, so a failing one does not leave the short wait to later
        // tests.
        records::SalesList::SetFillWaitMilliseconds(20000);
        EXPECT_LT(watch.longestGap, 500) << "the window went on answering";
        // The box reports how far the restore has come and offers to cancel it up to the last text
        // the watch read.
        EXPECT_TRUE(watch.boxText.contains(QStringLiteral("已完成"))) << watch.boxText.toStdString();
        EXPECT_TRUE(watch.boxText.contains(QStringLiteral("取消"))) << watch.boxText.toStdString();
        EXPECT_EQ(boxes.Calls().last().type, unsigned(MB_ICONINFORMATION)) << boxes.Texts().join(' ').toStdString();
        // Counts the lines because they are the larger table: a restore that stopped early would
        // fall short of 20,000 x 5.
        EXPECT_EQ(One(QStringLiteral("select count(*) from POS_RECORD_DETAIL")), QStringLiteral("100000"));
    }
}
