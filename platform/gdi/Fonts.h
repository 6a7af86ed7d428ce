#pragma once

#include <QString>
#include <QStringList>

namespace gdi {

// Stored settings name Windows fonts ("黑体", "华文中宋", "宋体" ...). This tells Qt which installed
// CJK families stand in for them: the Hei and Yahei names for a sans family, the Song, Kai, Fang
// Song and other brush names for a serif one. Safe to call more than once; start-up calls it.
void InstallFontSubstitutions();

// The same, with the first sans and serif family replaced by a copy whose text a PDF reads back
// as drawn (see TextFaithfulFont.h). Made when the first page is drawn, not at start-up: it reads
// the font files.
void InstallPrintFonts();

// The installed families that stand in for a Windows font name, best first; empty for a name
// that is not one of them.
QStringList SubstituteFamilies(const QString& windowsFace);

} // namespace gdi
