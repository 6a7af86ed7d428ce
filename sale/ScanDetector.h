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

    // A character typed gapMs after the key before it.
    void Character(QChar c, qint64 gapMs)
    {
        const bool code = c.unicode() < 0x80 && c.isLetterOrNumber();
        if (!code) {
            Break();
            return;
        }
        if (m_code.isEmpty() || gapMs > kMaxGapMs)
            m_code = c;
        else
            m_code += c;
    }
    // Any other key or input: what came before is not a scan.
    void Break() { m_code.clear(); }
    // Enter gapMs after the last key: the scanned code, or an empty text when the keys were typed.
    QString Enter(qint64 gapMs)
    {
        QString code;
        if (m_code.size() >= kMinLength && gapMs <= kMaxGapMs)
            code = m_code;
        Break();
        return code;
    }

private:
    QString m_code;
};
