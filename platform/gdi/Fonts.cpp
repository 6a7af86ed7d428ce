/*
 * Maps the names of Chinese Windows fonts to CJK families installed on this machine, as a sans and
 * a serif group. InstallFontSubstitutions registers the mapping with Qt once; InstallPrintFonts
 * builds on it and puts a copy of each group's first family in front. The copies' names live in
 * one shared record that SubstituteFamilies also reads, so its answers change once the print fonts
 * are installed. Qt's font database needs the GUI application object to exist before these
 * functions query it.
 */
#include "platform/gdi/Fonts.h"

#include "platform/gdi/TextFaithfulFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QSet>

namespace gdi {
namespace {

const QStringList& SansFaces()
{
    static const QStringList faces = {QStringLiteral("黑体"),       QStringLiteral("SimHei"),
                                      QStringLiteral("微软雅黑"),   QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("幼圆"),       QStringLiteral("YouYuan"),
                                      QStringLiteral("华文细黑"),   QStringLiteral("STXihei"),
                                      QStringLiteral("华文黑体"),   QStringLiteral("STHeiti"),
                                      QStringLiteral("方正兰亭黑"), QStringLiteral("等线")};
    return faces;
}

const QStringList& SerifFaces()
{
    static const QStringList faces = {
        QStringLiteral("宋体"),        QStringLiteral("SimSun"),   QStringLiteral("新宋体"),
        QStringLiteral("NSimSun"),     QStringLiteral("华文中宋"), QStringLiteral("STZhongsong"),
        QStringLiteral("华文宋体"),    QStringLiteral("STSong"),   QStringLiteral("仿宋"),
        QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong"), QStringLiteral("华文仿宋"),
        QStringLiteral("STFangsong"),  QStringLiteral("楷体"),     QStringLiteral("楷体_GB2312"),
        QStringLiteral("KaiTi"),       QStringLiteral("华文楷体"), QStringLiteral("STKaiti"),
        QStringLiteral("隶书"),        QStringLiteral("LiSu"),     QStringLiteral("华文隶书"),
        QStringLiteral("STLiti"),      QStringLiteral("华文行楷"), QStringLiteral("STXingkai"),
        QStringLiteral("华文新魏"),    QStringLiteral("STXinwei"), QStringLiteral("华文彩云"),
        QStringLiteral("华文琥珀"),    QStringLiteral("方正舒体"), QStringLiteral("方正姚体")};
    return faces;
}

QStringList Installed(const QStringList& candidates)
{
    // Queried anew on each call and put in a set, so every candidate costs one lookup. The result
    // keeps the order of the candidates, not that of the database.
    const QSet<QString> families = [] {
        const QStringList all = QFontDatabase::families();
        return QSet<QString>(all.begin(), all.end());
    }();
    QStringList found;
    for (const QString& c : candidates) {
        if (families.contains(c))
            found << c;
    }
    return found;
}

QStringList SansFamilies()
{
    // The order is the preference: Qt tries substitutes from the front, and InstallPrintFonts
    // copies the first one found.
    return Installed({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Droid Sans Fallback")});
}

QStringList SerifFamilies()
{
    QStringList serif = Installed({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
                                   QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB")});
    // Without a serif CJK family the sans one still prints the text.
    return serif + SansFamilies();
}

// The copies of the first sans and serif family that read back as drawn in a PDF, once made.
struct PrintCopies
{
    // Set before the copies are attempted, so they are tried once per process. A name left empty
    // means there is no copy, and WithCopy then returns the families unchanged.
    bool made = false;
    QString sans;
    QString serif;
};

PrintCopies& Copies()
{
    static PrintCopies copies;
    return copies;
}

QStringList WithCopy(const QString& copy, const QStringList& families)
{
    return copy.isEmpty() ? families : QStringList{copy} + families;
}

} // namespace

// Matches the face name exactly, including letter case. An empty list means either that the face
// is in neither table or that no family for it is installed.
QStringList SubstituteFamilies(const QString& windowsFace)
{
    if (SansFaces().contains(windowsFace))
        return WithCopy(Copies().sans, SansFamilies());
    if (SerifFaces().contains(windowsFace))
        return WithCopy(Copies().serif, SerifFamilies());
    return {};
}

void InstallFontSubstitutions()
{
    static bool installed = false;
    if (installed)
        return;
    // Set even if no family is found, so later calls do not look again.
    installed = true;
    const QStringList sans = SansFamilies();
    const QStringList serif = SerifFamilies();
    for (const QString& face : SansFaces()) {
        if (!sans.isEmpty())
            QFont::insertSubstitutions(face, sans);
    }
    for (const QString& face : SerifFaces()) {
        if (!serif.isEmpty())
            QFont::insertSubstitutions(face, serif);
    }
}

void InstallPrintFonts()
{
    // Comes first so that a group for which no copy is made still has its ordinary substitutes.
    InstallFontSubstitutions();
    PrintCopies& copies = Copies();
    if (copies.made)
        return;
    copies.made = true;
    const QStringList sans = SansFamilies();
    // Without a serif CJK family this list starts with the sans one, and both copies are then made
    // from the same family.
    const QStringList serif = SerifFamilies();
    copies.sans = sans.isEmpty() ? QString() : FaithfulFamily(sans.first());
    copies.serif = serif.isEmpty() ? QString() : FaithfulFamily(serif.first());
    for (const QString& face : SansFaces()) {
        if (!copies.sans.isEmpty()) {
            // Qt appends inserted names to the face's existing list, so without the removal the
            // copy would end up behind the family it was made from and not be preferred.
            QFont::removeSubstitutions(face);
            QFont::insertSubstitutions(face, WithCopy(copies.sans, sans));
        }
    }
    for (const QString& face : SerifFaces()) {
        if (!copies.serif.isEmpty()) {
            QFont::removeSubstitutions(face);
            QFont::insertSubstitutions(face, WithCopy(copies.serif, serif));
        }
    }
}

} // namespace gdi
