#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text helpers shared by every window: the byte form of text in the shop's code page (GBK)
// and the number rules used wherever a text is read or written as a number.
namespace text {

// The text in GBK bytes. Characters outside GBK take their GB18030 form, so nothing is dropped.
QByteArray ToGbk(const QString& s);
QString FromGbk(const QByteArray& bytes);

// Length in GBK bytes: a Chinese character counts 2.
int GbkByteLength(const QString& s);
// The longest start of the text whose GBK form fits in the given bytes; a character is never cut.
QString LeftGbkBytes(const QString& s, int bytes);

// Byte-wise comparison of the GBK forms (negative, zero, positive), which puts common Chinese
// words in pinyin order.
int GbkCompare(const QString& a, const QString& b);
// Sorts a list in that order, keeping equal texts as they came.
void SortGbk(QStringList& texts);

// The one form of every number the program shows, stores or prints: rounded to 8 decimal
// places, then to at most 15 significant digits, in plain decimal without trailing zeros
// ("12.5", "200000", "0.0001"); never an exponent and never "-0". A value that is not finite
// gives the out-of-range mark (text::OutOfRangeText), never a number.
QString FormatG(double value);

// The leading decimal number of a text ("12.5kg" gives 12.5); 0 when there is none.
double LeadingNumber(const QString& s);

// The leading whole number of a text ("12.5" gives 12, "abc" gives 0).
int LeadingInt(const QString& s);

} // namespace text
