/*
 * Checks money arithmetic done on whole fen, hundredths held in a qint64, rather than on binary
 * doubles. Values and texts are turned into fen by rounding their written decimal digits,
 * multiplied or summed exactly, and formatted back as plain decimals. Input that is out of range
 * gives an empty optional, or spoils a running sum, instead of passing as 0. The last test covers
 * the stricter reading of input fields, which refuses text such as "12kg" where the lenient
 * reading takes a leading number.
 */
#include "platform/text/Money.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>
#include <limits>

using namespace text;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(Money, AmountsAreWholeFenOfTheirWrittenForm)
{
    const struct
    {
        double value;
        qint64 fen;
        const char* text;
    } cases[] = {
        {12.5, 1250, "12.5"},
        {0.1 + 0.2, 30, "0.3"},
        // Half a fen goes away from zero on the written digits, not on the binary value below them.
        {1.005, 101, "1.01"},
        {-1.005, -101, "-1.01"},
        {7.125, 713, "7.13"},
        {0.004, 0, "0"},
        {-0.004, 0, "0"},
        {1042971926.93, 104297192693, "1042971926.93"},
        {1e10, 1000000000000, "10000000000"},
        {-1e10, -1000000000000, "-10000000000"},
    };
    for (const auto& c : cases) {
        const std::optional<qint64> fen = ToFen(c.value);
        ASSERT_TRUE(fen.has_value()) << c.text;
        EXPECT_EQ(*fen, c.fen) << c.text;
        EXPECT_EQ(FormatFen(*fen), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(ToFen(FenToNumber(*fen)), fen) << c.text;
    }
    // The limit of 1e10 is itself accepted, as the table shows, but one fen more is refused.
    for (double v : {kInf, -kInf, kNaN, 1e308, 1e10 + 0.01, -2e10})
        EXPECT_FALSE(ToFen(v).has_value()) << v;
    // Texts by their leading number; the out-of-range mark is no number, and never 0.
    const struct
    {
        // Reading stops at the first character that can't continue a number: "1.2.3" is read as
        // 1.2 and gives 120. Text with no leading number gives 0. Rounding is half away from zero,
        // so "12.345" gives 1235 and "-12.345" gives -1235.
        const char* text;
        qint64 fen;
    } texts[] = {{"12.50元", 1250}, {" -3.5", -350}, {"12.345", 1235}, {"-12.345", -1235}, {"0.123456789", 12},
                 {"1e3", 100000},   {"5.", 500},     {".5", 50},       {"abc", 0},         {"1.2.3", 120}};
    for (const auto& t : texts)
        EXPECT_EQ(TextToFen(QString::fromUtf8(t.text)), t.fen) << t.text;
    EXPECT_EQ(TextToFen(QString()), 0);
    for (const char* t : {"1e999", "-1e999", "1e308", "超出范围", "100000000000"})
        EXPECT_FALSE(TextToFen(QString::fromUtf8(t)).has_value()) << t;
    // The optional second argument replaces the default limit: the text refused just above is
    // accepted under kStoredLimit, as 1e11 × 100 = 1e13 fen.
    EXPECT_EQ(TextToFen(QStringLiteral("100000000000"), kStoredLimit), 10000000000000);
}

TEST(Money, LineAmountsAreMultipliedOnTheWrittenDigits)
{
    const struct
    {
        // The factor counts tenths, so 10 charges the full price: 3 × 2.5 × 9.5 / 10 = 7.125,
        // which rounds to 713 fen. Only the final product is rounded: 3 × 0.333 is 0.999 and gives
        // 100, while rounding the price to 0.33 first would give 99.
        double quantity, price, factor;
        std::optional<qint64> fen;
    } cases[] = {
        {3, 2.5, 10, 750},
        {3, 2.5, 9.5, 713},  // 7.125
        {2, 3, 9.5, 570},    // 5.7
        {3, 0.333, 10, 100}, // 0.999
        {1.005, 1, 10, 101}, // a binary 1.005 lies below the half fen
        {0.001, 9999999999.99, 10, 1000000000},
        {-1, 0.1, 10, -10},
        {12345678, 0.01, 10, 12345678},
        {1, 1e10, 10, 1000000000000},
        // Beyond what a sale takes, or not a number at all.
        {1e308, 10, 10, std::nullopt},
        {1, 1e308, 9, std::nullopt},
        {1, kInf, 10, std::nullopt},
        {kNaN, 1, 10, std::nullopt},
        {100000, 100000.01, 10, std::nullopt},
        {1e10, 1e10, 10, std::nullopt},
        {1, 1, kInf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineAmountFen(c.quantity, c.price, c.factor), c.fen)
            << c.quantity << " x " << c.price << " x " << c.factor;
}

TEST(Money, SumsAreExactAndASpoiledOneSaysSo)
{
    // Ten lines of 2345678.01 add up in binary to 23456780.099999994.
    ExactSum money;
    double binary = 0;
    for (int i = 0; i < 10; ++i) {
        money.Add(QStringLiteral("2345678.01"));
        binary += 2345678.01;
    }
    EXPECT_NE(binary, 23456780.1);
    EXPECT_EQ(money.Text(), QStringLiteral("23456780.1"));
    EXPECT_EQ(money.Value(), 23456780.1);

    // Eight decimal places are kept here; at two places each 0.001 would round to 0 and the sum
    // would stay 0.
    ExactSum quantities(8);
    for (int i = 0; i < 1000; ++i)
        quantities.Add(0.001);
    EXPECT_EQ(quantities.Text(), QStringLiteral("1"));

    // A ledger's sums go beyond one sale's limit and keep every fen.
    ExactSum ledger(2, kStoredLimit);
    for (int i = 0; i < 3; ++i)
        ledger.Add(QStringLiteral("9999999999.99"));
    EXPECT_EQ(ledger.Text(), QStringLiteral("29999999999.97"));
    EXPECT_EQ(FormatG(ledger.Value()), QStringLiteral("29999999999.97"));

    // Whole units of a ledger's sums are shown exactly, past a double's fifteen digits.
    EXPECT_EQ(FormatScaled(1000999999998999, 2), QStringLiteral("10009999999989.99"));
    // The second argument is the number of decimal places held in the integer: -150000000 / 10^8 =
    // -1.5, with trailing zeros dropped.
    EXPECT_EQ(FormatScaled(-150000000, 8), QStringLiteral("-1.5"));
    EXPECT_EQ(FormatScaled(1, 8), QStringLiteral("0.00000001"));
    EXPECT_EQ(FormatScaled(0, 8), QStringLiteral("0"));
    // The smallest qint64 has no positive counterpart, so formatting by negating it first would
    // overflow.
    EXPECT_EQ(FormatScaled(std::numeric_limits<qint64>::min(), 2), QStringLiteral("-92233720368547758.08"));

    for (const char* bad : {"超出范围", "1e999", "1e308"}) {
        ExactSum spoiled;
        spoiled.Add(QStringLiteral("5"));
        spoiled.Add(QString::fromUtf8(bad));
        // A good amount after the bad one must not restore the sum: it still reports the mark, not
        // 10.
        spoiled.Add(QStringLiteral("5"));
        EXPECT_FALSE(spoiled.IsValid()) << bad;
        EXPECT_EQ(spoiled.Text(), QStringLiteral("超出范围")) << bad;
        EXPECT_EQ(FormatG(spoiled.Value()), QStringLiteral("超出范围")) << bad;
    }
}

// What a number field takes: the plain number the cashier sees, however it was typed or pasted,
// and nothing that is no number.
TEST(Money, AFieldTakesThePlainNumberItShowsAndNothingElse)
{
    const struct
    {
        // Commas must split the whole part into groups of three and are then removed, so
        // "1,234,567.89" passes and "1,23" or "1234,567" doesn't. Full-width digits, minus and
        // point become ASCII, but a full-width comma is refused. Blanks are trimmed at the ends
        // only.
        const char* text;
        const char* plain; // nullptr: no number
    } cases[] = {
        {"", ""},
        {"  ", ""},
        {"12.5", "12.5"},
        {" 12.5\n", "12.5"},
        {"-3", "-3"},
        {"+3", "+3"},
        {".5", ".5"},
        {"5.", "5."},
        {"1,234.50", "1234.50"},
        {"1,234,567.89", "1234567.89"},
        {"-1,000", "-1000"},
        {"１２３４.５", "1234.5"},
        {"１２３４．５", "1234.5"},
        {"－１２", "-12"},
        {"１,２３４", "1234"},
        {"1e308", "1e308"},
        {"1E-5", "1E-5"},
        {"1 234.50", nullptr},
        {"1,23", nullptr},
        {"1,2345", nullptr},
        {"1234,567", nullptr},
        {",123", nullptr},
        {"1,,234", nullptr},
        {"1.234,5", nullptr},
        {"nan", nullptr},
        {"NaN", nullptr},
        {"inf", nullptr},
        {"-infinity", nullptr},
        {"0x10", nullptr},
        {"abc", nullptr},
        {"12kg", nullptr},
        {"12.5.1", nullptr},
        {".", nullptr},
        {"-", nullptr},
        {"1e", nullptr},
        {"１２，３４５", nullptr},
        {"超出范围", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> plain = FieldNumberText(QString::fromUtf8(c.text));
        // Blank text yields an empty string, which is a valid answer and differs from nullopt;
        // hence a null pointer, not "", marks a refusal in the table.
        if (c.plain)
            EXPECT_EQ(plain, std::optional<QString>(QString::fromLatin1(c.plain))) << c.text;
        else
            EXPECT_EQ(plain, std::nullopt) << c.text;
        EXPECT_EQ(FieldNumber(QString::fromUtf8(c.text)).has_value(), c.plain != nullptr) << c.text;
    }
    EXPECT_EQ(FieldNumber(QString()), 0.0);
    EXPECT_EQ(FieldNumber(QStringLiteral("1,234.50")), 1234.5);
    EXPECT_EQ(FieldNumber(QStringLiteral("－０.２５")), -0.25);
    // Beyond a double: too large is infinite, for the range checks to refuse; too small is 0.
    EXPECT_EQ(FieldNumber(QStringLiteral("1e999")), kInf);
    EXPECT_EQ(FieldNumber(QStringLiteral("-1e999")), -kInf);
    EXPECT_EQ(FieldNumber(QStringLiteral("1") + QString(400, u'0')), kInf);
    EXPECT_EQ(FieldNumber(QStringLiteral("1e-999")), 0.0);
    EXPECT_EQ(FieldNumber(QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1")), 0.0);
    EXPECT_EQ(FieldNumber(QStringLiteral("0.0001e999")), kInf);
    // The exponent here is too large even for a 64-bit integer, yet must still end in infinity or,
    // when negative, in 0.
    EXPECT_EQ(FieldNumber(QStringLiteral("1e99999999999999999999")), kInf);
    EXPECT_EQ(FieldNumber(QStringLiteral("1e-99999999999999999999")), 0.0);
    // 1e308 is finite, so reading accepts it and only the range check refuses it.
    EXPECT_FALSE(WithinLimit(*FieldNumber(QStringLiteral("1e308"))));
    EXPECT_EQ(NoNumberText(QStringLiteral("单价")), QStringLiteral("单价不是有效的数字！请输入如 1234.5 这样的数字。"));
}
