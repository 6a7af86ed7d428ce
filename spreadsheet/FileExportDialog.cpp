/*
 * Builds the filter list, starting name and starting type of a save dialog from one specification
 * string, then keeps the typed name in step with the chosen type. The constructor fills
 * m_extensions with one item per entry, and m_fileTypeIndex counts those items from 1. A type
 * change reads the extension from the text of the type list and puts it on the name through
 * RenameForType.
 */
#include "spreadsheet/FileExportDialog.h"

#include "platform/text/Text.h"

#include <QComboBox>

namespace {

constexpr int kMaxEntries = 20;
// The name field holds at most this many bytes in the shop's code page.
constexpr int kNameBytes = 255;

QString Unquote(QString entry)
{
    // Trimming first lets quotes be found behind spaces. The size test keeps a lone quote, which
    // would otherwise match itself as both ends.
    entry = entry.trimmed();
    if (entry.size() >= 2 && (entry.front() == QLatin1Char('"') || entry.front() == QLatin1Char('\'')) &&
        entry.back() == entry.front())
        entry = entry.mid(1, entry.size() - 2);
    return entry;
}

} // namespace

CFileExportDialog::CFileExportDialog(const QString& title, const QString& filterSpecification,
                                     const QString& suggestedName, QWidget* parent)
    : CFileDialog(false, QString(), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, QString(), parent)
{
    m_ofn.lpstrTitle = title;
    QString filter;
    const QStringList entries = filterSpecification.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < entries.size() && i < kMaxEntries; ++i) {
        const QString entry = Unquote(entries[i]);
        const qsizetype open = entry.indexOf(QLatin1Char('('));
        const qsizetype close = entry.indexOf(QLatin1Char(')'), open + 1);
        // An entry without brackets gives an empty pattern but still adds an empty extension, so
        // positions in m_extensions keep matching the types.
        const QString pattern = open >= 0 && close > open ? entry.mid(open + 1, close - open - 1) : QString();
        // Null-ended pairs of text and pattern; the extra null added after the loop ends the whole
        // list.
        filter += entry + QChar(u'\0') + pattern + QChar(u'\0');
        m_extensions << pattern.mid(1);
    }
    m_ofn.lpstrFilter = filter + QChar(u'\0');

    QString name = text::LeftGbkBytes(suggestedName, kNameBytes);
    if (name.isEmpty())
        name = QLatin1Char('*') + m_extensions.value(0);
    m_ofn.lpstrFile = name;
    m_ofn.lpstrDefExt = m_extensions.value(0).mid(1);

    m_fileTypeIndex = 1;
    const qsizetype dot = suggestedName.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // The tail is compared whole, case included: "a.xls" gives ".xls" and selects that type.
        // Without a match type 1 stays.
        const QString tail = suggestedName.mid(dot);
        for (qsizetype i = 0; i < m_extensions.size(); ++i) {
            if (tail == m_extensions[i]) {
                m_fileTypeIndex = static_cast<int>(i) + 1;
                break;
            }
        }
    }
    m_ofn.nFilterIndex = m_fileTypeIndex;
}

QString CFileExportDialog::ExtensionOfType(const QString& typeText)
{
    // A type written without the star ("表格文件(.xls)") names its extension after the bracket.
    qsizetype start = typeText.indexOf(QLatin1Char('*'));
    if (start < 0)
        start = typeText.indexOf(QLatin1Char('('));
    if (start < 0)
        return QString();
    const qsizetype end = typeText.indexOf(QLatin1Char(')'), start + 1);
    if (end < 0)
        return QString();
    return typeText.mid(start + 1, end - start - 1);
}

QString CFileExportDialog::RenameForType(const QString& name, const QString& extension)
{
    if (name.isEmpty())
        return QLatin1Char('*') + extension;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + extension;
}

void CFileExportDialog::OnTypeChange()
{
    auto* type = Item<QComboBox>(IDC_TYPE);
    // Read from the shown text, not from m_extensions, because a caller may have replaced
    // lpstrFilter. An empty result leaves the name alone.
    const QString extension = ExtensionOfType(GetDlgItemText(IDC_TYPE));
    if (!extension.isEmpty())
        SetDlgItemText(IDC_NAME, RenameForType(GetDlgItemText(IDC_NAME), extension));
    m_fileTypeIndex = (type ? type->currentIndex() : 0) + 1;
}
