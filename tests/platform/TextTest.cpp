#include "platform/text/Text.h"

#include <QStringList>
#include <gtest/gtest.h>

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

TEST(Text, FormatGKeepsSixSignificantDigits)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{12.5, "12.5"},   {12345.67, "12345.7"}, {1234567, "1.23457e+06"}, {0, "0"},
                 {-3.25, "-3.25"}, {100, "100"},          {0.1 + 0.2, "0.3"},       {1e-5, "1e-05"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatG(c.value), QString::fromLatin1(c.text)) << c.value;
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
