#include "platform/text/Text.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <limits>

using namespace text;

TEST(Text, GbkByteLengthCountsChineseAsTwo)
{
    EXPECT_EQ(GbkByteLength(QStringLiteral("abc")), 3);
    EXPECT_EQ(GbkByteLength(QStringLiteral("可乐")), 4);
    EXPECT_EQ(GbkByteLength(QStringLiteral("A-可口可乐 1.5L")), 15);
    EXPECT_EQ(FromGbk(ToGbk(QStringLiteral("收款收据"))), QStringLiteral("收款收据"));
}

TEST(Text, GbkOrderIsPinyinOrderForCommonWords)
{
    // 啊 (a) < 白 (bai) < 菜 (cai) < 张 (zhang) in GBK, unlike their Unicode order.
    const QStringList words = {QStringLiteral("张三"), QStringLiteral("白菜"), QStringLiteral("啊"),
                               QStringLiteral("菜刀")};
    QStringList sorted = words;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return GbkCompare(a, b) < 0; });
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("啊"), QStringLiteral("白菜"), QStringLiteral("菜刀"),
                                   QStringLiteral("张三")}));
    EXPECT_LT(GbkCompare(QStringLiteral("ab"), QStringLiteral("abc")), 0);
    EXPECT_EQ(GbkCompare(QStringLiteral("可乐"), QStringLiteral("可乐")), 0);
    // ASCII sorts before any double-byte character.
    EXPECT_LT(GbkCompare(QStringLiteral("z"), QStringLiteral("啊")), 0);
}

TEST(Text, NumbersInOnePlainDecimalForm)
{
    const double third = 1.0 / 3;
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        // Binary leftovers of money sums go, and with them any "-0".
        {0.1 + 0.2, "0.3"},
        {0.3 - (0.1 + 0.2), "0"},
        {(3.5 + 10 + 0.1 + 0.2) - 13.8, "0"},
        {-1e-12, "0"},
        {-0.0, "0"},
        {3 * 3.33, "9.99"},
        // Every cent and every digit a till can mean, never an exponent.
        {12345.67, "12345.67"},
        {12378.49, "12378.49"},
        {7.125, "7.125"},
        {12.50, "12.5"},
        {1e7, "10000000"},
        {12345678, "12345678"},
        {200000, "200000"},
        {100000, "100000"},
        {0.0001, "0.0001"},
        {-3.25, "-3.25"},
        {0, "0"},
        // Eight decimal places at most, then fifteen significant digits: every fen of ten billion
        // and more, while the binary leftovers of sums still go.
        {third, "0.33333333"},
        {1e-9, "0"},
        {0.000000005, "0.00000001"},
        {123456789.123456789, "123456789.123457"},
        {10000000000.01, "10000000000.01"},
        {9999999999999.99, "9999999999999.99"},
        {1234567890123.45 + 0.1 + 0.2, "1234567890123.75"},
        {999999999999.9, "999999999999.9"},
        {1e15, "1000000000000000"},
        {-98765432109876.5, "-98765432109876.5"},
        {1234567890123456789.0, "1234567890123460000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatG(c.value), QString::fromLatin1(c.text)) << c.text;
    // What is not a number is never shown as one: a 0 would be charged, stored and printed.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 1e308 * 10}) {
        EXPECT_EQ(FormatG(v), QStringLiteral("超出范围")) << v;
    }
    // The form reads back as the same number.
    for (double v : {12345.67, 0.3, 7.125, 1e7, 0.0001})
        EXPECT_EQ(LeadingNumber(FormatG(v)), v) << v;
}

TEST(Text, LeadingNumbers)
{
    const struct
    {
        const char* text;
        double number;
        int whole;
    } cases[] = {{"12.5", 12.5, 12}, {"12.5kg", 12.5, 12}, {"abc", 0, 0},    {"", 0, 0},   {" 7", 7, 7},
                 {"-3.5", -3.5, -3}, {".5", 0.5, 0},       {"1e3", 1000, 1}, {"+4", 4, 4}, {"9月", 9, 9}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromUtf8(c.text)), c.number) << c.text;
        EXPECT_EQ(LeadingInt(QString::fromUtf8(c.text)), c.whole) << c.text;
    }
}
