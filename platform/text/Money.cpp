/*
 * Money is computed on 128-bit integers that count units of 10^-8, taken from a number's decimal
 * digits instead of its binary value. A text is first read digit by digit; a form that this
 * reading refuses goes through a double, whose written form from FormatG supplies the digits. The
 * units are then rounded to fen or to the decimals of a sum, and written back as text from the
 * integer. A figure that is not finite or beyond its limit yields an empty optional, or spoils the
 * running sum for good.
 */
#include "platform/text/Money.h"

#include "platform/text/Text.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <string>

namespace text {
namespace {

using Int = __int128;

// Decimal places of the written form of a number (text::FormatG rounds to eight).
constexpr int kPlaces = 8;

// A negative n gives 1. The result has to be 128-bit, as LineAmountFen divides by 10^23.
Int Pow10(int n)
{
    Int p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// n / d rounded half away from zero; d > 0.
Int DivideRounded(Int n, Int d)
{
    Int q = n / d;
    Int r = n % d;
    if (r < 0)
        r = -r;
    // Division truncates toward zero, so 1234500000 / 10^6 leaves 1234 and 500000, and the half
    // moves it to 1235. The sign comes from n because q may be 0: -500000 / 10^6 has to give -1.
    if (2 * r >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

// The number in units of 10^-8, read from its written form, so 0.1 is exactly 10000000.
// The caller has checked that it is finite and within a limit that fits.
Int Units(double value)
{
    // The mark FormatG writes for a value that is not finite holds no digits and would be read
    // here as 0, hence the check before the call.
    const QByteArray written = FormatG(value).toLatin1();
    Int whole = 0;
    Int fraction = 0;
    int places = 0;
    bool negative = false;
    bool inFraction = false;
    for (const char c : written) {
        if (c == '-')
            negative = true;
        else if (c == '.')
            inFraction = true;
        else if (c >= '0' && c <= '9') {
            if (inFraction) {
                if (places < kPlaces) {
                    fraction = fraction * 10 + (c - '0');
                    ++places;
                }
            } else {
                whole = whole * 10 + (c - '0');
            }
        }
    }
    // "12.5" has whole 12, fraction 5 and one place: 12 * 10^8 + 5 * 10^7 = 1250000000.
    const Int units = whole * Pow10(kPlaces) + fraction * Pow10(kPlaces - places);
    return negative ? -units : units;
}

Int Abs(Int v)
{
    return v < 0 ? -v : v;
}

// The leading number of a text that is already a plain decimal of at most eight places, read
// digit by digit (the form the database and the lists hand over); nothing for any other text,
// which goes the way of its double. Much quicker for a ledger's worth of rows.
std::optional<Int> PlainUnits(const QString& text)
{
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n'))
        ++p;
    bool negative = false;
    if (p < end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    Int whole = 0;
    int digits = 0;
    for (; p < end && p->unicode() >= '0' && p->unicode() <= '9'; ++p) {
        // With 24 digits the scaled value stays below 10^32, well within 128 bits; longer texts go
        // through the double.
        if (++digits > 24)
            return std::nullopt;
        whole = whole * 10 + (p->unicode() - '0');
    }
    Int fraction = 0;
    int places = 0;
    if (p < end && *p == u'.') {
        for (++p; p < end && p->unicode() >= '0' && p->unicode() <= '9'; ++p) {
            if (++places > kPlaces)
                return std::nullopt;
            fraction = fraction * 10 + (p->unicode() - '0');
        }
    }
    // Other trailing characters are ignored, so "12.5kg" is read as 12.5, but "1e5" must not be
    // taken for 1. A text without digits is left to LeadingNumber, which gives 0.
    if (digits + places == 0 || (p < end && (*p == u'e' || *p == u'E')))
        return std::nullopt;
    const Int units = whole * Pow10(kPlaces) + fraction * Pow10(kPlaces - places);
    return negative ? -units : units;
}

bool UnitsWithin(Int units, double limit)
{
    return Abs(units) <= static_cast<Int>(limit) * Pow10(kPlaces);
}

// Units of 10^-decimals written in the one number form: no trailing zeros, never "-0".
QString FormatUnits(Int units, int decimals)
{
    if (units == 0)
        return QStringLiteral("0");
    const bool negative = units < 0;
    Int a = Abs(units);
    const Int scale = Pow10(decimals);
    Int whole = a / scale;
    Int fraction = a % scale;
    std::string w;
    do {
        w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole > 0);
    std::string f(static_cast<size_t>(decimals), '0');
    for (int i = decimals - 1; i >= 0; --i) {
        f[static_cast<size_t>(i)] = static_cast<char>('0' + static_cast<int>(fraction % 10));
        fraction /= 10;
    }
    // For 1205 units of two decimals f is "05" and stays; for 1200 it is "00", find_last_not_of
    // returns npos, and npos + 1 wraps to 0, so the whole fraction goes.
    f.erase(f.find_last_not_of('0') + 1);
    std::string out = negative ? "-" + w : w;
    if (!f.empty())
        out += "." + f;
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// Where the first significant digit of a plain number stands: 1 for "5", 3 for "123", 0 for
// "0.5", -1 for "0.05", plus the exponent; for telling an overflow from an underflow.
long long DecimalMagnitude(const QString& plain)
{
    const qsizetype e = plain.indexOf(u'e', 0, Qt::CaseInsensitive);
    const QString digits = plain.left(e < 0 ? plain.size() : e);
    const qsizetype point = digits.indexOf(u'.');
    long long magnitude = 0;
    bool seen = false;
    for (qsizetype i = 0; i < digits.size() && !seen; ++i) {
        const QChar c = digits.at(i);
        if (c < u'0' || c > u'9')
            continue;
        if (c != u'0') {
            seen = true;
            // In "123" the 1 gives 3 - 0 = 3; in "0.05" the 5 at index 3 with the point at 1 gives
            // 1 - 3 + 1 = -1.
            magnitude = point < 0 || i < point ? (point < 0 ? digits.size() : point) - i : point - i + 1;
        }
    }
    if (e < 0)
        return magnitude;
    bool ok = false;
    const long long exponent = plain.mid(e + 1).toLongLong(&ok);
    // The exponent itself does not fit 64 bits, so its sign alone decides between too small and
    // too large.
    if (!ok)
        return plain.at(e + 1) == u'-' ? -1 : 1;
    return magnitude + exponent;
}

} // namespace

// This is also a value that code compares with: FormatG and ExactSum::Text write it, TextToFen and
// ExactSum::Add look for it. After a change of wording, texts holding the old mark would be read
// as 0.
QString OutOfRangeText()
{
    return QStringLiteral("超出范围");
}

// The wording repeats kNumberLimit, so the two have to change together.
QString NumberRefusedText()
{
    return QStringLiteral("数字超出范围！数量、单价和金额都必须是有效的数字，且不能超过100亿（10000000000）。");
}

bool WithinLimit(double value, double limit)
{
    return std::isfinite(value) && std::fabs(value) <= limit;
}

std::optional<qint64> ToFen(double value, double limit)
{
    if (!WithinLimit(value, limit))
        return std::nullopt;
    // Dividing by 10^6 turns units of 10^-8 into fen. Even at kStoredLimit the result is 10^15,
    // which fits 64 bits.
    return static_cast<qint64>(DivideRounded(Units(value), Pow10(kPlaces - 2)));
}

std::optional<qint64> TextToFen(const QString& text, double limit)
{
    // Without this test the mark, having no leading number, would count as 0 fen.
    if (text.trimmed() == OutOfRangeText())
        return std::nullopt;
    if (const std::optional<Int> units = PlainUnits(text)) {
        if (!UnitsWithin(*units, limit))
            return std::nullopt;
        return static_cast<qint64>(DivideRounded(*units, Pow10(kPlaces - 2)));
    }
    return ToFen(LeadingNumber(text), limit);
}

std::optional<QString> FieldNumberText(const QString& text)
{
    QString s = text.trimmed();
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if (u >= u'\uFF10' && u <= u'\uFF19')
            c = QChar(u'0' + (u - u'\uFF10'));
        else if (u == u'\uFF0E')
            c = u'.';
        else if (u == u'\uFF0D')
            c = u'-';
    }
    // An empty text is a valid answer here, distinct from the empty optional of a refused one.
    if (s.isEmpty())
        return s;
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?(?:(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!plain.match(s).hasMatch())
        return std::nullopt;
    // Commas may go only after the pattern has checked the grouping; "1,23" is refused above and
    // never becomes 123.
    s.remove(u',');
    return s;
}

std::optional<double> FieldNumber(const QString& text)
{
    const std::optional<QString> plain = FieldNumberText(text);
    if (!plain)
        return std::nullopt;
    if (plain->isEmpty())
        return 0.0;
    const QByteArray bytes = plain->toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is removed first and applied at the end.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    // from_chars reports overflow and underflow alike and leaves v unchanged. "1e999" has
    // magnitude 1000 and becomes infinite, "1e-999" has -998 and becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large is infinite, for the range checks; too small is 0.
        v = DecimalMagnitude(*plain) > 0 ? HUGE_VAL : 0;
    } else if (r.ec != std::errc() || r.ptr != end) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// A lone "-" or "." passes here although FieldNumberText gives nothing for it.
bool FieldIsBare(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace() && c != u'+' && c != u'-' && c != u'.' && c != u'\uFF0D' && c != u'\uFF0E')
            return false;
    }
    return true;
}

QString DiscountRefusedText()
{
    return QStringLiteral("折扣必须在0到10之间（10为原价，9为九折）！");
}

QString NoNumberText(const QString& field)
{
    return QStringLiteral("%1不是有效的数字！请输入如 1234.5 这样的数字。").arg(field);
}

QString FormatFen(qint64 fen)
{
    return FormatUnits(fen, 2);
}

QString FormatScaled(qint64 units, int decimals)
{
    return FormatUnits(units, decimals);
}

double FenToNumber(qint64 fen)
{
    // Going through the text gives the double nearest to the decimal: 1999 becomes "19.99" and
    // then 19.99.
    return FormatFen(fen).toDouble();
}

std::optional<qint64> LineAmountFen(double quantity, double price, double factorTenths)
{
    if (!WithinLimit(quantity) || !WithinLimit(price) || !WithinLimit(factorTenths))
        return std::nullopt;
    // Eight places each: the product has sixteen, the factor adds eight, the tenth one more.
    const Int amount = Units(quantity) * Units(price);
    // Each factor is at most 10^18 units, so the product cannot exceed 10^36 and fits. The limit
    // applies before the discount too: a larger full price is refused even if the factor would
    // bring it back within range.
    if (Abs(amount) > static_cast<Int>(kNumberLimit) * Pow10(2 * kPlaces))
        return std::nullopt;
    Int discounted = 0;
    // The factor may itself reach 10^18 units, which can take the product past 128 bits.
    if (__builtin_mul_overflow(amount, Units(factorTenths), &discounted))
        return std::nullopt;
    // For 2 × 12.5 at factor 9 the product is 2.25 * 10^26, and dividing by 10^23 gives 2250 fen.
    // Rounding happens once, here.
    const Int fen = DivideRounded(discounted, Pow10(3 * kPlaces + 1 - 2));
    if (Abs(fen) > static_cast<Int>(kNumberLimit) * 100)
        return std::nullopt;
    return static_cast<qint64>(fen);
}

// decimals has to lie between 0 and 8, as Pow10 cannot scale by a negative difference of places.
ExactSum::ExactSum(int decimals, double limit) : m_decimals(decimals), m_limit(limit) {}

void ExactSum::Add(double value)
{
    if (!m_valid)
        return;
    if (!WithinLimit(value, m_limit)) {
        m_valid = false;
        return;
    }
    // Each figure is rounded before it is added, so 0.005 twice at two decimals sums to 0.02. The
    // limit holds for the single figure, not for the total.
    m_units += DivideRounded(Units(value), Pow10(kPlaces - m_decimals));
}

void ExactSum::Add(const QString& text)
{
    if (!m_valid)
        return;
    if (const std::optional<Int> units = PlainUnits(text)) {
        if (!UnitsWithin(*units, m_limit))
            m_valid = false;
        else
            m_units += DivideRounded(*units, Pow10(kPlaces - m_decimals));
        return;
    }
    if (text.trimmed() == OutOfRangeText()) {
        m_valid = false;
        return;
    }
    // Texts such as "1e5" arrive here; one too large for a double comes back infinite and spoils
    // the sum in the other overload.
    Add(LeadingNumber(text));
}

double ExactSum::Value() const
{
    return m_valid ? FormatUnits(m_units, m_decimals).toDouble() : std::nan("");
}

// The mark of a spoiled sum is recognised when this text is read again by TextToFen or Add, so the
// failure carries on into later sums.
QString ExactSum::Text() const
{
    return m_valid ? FormatUnits(m_units, m_decimals) : OutOfRangeText();
}

} // namespace text
