#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Money to the fen and numbers a shop can mean. Amounts are whole fen (64-bit), so sums and
// differences never carry binary leftovers; quantities and prices keep their written digits
// (text::FormatG) and are multiplied exactly on those digits.
namespace text {

// The largest magnitude a quantity, a price or an amount of one sale may have: ten billion.
inline constexpr double kNumberLimit = 1e10;
// Stored figures (a whole ledger's sums, rows written before the limit) are read up to this.
inline constexpr double kStoredLimit = 1e13;

// Shown where a number is not finite or lies beyond what may be computed with.
QString OutOfRangeText();
// Told to the cashier when a typed or computed number is refused.
QString NumberRefusedText();

// Finite and no larger in magnitude than the limit.
bool WithinLimit(double value, double limit = kNumberLimit);

// The number as whole fen, rounded half away from zero on its written form (12.345 gives 1235);
// nothing when it is not finite or beyond the limit.
std::optional<qint64> ToFen(double value, double limit = kNumberLimit);
// A text read by its leading number (0 when there is none) as whole fen; nothing when the
// number is not finite, beyond the limit, or the text is the out-of-range mark.
std::optional<qint64> TextToFen(const QString& text, double limit = kNumberLimit);
// A number field's text as typed or pasted: blanks around it dropped, full-width digits, point
// and minus taken as their ASCII forms, an optional sign, digits with an optional point and
// decimals (digit groups only as in 1,234,567.89) and an optional exponent ("1e5"). Gives the
// number in plain ASCII ("1234.50" for "1,234.50"), an empty text for an empty field, and nothing
// for any other text (blanks inside, "nan", "inf", hex, letters, a bad grouping). Stored texts
// keep their leading-number reading (TextToFen, LeadingNumber).
std::optional<QString> FieldNumberText(const QString& text);
// The same read as a number; 0 for an empty field. Beyond a double's range it is infinite, for
// the range checks to refuse.
std::optional<double> FieldNumber(const QString& text);
// True for a field that holds no digit yet: empty, blanks, a sign or a point alone.
bool FieldIsBare(const QString& text);
// Told when a number field holds no number; field is its name ("单价").
QString NoNumberText(const QString& field);
// Told when a discount factor is no number or lies outside 0 to 10.
QString DiscountRefusedText();

// The one number form of an amount: "12.5", "0", "-3", "10000000000.01".
QString FormatFen(qint64 fen);
// A whole number of units of 10^-decimals in the one number form: FormatScaled(1234, 2) is "12.34",
// FormatScaled(150000000, 8) is "1.5". Exact for any sum a ledger holds.
QString FormatScaled(qint64 units, int decimals);
// The nearest double; exact enough that ToFen gives the same fen back.
double FenToNumber(qint64 fen);

// quantity × price × factor / 10 to the fen (factor 10 is the full price), multiplied on the
// numbers' written digits; nothing when any of them or the result is not finite or beyond the limit.
std::optional<qint64> LineAmountFen(double quantity, double price, double factorTenths = 10);

// A running sum of figures, exact to a fixed number of decimals (2 for money, 8 for quantities).
// A figure that is not finite or beyond the limit spoils the sum: its text is then the
// out-of-range mark, never a quiet 0.
class ExactSum
{
public:
    explicit ExactSum(int decimals = 2, double limit = kNumberLimit);
    void Add(double value);
    // A cell or column text read by its leading number; the out-of-range mark spoils the sum.
    void Add(const QString& text);
    bool IsValid() const { return m_valid; }
    // The sum; not a number when spoiled.
    double Value() const;
    QString Text() const;

private:
    int m_decimals;
    double m_limit;
    bool m_valid = true;
    __int128 m_units = 0;
};

} // namespace text
