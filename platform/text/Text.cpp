#include "platform/text/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <iconv.h>

namespace text {
namespace {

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
        if (m_cd == reinterpret_cast<iconv_t>(-1) || in.isEmpty())
            return in;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(in.size() * 2 + 8, Qt::Uninitialized);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char* dst = out.data();
        size_t dstLeft = static_cast<size_t>(out.size());
        while (srcLeft > 0) {
            if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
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
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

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
    return QString::fromUtf8(FromGbkConverter().Convert(bytes));
}

int GbkByteLength(const QString& s)
{
    return static_cast<int>(ToGbk(s).size());
}

int GbkCompare(const QString& a, const QString& b)
{
    const QByteArray x = ToGbk(a);
    const QByteArray y = ToGbk(b);
    const int n = std::min(x.size(), y.size());
    const int c = n > 0 ? std::memcmp(x.constData(), y.constData(), static_cast<size_t>(n)) : 0;
    if (c != 0)
        return c;
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

QString FormatG(double value)
{
    // Locale-independent "%g": the decimal point stays a point whatever the desktop language.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return QString::fromLatin1(buf, r.ptr - buf);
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
    if (p < end && (std::isdigit(static_cast<unsigned char>(*p)) ||
                    (*p == '.' && p + 1 < end && std::isdigit(static_cast<unsigned char>(p[1])))))
        return p;
    return nullptr;
}

} // namespace

double LeadingNumber(const QString& s)
{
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
    if (!p || !std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    long long v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range || v > INT_MAX)
        return negative ? INT_MIN : INT_MAX;
    return static_cast<int>(negative ? -v : v);
}

} // namespace text
