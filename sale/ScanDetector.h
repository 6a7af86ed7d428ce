#pragma once

#include <QString>

// Tells a barcode scanner from a cashier typing into the product box. A scanner is a keyboard
// that types a whole code and Enter within a few milliseconds; a person leaves tens to hundreds
// of milliseconds between keys. A scan is therefore at least kMinLength code characters (letters
// and digits), each within kMaxGapMs of the one before, and Enter within kMaxGapMs of the last.
// Anything else (a slower key, another key, a composed Chinese character) is typing and keeps
// every rule of typing.
class ScanDetector
{
public:
    static constexpr qint64 kMaxGapMs = 35;
    static constexpr int kMinLength = 4;

    // A character typed at ms (a monotonic clock).
    void Character(QChar c, qint64 ms)
    {
        const bool code = c.unicode() < 0x80 && c.isLetterOrNumber();
        if (!code) {
            Break();
            return;
        }
        if (m_code.isEmpty() || ms - m_last > kMaxGapMs)
            m_code = c;
        else
            m_code += c;
        m_last = ms;
    }
    // Any other key or input: what came before is not a scan.
    void Break() { m_code.clear(); }
    // Enter at ms: the scanned code, or an empty text when the keys were typed.
    QString Enter(qint64 ms)
    {
        QString code;
        if (m_code.size() >= kMinLength && ms - m_last <= kMaxGapMs)
            code = m_code;
        Break();
        return code;
    }

private:
    QString m_code;
    qint64 m_last = 0;
};
