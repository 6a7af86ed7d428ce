#pragma once

#include "platform/window/FileDialog.h"

#include <QStringList>

// The save dialog of the exports and the database backup. The filter specification is up to
// 20 entries "description(*.ext)" joined by "|" (each may be quoted); the suggested name
// selects the entry whose extension it ends with. Choosing another type rewrites the typed
// name with that type's extension, cut at its first dot ("report.old.xls" becomes
// "report.posr"). Callers may replace m_ofn.lpstrTitle and m_ofn.lpstrFilter before DoModal.
//
//   CFileExportDialog dlg(QStringLiteral("导出"), QStringLiteral("数据库文件(*.posr)"), suggested, this);
//   dlg.m_ofn.lpstrTitle = QStringLiteral("导出备份数据库");
//   dlg.m_ofn.lpstrFilter = CFileDialog::FilterFromBars(QStringLiteral("数据库文件(.posr)|*.posr||"));
//   if (dlg.DoModal() == IDOK) { ... dlg.GetPathName() ... }
class CFileExportDialog : public CFileDialog
{
    Q_OBJECT

public:
    CFileExportDialog(const QString& title, const QString& filterSpecification, const QString& suggestedName,
                      QWidget* parent = nullptr);

    // The extensions of the entries (".xls"), in order, and the 1-based type chosen last.
    const QStringList& Extensions() const { return m_extensions; }
    int FileTypeIndex() const { return m_fileTypeIndex; }

    // The name rule of a type change: a name without "." gets the extension; a name with one
    // keeps what is before its first "." and gets the extension; an empty name becomes "*"
    // and the extension.
    static QString RenameForType(const QString& name, const QString& extension);
    // The extension a type-list text names: between "*" and ")" ("表格文件(*.xls)" gives ".xls").
    static QString ExtensionOfType(const QString& typeText);

protected:
    void OnTypeChange() override;

private:
    QStringList m_extensions;
    int m_fileTypeIndex = 1;
};
