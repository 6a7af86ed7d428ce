// The sales charts and the day-end report on a generated ledger, on both engines: every figure
// equals hand-written SQL over the same rows, run straight on a SQLite file that holds them.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/print/EscPos.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "platform/window/FileDialog.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReportPrint.h"
#include "records/DayEndReport.h"
#include "records/QueryCriteria.h"
#include "records/QueryStatDialog.h"
#include "records/SalesCharts.h"
#include "records/SalesFigures.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/spreadsheet/XlsReader.h"
#include "tests/support/FakeEscPosPrinter.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <pwd.h>
#include <random>
#include <sqlite3.h>
#include <unistd.h>

using receipt_testing::FakeSpooler;
using receipt_testing::FakeWindow;
using records::CashierChoice;
using records::SalesGroup;
using testing_support::FakeEscPosPrinter;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::PgServer;
using testing_support::TestFolder;

namespace {

// ---- The generated ledger ----------------------------------------------------------------

struct Line
{
    // An invalid QVariant here is stored as NULL. The hand-written SQL reads such a line through
    // ifnull as a product with an empty name, so it still counts in the product figures.
    QVariant name;
    double num;
    // Money stays in whole fen until a row is written, so sums are exact. The two Store functions
    // divide by 100.0 to get the stored yuan: 1234 is stored as 12.34.
    qint64 priceFen;
    // The charged amount of the whole line, not of one piece. It goes into the line's standby1,
    // while num times priceFen goes into the line's money; the product figures sum the first, the
    // report's total before discount the second.
    qint64 discountedFen;
};

// One sale with its lines. The sale's own money and number columns are derived from the lines by
// MoneyFen and Number, so a stored sale and its stored lines agree.
struct Sale
{
    QString no;
    // Text in the stored form, yyyy-MM-dd HH:mm:ss with leading zeros. In this form the order of
    // texts is the order of times, which the hand-written SQL relies on when it compares dates.
    QString date;
    // Three cases matter: a name, an empty string, and an invalid QVariant stored as NULL. The
    // groupings put the last two together, but a criteria statement keeps the empty one and leaves
    // the NULL one out.
    QVariant saler;
    QVariant payment;
    QList<Line> lines;
    qint64 MoneyFen() const
    {
        // Sums what is paid, with discounts taken off. Lines of 500 and 450 fen give 950, stored
        // as 9.5.
        qint64 f = 0;
        for (const Line& l : lines)
            f += l.discountedFen;
        return f;
    }
    double Number() const
    {
        // Adds up pieces, not lines: a line of 3 and a line of 2 give 5. These are whole numbers
        // held in doubles, so the sum is exact and the report's quantity needs no rounding to
        // compare.
        double n = 0;
        for (const Line& l : lines)
            n += l.num;
        return n;
    }
};

// Day 0 of the ledger; day 74, the last, is 14 May. The tests name dates against this start: 3
// March is day 2, 7 March is day 6 and 10 April is day 40.
const QDate kFirstDay(2026, 3, 1);
constexpr int kDays = 75;

// Seventy-five days of sales with whole days and a week without any, sales at midnight and just
// before it, discounted lines, lines without a name, sales without a cashier or payment method,
// and the cashier 张三 renamed 张三丰 on day 40.
QList<Sale> GenerateSales()
{
    // The seed is fixed, so the sequence repeats at each run. Receipt numbers and their dates
    // depend on the day loop alone, not on drawn values, so the tests can name them outright.
    std::mt19937 random(11);
    const char* products[] = {"可乐", "雪碧", "矿泉水", "方便面", "面包",   "牛奶",   "0012-酸奶",
                              "薯片", "啤酒", "香烟",   "茶叶蛋", "冰淇淋", "口香糖", "火腿肠"};
    const char* payments[] = {"现金", "微信", "支付宝", "刷卡"};
    QList<Sale> sales;
    int n = 0;
    for (int d = 0; d < kDays; ++d) {
        // Days 3, 8, 13 and so on are empty, and so are days 20 to 26, which are 21 to 27 March.
        // The day-end test takes 22 March as its day without sales.
        if (d % 5 == 3 || (d >= 20 && d < 27))
            continue;
        const QDate day = kFirstDay.addDays(d);
        // One to four sales by the day's number: day 0 gets 0000001, day 1 gets 0000002 and
        // 0000003, day 2 gets 0000004 to 0000006, and day 3 is skipped. The whole run makes 137
        // sales.
        const int count = 1 + d % 4;
        for (int k = 0; k < count; ++k) {
            Sale s;
            s.no = QString::asprintf("%07d", ++n);
            // Drawn hours run from 7 to 21, so only the two cases below put sales near midnight.
            // Times within a day are not sorted, so a lower receipt number need not be the earlier
            // sale.
            QTime t(static_cast<int>(7 + random() % 15), static_cast<int>(random() % 60),
                    static_cast<int>(random() % 60));
            // The edge times fall on known dates: 7 March opens with a sale at 00:00:00 and 2
            // March closes with one at 23:59:59. They can't meet on one sale, since a day with d %
            // 4 == 1 has two.
            if (k == 0 && d % 3 == 0)
                t = QTime(0, 0, 0);
            if (k == count - 1 && d % 4 == 1)
                t = QTime(23, 59, 59);
            s.date = day.toString(QStringLiteral("yyyy-MM-dd ")) + t.toString(QStringLiteral("HH:mm:ss"));
            const QString zhang = d < 40 ? QStringLiteral("张三") : QStringLiteral("张三丰");
            const int who = static_cast<int>(random() % 7);
            s.saler = who < 3   ? QVariant(zhang)
                      : who < 6 ? QVariant(QStringLiteral("李四"))
                                : QVariant(QStringLiteral(""));
            // Sales 5, 22, 39 and so on get a NULL cashier. The drawn value is replaced after the
            // draw, so these special cases don't shift the random numbers of later sales.
            if (n % 17 == 5)
                s.saler = QVariant();
            s.payment = QString::fromUtf8(payments[random() % 4]);
            // Sales 2, 15, 28 and so on get an empty payment method; sales 7, 26, 45 and so on get
            // a NULL one just below. The figures must show both as one group.
            if (n % 13 == 2)
                s.payment = QStringLiteral("");
            if (n % 19 == 7)
                s.payment = QVariant();
            const int lines = 1 + static_cast<int>(random() % 3);
            for (int l = 0; l < lines; ++l) {
                Line line;
                line.name = QString::fromUtf8(products[random() % std::size(products)]);
                // Sales 4, 27, 50 and so on begin with a nameless line. A sale that has no other
                // line falls out of a criteria statement, which asks for at least one named line.
                if (n % 23 == 4 && l == 0)
                    line.name = QVariant();
                line.num = static_cast<double>(1 + random() % 3);
                line.priceFen = 100 + static_cast<qint64>(random() % 2000);
                const qint64 full = static_cast<qint64>(line.num) * line.priceFen;
                // About one line in four is charged at nine tenths. The whole-number division
                // drops the part of a fen: 3 pieces at 101 fen are 303, and 303 * 9 / 10 gives
                // 272.
                line.discountedFen = random() % 4 == 0 ? full * 9 / 10 : full;
                s.lines << line;
            }
            sales << s;
        }
    }
    return sales;
}

// What the records window's deletions leave: two sales gone with their lines, and one whose
// lines an older program left behind.
const QStringList kDeletedSales{QStringLiteral("0000004"), QStringLiteral("0000031")};
// Removed from POS_RECORD only, so its detail rows belong to no sale. Figures that read lines must
// reach them through a sale, or these rows would add amounts that nobody was charged.
const QString kSaleWithLinesLeft = QStringLiteral("0000050");

// The rows as the program stores them, through the program's own connection (either engine).
void StoreThroughProgram(const QList<Sale>& sales)
{
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records)) << records.OpenError().toStdString();
    // One transaction around the whole ledger, deletions included, so another connection sees it
    // complete or not at all, and the rows are not committed one by one.
    records.BeginTrans();
    for (const Sale& s : sales) {
        records.ExecuteSQL(
            QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                           "[standby2],[standby3],[standby4]) values (?,?,?,?,?,?,?,?,?)"),
            {s.no, s.date, s.MoneyFen() / 100.0, s.saler, s.Number(), QString(), QString(), QString(), s.payment});
        // The line's money is the amount before discount, standby1 the amount charged: 2 pieces at
        // 500 fen with a tenth off store 10 and 9. StoreInFile must fill the same columns with the
        // same values, or the comparison between the engines' figures and the SQL means nothing.
        for (const Line& l : s.lines)
            records.ExecuteSQL(
                QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],"
                               "[standby1]) values (?,?,?,?,?,?)"),
                {s.no, l.name, l.num, l.priceFen / 100.0, l.num * l.priceFen / 100.0, l.discountedFen / 100.0});
    }
    // Deleting after inserting leaves gaps in the receipt numbers, as a deletion in the program
    // does. A later call with other sales runs these statements again and finds no such rows.
    for (const QString& no : kDeletedSales) {
        records.ExecuteSQL(QStringLiteral("delete from POS_RECORD where [NO] = ?"), {no});
        records.ExecuteSQL(QStringLiteral("delete from POS_RECORD_DETAIL where [NO] = ?"), {no});
    }
    records.ExecuteSQL(QStringLiteral("delete from POS_RECORD where [NO] = ?"), {kSaleWithLinesLeft});
    records.CommitTrans();
}

// The same rows straight into a SQLite file, for the hand-written SQL to read.
void StoreInFile(const QString& file, const QList<Sale>& sales)
{
    sqlite3* db = nullptr;
    // Opened without the create flag, so the file and its tables must already be there. A missing
    // file stops the helper here instead of giving a new, empty ledger.
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    // Keeps NULL and the empty string apart: only an invalid or null variant becomes NULL, an
    // empty string is bound as text of length 0. Doubles stay numbers so that SQL can sum them;
    // the other values go in as UTF-8 text.
    auto bind = [](sqlite3_stmt* st, int i, const QVariant& v) {
        if (!v.isValid() || v.isNull()) {
            sqlite3_bind_null(st, i);
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(st, i, v.toDouble());
        } else {
            const QByteArray b = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes now. The byte array ends with this
            // block, before the statement is stepped.
            sqlite3_bind_text(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
    };
    // Runs one statement from prepare to finalize. An ASSERT in here leaves only the lambda, so
    // the loops below go on after a failure. SQLite numbers parameters from 1, which is why value
    // i is bound at i + 1.
    auto run = [&](const char* sql, const QVariantList& values) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (int i = 0; i < values.size(); ++i)
            bind(st, i + 1, values[i]);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(st);
    };
    for (const Sale& s : sales) {
        run("insert into POS_RECORD (NO, date, money, saler, number, standby1, standby2, standby3, standby4) values "
            "(?,?,?,?,?,'','','',?)",
            {s.no, s.date, s.MoneyFen() / 100.0, s.saler, s.Number(), s.payment});
        for (const Line& l : s.lines)
            run("insert into POS_RECORD_DETAIL (NO, name, num, price, money, standby1) values (?,?,?,?,?,?)",
                {s.no, l.name, l.num, l.priceFen / 100.0, l.num * l.priceFen / 100.0, l.discountedFen / 100.0});
    }
    for (const QString& no : kDeletedSales) {
        run("delete from POS_RECORD where NO = ?", {no});
        run("delete from POS_RECORD_DETAIL where NO = ?", {no});
    }
    run("delete from POS_RECORD where NO = ?", {kSaleWithLinesLeft});
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The parameter of the fixture: the engine that data::OpenRecords reaches. The hand-written SQL
// runs on a SQLite file in both cases.
enum class Engine
{
    File,
    Server
};

// Ends the test names with the engine in place of an index. Google Test accepts only letters,
// digits and underscores here, and the names must differ from each other.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::File ? "File" : "Server";
}

// A program folder whose records hold the generated ledger, on the file or on the run's server;
// the folder's ledger file holds the same rows either way, for the hand-written SQL.
struct FiguresLedger : ::testing::TestWithParam<Engine>
{
    // Declared first and so destroyed last: members go in reverse order, and the records
    // connection is gone before the folder is.
    TestFolder folder;
    MessageBoxes boxes;
    CDatabase records;
    // Stays empty on the file engine. ServerFiguresLedger connects a second till with it.
    QString conninfo; // the server's ledger

    void SetUp() override
    {
        const QList<Sale> sales = GenerateSales();
        if (GetParam() == Engine::Server) {
            // A null pointer means that no server could be had on this machine. The test is then
            // skipped, not failed, and a skip in SetUp also keeps the test body from running.
            PgServer* server = PgServer::Shared();
            if (!server)
                GTEST_SKIP() << "no PostgreSQL server: " << PgServer::SharedWhy().toStdString();
            // This file sends OpenRecords to the server, so it has to be written before
            // StoreThroughProgram opens the ledger.
            QFile file(QDir(folder.Path()).filePath(QStringLiteral("data/PosRecord.server")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            conninfo = server->NewLedger();
            file.write(conninfo.toUtf8() + "\n");
            file.close();
            // Only the server run needs this second copy. On the file engine StoreThroughProgram
            // writes into this same file, and storing here as well would double the rows.
            StoreInFile(folder.RecordsFile(), sales);
        }
        StoreThroughProgram(sales);
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        ASSERT_TRUE(data::OpenRecords(records));
    }
    // The counter is set for the whole program and one test installs its own. Google Test calls
    // TearDown after a failed or skipped test too, so the next test does not inherit it.
    void TearDown() override { records::SetDrawerOpeningCounter({}); }

    // Hand-written SQL on the file that holds the same rows.
    QStringList Sql(const QString& sql) const { return TestFolder::Query(folder.RecordsFile(), sql); }
    // The first row with its columns joined by '|', or an empty string when there is no row.
    QString One(const QString& sql) const { return Sql(sql).value(0); }
};

INSTANTIATE_TEST_SUITE_P(Engines, FiguresLedger, ::testing::Values(Engine::File, Engine::Server), EngineName);

// Turns a SQL sum in yuan into whole fen. Sums of doubles carry small errors, so it rounds instead
// of cutting: 19.999999999999996 becomes 2000, not 1999. An empty text gives 0.
QString Fen(const QString& sumOfMoney)
{
    return QString::number(std::llround(sumOfMoney.toDouble() * 100));
}

// "key|count|fen" of groups.
QStringList Texts(const QList<SalesGroup>& groups)
{
    // With one text per group, a single EXPECT_EQ compares a whole list, its order included, and
    // prints both lists when it fails.
    QStringList out;
    for (const SalesGroup& g : groups)
        out << QStringLiteral("%1|%2|%3").arg(g.key).arg(g.count).arg(g.fen);
    return out;
}

// The middle part is the quantity as QString::number prints a double, so 3 pieces read "3". The
// expected side goes through the same call and is cut to the same number of digits.
QStringList Texts(const QList<records::ProductGroup>& products)
{
    QStringList out;
    for (const records::ProductGroup& p : products)
        out << QStringLiteral("%1|%2|%3").arg(p.name, QString::number(p.quantity)).arg(p.fen);
    return out;
}

// The same rows read as "key|count|fen" from a hand-written select of key, count(*), sum(money).
QStringList FenRows(const QStringList& rows)
{
    QStringList out;
    for (const QString& r : rows) {
        // Only the sum is rewritten: "李四|3|12.5" becomes "李四|3|1250". The row is split at '|', so
        // a key must not contain that sign.
        const QStringList c = r.split(QLatin1Char('|'));
        out << c.value(0) + QLatin1Char('|') + c.value(1) + QLatin1Char('|') + Fen(c.value(2));
    }
    return out;
}

// A statement of the records window and the same sales as a hand-written condition on POS_RECORD a.
struct Selection
{
    const char* name;
    records::Statement statement;
    // Stands between "where" and further "and" conditions, so it must have no "or" at its top
    // level. It calls POS_RECORD a, the alias the joins and the exists part use.
    QString where;
};

QList<Selection> Selections()
{
    records::QueryCriteria c;
    c.timeOn = true;
    // The criteria are given to the minute, and the statement runs from second 1 of the start to
    // second 59 of the end, as the hand-written bounds below show. Sale 0000017, at 00:00:00 on 10
    // March, therefore falls out.
    c.start = QDateTime(QDate(2026, 3, 10), QTime(0, 0));
    c.end = QDateTime(QDate(2026, 4, 2), QTime(23, 59));
    c.cashier = QStringLiteral("李四");
    c.exact = true;
    records::QueryCriteria all;
    // A criteria statement leaves out a sale with NULL in one of these columns or without a named
    // line, so the hand-written side must do the same. Sale 0000005 with its NULL cashier drops
    // out; sale 0000002 with an empty payment method stays.
    const QString everyField = QStringLiteral(
        " and a.NO is not null and a.saler is not null and a.standby1 is not null and a.standby2 is not null"
        " and a.standby3 is not null and a.standby4 is not null"
        " and exists (select 1 from POS_RECORD_DETAIL b where b.NO = a.NO and b.name is not null)");
    // One day at each edge of midnight, a range of one cashier, the whole span, and a text search.
    // The search for 00001 finds 0000001, 0000010 to 0000019 and the numbers from 0000100 up, so
    // its sales lie far apart in time.
    return {
        {"a day with a sale at midnight", records::DayStatement(QDate(2026, 3, 7)),
         QStringLiteral("a.date like '2026-03-07 %'")},
        {"a day just before midnight", records::DayStatement(QDate(2026, 3, 2)),
         QStringLiteral("a.date like '2026-03-02 %'")},
        {"three weeks of one cashier", records::CriteriaStatement(c, true),
         QStringLiteral("a.date between '2026-03-10 00:00:01' and '2026-04-02 23:59:59' and a.saler = '李四'") +
             everyField},
        {"the whole ledger", records::CriteriaStatement(all, true),
         QStringLiteral("a.money between -99999999 and 99999999") + everyField},
        {"receipt numbers with 00001", records::QuickSearchStatement(QStringLiteral("00001")),
         QStringLiteral("a.NO like '%00001%'")},
    };
}

TEST_P(FiguresLedger, EveryChartFigureEqualsHandWrittenSql)
{
    for (const Selection& s : Selections()) {
        SCOPED_TRACE(s.name);
        const records::SaleSet sales = records::SalesOf(s.statement);
        const QString from = QStringLiteral(" from POS_RECORD a where ") + s.where;
        // An empty selection would let the list comparisons below pass with nothing in them, so it
        // stops the test.
        ASSERT_GT(One(QStringLiteral("select count(*)") + from).toInt(), 0);

        // Per day as stored, then every day (or month) from the first to the last.
        EXPECT_EQ(Texts(records::SalesPerDay(records, sales)),
                  FenRows(Sql(QStringLiteral("select date(a.date), count(*), sum(a.money)") + from +
                              QStringLiteral(" group by date(a.date) order by 1"))));
        const records::SalesOverTime overTime = records::SalesByTime(records, sales);
        // The span comes from the sales found, not from the criteria: a range may be asked from a
        // day on which the chosen cashier sold nothing.
        const QDate first = QDate::fromString(One(QStringLiteral("select min(date(a.date))") + from), Qt::ISODate);
        const QDate last = QDate::fromString(One(QStringLiteral("select max(date(a.date))") + from), Qt::ISODate);
        QStringList expected;
        if (first.daysTo(last) < records::kDaysShownByDay) {
            EXPECT_EQ(overTime.period, records::Period::Day);
            // Each day is asked for on its own, so a day without sales still gives an entry.
            // total() returns 0.0 where sum() would return NULL, and 22 March becomes
            // "2026-03-22|0|0". The end of the range is exclusive, which puts a sale at 00:00:00
            // on the day it opens.
            for (QDate d = first; d <= last; d = d.addDays(1)) {
                const QString day = d.toString(Qt::ISODate);
                const QString row = One(QStringLiteral("select count(*), total(a.money)") + from +
                                        QStringLiteral(" and a.date >= '%1' and a.date < '%2'")
                                            .arg(day, d.addDays(1).toString(Qt::ISODate)));
                expected << day + QLatin1Char('|') + row.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|') +
                                Fen(row.section(QLatin1Char('|'), 1, 1));
            }
        } else {
            EXPECT_EQ(overTime.period, records::Period::Month);
            // Starting at the first of the month makes the last month count as well: with a last
            // sale on 14 May, 1 May is not after it and May gets its group.
            for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1)) {
                const QString row = One(
                    QStringLiteral("select count(*), total(a.money)") + from +
                    QStringLiteral(" and strftime('%Y-%m', a.date) = '%1'").arg(m.toString(QStringLiteral("yyyy-MM"))));
                expected << m.toString(QStringLiteral("yyyy-MM")) + QLatin1Char('|') +
                                row.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|') +
                                Fen(row.section(QLatin1Char('|'), 1, 1));
            }
        }
        EXPECT_EQ(Texts(overTime.groups), expected);
        // The days without sales are there, at 0.
        if (overTime.period == records::Period::Day && first != last) {
            EXPECT_EQ(overTime.groups.size(), first.daysTo(last) + 1);
        }

        // Every hour of the day.
        QStringList hours;
        // All 24 hours are expected, also those without sales, so a group's index is its hour. The
        // test with a second till relies on this when it takes group 23.
        for (int h = 0; h < 24; ++h) {
            const QString hh = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
            const QString row = One(QStringLiteral("select count(*), total(a.money)") + from +
                                    QStringLiteral(" and strftime('%H', a.date) = '%1'").arg(hh));
            hours << hh + QLatin1Char('|') + row.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|') +
                         Fen(row.section(QLatin1Char('|'), 1, 1));
        }
        EXPECT_EQ(Texts(records::SalesPerHour(records, sales)), hours);

        // By cashier and by payment method: a missing name and an empty one are one group.
        EXPECT_EQ(
            Texts(records::SalesPerCashier(records, sales)),
            FenRows(Sql(QStringLiteral("select ifnull(a.saler, ''), count(*), sum(a.money)") + from +
                        QStringLiteral(" group by ifnull(a.saler, '') order by round(sum(a.money) * 100) desc, 1"))));
        // Sorted by the sum rounded to fen, not by the raw sum: two groups with equal fen are then
        // not told apart by the small error of adding doubles, and the name decides.
        EXPECT_EQ(Texts(records::SalesPerPayment(records, sales)),
                  FenRows(Sql(
                      QStringLiteral("select ifnull(a.standby4, ''), count(*), sum(a.money)") + from +
                      QStringLiteral(" group by ifnull(a.standby4, '') order by round(sum(a.money) * 100) desc, 1"))));

        // The ten best products by amount and by quantity, from the sales' lines.
        const QString lines = QStringLiteral(" from POS_RECORD a join POS_RECORD_DETAIL b on b.NO = a.NO where ") +
                              s.where + QStringLiteral(" group by ifnull(b.name, '')");
        // The order strings name result columns by position: 1 is the name, 2 the quantity, 3 the
        // amount. Ties are settled by the next column and at last by the name, which also fixes
        // which product is the tenth.
        auto products = [&](const QString& order) {
            QStringList out;
            for (const QString& r :
                 Sql(QStringLiteral("select ifnull(b.name, ''), total(b.num), round(total(b.standby1) * 100)") + lines +
                     QStringLiteral(" order by ") + order + QStringLiteral(" limit 10"))) {
                const QStringList c = r.split(QLatin1Char('|'));
                out << c[0] + QLatin1Char('|') + QString::number(c[1].toDouble()) + QLatin1Char('|') +
                           QString::number(std::llround(c[2].toDouble()));
            }
            return out;
        };
        EXPECT_EQ(Texts(records::BestProducts(records, sales, records::ProductOrder::Amount)),
                  products(QStringLiteral("3 desc, 2 desc, 1")));
        EXPECT_EQ(Texts(records::BestProducts(records, sales, records::ProductOrder::Quantity)),
                  products(QStringLiteral("2 desc, 3 desc, 1")));
    }
}

TEST_P(FiguresLedger, ChartsShowTheFiguresTheyWereMadeFrom)
{
    // March by criteria. The range begins at 00:00:01, so sale 0000001 at midnight on 1 March is
    // out and the first bar stands for 2 March.
    const records::SaleSet month = records::SalesOf(records::CriteriaStatement(
        [] {
            records::QueryCriteria c;
            c.timeOn = true;
            c.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
            c.end = QDateTime(QDate(2026, 3, 31), QTime(23, 59));
            return c;
        }(),
        true));
    std::unique_ptr<QChart> overTime(records::MakeChart(records, month, records::ChartKind::OverTime));
    const records::SalesOverTime figures = records::SalesByTime(records, month);
    auto* bars = qobject_cast<QBarSeries*>(overTime->series().value(0));
    ASSERT_NE(bars, nullptr) << "a month is drawn as bars";
    // The counts must agree before the loop reads bars by the index of the figures. Bars are in
    // yuan and figures in fen: 1250 fen is a bar of 12.5.
    ASSERT_EQ(bars->barSets().value(0)->count(), figures.groups.size());
    for (int i = 0; i < figures.groups.size(); ++i)
        EXPECT_DOUBLE_EQ(bars->barSets()[0]->at(i), figures.groups[i].fen / 100.0) << i;

    // The whole ledger, more than two months: a line per month.
    const records::SaleSet all = records::SalesOf(records::CriteriaStatement({}, true));
    std::unique_ptr<QChart> byMonth(records::MakeChart(records, all, records::ChartKind::OverTime));
    EXPECT_EQ(records::SalesByTime(records, all).period, records::Period::Month);
    EXPECT_FALSE(byMonth->title().isEmpty());

    std::unique_ptr<QChart> products(records::MakeChart(records, all, records::ChartKind::ProductsByAmount));
    auto* horizontal = qobject_cast<QHorizontalBarSeries*>(products->series().value(0));
    ASSERT_NE(horizontal, nullptr);
    const QList<records::ProductGroup> best = records::BestProducts(records, all, records::ProductOrder::Amount);
    ASSERT_EQ(horizontal->barSets()[0]->count(), best.size());
    // The best is drawn last, at the top.
    EXPECT_DOUBLE_EQ(horizontal->barSets()[0]->at(best.size() - 1), best.first().fen / 100.0);

    std::unique_ptr<QChart> cashiers(records::MakeChart(records, all, records::ChartKind::ByCashier));
    auto* pie = qobject_cast<QPieSeries*>(cashiers->series().value(0));
    ASSERT_NE(pie, nullptr);
    const QList<SalesGroup> byCashier = records::SalesPerCashier(records, all);
    ASSERT_EQ(pie->count(), byCashier.size());
    QStringList labels;
    // Markers come in the order of the slices, and the slices in the order of the groups, so label
    // i belongs to group i.
    for (const QLegendMarker* marker : cashiers->legend()->markers(pie))
        labels << marker->label();
    ASSERT_EQ(labels.size(), byCashier.size());
    for (qsizetype i = 0; i < byCashier.size(); ++i)
        EXPECT_TRUE(labels[i].contains(records::FenText(byCashier[i].fen) + QStringLiteral("元，") +
                                       QString::number(byCashier[i].count) + QStringLiteral("笔")))
            << labels[i].toStdString();
    // The renamed cashier shows under both names, and sales without one under their own label.
    EXPECT_TRUE(labels.join(' ').contains(QStringLiteral("张三：")));
    // The full-width colon matters: 张三： is not a part of 张三丰：, so each of the two checks can only
    // find its own cashier.
    EXPECT_TRUE(labels.join(' ').contains(QStringLiteral("张三丰：")));
    // Criteria leave out sales with a NULL cashier, so this label comes from sales whose cashier
    // is an empty string.
    EXPECT_TRUE(labels.join(' ').contains(QStringLiteral("（无收银员）")));
}

// One day's report against hand-written SQL, line by line.
void ExpectDayEnd(const FiguresLedger& t, CDatabase& records, const QDate& day, const CashierChoice& cashier)
{
    SCOPED_TRACE(day.toString(Qt::ISODate).toStdString() + " " + (cashier.all ? "all" : cashier.name.toStdString()));
    const records::DayEndFigures f = records::DayEnd(records, day, cashier);
    // From the start of the day up to, but not including, the next. Compared as text, "2026-03-02
    // 23:59:59" lies before "2026-03-03", and "2026-03-07 00:00:00" after "2026-03-07", because of
    // two texts with the same beginning the longer sorts later.
    QString where = QStringLiteral(" where a.date >= '%1' and a.date < '%2'")
                        .arg(day.toString(Qt::ISODate), day.addDays(1).toString(Qt::ISODate));
    // An empty name stands for the sales without a cashier, stored as an empty string or as NULL.
    // Comparing with '' alone would miss the NULL ones.
    if (!cashier.all)
        where += cashier.name.isEmpty() ? QStringLiteral(" and ifnull(a.saler, '') = ''")
                                        : QStringLiteral(" and a.saler = '%1'").arg(cashier.name);
    const QString from = QStringLiteral(" from POS_RECORD a") + where;
    const QStringList totals =
        t.One(QStringLiteral("select count(*), total(a.money), total(a.number)") + from).split(QLatin1Char('|'));
    EXPECT_EQ(f.sales, totals[0].toLongLong());
    EXPECT_EQ(f.chargedFen, Fen(totals[1]).toLongLong());
    EXPECT_DOUBLE_EQ(f.quantity, totals[2].toDouble());
    // Among sales of the same second the row id decides. On a day without sales both sides are
    // empty.
    EXPECT_EQ(f.firstNo,
              t.One(QStringLiteral("select a.NO") + from + QStringLiteral(" order by a.date, a.recordId limit 1")));
    EXPECT_EQ(f.lastNo, t.One(QStringLiteral("select a.NO") + from +
                              QStringLiteral(" order by a.date desc, a.recordId desc limit 1")));
    // The lines' money is before discount. A line of 10.00 charged at 9.00 adds 1000 fen to this
    // total and, with the charged amount taken off, 100 fen to the discount.
    const QString lineTotal = t.One(
        QStringLiteral("select total(b.money) from POS_RECORD a join POS_RECORD_DETAIL b on b.NO = a.NO") + where);
    EXPECT_EQ(f.totalFen, Fen(lineTotal).toLongLong());
    EXPECT_EQ(f.discountFen, Fen(lineTotal).toLongLong() - Fen(totals[1]).toLongLong());
    EXPECT_EQ(f.receivedFen, f.chargedFen);
    EXPECT_EQ(f.changeFen, 0);
    EXPECT_EQ(Texts(f.byPayment),
              FenRows(t.Sql(QStringLiteral("select ifnull(a.standby4, ''), count(*), total(a.money)") + from +
                            QStringLiteral(" group by 1 order by round(total(a.money) * 100) desc, 1"))));
    EXPECT_EQ(Texts(f.byCashier),
              FenRows(t.Sql(QStringLiteral("select ifnull(a.saler, ''), count(*), total(a.money)") + from +
                            QStringLiteral(" group by 1 order by round(total(a.money) * 100) desc, 1"))));
    QStringList products;
    for (const QString& r : t.Sql(
             QStringLiteral("select ifnull(b.name, ''), total(b.num), round(total(b.standby1) * 100) from POS_RECORD a "
                            "join POS_RECORD_DETAIL b on b.NO = a.NO") +
             where + QStringLiteral(" group by 1 order by 3 desc, 2 desc, 1 limit 10"))) {
        const QStringList c = r.split(QLatin1Char('|'));
        products << c[0] + QLatin1Char('|') + QString::number(c[1].toDouble()) + QLatin1Char('|') +
                        QString::number(std::llround(c[2].toDouble()));
    }
    EXPECT_EQ(Texts(f.products), products);
}

TEST_P(FiguresLedger, DayEndReportEqualsHandWrittenSql)
{
    struct Case
    {
        QDate day;
        CashierChoice cashier;
    };
    const QList<Case> cases{
        {QDate(2026, 3, 7), CashierChoice::All()},                          // a sale at 00:00:00
        {QDate(2026, 3, 2), CashierChoice::All()},                          // one at 23:59:59
        {QDate(2026, 3, 1), CashierChoice::All()},                          // the first day
        {QDate(2026, 3, 7), CashierChoice::Named(QStringLiteral("李四"))},  // one cashier
        {QDate(2026, 3, 22), CashierChoice::All()},                         // a week without sales
        {QDate(2026, 3, 3), CashierChoice::All()},                          // deleted sale 0000004
        {QDate(2026, 4, 10), CashierChoice::Named(QStringLiteral("张三"))}, // renamed by then
        {QDate(2026, 4, 10), CashierChoice::Named(QStringLiteral("张三丰"))},
        {QDate(2026, 3, 8), CashierChoice::Named(QString())}, // sales without a cashier
    };
    for (const Case& c : cases)
        ExpectDayEnd(*this, records, c.day, c.cashier);
    // Every day of the ledger, all cashiers, and each cashier who sold on it.
    for (int d = 0; d < kDays; ++d) {
        const QDate day = kFirstDay.addDays(d);
        ExpectDayEnd(*this, records, day, CashierChoice::All());
        for (const QString& name : records::CashiersOfDay(records, day))
            ExpectDayEnd(*this, records, day, CashierChoice::Named(name));
    }

    const records::DayEndFigures none = records::DayEnd(records, QDate(2026, 3, 22), CashierChoice::All());
    EXPECT_EQ(none.sales, 0);
    EXPECT_TRUE(none.byPayment.isEmpty());
    // No value is not the same as 0: 0 says that a log exists and has no opening for the day, no
    // value says that there is no log.
    EXPECT_FALSE(none.drawerOpenings.has_value()) << "the ledger keeps no drawer openings";
}

TEST_P(FiguresLedger, DayEndReportLinesSayWhatTheFiguresAre)
{
    // Answers 3 only for 3 March and all cashiers, so the 3次 checked below also proves that DayEnd
    // hands its day and cashier on to the counter.
    records::SetDrawerOpeningCounter([](CDatabase&, const QDate& day, const CashierChoice& cashier) {
        return std::optional<qint64>(day == QDate(2026, 3, 3) && cashier.all ? 3 : 0);
    });
    const records::DayEndFigures f = records::DayEnd(records, QDate(2026, 3, 3), CashierChoice::All());
    const ReportDocument report = records::DayEndDocument(f, QDateTime(QDate(2026, 3, 7), QTime(22, 0)));
    EXPECT_EQ(report.title, QStringLiteral("日结报表"));
    QHash<QString, QString> values;
    // A row holds the label, the count or quantity, and the amount; single values stand in the
    // third column. If a label comes twice, the hash keeps the later row.
    for (const QStringList& row : records::ReportRows(report))
        values.insert(row[0], row[2]);
    EXPECT_EQ(values.value(QStringLiteral("日期")), QStringLiteral("2026-03-03"));
    EXPECT_EQ(values.value(QStringLiteral("收银员")), QStringLiteral("全部收银员"));
    EXPECT_EQ(values.value(QStringLiteral("打印时间")), QStringLiteral("2026-03-07 22:00:00"));
    EXPECT_EQ(values.value(QStringLiteral("销售笔数")), QString::number(f.sales));
    EXPECT_EQ(values.value(QStringLiteral("首张票号")), f.firstNo);
    EXPECT_EQ(values.value(QStringLiteral("末张票号")), f.lastNo);
    EXPECT_EQ(values.value(QStringLiteral("应收金额")), records::FenText(f.chargedFen));
    EXPECT_EQ(values.value(QStringLiteral("总额")), records::FenText(f.totalFen));
    EXPECT_EQ(values.value(QStringLiteral("折扣")), records::FenText(f.totalFen - f.chargedFen));
    EXPECT_EQ(values.value(QStringLiteral("无销售开钱箱")), QStringLiteral("3次"));
    // Deleted sale 0000004 was that day's first; it is neither counted nor the first number.
    EXPECT_EQ(f.sales, 2);
    // The drawn times don't follow the receipt numbers, so either sale may be the first. It is
    // enough that both ends come from these two and differ.
    const QStringList left{QStringLiteral("0000005"), QStringLiteral("0000006")};
    EXPECT_TRUE(left.contains(f.firstNo)) << f.firstNo.toStdString();
    EXPECT_TRUE(left.contains(f.lastNo)) << f.lastNo.toStdString();
    EXPECT_NE(f.firstNo, f.lastNo);
}

TEST_P(FiguresLedger, AnAbsurdStoredAmountShowsAsOutOfRangeNotAsAWrongSum)
{
    // A row written before amounts were bounded.
    records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                                      "[standby2],[standby3],[standby4]) values (?,?,?,?,?,'','','',?)"),
                       {QStringLiteral("X0000001"), QStringLiteral("2026-03-10 12:00:00"), 1e15, QStringLiteral("李四"),
                        1.0, QStringLiteral("现金")});
    // Both rows go only into the program's ledger. On the server run the SQLite copy lacks them,
    // so this test checks flags and texts and doesn't compare with the hand-written SQL.
    records.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],[standby1]) "
                                      "values (?,?,?,?,?,?)"),
                       {QStringLiteral("X0000001"), QStringLiteral("金条"), 1.0, 1e15, 1e15, 1e15});
    const records::DayEndFigures f = records::DayEnd(records, QDate(2026, 3, 10), CashierChoice::All());
    // 1e15 yuan are 1e17 fen, above 2^53 (about 9.0e15), where a double no longer holds each whole
    // number. A sum with it could be wrong by some fen without showing it.
    EXPECT_FALSE(f.amountsInRange);
    QHash<QString, QString> values;
    for (const QStringList& row : records::ReportRows(records::DayEndDocument(f, QDateTime::currentDateTime())))
        values.insert(row[0], row[2]);
    // The mark has to reach each row that the amount enters: the totals, its payment method, its
    // cashier and its product.
    for (const char* line : {"总额", "折扣", "应收金额", "实收金额", "现金", "李四", "金条"})
        EXPECT_EQ(values.value(QString::fromUtf8(line)), text::OutOfRangeText()) << line;
    EXPECT_EQ(values.value(QStringLiteral("销售笔数")), QString::number(f.sales)) << "the count is still right";

    const records::SaleSet all = records::SalesOf(records::QuickSearchStatement(QString()));
    for (const SalesGroup& g : records::SalesPerDay(records, all))
        EXPECT_EQ(g.inRange, g.key != QStringLiteral("2026-03-10")) << g.key.toStdString();
    const records::SalesOverTime months = records::SalesByTime(records, all);
    ASSERT_EQ(months.period, records::Period::Month);
    // Group 0 is March, with the row of 10 March in it; group 1 is April and keeps its amount.
    EXPECT_FALSE(months.groups[0].inRange);
    EXPECT_TRUE(months.groups[1].inRange);
    EXPECT_FALSE(records::BestProducts(records, all, records::ProductOrder::Amount).first().inRange);
    // The chart still draws, the absurd amount at 0.
    std::unique_ptr<QChart> chart(records::MakeChart(records, all, records::ChartKind::ByPayment));
    EXPECT_EQ(chart->series().size(), 1);
}

// A ledger on the server is every till's.
struct ServerFiguresLedger : FiguresLedger
{
};
// Google Test runs a fixture's tests with the parameters given to that fixture. The derived one
// has its own list, so its tests run on the server only and the tests of FiguresLedger are not run
// again.
INSTANTIATE_TEST_SUITE_P(Engines, ServerFiguresLedger, ::testing::Values(Engine::Server), EngineName);

TEST_P(ServerFiguresLedger, AnotherTillsSalesCount)
{
    const QDate day(2026, 3, 7);
    // Taken before the other till writes, so the checks can go by differences and need not know
    // the day's drawn amounts.
    const records::DayEndFigures before = records::DayEnd(records, day, CashierChoice::All());
    // The set holds a statement, not rows. The same set is read again after the insert and must
    // then count the new sale.
    const records::SaleSet sales = records::DaySales(day);
    const SalesGroup lateBefore = records::SalesPerHour(records, sales)[23];
    // The second till stores a sale on its own connection.
    db::ServerConnection till;
    till.Connect(conninfo);
    till.Execute(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],[standby2],"
                                "[standby3],[standby4]) values (?,?,?,?,?,'','','',?)"),
                 {QStringLiteral("B0000001"), QStringLiteral("2026-03-07 23:30:00"), 12.5, QStringLiteral("王五"), 2.0,
                  QStringLiteral("现金")});
    till.Execute(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],[standby1]) values "
                                "(?,?,?,?,?,?)"),
                 {QStringLiteral("B0000001"), QStringLiteral("苹果"), 2.0, 6.25, 12.5, 12.5});
    const records::DayEndFigures after = records::DayEnd(records, day, CashierChoice::All());
    EXPECT_EQ(after.sales, before.sales + 1);
    EXPECT_EQ(after.chargedFen, before.chargedFen + 1250);
    // Drawn times end before 22:00 and 7 March has no sale at 23:59:59, so 23:30 makes this the
    // last sale. The time decides, not the receipt number.
    EXPECT_EQ(after.lastNo, QStringLiteral("B0000001"));
    EXPECT_TRUE(Texts(after.byCashier).contains(QStringLiteral("王五|1|1250")));
    const SalesGroup lateAfter = records::SalesPerHour(records, sales)[23];
    EXPECT_EQ(lateAfter.count, lateBefore.count + 1);
    EXPECT_EQ(lateAfter.fen, lateBefore.fen + 1250);
    EXPECT_EQ(records::SalesTotal(records, sales).count, after.sales);
}

// ---- The dialogs, printing and export (file engine) -----------------------------------------

QString One(CDatabase& records, const QString& sql)
{
    // Reads through the program's own recordset, so it sees what a dialog on the same connection
    // sees. No row gives an empty string.
    CRecordset rs(&records);
    rs.Open(CRecordset::forwardOnly, sql);
    return rs.IsEOF() ? QString() : rs.Field(0);
}

// The pages of a PDF document.
int PdfPages(const QByteArray& pdf)
{
    // The sign after Page belongs to each pattern, so the page tree's "/Type /Pages" is not
    // counted.
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page>") +
                            pdf.count("/Type /Page "));
}

// Runs the window's events until done() holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    // The condition is asked before the time, so one that already holds returns at once without
    // running events. Each round runs events for up to 20 ms; when the time is up the caller gets
    // false and decides what that means.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The generated ledger on the file engine only, as these tests are about windows, printing and
// export. The dialogs and the hand-written SQL read the same file.
struct DayEndWindow : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    CDatabase records;

    void SetUp() override
    {
        StoreThroughProgram(GenerateSales());
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showPrintDone = false;
        ASSERT_TRUE(data::OpenRecords(records));
    }
};

TEST_F(DayEndWindow, ListsTheChosenDayAndCashierAndOrdinaryUsersCannotPrintOrExport)
{
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    FakeWindow window;
    CDayEndDialog dlg(records, &window);
    dlg.Create();
    EXPECT_EQ(dlg.Figures().day, QDate::currentDate()) << "today by default";
    // A minimum size within 1000 by 700 leaves room for the window's frame on a screen of 1024 by
    // 768.
    EXPECT_LE(dlg.minimumSize().width(), 1000);
    EXPECT_LE(dlg.minimumSize().height(), 700);
    dlg.ShowDay(QDate(2026, 4, 10));
    EXPECT_EQ(dlg.Figures().day, QDate(2026, 4, 10));
    auto* cashier = dlg.Item<QComboBox>(CDayEndDialog::IDC_CASHIER);
    QStringList names;
    for (int i = 0; i < cashier->count(); ++i)
        names << cashier->itemText(i);
    EXPECT_EQ(names.first(), QStringLiteral("全部收银员"));
    EXPECT_TRUE(names.contains(QStringLiteral("张三丰")));
    dlg.ShowCashier(CashierChoice::Named(QStringLiteral("张三丰")));
    EXPECT_FALSE(dlg.Figures().cashier.all);
    EXPECT_EQ(dlg.Figures().sales, records::DayEnd(records, QDate(2026, 4, 10), CashierChoice::Named("张三丰")).sales);
    // The list is the report, row for row; the preview is it drawn at the printer's dots.
    EXPECT_EQ(dlg.Lines()->GetItemCount(), records::ReportRows(dlg.Report()).size());
    // 80 mm at 203 dots per inch: 162400 / 254 is cut to 639 dots. The factor 10 and the 254 stand
    // for 25.4 mm per inch in whole numbers.
    EXPECT_EQ(dlg.PreviewImage().width(), 80 * 203 * 10 / 254);
    EXPECT_GT(dlg.PreviewImage().height(), 400);

    // Pictures may be kept for a look: TW_CHART_PICTURES names a folder.
    const QString keep = qEnvironmentVariable("TW_CHART_PICTURES");
    if (!keep.isEmpty()) {
        dlg.resize(1024, 768);
        dlg.PreviewImage().save(QDir(keep).filePath(QStringLiteral("dayend-preview.png")));
        dlg.grab().save(QDir(keep).filePath(QStringLiteral("dayend-window.png")));
    }

    dlg.Dispatch(CDayEndDialog::IDC_PRINT);
    ASSERT_EQ(spooler.jobs.size(), 1);
    EXPECT_EQ(spooler.jobs[0].title, QStringLiteral("日结报表"));
    EXPECT_EQ(spooler.jobs[0].printer, QStringLiteral("收银台"));
    // A roll cut to the report's length, one page.
    EXPECT_TRUE(spooler.lastMedia.startsWith(QStringLiteral("Custom.80x"))) << spooler.lastMedia.toStdString();
    EXPECT_EQ(PdfPages(spooler.lastDocument), 1);
    // Paper of one fixed length: as many pages as the report needs.
    print::PrinterDescription& fixed = spooler.Add(QStringLiteral("短纸"));
    // Add returns the printer itself, so its paper can be changed afterwards. With no largest
    // custom size the roll can't be cut to the report, which has to break into pages of 60 mm.
    fixed.paperMm = QSizeF(80, 60);
    fixed.customMaxMm = QSizeF();
    Settings().printerName = QStringLiteral("短纸");
    dlg.Dispatch(CDayEndDialog::IDC_PRINT);
    ASSERT_EQ(spooler.jobs.size(), 2);
    EXPECT_TRUE(spooler.lastMedia.isEmpty());
    EXPECT_GT(PdfPages(spooler.lastDocument), 1);
    Settings().printerName = QStringLiteral("收银台");

    Settings().currentUserPower = QStringLiteral("普通用户");
    CDayEndDialog ordinary(records, &window);
    ordinary.Create();
    EXPECT_FALSE(ordinary.GetDlgItem(CDayEndDialog::IDC_PRINT)->isEnabled());
    EXPECT_FALSE(ordinary.GetDlgItem(CDayEndDialog::IDC_EXPORT)->isEnabled());
    EXPECT_GT(ordinary.Lines()->GetItemCount(), 0) << "the report is still shown";
    // Dispatch runs the command without a click, so the disabled button does not stop it. The
    // command itself has to refuse, and the number of jobs stays at 2.
    ordinary.Dispatch(CDayEndDialog::IDC_PRINT);
    EXPECT_EQ(spooler.jobs.size(), 2) << "nothing more printed";
}

// The smallest size a window can be made, as its layout allows.
QSize MinimumSize(QWidget& w)
{
    // A layout works out its minimum only when it is activated. Without this the size could be one
    // from before the long names came in.
    if (w.layout())
        w.layout()->activate();
    return w.minimumSize().expandedTo(w.minimumSizeHint());
}

TEST_F(DayEndWindow, LongStoredNamesNeverWidenTheWindows)
{
    // Grows by 9 characters at a time and stops at 126, the first length not below 120.
    QString name;
    while (name.size() < 120)
        name += QStringLiteral("很长的名字Long");
    Sale sale;
    sale.no = QStringLiteral("L0000001");
    // Today, because both windows are opened on it: the report by default and the charts through
    // DaySales.
    sale.date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 10:00:00"));
    sale.saler = name;
    sale.payment = name;
    sale.lines << Line{name, 1, 1234, 1234};
    StoreThroughProgram({sale});
    FakeSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    FakeWindow window;
    CDayEndDialog dayEnd(records, &window);
    dayEnd.Create();
    ASSERT_EQ(dayEnd.Figures().sales, 1);
    dayEnd.ShowCashier(CashierChoice::Named(name));
    EXPECT_EQ(dayEnd.Figures().sales, 1);
    CSalesChartDialog charts(records, records::DaySales(QDate::currentDate()));
    charts.Create();
    for (int i = 0; i < records::kChartCount; ++i)
        charts.ShowChart(static_cast<records::ChartKind>(i));
    for (QWidget* w : {static_cast<QWidget*>(&dayEnd), static_cast<QWidget*>(&charts)}) {
        const QSize least = MinimumSize(*w);
        EXPECT_LE(least.width(), 1000) << w->windowTitle().toStdString();
        EXPECT_LE(least.height(), 700) << w->windowTitle().toStdString();
    }
}

TEST_F(DayEndWindow, NoPrinterSaysSoAndPrintsNothing)
{
    // No printer is added, so the print command finds none.
    FakeSpooler spooler;
    FakeWindow window;
    CDayEndDialog dlg(records, &window);
    dlg.Create();
    dlg.Dispatch(CDayEndDialog::IDC_PRINT);
    EXPECT_TRUE(spooler.jobs.isEmpty());
    EXPECT_EQ(boxes.Texts().value(boxes.Texts().size() - 1), kPrinterUnavailable);
}

// The report on a thermal printer the till drives itself: the roll is the preview's drawing, dot
// for dot, cut once, and the drawer stays shut.
TEST_F(DayEndWindow, OnAThermalPrinterTheRollIsThePreviewDotForDot)
{
    FakeSpooler spooler; // the spooler's queues stay out of it
    FakeEscPosPrinter thermal;
    EscPosPrinter p;
    p.name = QStringLiteral("前台热敏");
    p.connection = escpos::Connection::Network;
    p.address = thermal.Address();
    p.dots = kDots58mm;
    EscPosSettings settings;
    settings.printers = {p};
    ASSERT_TRUE(StoreEscPosSettings(settings));
    Settings().printerName = p.name;
    FakeWindow window;
    CDayEndDialog dlg(records, &window);
    dlg.Create();
    dlg.ShowDay(QDate(2026, 4, 10));
    EXPECT_EQ(dlg.PreviewImage().width(), kDots58mm) << "previewed at the roll's width";
    dlg.Dispatch(CDayEndDialog::IDC_PRINT);
    ASSERT_TRUE(thermal.WaitForReceipts(1, 5000)) << boxes.Texts().join(' ').toStdString();
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();
    EXPECT_TRUE(spooler.jobs.isEmpty());
    const FakeEscPosPrinter::Receipt paper = thermal.Receipts().first();
    // The expected roll is drawn by the same function the report is printed with. MeasureFor comes
    // first so that texts are measured for this device; the page height of 0 means that the roll
    // has no page end.
    const QImage expected = escpos::ToImage(escpos::RenderRoll(p.dots, p.dpi, [&](CDC& dc) {
        window.MeasureFor(dc);
        DrawReportPage(dc, window, LookFrom(Settings()), dlg.Report(), 0, 0);
    }));
    // The height is checked first, because the next comparison cuts the printed picture to the
    // roll's width and to this height.
    ASSERT_EQ(paper.image.height(), expected.height());
    EXPECT_TRUE(paper.image.copy(0, 0, p.dots, expected.height()) == expected);
    EXPECT_NE(paper.cut, -1);
    EXPECT_TRUE(thermal.Pulses().isEmpty());
    EXPECT_TRUE(thermal.Unknown().isEmpty());

    // Out of paper: nothing printed, and the message says it is the report that was not.
    thermal.Clear();
    thermal.SetState(FakeEscPosPrinter::State::PaperOut);
    dlg.Dispatch(CDayEndDialog::IDC_PRINT);
    EXPECT_TRUE(thermal.Receipts().isEmpty());
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("缺纸，日结报表未打印")))
        << boxes.Texts().first().toStdString();
}

TEST_F(DayEndWindow, DrawerOpeningsWithoutASaleComeFromTheTillsDrawerLog)
{
    const QDate day(2026, 3, 7);
    EXPECT_FALSE(records::DayEnd(records, day, CashierChoice::All()).drawerOpenings.has_value())
        << "a till without a drawer keeps no log";
    // Openings around the day's edge: 08:00 and 23:59:59 belong to 7 March, 00:00 to the day
    // after. That makes 2 for all cashiers and 1 for 李四, whose other opening is on 8 March.
    ASSERT_TRUE(RecordDrawerOpening({QDateTime(day, QTime(8, 0)), QStringLiteral("李四")}));
    ASSERT_TRUE(RecordDrawerOpening({QDateTime(day, QTime(23, 59, 59)), QStringLiteral("admin")}));
    ASSERT_TRUE(RecordDrawerOpening({QDateTime(day.addDays(1), QTime(0, 0)), QStringLiteral("李四")}));
    EXPECT_EQ(records::DayEnd(records, day, CashierChoice::All()).drawerOpenings, std::optional<qint64>(2));
    EXPECT_EQ(records::DayEnd(records, day, CashierChoice::Named(QStringLiteral("李四"))).drawerOpenings,
              std::optional<qint64>(1));
    // 9 March has no opening, but by now the log exists, so the answer is 0.
    EXPECT_EQ(records::DayEnd(records, day.addDays(2), CashierChoice::All()).drawerOpenings, std::optional<qint64>(0));
    QHash<QString, QString> values;
    for (const QStringList& row : records::ReportRows(records::DayEndDocument(
             records::DayEnd(records, day, CashierChoice::All()), QDateTime::currentDateTime())))
        values.insert(row[0], row[2]);
    EXPECT_EQ(values.value(QStringLiteral("无销售开钱箱")), QStringLiteral("2次"));
}

TEST(ReportLayout, APageBreakDrawsEveryLineOnceAndTheShopNameOnTheFirstPage)
{
    FakeWindow window;
    ReportDocument report;
    report.title = QStringLiteral("日结报表");
    for (int i = 0; i < 40; ++i)
        report.lines << ReportLine{ReportLine::Text, QStringLiteral("项目%1").arg(i), QString(), QString::number(i)};
    report.lines << ReportLine{ReportLine::Text, QStringLiteral("一个很长很长很长很长很长很长很长很长很长的商品名称"),
                               QStringLiteral("2"), QStringLiteral("12.5")};
    RecordingDC whole(576, 203, 203);
    // With a height of 0 one call draws the whole report and returns the number of its lines.
    EXPECT_EQ(DrawReportPage(whole, window, LookFrom(Settings()), report, 0, 0), report.lines.size());
    QStringList drawn;
    int pages = 0;
    // DrawReportPage returns the index of the first line it did not draw, and the next page starts
    // there.
    for (int next = 0; next < report.lines.size(); ++pages) {
        RecordingDC page(576, 203, 203, 800);
        const int first = next;
        next = DrawReportPage(page, window, LookFrom(Settings()), report, next, 800);
        // A page that took no line would leave next where it was, and the loop would not end.
        ASSERT_GT(next, first) << "every page takes a line";
        EXPECT_LE(page.Bottom(), 800);
        EXPECT_EQ(page.Find(window.shopName) != nullptr, first == 0);
        // Gathers only the labels. The list must equal the report's labels in order, so a line
        // that is lost, drawn twice at a page break or split into parts makes the check fail.
        for (const RecordingDC::Text& t : page.Texts())
            if (t.text.startsWith(QStringLiteral("项目")) || t.text.contains(QStringLiteral("商品名称")))
                drawn << t.text;
    }
    EXPECT_GT(pages, 1);
    QStringList expected;
    for (const ReportLine& l : report.lines)
        expected << l.label;
    EXPECT_EQ(drawn, expected);
}

// Where cups-pdf writes the jobs of this user.
QString PdfFolder()
{
    // Holds when the configuration can't be read or names no folder. A line that begins with
    // "#Out" is passed over, and of several Out lines the last counts.
    QString out = QStringLiteral("${HOME}/PDF");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(conf.readAll()).split('\n')) {
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
        }
    }
    const passwd* pw = getpwuid(getuid());
    return out.replace(QLatin1String("${HOME}"), QString::fromLocal8Bit(pw ? pw->pw_dir : "/root"));
}

QString PdfText(const QString& file)
{
    QProcess pdftotext;
    // The last argument sends the text to standard output. If the program is missing or fails, the
    // text is empty and the callers' checks fail.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, "-"});
    pdftotext.waitForFinished(30000);
    // CJK fonts share glyphs with the Kangxi radicals; the compatibility form folds them back.
    QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // White space goes, so a label and its value stand side by side however wide the gap between
    // the columns: 日期 and its date read 日期2026-03-07.
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// Hands jobs to the real spooler and keeps their ids and a copy of the last document.
class CountingCups : public print::Spooler
{
public:
    // Keeps a reference and owns nothing, so the spooler behind it must outlive it.
    explicit CountingCups(print::Spooler& cups) : m_cups(cups) {}
    QList<print::PrinterDescription> Printers() override { return m_cups.Printers(); }
    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override
    {
        // The copy is written before the job is handed over, so it exists even if the spooler
        // refuses the job. The caller has to set the path in sent first.
        QFile copy(sent);
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(pdf);
        const int id = m_cups.Submit(printer, pdf, title, error);
        ids << id;
        return id;
    }
    QList<int> ids;
    QString sent;

private:
    print::Spooler& m_cups;
};

TEST_F(DayEndWindow, PrintedOnAPdfQueueTheReportReadsBack)
{
    // Takes any replacement away, so TheSpooler gives the real one. The wrapper must be made from
    // it before it is installed; made afterwards it would hand jobs to itself.
    print::SetSpoolerForTests(nullptr);
    QString pdfPrinter;
    for (const print::PrinterDescription& p : print::TheSpooler().Printers()) {
        // A queue that is stopped or takes no jobs won't do, as the wait for its file would run to
        // the end. Of several that fit, the last is used.
        if (p.port.startsWith(QLatin1String("cups-pdf:")) && p.acceptingJobs && p.state != print::PrinterState::Stopped)
            pdfPrinter = p.name;
    }
    if (pdfPrinter.isEmpty())
        GTEST_SKIP() << "no PDF printer in CUPS (./test.sh sets one up)";
    CountingCups spooler(print::TheSpooler());
    spooler.sent = QDir(folder.StartFolder()).filePath(QStringLiteral("sent.pdf"));
    print::SetSpoolerForTests(&spooler);
    Settings().printerName = pdfPrinter;
    FakeWindow window;
    CDayEndDialog dlg(records, &window);
    dlg.Create();
    dlg.ShowDay(QDate(2026, 3, 7));
    const records::DayEndFigures f = dlg.Figures();
    dlg.Dispatch(CDayEndDialog::IDC_PRINT);
    // Taken out before the ASSERTs, which can leave the test: the program would otherwise keep a
    // pointer to a wrapper that is gone.
    print::SetSpoolerForTests(nullptr);
    ASSERT_EQ(spooler.ids.size(), 1) << boxes.Texts().join(' ').toStdString();
    ASSERT_GT(spooler.ids.first(), 0) << boxes.Texts().join(' ').toStdString();

    // The job's id is part of the file name, so job 12 is looked for as "*-job_12.pdf" among the
    // other files in the folder.
    const QString suffix = QStringLiteral("-job_%1.pdf").arg(spooler.ids.first());
    QString pdf;
    QElapsedTimer waited;
    waited.start();
    while (pdf.isEmpty() && waited.elapsed() < 90000) {
        for (const QFileInfo& fi : QDir(PdfFolder()).entryInfoList({QStringLiteral("*") + suffix}, QDir::Files))
            pdf = fi.filePath();
        if (pdf.isEmpty())
            QThread::msleep(200);
    }
    ASSERT_FALSE(pdf.isEmpty()) << "no *" << suffix.toStdString() << " in " << PdfFolder().toStdString();
    // The file can appear before it is complete. The loop ends when two looks a second apart find
    // the same size above 0, and it shares the 90 seconds with the wait before it.
    qint64 size = -1;
    while (waited.elapsed() < 90000 && (size <= 0 || QFileInfo(pdf).size() != size)) {
        size = QFileInfo(pdf).size();
        QThread::msleep(1000);
    }
    // What came out of the PDF printer: its PostScript stage splits our one font into subsets
    // that its Ghostscript stage takes for one, so the text of some glyphs is lost on the way;
    // every glyph is drawn. The whole text is read from the document the spooler was given.
    const QString onPaper = PdfText(pdf);
    for (const char* expected : {"我的小店", "日结报表", "销售笔数", "首张票号", "付款方式", "畅销商品"})
        EXPECT_TRUE(onPaper.contains(QString::fromUtf8(expected))) << expected << ": " << onPaper.toStdString();
    const QString sent = PdfText(spooler.sent);
    // Label and value are joined because PdfText leaves no space between them. The drawer line
    // reads 未记录, not 0次, since this till has no drawer log.
    QStringList expected{QStringLiteral("日期2026-03-07"),
                         QStringLiteral("收银员全部收银员"),
                         QStringLiteral("销售笔数") + QString::number(f.sales),
                         QStringLiteral("首张票号") + f.firstNo,
                         QStringLiteral("末张票号") + f.lastNo,
                         QStringLiteral("总额") + records::FenText(f.totalFen),
                         QStringLiteral("应收金额") + records::FenText(f.chargedFen),
                         QStringLiteral("实收金额") + records::FenText(f.receivedFen),
                         QStringLiteral("找零0"),
                         QStringLiteral("无销售开钱箱未记录")};
    for (const records::SalesGroup& g : f.byPayment)
        expected << records::ShownName(records::ChartKind::ByPayment, g.key) + QString::number(g.count) +
                        QStringLiteral("笔") + records::FenText(g.fen);
    for (const records::ProductGroup& p : f.products)
        expected << p.name + text::FormatG(p.quantity) + records::FenText(p.fen);
    for (const QString& want : std::as_const(expected))
        EXPECT_TRUE(sent.contains(want)) << want.toStdString() << " in " << sent.toStdString();
    // The PDF printer writes outside the test's folder, so the test removes the file itself.
    QFile::remove(pdf);
}

TEST_F(DayEndWindow, ExportedThroughTheListExportXlrdReadsTheReport)
{
    if (!xls_test::XlrdAvailable())
        GTEST_SKIP() << "python3-xlrd is not installed";
    FakeWindow window;
    CDayEndDialog dlg(records, &window);
    dlg.Create();
    dlg.ShowDay(QDate(2026, 4, 10));
    const QString name = QStringLiteral("日结.xls");
    // Has to exist before the export, which opens the file dialog and waits for it. The driver is
    // called with that dialog, types the name and accepts.
    ModalDriver driver([&](CDialog& d) {
        d.SetDlgItemText(CFileDialog::IDC_NAME, name);
        d.Dispatch(IDOK);
        return IDOK;
    });
    dlg.Dispatch(CDayEndDialog::IDC_EXPORT);
    const QString path = QDir::current().filePath(name);
    ASSERT_TRUE(QFile::exists(path)) << boxes.Texts().join(' ').toStdString();
    QString why;
    const auto sheets = xls_test::ReadWithXlrd(path, &why);
    ASSERT_TRUE(sheets.has_value()) << why.toStdString();
    ASSERT_EQ(sheets->size(), 1);
    EXPECT_EQ(sheets->first().name, QStringLiteral("日结报表"));
    const QVector<QStringList>& rows = sheets->first().rows;
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), (QStringList{"项目", "笔数/数量", "金额"}));
    const QList<QStringList> expected = records::ReportRows(dlg.Report());
    // The sheet has one row more, its heading, so row i of the report is row i + 1 of the sheet.
    ASSERT_EQ(rows.size(), expected.size() + 1);
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows[i + 1], expected[i]) << i;
    QFile::remove(path);
}

// Receipt numbers that more than one sale holds (nothing enforces them unique), sales far apart in
// time so that they are read in different pieces, sales without a time or with a time not in the
// stored form: every figure still equals the hand-written SQL, where a number's lines count once.
TEST_F(DayEndWindow, SharedReceiptNumbersAndOddTimesCountAsTheHandWrittenSqlCounts)
{
    struct Extra
    {
        const char* no;
        QVariant date;
        const char* saler;
        double money;
    };
    const Extra extras[] = {
        {"0000003", QStringLiteral("2026-05-10 12:00:00"), "李四", 12.5}, // shares a number from March
        {"0000003", QStringLiteral("2026-05-10 12:00:01"), "李四", 1},    // and again, the same second
        {"0000100", QStringLiteral("2026-03-01 09:00:00"), "张三", 3.25}, // shares a number from May
        {"9000001", QVariant(), "王五", 7},                               // no time at all
        {"9000002", QStringLiteral("2026-4-5 8:00"), "王五", 8},          // a time not in the stored form
        {"9000003", QStringLiteral("2026-04-05 09:00:00"), "王五", 9.99}, // lines left out below
    };
    for (const Extra& e : extras) {
        records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                                          "[standby2],[standby3],[standby4]) values (?,?,?,?,1,'','','','现金')"),
                           {QString::fromLatin1(e.no), e.date, e.money, QString::fromUtf8(e.saler)});
    }
    // Each of the two sales gets 2 pieces charged at 2.7, so with both in the set the product has
    // 4 pieces and 540 fen. Sale 9000003 gets no lines: it counts among the sales but adds to no
    // product.
    for (const char* no : {"9000001", "9000002"}) {
        records.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],"
                                          "[standby1]) values (?,'怪时间',2,1.5,3,2.7)"),
                           {QString::fromLatin1(no)});
    }
    const QString file = folder.RecordsFile();
    // One sale of 2 March and the two extras hold this number. The check makes sure that the
    // shared case is really in the ledger.
    ASSERT_GT(TestFolder::Query(file, QStringLiteral("select count(*) from POS_RECORD where NO = '0000003'"))
                  .value(0)
                  .toInt(),
              2);

    struct Case
    {
        const char* name;
        records::SaleSet sales;
        QString where;
    };
    // The sale without a time falls out of the span, and so does "2026-4-5 8:00": compared as
    // text, the 4 after the first dash is greater than the 0 of "2026-05-10", so it lies after the
    // end.
    const Case cases[] = {
        {"every sale", {QStringLiteral("select * from POS_RECORD"), {}}, QStringLiteral("1")},
        {"a span of March to May",
         {QStringLiteral("select * from POS_RECORD where [date] between ? and ?"),
          {QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-05-10 23:59:59")}},
         QStringLiteral("a.date between '2026-03-01 00:00:00' and '2026-05-10 23:59:59'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = QStringLiteral(" from POS_RECORD a where ") + c.where;
        const records::SalesGroup total = records::SalesTotal(records, c.sales);
        // Rounds each sale to fen before adding and makes the sum an integer, so that its text has
        // no decimal point.
        EXPECT_EQ(QStringLiteral("%1|%2").arg(total.count).arg(total.fen),
                  TestFolder::Query(
                      file, QStringLiteral("select count(*), cast(sum(round(a.money * 100)) as integer)") + from)
                      .value(0));
        EXPECT_EQ(Texts(records::SalesPerCashier(records, c.sales)),
                  FenRows(TestFolder::Query(
                      file, QStringLiteral("select ifnull(a.saler, ''), count(*), sum(a.money)") + from +
                                QStringLiteral(" group by 1 order by round(sum(a.money) * 100) desc, 1"))));
        QStringList days;
        // The key is the first ten characters, because date() gives NULL for a time not in the
        // stored form. "2026-4-5 8:00" has the key "2026-4-5 8", and a sale without a time has an
        // empty key, which sorts first.
        for (const QString& row : TestFolder::Query(
                 file, QStringLiteral("select ifnull(substr(a.date, 1, 10), ''), count(*), sum(a.money)") + from +
                           QStringLiteral(" group by 1 order by 1")))
            days << row;
        EXPECT_EQ(Texts(records::SalesPerDay(records, c.sales)), FenRows(days));
        for (const auto order : {records::ProductOrder::Amount, records::ProductOrder::Quantity}) {
            // The lines are chosen with "in", so a line counts once however many sales share its
            // number; a join would count those of 0000003 three times. The limit of 20 leaves no
            // product out: 14 generated names, the empty one and 怪时间 make 16 at most.
            QStringList expected;
            for (const QString& r : TestFolder::Query(
                     file,
                     QStringLiteral("select ifnull(b.name, ''), total(b.num), round(total(b.standby1) * 100) from "
                                    "POS_RECORD_DETAIL b where b.NO in (select a.NO") +
                         from + QStringLiteral(") group by 1 order by ") +
                         (order == records::ProductOrder::Amount ? QStringLiteral("3 desc, 2 desc, 1")
                                                                 : QStringLiteral("2 desc, 3 desc, 1")) +
                         QStringLiteral(" limit 20"))) {
                const QStringList f = r.split(QLatin1Char('|'));
                expected << f[0] + QLatin1Char('|') + QString::number(f[1].toDouble()) + QLatin1Char('|') +
                                QString::number(std::llround(f[2].toDouble()));
            }
            EXPECT_EQ(Texts(records::BestProducts(records, c.sales, order, 20)), expected);
        }
    }
}

// ---- The charts window ----------------------------------------------------------------------

TEST_F(DayEndWindow, ChartsDrawnOffscreenAreSavedAsPictures)
{
    const records::SaleSet all = records::SalesOf(records::CriteriaStatement({}, true));
    CSalesChartDialog dlg(records, all);
    dlg.Create();
    EXPECT_LE(dlg.minimumSize().width(), 1000);
    EXPECT_LE(dlg.minimumSize().height(), 700);
    dlg.resize(1024, 768);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Reading(); }));
    // The conditions of a criteria statement without limits. The receipt number and standby1 to
    // standby3 are not tested, since no generated sale has NULL there.
    const QString count = One(records, QStringLiteral("select count(*) from POS_RECORD a where exists (select 1 from "
                                                      "POS_RECORD_DETAIL b where b.NO = a.NO and b.name is not null) "
                                                      "and a.saler is not null and a.standby4 is not null"));
    EXPECT_TRUE(dlg.GetDlgItemText(CSalesChartDialog::IDC_SCOPE).contains(QStringLiteral("：%1笔销售").arg(count)))
        << dlg.GetDlgItemText(CSalesChartDialog::IDC_SCOPE).toStdString();
    // Pictures may be kept for a look: TW_CHART_PICTURES names a folder.
    const QString keep = qEnvironmentVariable("TW_CHART_PICTURES");
    for (int i = 0; i < records::kChartCount; ++i) {
        const auto kind = static_cast<records::ChartKind>(i);
        dlg.ShowChart(kind);
        QApplication::processEvents();
        ASSERT_NE(dlg.ChartView(kind)->chart(), nullptr);
        EXPECT_FALSE(dlg.ChartView(kind)->chart()->series().isEmpty()) << i;
        const QString name = QStringLiteral("chart%1.png").arg(i);
        // Lives for one round only and types that round's name. It also checks the file name which
        // the dialog offers.
        ModalDriver driver([&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(CFileDialog::IDC_NAME), records::ChartTitle(kind) + QStringLiteral(".png"));
            d.SetDlgItemText(CFileDialog::IDC_NAME, name);
            d.Dispatch(IDOK);
            return IDOK;
        });
        dlg.Dispatch(CSalesChartDialog::IDC_SAVE_PICTURE);
        const QString path = QDir::current().filePath(name);
        QImage picture(path);
        ASSERT_FALSE(picture.isNull()) << path.toStdString();
        EXPECT_EQ(picture.size(), dlg.ChartView(kind)->size());
        // Something was drawn: more than a few colours.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7)
                colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 5) << i;
        if (!keep.isEmpty())
            QFile::copy(path, QDir(keep).filePath(name));
    }
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("图片保存于chart5.png!"));
    if (!keep.isEmpty())
        dlg.grab().save(QDir(keep).filePath(QStringLiteral("charts-window.png")));

    // Six weeks are more days than bars: a line per day over a time axis.
    records::QueryCriteria weeks;
    weeks.timeOn = true;
    // The range covers 45 days, but 1 March drops out, so the line runs over 2 March to 14 April:
    // 43 days apart and 44 points, days without sales included.
    weeks.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    weeks.end = QDateTime(QDate(2026, 4, 14), QTime(23, 59));
    CSalesChartDialog daily(records, records::SalesOf(records::CriteriaStatement(weeks, true)));
    daily.Create();
    daily.resize(1024, 768);
    QChart* line = daily.ChartView(records::ChartKind::OverTime)->chart();
    ASSERT_EQ(line->series().size(), 2);
    auto* amounts = qobject_cast<QLineSeries*>(line->series()[0]);
    ASSERT_NE(amounts, nullptr);
    // From the first day with a sale (2 March: the sale of 1 March was at midnight, before the
    // criteria's first second) to the last.
    EXPECT_EQ(amounts->count(), QDate(2026, 3, 2).daysTo(QDate(2026, 4, 14)) + 1);
    if (!keep.isEmpty()) {
        QApplication::processEvents();
        daily.ChartView(records::ChartKind::OverTime)->grab().save(QDir(keep).filePath(QStringLiteral("daily.png")));
    }

    Settings().currentUserPower = QStringLiteral("普通用户");
    CSalesChartDialog ordinary(records, all);
    ordinary.Create();
    EXPECT_FALSE(ordinary.GetDlgItem(CSalesChartDialog::IDC_SAVE_PICTURE)->isEnabled());
}

// Another program holds the ledger (a backup, another till's long write): the charts wait beside
// the window, which goes on answering, says after a second what it waits for, and "取消" stops the
// wait. Opened again, the page reads its chart once the ledger is free.
TEST_F(DayEndWindow, AChartThatTakesLongSaysSoAndCanBeCancelled)
{
    const records::SaleSet all = records::SalesOf(records::CriteriaStatement({}, true));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder.RecordsFile().toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // "begin exclusive" takes SQLite's lock at once, not at the first write, so the charts'
    // readings wait until the commit further down.
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);

    CSalesChartDialog dlg(records, all);
    dlg.Create();
    dlg.show();
    QWidget* working = dlg.GetDlgItem(CSalesChartDialog::IDC_WORKING);
    QWidget* cancel = dlg.GetDlgItem(CSalesChartDialog::IDC_CANCEL_READING);
    ASSERT_NE(working, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(dlg.Reading());
    EXPECT_FALSE(cancel->isVisible()) << "a short wait says nothing";

    // The window answers: a timer of its thread keeps firing while the chart waits.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    ASSERT_TRUE(WaitUntil([&] { return cancel->isVisible(); }, 2500));
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(dlg.GetDlgItemText(CSalesChartDialog::IDC_WORKING).contains(QStringLiteral("正在统计")))
        << dlg.GetDlgItemText(CSalesChartDialog::IDC_WORKING).toStdString();
    EXPECT_TRUE(dlg.GetDlgItemText(CSalesChartDialog::IDC_SCOPE).contains(QStringLiteral("正在统计")));
    EXPECT_LE(dlg.minimumSizeHint().width(), 1000);
    if (const QString keep = qEnvironmentVariable("TW_CHART_PICTURES"); !keep.isEmpty())
        dlg.grab().save(QDir(keep).filePath(QStringLiteral("charts-reading.png")));

    // Switching pages meanwhile starts that page's chart too; "取消" stops both waits at once.
    dlg.ShowChart(records::ChartKind::ByPayment);
    // A limit of one second shows that the cancel breaks into the wait for the lock and does not
    // sit it out.
    QElapsedTimer cancelled;
    cancelled.start();
    dlg.Dispatch(CSalesChartDialog::IDC_CANCEL_READING);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Reading(); }, 1000));
    EXPECT_LT(cancelled.elapsed(), 1000);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(dlg.GetDlgItemText(CSalesChartDialog::IDC_WORKING).contains(QStringLiteral("已取消统计")))
        << dlg.GetDlgItemText(CSalesChartDialog::IDC_WORKING).toStdString();
    EXPECT_FALSE(dlg.ChartReady(records::ChartKind::ByPayment));
    EXPECT_TRUE(boxes.Texts().isEmpty()) << "a cancel is no failure";

    // Saving the picture of a chart not read yet says so, and reads it again.
    {
        // Fails the test if a dialog opens at all. The block ends the driver before the later
        // steps.
        ModalDriver never([](CDialog&) {
            ADD_FAILURE() << "no file dialog for a chart not read";
            return IDCANCEL;
        });
        dlg.Dispatch(CSalesChartDialog::IDC_SAVE_PICTURE);
    }
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("图表还在统计中，请稍候再保存。")});
    EXPECT_TRUE(dlg.Reading());
    // Only now can the reading that the save command started go on, and WaitUntil lets its result
    // reach the window.
    sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(WaitUntil([&] { return dlg.ChartReady(records::ChartKind::ByPayment); }));
    auto* pie = qobject_cast<QPieSeries*>(dlg.ChartView(records::ChartKind::ByPayment)->chart()->series().value(0));
    ASSERT_NE(pie, nullptr);
    // Slices hold yuan, so each is turned back into fen before adding. A pie can't show a negative
    // amount, so a group below 0 is expected as 0.
    qint64 charted = 0;
    for (const QPieSlice* slice : pie->slices())
        charted += std::llround(slice->value() * 100);
    qint64 expected = 0;
    for (const SalesGroup& g : records::SalesPerPayment(records, all))
        expected += std::max<qint64>(0, g.fen);
    EXPECT_EQ(charted, expected);
    EXPECT_FALSE(working->isVisible());
}

// Closing the charts window while its readings wait for a held ledger ends them with it: the window
// goes at once, nothing its readings posted arrives afterwards, and the connection it was opened on
// goes on serving the records window.
TEST_F(DayEndWindow, ClosingTheChartsWhileTheyReadEndsTheReadings)
{
    const records::SaleSet all = records::SalesOf(records::CriteriaStatement({}, true));
    // Read before the lock is taken: this call runs on the test's own thread and would have to
    // wait for the ledger as the charts do.
    const qint64 sales = records::SalesTotal(records, all).count;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder.RecordsFile().toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        // The block ends the dialog while the ledger is still locked, so its readings can't have
        // finished by themselves.
        CSalesChartDialog dlg(records, all);
        dlg.Create();
        dlg.show();
        // A second page's reading beside the first and the total.
        dlg.ShowChart(records::ChartKind::ByPayment);
        ASSERT_TRUE(dlg.Reading());
        dlg.close();
    }
    // Runs what is still queued, so a result posted to the closed window would show its effect
    // here.
    QApplication::processEvents();
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join(' ').toStdString();
    sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(records::SalesTotal(records, all).count, sales);
}

// Cancelled reading gives no figures at all: every chart and the total say so instead of giving
// the sums of the pieces read so far.
TEST_F(DayEndWindow, ACancelledReadingGivesNoFigures)
{
    const records::SaleSet all = records::SalesOf(records::CriteriaStatement({}, true));
    // The source keeps the address of this flag, so the flag is declared first and outlives it.
    std::atomic<bool> cancel{true};
    const records::FigureSource source(records, &cancel);
    // Only a reading in pieces could leave partial sums, which is the case under test, so the
    // source must really be one.
    ASSERT_TRUE(source.InPieces());
    for (int i = 0; i < records::kChartCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(records::ReadChartFigures(source, all, static_cast<records::ChartKind>(i)),
                     records::FiguresCancelled);
    }
    EXPECT_THROW(records::SalesTotal(source, all), records::FiguresCancelled);
    // The flag is looked at anew by each reading, so the same source gives figures again once it
    // is cleared.
    cancel = false;
    EXPECT_EQ(records::SalesTotal(source, all).count, records::SalesTotal(records, all).count);
}

// A ledger locked for longer than the wait: the chart says what went wrong, nothing is drawn.
TEST_F(DayEndWindow, AChartOfALedgerLockedTooLongSaysWhy)
{
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder.RecordsFile().toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        CSalesChartDialog dlg(records, records::SalesOf(records::CriteriaStatement({}, true)));
        dlg.Create();
        // The time allowed here must be longer than the program's own wait for a lock, since the
        // reading has to give up by itself with nobody cancelling it.
        ASSERT_TRUE(WaitUntil([&] { return !dlg.Reading(); }, 15000));
        EXPECT_FALSE(dlg.ChartReady(records::ChartKind::OverTime));
        ASSERT_FALSE(boxes.Texts().isEmpty());
        EXPECT_EQ(boxes.Texts().first(), db::ExplainEngineError(QStringLiteral("database is locked")));
        EXPECT_TRUE(dlg.GetDlgItemText(CSalesChartDialog::IDC_SCOPE).contains(QStringLiteral("不能统计")));
    }
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

TEST_F(DayEndWindow, TheRecordsWindowOpensBothOnWhatItLists)
{
    FakeWindow window;
    CQueryStatDialog query(&window);
    query.Create();
    query.SetDlgItemText(CQueryStatDialog::IDC_QUICK_TEXT, QStringLiteral("00001"));
    query.Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_LE(query.minimumSize().width(), 1000);
    EXPECT_LE(query.minimumSize().height(), 700);
    if (const QString keep = qEnvironmentVariable("TW_CHART_PICTURES"); !keep.isEmpty()) {
        query.resize(query.minimumSize());
        query.grab().save(QDir(keep).filePath(QStringLiteral("records-window.png")));
    }
    QStringList seen;
    qint64 charted = 0;
    // Plays the user for both dialogs: it notes the title, adds up the pie if the dialog is the
    // charts window, and closes it. For the report qobject_cast gives null and only the title is
    // noted.
    ModalDriver driver([&](CDialog& d) {
        seen << d.windowTitle();
        if (auto* charts = qobject_cast<CSalesChartDialog*>(&d)) {
            charts->ShowChart(records::ChartKind::ByPayment);
            auto* pie =
                qobject_cast<QPieSeries*>(charts->ChartView(records::ChartKind::ByPayment)->chart()->series()[0]);
            for (const QPieSlice* s : pie->slices())
                charted += std::llround(s->value() * 100);
        }
        return IDCANCEL;
    });
    query.Dispatch(kSalesChartsButton);
    query.Dispatch(kDayEndButton);
    EXPECT_EQ(seen, (QStringList{"销售图表", "日结报表"}));
    // The pie must add up to the sales found for 00001, not to the whole ledger. This proves that
    // the button passes on what the window lists.
    qint64 listed = 0;
    for (const SalesGroup& g :
         records::SalesPerPayment(records, records::SalesOf(records::QuickSearchStatement(QStringLiteral("00001")))))
        listed += g.fen;
    EXPECT_EQ(charted, listed);

    // Without its connection the window says so instead of opening empty charts or reports.
    query.m_records.Close();
    boxes.Clear();
    seen.clear();
    query.Dispatch(kSalesChartsButton);
    query.Dispatch(kDayEndButton);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(boxes.Texts(), (QStringList{data::kCannotOpenDatabase, data::kCannotOpenDatabase}));
}

TEST(SalesOf, LeavesTheListOrderOutAndKeepsTheRest)
{
    struct Case
    {
        const char* sql;
        const char* expected;
    };
    // An order does not change which sales there are, so it can go, but a limit behind it does. A
    // dropped "?" would also leave more values than places for them. Case and spacing don't
    // matter: "ORDER  BY" in the second statement is found too.
    const Case cases[] = {
        {"select * from POS_RECORD where [NO] like ? order by [recordId]",
         "select * from POS_RECORD where [NO] like ?"},
        {"select a.* from POS_RECORD a where a.[money] > 1 ORDER  BY a.[money] desc, a.[recordId]",
         "select a.* from POS_RECORD a where a.[money] > 1"},
        {"select * from POS_RECORD", "select * from POS_RECORD"},
        // An order inside a bracket, or one followed by a parameter or a text, stays.
        {"select * from (select * from POS_RECORD order by [date] limit 5) x",
         "select * from (select * from POS_RECORD order by [date] limit 5) x"},
        {"select * from POS_RECORD order by [date] limit ?", "select * from POS_RECORD order by [date] limit ?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(records::SalesOf({QString::fromUtf8(c.sql), {}}).sql, QString::fromUtf8(c.expected)) << c.sql;
}

} // namespace
