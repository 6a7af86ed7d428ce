#include "updater/VersionFile.h"

#include <QStringDecoder>

namespace renovex {
namespace {

constexpr int kMaxLineBytes = 2000;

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

} // namespace

bool IsStorableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('\\'));
}

QString FileNameOf(const QString& address)
{
    return address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ProgramReplacedBy(const QString& mainFileName)
{
    return mainFileName.left(mainFileName.size() - 4);
}

bool ParseVersionFile(const QByteArray& content, VersionFile& file)
{
    QList<QByteArray> lines = content.split('\n');
    // A line break at the very end closes the last line; it does not open another.
    if (content.endsWith('\n'))
        lines.removeLast();
    if (lines.size() < 2)
        return false;
    QStringList texts;
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!IsSoundLine(line))
            return false;
        texts << Decode(line);
    }
    file.mainAddress = texts[1].trimmed();
    const QString mainName = FileNameOf(file.mainAddress);
    if (mainName.size() <= 4 || !IsStorableName(mainName) || !IsStorableName(ProgramReplacedBy(mainName)))
        return false;
    file.furtherAddresses.clear();
    for (qsizetype i = 2; i < texts.size(); ++i)
        file.furtherAddresses << texts[i].trimmed();
    return true;
}

} // namespace renovex
