#pragma once

#include <QByteArray>
#include <QString>

namespace gdi {

// A PDF tells a reader which character each glyph stands for by mapping the glyph back to the
// first code point whose character-map entry reaches it. CJK fonts give the Kangxi and
// supplementary radicals (U+2E80-U+2FDF) and a few numerals (U+3038-U+303A) the very glyphs of
// the ideographs 小, 口, 金, 十 ..., and those code points come first, so a document drawn with
// such a font reads back ⼩, ⼝, ⾦, 〸. A copy of the font whose map leaves those code points out
// draws the same glyphs and reads back as drawn.

// The font data of face `index` of the font file `data` (a font or a collection) with every code
// point left out of its character map that would be read back in place of an ideograph drawn with
// the same glyph, and with the family name `family`. Empty when the data is no font this reads.
QByteArray FaithfulFontData(const QByteArray& data, int index, const QString& family);

// The family of a registered copy of the installed family `family` made by FaithfulFontData,
// registered on first use; empty when the family's file cannot be found or read.
QString FaithfulFamily(const QString& family);

} // namespace gdi
