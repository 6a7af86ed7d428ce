/*
 * Text is turned into GB18030 bytes and back through iconv, and lengths, cuts and sort order are
 * all worked out on those bytes. Each thread keeps its own pair of converters, opened at first
 * use. The number half writes a double as a rounded plain decimal by editing its digit string, and
 * reads the number at the start of a text with std::from_chars, so neither direction depends on
 * the locale.
 */
#include "platform/text/Text.h"

#include "platform/text/Money.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <string>

namespace text {
namespace {

// Owns one iconv descriptor, which the destructor closes; a copy would close it a second time.
// Convert changes the descriptor's state despite being const, so two threads must not share a
// converter.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    QByteArray Convert(const QByteArray& in) const
    {
        // If the descriptor could not be opened, the input comes back unconverted.
        if (m_cd == reinterpret_cast<iconv_t>(-1) || in.isEmpty())
            return in;
        // Puts the descriptor back into its initial state, so nothing left from an earlier call
        // affects this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(in.size() * 2 + 8, Qt::Uninitialized);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char* dst = out.data();
        size_t dstLeft = static_cast<size_t>(out.size());
        while (srcLeft > 0) {
            // iconv moves src and dst past what it has converted, even when it fails, so the next
            // round goes on from there. Any result but -1 means the input is used up.
            if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                // resize may move the buffer, so the write position is kept as an offset and dst
                // is rebuilt from it.
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = static_cast<size_t>(out.size() - used);
            } else {
                // An invalid sequence: keep the byte as it is and go on.
                if (dstLeft == 0) {
                    const qsizetype used = dst - out.data();
                    out.resize(out.size() * 2);
                    dst = out.data() + used;
                    dstLeft = static_cast<size_t>(out.size() - used);
                }
                *dst++ = *src++;
                --dstLeft;
                --srcLeft;
            }
        }
        // Cuts off the uninitialized rest of the buffer.
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

// GB18030 extends GBK, so GBK characters keep their two bytes and others get a longer form.
const Converter& ToGbkConverter()
{
    thread_local Converter c("GB18030", "UTF-8");
    return c;
}

const Converter& FromGbkConverter()
{
    thread_local Converter c("UTF-8", "GB18030");
    return c;
}

} // namespace

QByteArray ToGbk(const QString& s)
{
    // ASCII characters have the same single byte in both encodings, so such texts skip iconv.
    bool ascii = true;
    for (QChar ch : s) {
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return s.toLatin1();
    return ToGbkConverter().Convert(s.toUtf8());
}

QString FromGbk(const QByteArray& bytes)
{
    // A byte that Convert kept as it was and that is not valid UTF-8 turns into a replacement
    // character here.
    return QString::fromUtf8(FromGbkConverter().Convert(bytes));
}

// A character outside GBK, such as an emoji, counts 4.
int GbkByteLength(const QString& s)
{
    return static_cast<int>(ToGbk(s).size());
}

QString LeftGbkBytes(const QString& s, int bytes)
{
    if (GbkByteLength(s) <= bytes)
        return s;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair is one character and has to be measured and taken as a whole.
        const qsizetype step = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        const QString ch = s.mid(i, step);
        // With 4 bytes allowed, "a中文" grows to 1 and then 3 bytes; 文 would make 5, so "a中" is
        // returned.
        if (GbkByteLength(out + ch) > bytes)
            break;
        out += ch;
        i += step - 1;
    }
    return out;
}

int GbkCompare(const QString& a, const QString& b)
{
    const QByteArray x = ToGbk(a);
    const QByteArray y = ToGbk(b);
    const int n = std::min(x.size(), y.size());
    const int c = n > 0 ? std::memcmp(x.constData(), y.constData(), static_cast<size_t>(n)) : 0;
    if (c != 0)
        return c;
    // When one text is the start of the other, the shorter comes first.
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

void SortGbk(QStringList& texts)
{
    // Both texts are converted anew at each comparison, which long lists will feel.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return GbkCompare(a, b) < 0; });
}

QString FormatG(double value)
{
    // Binary leftovers (0.1 + 0.2, 0.3 - 0.3) go at the eighth decimal place, then at the
    // fifteenth significant digit, the most a double holds for any decimal: ten billion and a fen
    // still reads back as written. Written out in full, locale-independent. What is not a number
    // says so: a 0 in its place would be charged, stored and printed as if it were one.
    if (!std::isfinite(value))
        return OutOfRangeText();
    // The largest double has 309 digits before the point; with sign, point and eight places that
    // is 319 characters, so to_chars cannot run out of room.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 8);
    std::string s(buf, r.ptr);
    const bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.erase(0, 1);
    const size_t point = s.find('.');
    // The digits are rounded as one string without the point; intLength remembers where it
    // belongs.
    std::string digits = s.substr(0, point) + s.substr(point + 1);
    size_t intLength = point;

    constexpr size_t kSignificant = 15;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return QStringLiteral("0");
    // 10000000000.01 has nineteen digits here, and cutting to fifteen removes the binary leftovers
    // after the fen.
    if (digits.size() - first > kSignificant) {
        const size_t cut = first + kSignificant;
        const bool up = digits[cut] >= '5';
        // Dropped digits become zeros instead of being erased, since they may stand before the
        // point: 123456789012345680 becomes 123456789012346000.
        std::fill(digits.begin() + static_cast<std::ptrdiff_t>(cut), digits.end(), '0');
        for (size_t i = cut; up && i-- > 0;) {
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            // The carry ran through nothing but nines, so the number gains a digit and the point
            // moves one to the right.
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++intLength;
            }
        }
    }

    std::string whole = digits.substr(0, intLength);
    std::string fraction = digits.substr(intLength);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty())
        whole = "0";
    // A fraction of zeros alone gives npos, and npos + 1 is 0, so all of it is erased.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (whole == "0" && fraction.empty())
        return QStringLiteral("0");
    std::string out = negative ? "-" + whole : whole;
    if (!fraction.empty())
        out += "." + fraction;
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

namespace {

// Where the number starts after blanks and one sign, or nullptr when no digit follows.
const char* NumberStart(const char* p, const char* end, bool& negative)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Asking for a digit keeps out "inf" and "nan", which std::from_chars would accept. The
    // returned pointer is past the sign because from_chars takes no plus.
    if (p < end && (std::isdigit(static_cast<unsigned char>(*p)) ||
                    (*p == '.' && p + 1 < end && std::isdigit(static_cast<unsigned char>(p[1])))))
        return p;
    return nullptr;
}

} // namespace

double LeadingNumber(const QString& s)
{
    // Characters outside Latin-1 cannot become digits here, so full-width digits end the number or
    // give 0.
    const QByteArray bytes = s.toLatin1();
    const char* end = bytes.constData() + bytes.size();
    bool negative = false;
    const char* p = NumberStart(bytes.constData(), end, negative);
    if (!p)
        return 0;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = HUGE_VAL;
    else if (r.ec != std::errc())
        return 0;
    return negative ? -v : v;
}

int LeadingInt(const QString& s)
{
    const QByteArray bytes = s.toLatin1();
    const char* end = bytes.constData() + bytes.size();
    bool negative = false;
    const char* p = NumberStart(bytes.constData(), end, negative);
    // NumberStart also accepts ".5", which has no whole digits and gives 0 here.
    if (!p || !std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    long long v = 0;
    const auto r = std::from_chars(p, end, v);
    // Values beyond int are clamped: "3000000000" gives INT_MAX and "-3000000000" gives INT_MIN.
    // "-2147483648" takes this path as well and comes out exact.
    if (r.ec == std::errc::result_out_of_range || v > INT_MAX)
        return negative ? INT_MIN : INT_MAX;
    return static_cast<int>(negative ? -v : v);
}

} // namespace text
