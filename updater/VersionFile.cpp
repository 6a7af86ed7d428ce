/*
 * Turns the bytes of a version file into a VersionFile, but only after the signature on its last
 * line has been verified over everything before it. The signed bytes are then split into lines,
 * checked for length and control characters, and read as a version number followed by one file
 * entry per line. The name tests are separate: reading an entry derives its name from the address
 * but does not judge it, so a caller has to ask IsMainFileName or IsInstallableName itself.
 */
#include "updater/VersionFile.h"

#include "updater/Signature.h"

#include <QStringDecoder>

namespace renovex {

const QByteArray kManifestSignaturePrefix = QByteArrayLiteral("Renovex release manifest\n");
const QString kMainProgram = QStringLiteral("Tillwright");
const QString kInstalledRecord = QStringLiteral("Renovex.installed");

namespace {

constexpr int kMaxLineBytes = 2000;
const QByteArray kSignatureTag = QByteArrayLiteral("signature ");

// Bytes from 0x80 up pass, since GBK text needs them. The cast matters where char is signed: such
// bytes would be negative there and fall below 0x20.
bool IsSoundLine(const QByteArray& line)
{
    if (line.size() > kMaxLineBytes)
        return false;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

QString Decode(const QByteArray& line)
{
    QStringDecoder gbk("GBK");
    return gbk.isValid() ? QString(gbk(line)) : QString::fromLatin1(line);
}

// The order matters: the CR of a CR LF pair is at the end only once the LF is gone.
QByteArray Chomp(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// QByteArray::fromHex skips characters that are not hex digits instead of failing, so callers test
// the text here first.
bool IsHex(const QByteArray& text, int digits)
{
    if (text.size() != digits)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// "<address> <size> <sha256>"
bool ReadFileLine(const QByteArray& line, ReleaseFile& file)
{
    // Runs of spaces and tabs count as one separator. An address containing a space gives a fourth
    // field and is refused.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != 3 || !IsHex(fields[2], 64))
        return false;
    bool ok = false;
    file.size = fields[1].toLongLong(&ok);
    if (!ok || file.size < 0 || fields[1].startsWith('+'))
        return false;
    file.address = Decode(fields[0]);
    file.name = FileNameOf(file.address);
    file.sha256 = QByteArray::fromHex(fields[2]);
    return true;
}

} // namespace

QString FileNameOf(const QString& address)
{
    // Without a "/" the index is -1, so the copy starts at 0. An address ending in "/" gives an
    // empty name.
    return address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ProgramReplacedBy(const QString& mainFileName)
{
    // Expects a name IsMainFileName accepts: "Tillwright.new" has 14 characters, and the first 10
    // remain.
    return mainFileName.left(mainFileName.size() - 4);
}

bool IsMainFileName(const QString& name)
{
    // Never the backup name: the old program goes there during the replacement.
    return name.size() == kMainProgram.size() + 4 && name.startsWith(kMainProgram) &&
           name.compare(kMainProgram + QStringLiteral(".old"), Qt::CaseInsensitive) != 0 &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'));
}

bool IsInstallableName(const QString& name)
{
    // Refusing a leading dot also rules out "." and "..".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')))
        return false;
    // Names compare without regard to case, as the version file's own name does.
    const QString lower = name.toLower();
    const QString reserved[] = {kMainProgram.toLower(), kMainProgram.toLower() + QStringLiteral(".old"),
                                QStringLiteral("data"), QStringLiteral("version.txt"), kInstalledRecord.toLower()};
    for (const QString& r : reserved) {
        if (lower == r)
            return false;
    }
    // A main file's temporary name, a download in progress, or a database.
    return !IsMainFileName(name) && !lower.endsWith(QLatin1String(".part")) &&
           !lower.endsWith(QLatin1String(".tlwr")) && !lower.endsWith(QLatin1String(".posr"));
}

VersionFileResult ReadVersionFile(const QByteArray& content, const QByteArray& publicKey, VersionFile& file)
{
    // The signature is the last line; it signs every byte before it.
    QByteArray body = content;
    // Without this, the search below would find the break after the signature line instead of the
    // one before it.
    if (body.endsWith('\n'))
        body.chop(1);
    const qsizetype lastStart = body.lastIndexOf('\n') + 1;
    const QByteArray last = Chomp(body.mid(lastStart));
    // Cut from the untouched content, so the line break before the signature line is among the
    // signed bytes.
    const QByteArray signedPart = content.left(lastStart);
    // Only empty content counts as Broken here.
    if (!last.startsWith(kSignatureTag) || !IsHex(last.mid(kSignatureTag.size()).trimmed(), 128))
        return lastStart > 0 || !content.isEmpty() ? VersionFileResult::SignatureRefused : VersionFileResult::Broken;
    const QByteArray signature = QByteArray::fromHex(last.mid(kSignatureTag.size()).trimmed());
    if (!VerifySignature(kManifestSignaturePrefix + signedPart, signature, publicKey))
        return VersionFileResult::SignatureRefused;

    QList<QByteArray> lines = signedPart.split('\n');
    lines.removeLast(); // the signed part ends with a line break
    // A file holding nothing but a signature line ends up with no lines here.
    if (lines.size() < 2)
        return VersionFileResult::Broken;
    for (QByteArray& line : lines) {
        line = Chomp(line);
        if (!IsSoundLine(line))
            return VersionFileResult::Broken;
    }
    bool ok = false;
    file.version = lines[0].trimmed().toInt(&ok);
    if (!ok)
        return VersionFileResult::Broken;
    if (!ReadFileLine(lines[1], file.main))
        return VersionFileResult::Broken;
    // Drops entries left from an earlier read. The result is filled in step by step, so it is
    // complete only when Read is returned.
    file.further.clear();
    for (qsizetype i = 2; i < lines.size(); ++i) {
        ReleaseFile further;
        if (!ReadFileLine(lines[i], further))
            return VersionFileResult::Broken;
        file.further << further;
    }
    return VersionFileResult::Read;
}

} // namespace renovex
