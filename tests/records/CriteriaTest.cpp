// The criteria statement, the day query and the quick search: which sales they list, checked on a
// small ledger whose answers are known and, against the join-and-distinct and year/Month/Day forms
// the records were first queried with, on a generated ledger.
#include "admin/ProductText.h"
#include "app/AppSettings.h"
#include "bench/Ledger.h"
#include "platform/db/Database.h"
#include "records/QueryCriteria.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using records::QueryCriteria;
using records::Statement;
using records_testing::JoinedForm;
using records_testing::Numbers;
using records_testing::SortedRows;
using records_testing::StoredSale;
using testing_support::TestFolder;

namespace {

// Reads a time to the minute, so its seconds are 0. The range cases depend on that: they show
// which seconds around the typed minute are taken in.
QDateTime At(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// One criteria case: set changes a criteria object that starts from its defaults, and expected
// lists what the statement must then return.
struct Case
{
    const char* name;
    std::function<void(QueryCriteria&)> set;
    bool showProductCode;
    QStringList expected; // receipt numbers, in stored order
};

// Seven sales of one morning, with the oddities the criteria must get right.
struct SmallLedger : ::testing::Test
{
    TestFolder folder;

    // Each entry gives the number, time, total, cashier and quantity, then the remark and
    // customer, the payment and the lines as name, quantity and price. The last list names columns
    // to be stored as null. The rows are stored in number order, which is the order the tests
    // expect back.
    SmallLedger()
    {
        auto store = [&](StoredSale s) { records_testing::Store(folder.RecordsFile(), s); };
        // Rung up exactly on the minute, so a range that starts at 10:00 leaves it out.
        store({QStringLiteral("0000001"),
               QStringLiteral("2026-03-10 10:00:00"),
               3,
               QStringLiteral("admin"),
               1,
               {},
               {},
               {},
               QStringLiteral("现金"),
               {{QStringLiteral("可乐"), 1, 3}},
               {}});
        // Falls inside the minute 10:00 and has two lines. A plain join with the lines would list
        // it twice, so it also checks that each sale comes once.
        store({QStringLiteral("0000002"),
               QStringLiteral("2026-03-10 10:00:30"),
               25,
               QStringLiteral("张三"),
               2,
               {},
               {},
               {},
               QStringLiteral("微信"),
               {{QStringLiteral("酸奶"), 1, 5}, {QStringLiteral("面包"), 1, 20}},
               {}});
        // Its number begins with two blanks, which an exact search must be given too. The time is
        // the last second of 10:30, so it tests the end of a range.
        store({QStringLiteral("  0000003"),
               QStringLiteral("2026-03-10 10:30:59"),
               3,
               QStringLiteral("admin"),
               1,
               {},
               QStringLiteral("王先生"),
               {},
               QStringLiteral("现金"),
               {{QStringLiteral("可乐"), 1, 3}},
               {}});
        // Has no lines, and its time is the first second after a range that ends at 10:30.
        store({QStringLiteral("0000004"),
               QStringLiteral("2026-03-10 10:31:00"),
               0,
               QStringLiteral("admin"),
               0,
               {},
               {},
               {},
               QStringLiteral("现金"),
               {},
               {}});
        // The cashier given here isn't what is stored: the saler column is set to null.
        store({QStringLiteral("0000005"),
               QStringLiteral("2026-03-10 11:00:00"),
               4,
               QStringLiteral("admin"),
               1,
               {},
               {},
               {},
               QStringLiteral("现金"),
               {{QStringLiteral("雪碧"), 1, 4}},
               {QStringLiteral("saler")}});
        // The first line has an empty name and the second a percent sign in it. The total of 150
        // lies above the bounds used in the amount cases.
        store({QStringLiteral("0000006"),
               QStringLiteral("2026-03-10 12:00:00"),
               150,
               QStringLiteral("admin"),
               2,
               {},
               {},
               {},
               QStringLiteral("现金"),
               {{QStringLiteral(""), 1, 0}, {QStringLiteral("50%折扣券"), 1, 150}},
               {}});
        // A refund, with a negative total and quantity, and a quote in its remark.
        store({QStringLiteral("0000007"),
               QStringLiteral("2026-03-10 12:10:00"),
               -5,
               QStringLiteral("admin"),
               -1,
               QStringLiteral("找零'错"),
               {},
               {},
               QStringLiteral("现金"),
               {{QStringLiteral("矿泉水"), -1, 5}},
               {}});
        // The product name itself contains a code and a hyphen, so a search for "0012-酸奶" finds it
        // or not depending on whether the code is cut off the typed text.
        store({QStringLiteral("0000008"),
               QStringLiteral("2026-03-10 12:20:00"),
               8,
               QStringLiteral("李四"),
               1,
               {},
               {},
               {},
               QStringLiteral("支付宝"),
               {{QStringLiteral("0012-酸奶"), 1, 8}},
               {}});
    }
};

// What a search without conditions returns: six of the eight sales, the third with its leading
// blanks.
const QStringList kAllListed = {QStringLiteral("0000001"), QStringLiteral("0000002"), QStringLiteral("  0000003"),
                                QStringLiteral("0000006"), QStringLiteral("0000007"), QStringLiteral("0000008")};

} // namespace

// Checks every case in two ways: against the written-out list of numbers, which fixes the answer
// and its order, and against the joined form, which compares whole rows. The first catches a
// mistake that both statements share, the second a difference in columns the list doesn't show.
TEST_F(SmallLedger, CriteriaListTheRightSalesAndAgreeWithTheJoinedForm)
{
    const QString longText(10000, QLatin1Char('x'));
    const QList<Case> cases = {
        // A sale without lines (4) and a sale with a null cashier (5) are never listed.
        {"all defaults", [](QueryCriteria&) {}, false, kAllListed},
        {"blank fields", [](QueryCriteria& c) { c.receiptNo = c.cashier = c.product = QStringLiteral("   "); }, false,
         kAllListed},
        {"exact number with its blanks",
         [](QueryCriteria& c) {
             // An exact number is compared as stored, without trimming, so this case finds the
             // sale and the next one, without the blanks, finds nothing.
             c.exact = true;
             c.receiptNo = QStringLiteral("  0000003");
         },
         false,
         {QStringLiteral("  0000003")}},
        {"exact number without the blanks",
         [](QueryCriteria& c) {
             c.exact = true;
             c.receiptNo = QStringLiteral("0000003");
         },
         false,
         {}},
        {"fuzzy number",
         [](QueryCriteria& c) { c.receiptNo = QStringLiteral("0000003"); },
         false,
         {QStringLiteral("  0000003")}},
        {"product, codes hidden, exact",
         [](QueryCriteria& c) {
             // With codes hidden, the typed text is cut down to the name after the hyphen, 酸奶. An
             // exact match then finds sale 2 but not sale 8, whose stored name is longer. With
             // codes shown the whole text is compared and the result is the other way round.
             c.exact = true;
             c.product = QStringLiteral("0012-酸奶");
         },
         false,
         {QStringLiteral("0000002")}},
        {"product, codes shown, exact",
         [](QueryCriteria& c) {
             c.exact = true;
             c.product = QStringLiteral("0012-酸奶");
         },
         true,
         {QStringLiteral("0000008")}},
        {"product, codes hidden, fuzzy",
         [](QueryCriteria& c) { c.product = QStringLiteral("0012-酸奶"); },
         false,
         {QStringLiteral("0000002"), QStringLiteral("0000008")}},
        {"product ending in its hyphen looks for an empty name",
         [](QueryCriteria& c) {
             // Nothing follows the hyphen, so the name looked for is empty. That is still a
             // condition, unlike a blank product field, and sale 6 meets it with its unnamed line.
             c.exact = true;
             c.product = QStringLiteral("0020-");
         },
         false,
         {QStringLiteral("0000006")}},
        {"one minute covers seconds 1 to 59",
         [](QueryCriteria& c) {
             // The start is exclusive and the end reaches to second 59: sale 1 at 10:00:00 is left
             // out and sale 2 at 10:00:30 is listed.
             c.timeOn = true;
             c.start = c.end = At(QStringLiteral("2026-03-10 10:00"));
         },
         false,
         {QStringLiteral("0000002")}},
        {"half an hour ends at its last second",
         [](QueryCriteria& c) {
             // Sale 3 at 10:30:59 is just inside, as the end minute counts in full.
             c.timeOn = true;
             c.start = At(QStringLiteral("2026-03-10 10:00"));
             c.end = At(QStringLiteral("2026-03-10 10:30"));
         },
         false,
         {QStringLiteral("0000002"), QStringLiteral("  0000003")}},
        {"unbounded amounts take refunds too",
         [](QueryCriteria& c) { c.lowerBound = c.upperBound = records::kUnbounded; }, false, kAllListed},
        {"amount between 25 and 25",
         [](QueryCriteria& c) {
             // Both bounds are inclusive, so equal bounds find a sale of exactly that total.
             c.lowerBound = QStringLiteral("25");
             c.upperBound = QStringLiteral("25");
         },
         false,
         {QStringLiteral("0000002")}},
        {"malformed bounds read by their leading whole number",
         [](QueryCriteria& c) {
             // The bounds become 1 and 8. The totals 3, 3 and 8 fit; sale 5 with a total of 4
             // would fit too but has no cashier.
             c.lowerBound = QStringLiteral("1e5");
             c.upperBound = QStringLiteral("8-2");
         },
         false,
         {QStringLiteral("0000001"), QStringLiteral("  0000003"), QStringLiteral("0000008")}},
        {"cashier exact",
         [](QueryCriteria& c) {
             c.exact = true;
             c.cashier = QStringLiteral("张三");
         },
         false,
         {QStringLiteral("0000002")}},
        {"payment fuzzy",
         [](QueryCriteria& c) { c.payment = QStringLiteral("付"); },
         false,
         {QStringLiteral("0000008")}},
        {"customer fuzzy",
         [](QueryCriteria& c) { c.customer = QStringLiteral("王"); },
         false,
         {QStringLiteral("  0000003")}},
        // Hostile texts are looked up as typed; % and _ keep their pattern meaning.
        {"quote in a remark",
         [](QueryCriteria& c) { c.remark = QStringLiteral("'"); },
         false,
         {QStringLiteral("0000007")}},
        {"quote, exact",
         [](QueryCriteria& c) {
             // The quote is passed as a parameter, so it needs no doubling and matches the stored
             // remark as it stands.
             c.exact = true;
             c.remark = QStringLiteral("找零'错");
         },
         false,
         {QStringLiteral("0000007")}},
        {"percent in a product",
         [](QueryCriteria& c) { c.product = QStringLiteral("50%"); },
         false,
         {QStringLiteral("0000006")}},
        {"underscore matches one character", [](QueryCriteria& c) { c.product = QStringLiteral("_"); }, false,
         kAllListed},
        {"brackets are plain text", [](QueryCriteria& c) { c.product = QStringLiteral("[可乐]"); }, false, {}},
        {"a date literal is plain text", [](QueryCriteria& c) { c.remark = QStringLiteral("#2020-1-1#"); }, false, {}},
        {"a second statement is plain text",
         [](QueryCriteria& c) { c.customer = QStringLiteral("'; delete from POS_RECORD; --"); },
         false,
         {}},
        {"ten thousand characters", [&](QueryCriteria& c) { c.phone = longText; }, false, {}},
    };
    // Among these, the underscore case lists sale 6 as well: its unnamed line can't match a
    // pattern that needs one character, but its second line does, and one matching line is enough.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QueryCriteria c;
        // Earlier than every sale on purpose. The times may only count when timeOn is set, so a
        // statement that used them anyway would return nothing for the other cases.
        c.start = c.end = At(QStringLiteral("2026-03-10 09:00"));
        k.set(c);
        const Statement ours = records::CriteriaStatement(c, k.showProductCode);
        // Only the customer case types this character; finding it in the SQL would mean the text
        // was pasted in and not bound as a parameter.
        EXPECT_FALSE(ours.sql.contains(QStringLiteral("王"))) << "typed text reached the statement";
        EXPECT_EQ(Numbers(ours.sql, ours.params), k.expected);
        const Statement joined = JoinedForm(c, k.showProductCode);
        // The rows are sorted on both sides because the two forms needn't return them in the same
        // order; the order of our own statement is checked just above.
        EXPECT_EQ(SortedRows(ours.sql, ours.params), SortedRows(joined.sql, joined.params));
    }
    // All eight sales must still be there after the case that types a delete statement.
    EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
              QStringList{QStringLiteral("8")});
}

// Unbounded and blank text give the widest value for their side, -99999999 below and 99999999
// above. Other text is read up to the first character that doesn't belong to a whole number, so
// "1-2" gives 1 and "1e5" gives 1, and text without a leading number gives 0.
TEST(BoundValue, ReadsUnboundedBlankAndMalformedBounds)
{
    struct Bound
    {
        QString text;
        int lower;
        int upper;
    };
    const QList<Bound> bounds = {
        {records::kUnbounded, -99999999, 99999999},
        {QString(), -99999999, 99999999},
        {QStringLiteral("  "), -99999999, 99999999},
        {QStringLiteral("12"), 12, 12},
        {QStringLiteral("-5"), -5, -5},
        {QStringLiteral("1-2"), 1, 1},
        {QStringLiteral("--"), 0, 0},
        {QStringLiteral("1e5"), 1, 1},
        {QStringLiteral("无限大"), 0, 0},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.text.toStdString());
        EXPECT_EQ(records::BoundValue(b.text, false), b.lower);
        EXPECT_EQ(records::BoundValue(b.text, true), b.upper);
    }
}

// A month of sales, 150 a day, with the odd rows of a real ledger among them.
struct GeneratedLedger : ::testing::Test
{
    TestFolder folder;

    // Runs again for every test of this fixture, since each test gets its own object and so its
    // own folder and ledger. The first and last dates span the 30 days that the day and range
    // cases pick from.
    GeneratedLedger()
    {
        ledger::Options o;
        o.sales = 4500;
        o.linesPerSale = 5;
        o.first = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
        o.last = QDateTime(QDate(2026, 3, 30), QTime(21, 0));
        ledger::Generate(folder.RecordsFile(), o);
    }
};

// The expected rows aren't written out here: the joined form is the reference, and each case runs
// with product codes hidden and shown. Cases that can find nothing still matter, because both
// forms have to agree on that too.
TEST_F(GeneratedLedger, CriteriaAgreeWithTheJoinedForm)
{
    const QList<std::pair<const char*, std::function<void(QueryCriteria&)>>> cases = {
        {"all defaults", [](QueryCriteria&) {}},
        {"one day",
         [](QueryCriteria& c) {
             // From 00:00 to 23:59, the widest range that can be typed for one day. Both forms
             // must treat the first second of the day alike.
             c.timeOn = true;
             c.start = At(QStringLiteral("2026-03-05 00:00"));
             c.end = At(QStringLiteral("2026-03-05 23:59"));
         }},
        {"one minute",
         [](QueryCriteria& c) {
             c.timeOn = true;
             c.start = c.end = At(QStringLiteral("2026-03-05 10:09"));
         }},
        {"product over a week",
         [](QueryCriteria& c) {
             c.timeOn = true;
             c.start = At(QStringLiteral("2026-03-08 00:00"));
             c.end = At(QStringLiteral("2026-03-14 23:59"));
             c.product = QStringLiteral("酸奶");
         }},
        {"exact product with code",
         [](QueryCriteria& c) {
             // Two hyphens in the typed text check that both forms cut the code off at the same
             // one.
             c.exact = true;
             c.product = QStringLiteral("9-0012-酸奶");
         }},
        {"exact number with blanks",
         [](QueryCriteria& c) {
             c.exact = true;
             c.receiptNo = QStringLiteral("  0000006");
         }},
        {"amounts 10 to 50",
         [](QueryCriteria& c) {
             c.lowerBound = QStringLiteral("10");
             c.upperBound = QStringLiteral("50");
         }},
        {"cashier and payment",
         [](QueryCriteria& c) {
             // Two exact conditions at once, which a sale must both meet.
             c.exact = true;
             c.cashier = QStringLiteral("张三");
             c.payment = QStringLiteral("微信");
         }},
        {"customer percent", [](QueryCriteria& c) { c.customer = QStringLiteral("%"); }},
        {"product underscore", [](QueryCriteria& c) { c.product = QStringLiteral("a_b"); }},
        {"product brackets", [](QueryCriteria& c) { c.product = QStringLiteral("[特价]"); }},
        {"product date literal", [](QueryCriteria& c) { c.product = QStringLiteral("#2020-1-1#"); }},
        {"hyphen at the end",
         [](QueryCriteria& c) {
             c.exact = true;
             c.product = QStringLiteral("0020-");
         }},
        {"remark and phone",
         [](QueryCriteria& c) {
             c.remark = QStringLiteral("备注1");
             c.phone = QStringLiteral("13800000");
         }},
    };
    int listed = 0;
    for (const auto& [name, set] : cases) {
        SCOPED_TRACE(name);
        for (bool codes : {false, true}) {
            // Started anew for each run, since set changes the object it is given.
            QueryCriteria c;
            c.start = c.end = At(QStringLiteral("2026-03-01 00:00"));
            set(c);
            const Statement ours = records::CriteriaStatement(c, codes);
            const Statement joined = JoinedForm(c, codes);
            const QStringList rows = SortedRows(ours.sql, ours.params);
            EXPECT_EQ(rows, SortedRows(joined.sql, joined.params));
            listed += static_cast<int>(rows.size());
        }
    }
    // If both statements returned nothing in every case, all the comparisons above would pass. The
    // total over all runs rules that out.
    EXPECT_GT(listed, 4500); // the cases list sales, not only nothing
}

// The half-open or closed range that DayStatement uses must pick the same sales, in the same
// order, as comparing year, month and day separately. The days are the first, a middle and the
// last one of the ledger, and one after its end that has to be empty.
TEST_F(GeneratedLedger, DayQueryIsTheDayOfTheDateFunctionsOnTheIndex)
{
    for (const QDate day : {QDate(2026, 3, 1), QDate(2026, 3, 15), QDate(2026, 3, 30), QDate(2026, 4, 2)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // Written without leading zeros, as in 2026-3-1. The time in it plays no part, because the
        // three functions look only at the date.
        const QString literal = QString::asprintf("%d-%d-%d 23:59:59", day.year(), day.month(), day.day());
        const QString dateForm =
            QStringLiteral("select * from POS_RECORD where year([date]) = year(#%1#) and Month([date]) = "
                           "Month(#%1#) and Day([date]) = Day(#%1#)")
                .arg(literal);
        const Statement ours = records::DayStatement(day);
        const QStringList rows = Numbers(ours.sql, ours.params);
        EXPECT_EQ(rows, Numbers(dateForm));
        EXPECT_EQ(rows.isEmpty(), day == QDate(2026, 4, 2));
    }
    CDatabase db;
    ASSERT_TRUE(db.Open(QStringLiteral("PosRecord")));
    // Asks SQLite how it would run the statement, without running it. The fourth column, index 3,
    // holds the description of each step and names the index used. Losing the index wouldn't
    // change the rows, so only this check would notice it.
    CRecordset plan(&db);
    const Statement day = records::DayStatement(QDate(2026, 3, 15));
    plan.Open(CRecordset::forwardOnly, QStringLiteral("explain query plan ") + day.sql, day.params);
    QString steps;
    for (; !plan.IsEOF(); plan.MoveNext())
        steps += plan.Field(3) + QLatin1Char('\n');
    EXPECT_TRUE(steps.contains(QStringLiteral("POS_RECORD_date"))) << steps.toStdString();
}

// The engine's plan of each form of the criteria: the time range on a date index, the line
// looked up in the index of named lines alone, and the lines of sales read in their stored order
// (the lines index, never the one of names).
TEST_F(GeneratedLedger, CriteriaAndLinesUseTheirIndexes)
{
    CDatabase db;
    ASSERT_TRUE(db.Open(QStringLiteral("PosRecord")));
    // Joins the descriptions of all steps, one to a line, so that a check can find an index
    // wherever the plan uses it.
    auto plan = [&](const QString& sql, const QVariantList& params) {
        CRecordset rs(&db);
        rs.Open(CRecordset::forwardOnly, QStringLiteral("explain query plan ") + sql, params);
        QString steps;
        for (; !rs.IsEOF(); rs.MoveNext())
            steps += rs.Field(3) + QLatin1Char('\n');
        return steps;
    };
    const QList<std::pair<const char*, std::function<void(QueryCriteria&)>>> cases = {
        {"no product", [](QueryCriteria&) {}},
        {"a product", [](QueryCriteria& c) { c.product = QStringLiteral("酸奶"); }},
        {"an exact product",
         [](QueryCriteria& c) {
             c.product = QStringLiteral("可乐");
             c.exact = true;
         }},
    };
    for (const auto& [name, set] : cases) {
        QueryCriteria c;
        // The range has to be switched on: without it there is no condition on the date for the
        // index to serve.
        c.timeOn = true;
        c.start = At(QStringLiteral("2026-03-05 00:00"));
        c.end = At(QStringLiteral("2026-03-12 23:59"));
        set(c);
        const Statement st = records::CriteriaStatement(c, false);
        const QString steps = plan(st.sql, st.params);
        // The empty text fields' conditions come with the index of the sales a range can list.
        EXPECT_TRUE(steps.contains(QStringLiteral("INDEX POS_RECORD_date_listed"))) << name << "\n"
                                                                                    << steps.toStdString();
        // "COVERING" means the index alone answers the lookup and the lines table isn't read. It
        // is required even without a product, as a sale must have a line to be listed.
        EXPECT_TRUE(steps.contains(QStringLiteral("COVERING INDEX POS_RECORD_DETAIL_named"))) << name << "\n"
                                                                                              << steps.toStdString();
    }
    const QString lines = plan(QStringLiteral("select * from POS_RECORD_DETAIL where [NO] in (?,?)"),
                               {QStringLiteral("0000001"), QStringLiteral("0000002")});
    // The space at the end closes the name, so an index whose name merely begins this way doesn't
    // pass.
    EXPECT_TRUE(lines.contains(QStringLiteral("INDEX POS_RECORD_DETAIL_NO "))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("named"))) << lines.toStdString();
}

// Reads the lines of many sales in one call and compares three of them, at the start, at position
// 700 and at the end, with a query for that sale alone. Every column is compared, and the order of
// the lines counts.
TEST_F(GeneratedLedger, LinesOfManySalesComeGroupedInStoredOrder)
{
    const QStringList numbers = Numbers(QStringLiteral("select * from POS_RECORD where recordId <= 1200"));
    CDatabase db;
    ASSERT_TRUE(db.Open(QStringLiteral("PosRecord")));
    const auto lines = records::ReadLines(db, numbers);
    for (const QString& no : {numbers.first(), numbers[700], numbers.last()}) {
        QStringList one;
        for (const QStringList& l : lines.value(no))
            one << l.join(QLatin1Char('|'));
        QStringList expected;
        CRecordset rs(&db);
        rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from POS_RECORD_DETAIL where [NO] = ?"), {no});
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QStringList cells;
            // Takes all the columns the query returns, so a column added to the table is compared
            // as well.
            for (int i = 0; i < rs.GetODBCFieldCount(); ++i)
                cells << rs.Field(i);
            expected << cells.join(QLatin1Char('|'));
        }
        EXPECT_EQ(one, expected);
    }
}

// The quick search looks for the text anywhere in the receipt number. Unlike the criteria it lists
// sales 4 and 5 too, so neither lines nor a cashier are needed. Blanks aren't trimmed: " 0" finds
// only the number stored with leading blanks. An underscore stands for one character, so "00_0007"
// finds 0000007.
TEST_F(SmallLedger, QuickSearchKeepsPatternsAndTakesHostileTextAsTyped)
{
    struct Search
    {
        QString text;
        QStringList expected;
    };
    const QList<Search> searches = {
        {QString(),
         {QStringLiteral("0000001"), QStringLiteral("0000002"), QStringLiteral("  0000003"), QStringLiteral("0000004"),
          QStringLiteral("0000005"), QStringLiteral("0000006"), QStringLiteral("0000007"), QStringLiteral("0000008")}},
        {QStringLiteral("0003"), {QStringLiteral("  0000003")}},
        {QStringLiteral(" 0"), {QStringLiteral("  0000003")}},
        {QStringLiteral("00_0007"), {QStringLiteral("0000007")}},
        {QStringLiteral("'"), {}},
        {QStringLiteral("[0]"), {}},
        {QStringLiteral("#2020-1-1#"), {}},
        {QStringLiteral("0'; drop table POS_RECORD; --"), {}},
        {QString(10000, QLatin1Char('9')), {}},
    };
    for (const Search& s : searches) {
        // Shortened because one of the texts has 10000 characters, which would fill the failure
        // message.
        SCOPED_TRACE(s.text.left(40).toStdString());
        const Statement q = records::QuickSearchStatement(s.text);
        EXPECT_EQ(Numbers(q.sql, q.params), s.expected);
    }
    // The count shows that the table still exists and is complete after the text with a drop
    // statement.
    EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
              QStringList{QStringLiteral("8")});
}

// Puts ten texts into seven fields, fuzzy and exact, which makes 140 combinations. No result is
// written out; the joined form gives the reference for each.
TEST_F(SmallLedger, HostileTextInEveryCriterionIsLookedUpAsTypedAndChangesNothing)
{
    const QStringList hostile = {QStringLiteral("'"),
                                 QStringLiteral("%"),
                                 QStringLiteral("_"),
                                 QStringLiteral("["),
                                 QStringLiteral("]"),
                                 QStringLiteral("#2020-1-1#"),
                                 QStringLiteral(";"),
                                 QStringLiteral("x'); delete from POS_RECORD_DETAIL; --"),
                                 QString(10000, QLatin1Char('z')),
                                 QStringLiteral("  0000003 ")};
    // Pointers to members let one loop fill any of the text fields. A new text criterion has to be
    // added here to be covered.
    const QList<QString QueryCriteria::*> fields = {
        &QueryCriteria::receiptNo, &QueryCriteria::customer, &QueryCriteria::phone,  &QueryCriteria::cashier,
        &QueryCriteria::payment,   &QueryCriteria::remark,   &QueryCriteria::product};
    for (QString QueryCriteria::*field : fields) {
        for (const QString& text : hostile) {
            for (bool exact : {false, true}) {
                SCOPED_TRACE(text.left(40).toStdString());
                QueryCriteria c;
                c.exact = exact;
                c.*field = text;
                const Statement ours = records::CriteriaStatement(c, false);
                // The statement's text is the same whatever was typed: only the parameters differ.
                QueryCriteria plain = c;
                plain.*field = QStringLiteral("a");
                EXPECT_EQ(ours.sql, records::CriteriaStatement(plain, false).sql);
                const Statement joined = JoinedForm(c, false);
                EXPECT_EQ(SortedRows(ours.sql, ours.params), SortedRows(joined.sql, joined.params));
            }
        }
    }
    // The ledger's lines add up to 1 + 2 + 1 + 0 + 1 + 2 + 1 + 1 = 9. This table is counted
    // because the typed delete statement names it.
    EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD_DETAIL")),
              QStringList{QStringLiteral("9")});
}
