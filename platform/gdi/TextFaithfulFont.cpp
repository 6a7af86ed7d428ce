/*
 * Builds an in-memory copy of an installed font in which a glyph shared by an ideograph and an
 * earlier lookalike leads back to the ideograph, so that text read from a PDF matches what was
 * drawn. FaithfulFamily finds the file through fontconfig, has FaithfulFontData rebuild it and
 * registers the result with Qt under its own name. The rebuild filters the character map, writes
 * new cmap and name tables and copies the others unchanged, leaving out a signature. Failure gives
 * an empty result, and FaithfulFamily remembers its answer for each family, empty ones included.
 */
#include "platform/gdi/TextFaithfulFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <map>
#include <vector>

namespace gdi {
namespace {

constexpr quint32 Tag(const char (&t)[5])
{
    return quint32(quint8(t[0])) << 24 | quint32(quint8(t[1])) << 16 | quint32(quint8(t[2])) << 8 | quint8(t[3]);
}

// Reads big-endian numbers of a font file, every read checked against its end.
class Reader
{
public:
    // Keeps only a reference, so the bytes have to outlive the reader.
    explicit Reader(const QByteArray& data) : m_data(data) {}
    bool Has(qint64 at, qint64 bytes) const { return at >= 0 && bytes >= 0 && at + bytes <= m_data.size(); }
    // Past the end the result is 0, which looks like a stored 0, so table extents are checked
    // separately with Has. Positions are 64-bit so that sums of 32-bit file values do not wrap.
    quint16 U16(qint64 at) const { return Has(at, 2) ? qFromBigEndian<quint16>(m_data.constData() + at) : 0; }
    quint32 U32(qint64 at) const { return Has(at, 4) ? qFromBigEndian<quint32>(m_data.constData() + at) : 0; }
    const QByteArray& Data() const { return m_data; }

private:
    const QByteArray& m_data;
};

// One entry of the font's table directory. The offset counts from the start of the file, in a
// collection too.
struct TableRecord
{
    quint32 tag = 0;
    quint32 offset = 0;
    quint32 length = 0;
};

struct Mapping
{
    char32_t code;
    quint32 glyph;
};

bool ReadFormat12(const Reader& r, qint64 at, std::vector<Mapping>& out)
{
    const quint32 groups = r.U32(at + 12);
    if (!r.Has(at + 16, qint64(groups) * 12))
        return false;
    for (quint32 i = 0; i < groups; ++i) {
        const qint64 g = at + 16 + qint64(i) * 12;
        const quint32 start = r.U32(g);
        // The cap at the last Unicode code point bounds the loop below and keeps c from wrapping
        // round when a group claims to end at 0xFFFFFFFF.
        const quint32 end = std::min<quint32>(r.U32(g + 4), 0x10FFFF);
        const quint32 glyph = r.U32(g + 8);
        // Glyphs run in step with codes: a group from 0x4E00 to 0x4E02 with glyph 500 gives 500,
        // 501 and 502. A start beyond the end gives nothing.
        for (quint32 c = start; c <= end && c >= start; ++c)
            out.push_back({c, glyph + (c - start)});
    }
    return true;
}

bool ReadFormat4(const Reader& r, qint64 at, std::vector<Mapping>& out)
{
    const int segments = r.U16(at + 6) / 2;
    const qint64 ends = at + 14;
    const qint64 starts = ends + 2 * segments + 2;
    const qint64 deltas = starts + 2 * segments;
    const qint64 rangeOffsets = deltas + 2 * segments;
    if (!r.Has(at, rangeOffsets + 2 * segments - at))
        return false;
    for (int i = 0; i < segments; ++i) {
        const quint32 end = r.U16(ends + 2 * i);
        const quint32 start = r.U16(starts + 2 * i);
        const quint16 delta = r.U16(deltas + 2 * i);
        const quint16 rangeOffset = r.U16(rangeOffsets + 2 * i);
        for (quint32 c = start; c <= end && c != 0xFFFF; ++c) {
            quint32 glyph = 0;
            if (rangeOffset == 0) {
                // The delta works modulo 65536: 0x4E00 is 19968, and with a delta of 46068 the sum
                // 66036 becomes glyph 500.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts bytes from its own position in the array, not from the
                // start of the table. A place past the end of the file reads as 0 and is dropped
                // like any unmapped code.
                const qint64 where = rangeOffsets + 2 * i + rangeOffset + 2 * (c - start);
                glyph = r.U16(where);
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph != 0)
                out.push_back({c, glyph});
        }
    }
    return true;
}

// The font's Unicode character map: the full-range table when there is one, else the BMP one.
bool ReadCharacterMap(const Reader& r, const TableRecord& cmap, std::vector<Mapping>& out)
{
    const qint64 base = cmap.offset;
    const int count = r.U16(base + 2);
    qint64 full = -1;
    qint64 bmp = -1;
    for (int i = 0; i < count; ++i) {
        const qint64 rec = base + 4 + 8 * i;
        const quint16 platform = r.U16(rec);
        const quint16 encoding = r.U16(rec + 2);
        const qint64 at = base + r.U32(rec + 4);
        const quint16 format = r.U16(at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode)
            continue;
        if (format == 12 && full < 0)
            full = at;
        else if (format == 4 && bmp < 0)
            bmp = at;
    }
    if (full >= 0)
        return ReadFormat12(r, full, out);
    if (bmp >= 0)
        return ReadFormat4(r, bmp, out);
    return false;
}

bool IsUnifiedIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
}

// Leaves out every BMP code point that comes before the first ideograph drawn with its glyph:
// a reader would take the glyph for that code point instead of the ideograph.
std::vector<Mapping> WithoutIdeographLookalikes(std::vector<Mapping> map)
{
    std::map<quint32, char32_t> ideographOf;
    for (const Mapping& m : map) {
        if (IsUnifiedIdeograph(m.code)) {
            auto [it, added] = ideographOf.emplace(m.glyph, m.code);
            if (!added)
                it->second = std::min(it->second, m.code);
        }
    }
    // If U+2F00 and U+4E00 share a glyph, U+2F00 goes and the copy no longer covers it. A code
    // that follows its ideograph, such as one at U+F900, stays, and so do the ideographs
    // themselves and codes from U+10000 up.
    std::erase_if(map, [&](const Mapping& m) {
        if (m.code >= 0x10000 || IsUnifiedIdeograph(m.code))
            return false;
        const auto it = ideographOf.find(m.glyph);
        return it != ideographOf.end() && m.code < it->second;
    });
    // CharacterMapTable joins only neighbours, and format 12 wants its groups in ascending order.
    std::sort(map.begin(), map.end(), [](const Mapping& a, const Mapping& b) { return a.code < b.code; });
    return map;
}

void Put16(QByteArray& b, quint16 v)
{
    const char bytes[2] = {char(v >> 8), char(v)};
    b.append(bytes, 2);
}

void Put32(QByteArray& b, quint32 v)
{
    Put16(b, quint16(v >> 16));
    Put16(b, quint16(v));
}

// One format 12 table for the whole map.
QByteArray CharacterMapTable(const std::vector<Mapping>& map)
{
    struct Group
    {
        quint32 start, end, glyph;
    };
    std::vector<Group> groups;
    for (const Mapping& m : map) {
        // A group grows while code and glyph both go up by one: 0x41 to 36, 0x42 to 37 and 0x43 to
        // 50 make two groups, 0x41 to 0x42 from glyph 36 and 0x43 alone.
        if (!groups.empty() && groups.back().end + 1 == m.code &&
            groups.back().glyph + (groups.back().end - groups.back().start) + 1 == m.glyph)
            ++groups.back().end;
        else
            groups.push_back({m.code, m.code, m.glyph});
    }
    // Listed as Unicode and as Windows full Unicode. With a Unicode map of its own platform the font
    // engine makes up no map from the glyph names, which knows only Latin, and takes in its place.
    QByteArray t;
    Put16(t, 0);
    Put16(t, 2);
    Put16(t, 0);
    Put16(t, 4);
    // The header of 4 bytes and two records of 8 put the table at 20; both records point to it.
    Put32(t, 20);
    Put16(t, 3);
    Put16(t, 10);
    Put32(t, 20);
    Put16(t, 12);
    Put16(t, 0);
    Put32(t, quint32(16 + 12 * groups.size()));
    Put32(t, 0);
    Put32(t, quint32(groups.size()));
    for (const Group& g : groups) {
        Put32(t, g.start);
        Put32(t, g.end);
        Put32(t, g.glyph);
    }
    return t;
}

// Family, style, unique, full and PostScript names, Windows Unicode, US English.
QByteArray NameTable(const QString& family)
{
    QString postscript;
    for (const QChar c : family) {
        if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("[](){}<>/%").contains(c))
            postscript += c;
    }
    const std::pair<int, QString> names[] = {
        {1, family}, {2, QStringLiteral("Regular")}, {3, family}, {4, family}, {6, postscript}};
    QByteArray strings;
    QByteArray t;
    const int count = int(std::size(names));
    Put16(t, 0);
    Put16(t, quint16(count));
    // The text starts after the header and five records, at 6 + 12 * 5 = 66. The offsets in the
    // records count from there, and their lengths are in bytes.
    Put16(t, quint16(6 + 12 * count));
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (const QChar c : text)
            Put16(utf16, c.unicode());
        Put16(t, 3);
        Put16(t, 1);
        Put16(t, 0x409);
        Put16(t, quint16(id));
        Put16(t, quint16(utf16.size()));
        Put16(t, quint16(strings.size()));
        strings += utf16;
    }
    return t + strings;
}

quint32 Checksum(const QByteArray& table)
{
    quint32 sum = 0;
    const qsizetype whole = table.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += qFromBigEndian<quint32>(table.constData() + i);
    quint32 rest = 0;
    // The last one to three bytes count as if padded with zeros: the bytes 00 00 00 01 80 sum to
    // 0x80000001.
    for (qsizetype i = whole; i < table.size(); ++i)
        rest |= quint32(quint8(table.at(i))) << (24 - 8 * (i - whole));
    return sum + rest;
}

} // namespace

QByteArray FaithfulFontData(const QByteArray& data, int index, const QString& family)
{
    const Reader r(data);
    qint64 face = 0;
    // A collection holds several faces behind a list of offsets, and the index picks one. A plain
    // font file starts with its only face, and the index is ignored.
    if (r.U32(0) == Tag("ttcf")) {
        if (index < 0 || quint32(index) >= r.U32(8))
            return {};
        face = r.U32(12 + 4 * qint64(index));
    }
    const quint32 version = r.U32(face);
    const int count = r.U16(face + 4);
    if (!r.Has(face + 12, 16 * qint64(count)) || (version != 0x00010000 && version != Tag("OTTO")))
        return {};
    std::vector<TableRecord> tables;
    TableRecord cmap;
    for (int i = 0; i < count; ++i) {
        const qint64 rec = face + 12 + 16 * i;
        TableRecord t{r.U32(rec), r.U32(rec + 8), r.U32(rec + 12)};
        if (!r.Has(t.offset, t.length))
            return {};
        if (t.tag == Tag("cmap"))
            cmap = t;
        // A signature would no longer match the tables.
        if (t.tag != Tag("DSIG"))
            tables.push_back(t);
    }
    std::vector<Mapping> map;
    if (cmap.tag == 0 || !ReadCharacterMap(r, cmap, map))
        return {};
    const QByteArray newCmap = CharacterMapTable(WithoutIdeographLookalikes(std::move(map)));
    const QByteArray newName = NameTable(family);
    bool hasName = false;
    for (const TableRecord& t : tables)
        hasName = hasName || t.tag == Tag("name");
    // This entry has no bytes in the source; the copying loop below puts the new table in its
    // place.
    if (!hasName)
        tables.push_back({Tag("name"), 0, 0});
    // The directory has to be in ascending order of tag, since readers may search it by halving.
    std::sort(tables.begin(), tables.end(), [](const TableRecord& a, const TableRecord& b) { return a.tag < b.tag; });

    const int n = int(tables.size());
    int power = 1;
    int log2 = 0;
    // Finds the largest power of two not above n for the directory's search fields: 17 tables give
    // 16 and 4, so the fields become 256, 4 and 16.
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    QByteArray out;
    Put32(out, version);
    Put16(out, quint16(n));
    Put16(out, quint16(power * 16));
    Put16(out, quint16(log2));
    Put16(out, quint16(n * 16 - power * 16));
    const qsizetype directory = out.size();
    // Room for the directory is set aside first, because an entry's offset and checksum are known
    // only once its table is placed.
    out.resize(directory + 16 * n);
    for (int i = 0; i < n; ++i) {
        const TableRecord& t = tables[size_t(i)];
        const QByteArray body = t.tag == Tag("cmap")   ? newCmap
                                : t.tag == Tag("name") ? newName
                                                       : QByteArray::fromRawData(data.constData() + t.offset, t.length);
        const quint32 offset = quint32(out.size());
        out += body;
        // Tables start on multiples of four; the length recorded below is that of the body without
        // this padding.
        while (out.size() % 4)
            out.append('\0');
        const quint32 fields[4] = {t.tag, Checksum(body), offset, quint32(body.size())};
        for (int f = 0; f < 4; ++f)
            qToBigEndian(fields[f], out.data() + directory + 16 * i + 4 * f);
    }
    return out;
}

QString FaithfulFamily(const QString& family)
{
    static QHash<QString, QString> made;
    if (const auto it = made.constFind(family); it != made.constEnd())
        return *it;
    QString result;
    // The regular face of exactly that family, as the font configuration finds it.
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult found = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &found);
    FcPatternDestroy(pattern);
    if (match) {
        // Fontconfig offers the nearest font even when the family is not installed, so the match
        // counts only if one of its names is exactly the one asked for.
        bool same = false;
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
            same = same || QString::fromUtf8(reinterpret_cast<const char*>(value)) == family;
        FcChar8* file = nullptr;
        int index = 0;
        if (same && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            QFile f(QString::fromUtf8(reinterpret_cast<const char*>(file)));
            if (f.open(QIODevice::ReadOnly)) {
                const qint64 size = f.size();
                // The bytes stay in the mapped file, so f has to live until the copy is built. If
                // mapping fails, the file is read into memory instead.
                const uchar* mapped = f.map(0, size);
                const QByteArray data =
                    mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size) : f.readAll();
                const QString copyName = family + QStringLiteral(" Print");
                // The low 16 bits pick the face; fontconfig keeps a variable font's instance
                // number above them.
                const QByteArray copy = FaithfulFontData(data, index & 0xFFFF, copyName);
                if (!copy.isEmpty()) {
                    const int id = QFontDatabase::addApplicationFontFromData(copy);
                    const QStringList families = QFontDatabase::applicationFontFamilies(id);
                    if (id >= 0 && !families.isEmpty())
                        result = families.first();
                }
            }
        }
        // The file name belongs to the match, which is therefore destroyed only after the file has
        // been dealt with.
        FcPatternDestroy(match);
    }
    made.insert(family, result);
    return result;
}

} // namespace gdi
