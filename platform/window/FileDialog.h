#pragma once

#include "platform/window/Dialog.h"

#include <QString>
#include <QStringList>

class QListWidget;
class QListWidgetItem;

// Flags of the file dialog, with the values the windows' code is written against.
enum : unsigned
{
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_NOCHANGEDIR = 0x00000008,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000
};

// What a file dialog is run with; callers may change it between construction and DoModal.
struct OpenFileName
{
    QString lpstrTitle;
    // Pairs of description and pattern ("*.xls", or several joined by ";"), each ended by a
    // null character, with an extra null at the end.
    QString lpstrFilter;
    int nFilterIndex = 1; // 1-based
    QString lpstrFile;    // the suggested name in; the chosen full path out
    QString lpstrDefExt;  // appended (after a dot) to a chosen name that has no extension
    unsigned Flags = 0;
};

// The framework's open and save file dialog: a folder, its files of the chosen type, a name
// field (1152) and a type list (1136). Choosing a file makes its folder the current
// directory, unless OFN_NOCHANGEDIR is given. A test drives it through the modal hook like any
// other window: it types the name into 1152 and presses IDOK.
class CFileDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDC_FOLDER = 1137,
        IDC_UP = 1141,
        IDC_FILES = 1120,
        IDC_TYPE = 1136,
        IDC_NAME = 1152,
        IDC_READONLY = 1040
    };

    // filter is "description|pattern|description|pattern||", as the framework takes it.
    explicit CFileDialog(bool openFileDialog, const QString& defaultExt = QString(),
                         const QString& fileName = QString(), unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const QString& filter = QString(), QWidget* parent = nullptr);
    ~CFileDialog() override;

    // The framework's "all files" entry, in the filter form of the constructor.
    static QString AllFilesFilter();
    // "a|b||" into the null-separated form of OpenFileName::lpstrFilter.
    static QString FilterFromBars(const QString& filter);

    QString GetPathName() const { return m_ofn.lpstrFile; }
    QString GetFileName() const;
    QString GetFileExt() const;
    QString GetFileTitle() const;
    QString Folder() const { return m_folder; }
    void SetFolder(const QString& folder);

    OpenFileName m_ofn;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id) override;
    // The user chose another file type; the file list has been refreshed.
    virtual void OnTypeChange();

private:
    void FillFiles();
    QStringList CurrentPatterns() const;
    void OnFileActivated(QListWidgetItem* item, bool open);

    struct Ui;
    Ui* m_ui;
    bool m_open;
    QString m_folder;
    QStringList m_descriptions;
    QStringList m_patterns;
    bool m_filling = false;
};
