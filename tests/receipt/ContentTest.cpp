/*
 * Checks how one shared receipt object is filled, either from a sale or from a stored record with
 * its detail lines. A build takes its look from Settings(), then writes labels, value slots and a
 * grid whose row 0 holds headings and whose rows from 1 hold items; the tests read them back
 * through C(). Builds overwrite in place and don't clear the rest of the grid, so cells left by an
 * earlier build can show up after a later one, and the fixture resets the receipt around each
 * test.
 */
#include "app/AppSettings.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using receipt_testing::SampleSale;
using testing_support::TestFolder;

namespace {

class ContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are shared between tests, so they are reset before the switch is set. With
        // printUnitPrice on, cell 2 of a row is the unit price and cell 3 the amount.
        ResetSettings();
        ResetReceipt();
        Settings().printUnitPrice = true;
    }
    void TearDown() override { ResetReceipt(); }

    static const ReceiptContent& C() { return Receipt(); }
};

TEST_F(ContentTest, LabelsInBothLanguages)
{
    const QStringList chinese = {"单号:",     "时间:", "名称",      "数量",      "单价",  "金额",
                                 "合计数量:", "总额:", "折后总额:", "实收金额:", "找零:", "收银员:",
                                 "付款方式:", "客户:", "电话:",     "折后"};
    const QStringList english = {"Receipt No.", "Time: ",    "Items",
                                 "No.",         "Price",     "Sub Total",
                                 "Quantity: ",  "Total: ",   "Total after Rounding: ",
                                 "Cash: ",      "Change: ",  "Cashier: ",
                                 "Cash: ",      "Customer:", "phone:",
                                 "Discount"};
    for (int language : {0, 1}) {
        Settings().receiptLanguage = language;
        BuildFromSale(SampleSale(), LookFrom(Settings()));
        const QStringList& expected = language == 0 ? chinese : english;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(C().labels[i], expected.at(i)) << "language " << language << " slot " << i;
        EXPECT_TRUE(C().labels[16].isEmpty());
    }
    // The receipt line as printed: label and number with nothing between them.
    EXPECT_EQ(C().labels[LabelReceiptNo] + C().values[ValueReceiptNo], QStringLiteral("Receipt No.0000012"));
}

TEST_F(ContentTest, SaleValuesAreInTheOneNumberForm)
{
    struct Case
    {
        QString received;
        QString slot4;
    };
    const Case cases[] = {{"12.50", "12.5"},       {"", "0"}, {"abc", "0"}, {"3元", "3"}, {"1200000", "1200000"},
                          {"12345.67", "12345.67"}};
    for (const Case& c : cases) {
        // The last text, 12345.67, remains in the receipt after the loop, and the expected slot 4
        // below relies on it, so the order of the cases matters.
        SaleReceiptInput sale = SampleSale(3);
        sale.received = c.received;
        BuildFromSale(sale, LookFrom(Settings()));
        EXPECT_EQ(C().values[ValueReceived], c.slot4) << c.received.toStdString();
    }
    // The totals agree with row 3 taken three times, 2 × 6.25 = 12.5, charged at 11.25: quantity 3
    // × 2 = 6, amount 37.5, after discount 33.75.
    const std::array<QString, 13> expected = {
        "0000012", "2024-03-05 09:07:04", "6",   "37.5", "12345.67", "77.5", "admin", "33.75", "谢谢惠顾", "3",
        "张三",    "13800000000",         "现金"};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(C().values[i], expected[i]) << "slot " << i;
    EXPECT_EQ(C().items[0][0], "名称");
    EXPECT_EQ(C().items[0][2], "单价");
    EXPECT_EQ(C().items[0][3], "金额");
    EXPECT_EQ(C().items[0][4], "折后");
    EXPECT_EQ(C().items[3][0], "商品3");
    EXPECT_EQ(C().items[3][2], "6.25");
    EXPECT_EQ(C().items[3][3], "12.5");
    EXPECT_EQ(C().items[3][4], "11.25");
}

TEST_F(ContentTest, PriceNotShownPutsTheAmountInCellTwoAndLeavesCellThree)
{
    // This first build, with the price shown, fills cell 3. The second build moves the amount to
    // cell 2 and leaves cell 3 untouched, so the old 金额 and 12.5 remain there.
    BuildFromSale(SampleSale(2), LookFrom(Settings()));
    Settings().printUnitPrice = false;
    SaleReceiptInput sale = SampleSale(2);
    sale.lines[0].amount = QStringLiteral("99");
    BuildFromSale(sale, LookFrom(Settings()));
    EXPECT_EQ(C().items[0][2], "金额");
    EXPECT_EQ(C().items[0][3], "金额") << "cell 3 keeps the previous build's heading";
    EXPECT_EQ(C().items[0][4], "折后");
    EXPECT_EQ(C().items[1][2], "99");
    EXPECT_EQ(C().items[1][3], "12.5") << "cell 3 of the row keeps the previous build's amount";
}

TEST_F(ContentTest, AShorterSaleLeavesOldRowsButCountsItsOwn)
{
    BuildFromSale(SampleSale(5), LookFrom(Settings()));
    BuildFromSale(SampleSale(3), LookFrom(Settings()));
    // The count, not the presence of text, tells where the receipt ends: row 5 still holds 商品5
    // while only rows 1 to 3 belong to this sale.
    EXPECT_EQ(C().values[ValueItemCount], "3");
    EXPECT_EQ(C().ItemCount(), 3);
    EXPECT_EQ(C().items[5][0], "商品5");
}

TEST_F(ContentTest, NeverWritesPastRow99)
{
    BuildFromSale(SampleSale(130), LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueItemCount], "99");
    EXPECT_EQ(C().items[99][0], "商品99");

    // The count is stored as text and can be altered apart from the grid, so ItemCount() clamps
    // it: 250 gives 99 and -3 gives 0.
    ReceiptContent& c = Receipt();
    c.values[ValueItemCount] = QStringLiteral("250");
    EXPECT_EQ(c.ItemCount(), 99) << "readers stay inside the grid whatever the count says";
    c.values[ValueItemCount] = QStringLiteral("-3");
    EXPECT_EQ(c.ItemCount(), 0);
}

class RecordContentTest : public ContentTest
{
protected:
    // Each array gives name, num, price, money and standby1 in that order. The four numbers go
    // into the statement unquoted, as numeric literals, so "1e999" arrives as a number too large
    // for a double.
    void Store(const QString& no, const QList<std::array<const char*, 5>>& lines)
    {
        for (const auto& l : lines)
            TestFolder::Exec(folder.RecordsFile(),
                             QStringLiteral("insert into POS_RECORD_DETAIL (NO, name, num, price, money, standby1) "
                                            "values ('%1', '%2', %3, %4, %5, %6)")
                                 .arg(no, QString::fromUtf8(l[0]), l[1], l[2], l[3], l[4]));
    }
    // Imitates a row of the records list. Column 1 is the receipt number that selects the stored
    // lines; column 4 is 999, which matches no sum used here, so a total wrongly taken from the
    // list would stand out.
    static QStringList Row(const QString& no)
    {
        return {"1", no, "2024-03-05 09:07:04", "3", "999", "11.5", "admin", "备注", "李四", "139", "微信"};
    }

    TestFolder folder;
};

TEST_F(RecordContentTest, ReprintValuesComeFromTheRowAndTheStoredLines)
{
    Store("0000007", {{"苹果", "2", "5", "10", "9"}, {"梨", "1", "2.5", "2.5", "2.5"}});
    // A line under another number: it would raise the count to 3 and the total to 13.5 if the
    // lookup didn't filter by receipt number.
    Store("0000008", {{"别的", "1", "1", "1", "1"}});
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records));
    BuildFromRecord(Row("0000007"), records, LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueReceiptNo], "0000007");
    EXPECT_EQ(C().values[ValueTime], "2024-03-05 09:07:04");
    EXPECT_EQ(C().values[ValueQuantityTotal], "3");
    EXPECT_EQ(C().values[ValueAmountTotal], "12.5") << "the sum of the stored amounts, not list column 4";
    EXPECT_EQ(C().values[ValueReceived], "11.5");
    // Paid what it was charged, in the form every amount takes.
    EXPECT_EQ(C().values[ValueChange], "0");
    EXPECT_EQ(C().values[ValueDiscountedTotal], C().values[ValueReceived]);
    EXPECT_EQ(C().values[ValueRemark], "备注");
    EXPECT_EQ(C().values[ValueItemCount], "2");
    EXPECT_EQ(C().values[ValueCustomer], "李四");
    EXPECT_EQ(C().values[ValuePhone], "139");
    EXPECT_EQ(C().values[ValuePayment], "微信");
    EXPECT_EQ(C().items[1][0], "苹果");
    EXPECT_EQ(C().items[1][2], "5");
    EXPECT_EQ(C().items[1][3], "10");
    EXPECT_EQ(C().items[2][0], "梨");
    EXPECT_EQ(C().items[2][4], "2.5");
}

TEST_F(RecordContentTest, ReceiptNumberIsBoundAndMissingLinesGiveAnEmptyReceipt)
{
    Store("0000007", {{"苹果", "2", "5", "10", "9"}});
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records));
    // As a bound value this text is compared whole and matches no receipt number. Spliced into the
    // statement, its quotes would make the condition true for the stored line, giving a count of 1
    // and a total of 10.
    BuildFromRecord(Row("x' or '1'='1"), records, LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueItemCount], "0");
    EXPECT_EQ(C().values[ValueAmountTotal], "0");
}

TEST_F(RecordContentTest, AStoredSaleOfMoreThan99LinesFillsTheGridAndKeepsTheWholeTotal)
{
    QList<std::array<const char*, 5>> lines;
    for (int i = 0; i < 105; ++i)
        lines.append({"货", "1", "1", "1", "1"});
    Store("0000009", lines);
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records));
    // The grid stops at 99 rows, but the sum runs on over the remaining 6 lines, so the total is
    // 99 + 6 = 105.
    BuildFromRecord(Row("0000009"), records, LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueItemCount], "99");
    EXPECT_EQ(C().values[ValueAmountTotal], "105");
}

} // namespace

TEST_F(ContentTest, MoneySlotsAreInTheOneFormAndNeverAQuietZero)
{
    const struct
    {
        // The first two fields are what the sale carries, the last two what the receipt must
        // print. An empty change prints as 0, but a received amount too large in either direction
        // prints the mark.
        const char* received;
        const char* change;
        const char* slot4;
        const char* slot5;
    } cases[] = {
        {"100", "0.00", "100", "0"}, // the change of a fresh total, in the form of every other change
        {"12.50", "-7.50", "12.5", "-7.5"}, {"1e999", "超出范围", "超出范围", "超出范围"}, // infinite was printed as 0
        {"-1e999", "", "超出范围", "0"},    {"1042971926.93", "0", "1042971926.93", "0"},
    };
    for (const auto& c : cases) {
        SaleReceiptInput sale = SampleSale(1);
        sale.received = QString::fromUtf8(c.received);
        sale.change = QString::fromUtf8(c.change);
        BuildFromSale(sale, LookFrom(Settings()));
        EXPECT_EQ(C().values[ValueReceived], QString::fromUtf8(c.slot4)) << c.received;
        EXPECT_EQ(C().values[ValueChange], QString::fromUtf8(c.slot5)) << c.received;
    }
    // What is charged is printed whenever it differs from the amount, whatever the switch.
    const struct
    {
        // Binary leftovers must not count, but a single fen must: 0.1 + 0.2 differs from 0.3 only
        // in its last binary digits, while 9999999999.99 is one fen short of 1e10.
        double amount;
        double discounted;
        bool differs;
    } totals[] = {{10, 8, true}, {10, 10, false}, {0.3, 0.1 + 0.2, false}, {1e10, 9999999999.99, true}};
    for (const auto& t : totals) {
        SaleReceiptInput sale = SampleSale(1);
        sale.amountTotal = t.amount;
        sale.discountedTotal = t.discounted;
        BuildFromSale(sale, LookFrom(Settings()));
        EXPECT_EQ(ChargedTotalDiffers(C()), t.differs) << t.amount << " " << t.discounted;
    }
}

TEST_F(RecordContentTest, AReprintAddsTheStoredAmountsToTheFen)
{
    // 10 × 2345678.01 is 23456780.099999994 in binary; three times ten billion less a fen has 13 digits.
    QList<std::array<const char*, 5>> cents(10, {"金", "1", "2345678.01", "2345678.01", "2345678.01"});
    Store("0000007", cents);
    // These three lines add up to more than the 1e10 that a single sale may reach, so the total
    // needs a wider limit than that.
    Store("0000008", {{"金", "1", "9999999999.99", "9999999999.99", "9999999999.99"},
                      {"金", "1", "9999999999.99", "9999999999.99", "9999999999.99"},
                      {"金", "1", "9999999999.99", "9999999999.99", "9999999999.99"}});
    // One unusable amount spoils the whole total: printing 5, the part that could be added, would
    // hide the second line.
    Store("0000009", {{"金", "1", "5", "5", "5"}, {"银", "1", "1e999", "1e999", "1e999"}});
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records));
    BuildFromRecord(Row("0000007"), records, LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueAmountTotal], "23456780.1");
    BuildFromRecord(Row("0000008"), records, LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueAmountTotal], "29999999999.97");
    BuildFromRecord(Row("0000009"), records, LookFrom(Settings()));
    EXPECT_EQ(C().values[ValueAmountTotal], "超出范围");
    EXPECT_EQ(C().items[2][3], "超出范围");
}
