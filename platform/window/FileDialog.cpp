/*
 * Shows a folder's files and turns a typed or clicked name into a full path. The caller's settings
 * live in m_ofn: OnInitDialog reads them to fill the type list and choose the folder, and OnOK
 * writes the chosen path and type back once all checks have passed. SetFolder, FillFiles and
 * CurrentPatterns keep the file list in step with m_folder and the chosen type. A double-click on
 * a file takes the same way as the OK button, through Dispatch to OnOK.
 */
#include "platform/window/FileDialog.h"

#include "ui_FileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>

// Deriving from the generated form class lets the header get by with a forward declaration.
struct CFileDialog::Ui : public ::Ui::FileDialog
{
};

namespace {

// Items of the file list: folders carry this role so a double-click opens them.
constexpr int kFolderRole = Qt::UserRole + 1;

} // namespace

// Only stores the settings; the lists are filled in OnInitDialog, so a caller may still change
// m_ofn before DoModal. The extension is kept without its dot: ".xls" becomes "xls".
CFileDialog::CFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName, unsigned flags,
                         const QString& filter, QWidget* parent)
    : CDialog(parent), m_ui(new Ui), m_open(openFileDialog)
{
    m_ui->setupUi(this);
    m_ofn.lpstrFile = fileName;
    m_ofn.lpstrDefExt = defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt;
    m_ofn.Flags = flags;
    m_ofn.lpstrFilter = FilterFromBars(filter);
    m_folder = QDir::currentPath();
    connect(m_ui->type, &QComboBox::currentIndexChanged, this, [this](int) {
        // Filling the type list moves its index as well. Without this check files would be listed
        // before the folder is settled, and OnTypeChange would run with no choice by the user.
        if (m_filling)
            return;
        FillFiles();
        RunCommand(this, [this] { OnTypeChange(); });
    });
    connect(m_ui->files, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnFileActivated(item, false); });
    connect(m_ui->files, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnFileActivated(item, true); });
}

CFileDialog::~CFileDialog()
{
    // Frees only the struct of pointers; the controls are children of the dialog and go with it.
    delete m_ui;
}

QString CFileDialog::AllFilesFilter()
{
    return QStringLiteral("所有文件(*.*)|*.*|");
}

QString CFileDialog::FilterFromBars(const QString& filter)
{
    QString out = filter;
    out.replace(QLatin1Char('|'), QChar(u'\0'));
    const QString end(2, QChar(u'\0'));
    // Adds the closing nulls a filter lacks: the text of AllFilesFilter ends in one bar and so
    // gets one more null. An empty filter stays empty.
    while (!out.isEmpty() && !out.endsWith(end))
        out += QChar(u'\0');
    return out;
}

QString CFileDialog::GetFileName() const
{
    return QFileInfo(m_ofn.lpstrFile).fileName();
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", and GetFileTitle gives "a.tar". Without
// a dot the extension is empty and the title is the whole name.
QString CFileDialog::GetFileExt() const
{
    const QString name = GetFileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString CFileDialog::GetFileTitle() const
{
    const QString name = GetFileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// A relative folder is taken from m_folder, so ".." goes up one: from "/data/out" to "/data". If
// the folder doesn't exist m_folder stays, and the field is set back to it.
void CFileDialog::SetFolder(const QString& folder)
{
    const QFileInfo info(QDir(m_folder).absoluteFilePath(folder));
    if (info.isDir())
        m_folder = QDir::cleanPath(info.absoluteFilePath());
    m_ui->folder->setText(QDir::toNativeSeparators(m_folder));
    FillFiles();
}

bool CFileDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_ofn.lpstrTitle.isEmpty())
        setWindowTitle(m_ofn.lpstrTitle);
    else
        setWindowTitle(m_open ? QStringLiteral("打开") : QStringLiteral("另存为"));
    m_ui->folderLabel->setText(m_open ? QStringLiteral("查找范围(&I):") : QStringLiteral("保存在(&I):"));
    m_ui->typeLabel->setText(m_open ? QStringLiteral("文件类型(&T):") : QStringLiteral("保存类型(&T):"));
    m_ui->ok->setText(m_open ? QStringLiteral("打开(&O)") : QStringLiteral("保存(&S)"));
    m_ui->readOnly->setVisible(m_open && !(m_ofn.Flags & OFN_HIDEREADONLY));

    // The filter list: description, pattern, ... up to the double null.
    m_descriptions.clear();
    m_patterns.clear();
    const QStringList parts = m_ofn.lpstrFilter.split(QChar(u'\0'));
    // Walks in steps of two and stops at the empty part made by the double null: "A", "*.x", "",
    // "" gives one pair. An empty filter gives no types at all, and CurrentPatterns then matches
    // everything.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        m_descriptions << parts[i];
        m_patterns << parts[i + 1];
    }
    m_filling = true;
    m_ui->type->clear();
    m_ui->type->addItems(m_descriptions);
    const int index = m_ofn.nFilterIndex - 1;
    // nFilterIndex counts from 1; a value outside the list selects the first type.
    m_ui->type->setCurrentIndex(index >= 0 && index < m_descriptions.size() ? index : 0);
    m_filling = false;

    // A suggested name with a folder opens the dialog in that folder.
    const QFileInfo suggested(m_ofn.lpstrFile);
    if (m_ofn.lpstrFile.contains(QLatin1Char('/')) && suggested.absoluteDir().exists()) {
        m_folder = suggested.absolutePath();
        m_ui->name->setText(suggested.fileName());
    } else {
        m_ui->name->setText(m_ofn.lpstrFile);
    }
    // Comes after the type list and m_folder are set, as the listing depends on both.
    SetFolder(m_folder);
    m_ui->name->setFocus();
    return true;
}

QStringList CFileDialog::CurrentPatterns() const
{
    const int index = m_ui->type->currentIndex();
    if (index < 0 || index >= m_patterns.size())
        return {QStringLiteral("*")};
    QStringList patterns = m_patterns[index].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) {
        p = p.trimmed();
        // QDir matches "*.*" literally and would leave out names without a dot, so it becomes "*".
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*");
    }
    return patterns.isEmpty() ? QStringList{QStringLiteral("*")} : patterns;
}

// Folders come first and are listed whatever the type. Only they carry a path under kFolderRole,
// which is how OnFileActivated tells them from files; the slash is just for show.
void CFileDialog::FillFiles()
{
    QListWidget* files = m_ui->files;
    files->clear();
    const QDir dir(m_folder);
    const auto folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : folders) {
        auto* item = new QListWidgetItem(f.fileName() + QLatin1Char('/'), files);
        item->setData(kFolderRole, f.absoluteFilePath());
    }
    const auto matching = dir.entryInfoList(CurrentPatterns(), QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : matching)
        new QListWidgetItem(f.fileName(), files);
}

void CFileDialog::OnFileActivated(QListWidgetItem* item, bool open)
{
    if (!item)
        return;
    const QString folder = item->data(kFolderRole).toString();
    if (!folder.isEmpty()) {
        if (open)
            SetFolder(folder);
        return;
    }
    m_ui->name->setText(item->text());
    if (open)
        Dispatch(IDOK);
}

bool CFileDialog::OnCommand(int id)
{
    if (id == IDC_UP) {
        // SetFolder resolves ".." against the folder shown.
        SetFolder(QStringLiteral(".."));
        return true;
    }
    return CDialog::OnCommand(id);
}

void CFileDialog::OnTypeChange() {}

// Each early return leaves the window open for another try. The order matters: the extension is
// added before the checks, so they test the name that will really be used.
void CFileDialog::OnOK()
{
    // Enter in the folder field opens that folder.
    if (m_ui->folder->hasFocus()) {
        SetFolder(m_ui->folder->text());
        m_ui->name->setFocus();
        return;
    }
    QString name = m_ui->name->text().trimmed();
    if (name.isEmpty())
        return;
    // A pattern typed as the name shows the files that match it.
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        // Replaces the list with the matches in this folder and ignores the chosen type. Picking
        // another type or folder fills the list normally again.
        const QDir dir(m_folder);
        m_ui->files->clear();
        for (const QFileInfo& f : dir.entryInfoList({name}, QDir::Files, QDir::Name | QDir::IgnoreCase))
            new QListWidgetItem(f.fileName(), m_ui->files);
        return;
    }
    QFileInfo chosen(QDir(m_folder).absoluteFilePath(name));
    if (chosen.isDir()) {
        SetFolder(chosen.absoluteFilePath());
        m_ui->name->clear();
        return;
    }
    // Applies only when saving with a default extension set. "report" gets one, "report.v2"
    // already counts as having one, and a closing dot keeps the name without.
    if (!m_open && !m_ofn.lpstrDefExt.isEmpty() && chosen.suffix().isEmpty() && !name.endsWith(QLatin1Char('.'))) {
        // The chosen type's extension, else the default one.
        QString ext = m_ofn.lpstrDefExt;
        const QStringList patterns = CurrentPatterns();
        // Accepts a plain pattern such as "*.xls" and captures "xls". "*" or "*.tar.gz" doesn't
        // match, so the default extension is used.
        static const QRegularExpression plain(QStringLiteral(R"(^\*\.([^*?.]+)$)"));
        const auto m = plain.match(patterns.value(0));
        if (m.hasMatch())
            ext = m.captured(1);
        chosen = QFileInfo(chosen.absoluteFilePath() + QLatin1Char('.') + ext);
    }
    const QString caption = windowTitle();
    if (!chosen.absoluteDir().exists()) {
        ShowMessageBox(this, QStringLiteral("%1\n路径不存在。\n请检查路径是否正确。").arg(chosen.absolutePath()),
                       caption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (m_open && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !chosen.exists()) {
        ShowMessageBox(this, QStringLiteral("%1\n找不到文件。\n请检查文件名是否正确。").arg(chosen.fileName()), caption,
                       MB_OK | MB_ICONWARNING);
        return;
    }
    if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && chosen.exists()) {
        if (ShowMessageBox(this, QStringLiteral("%1 已存在。\n要替换它吗？").arg(chosen.fileName()), caption,
                           MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
    }
    // Reached only when all checks have passed; until then, and after a cancel, lpstrFile still
    // holds the suggested name.
    m_ofn.lpstrFile = chosen.absoluteFilePath();
    // Back to counting from 1; with an empty type list the index is -1 and this stores 0.
    m_ofn.nFilterIndex = m_ui->type->currentIndex() + 1;
    if (!(m_ofn.Flags & OFN_NOCHANGEDIR))
        QDir::setCurrent(chosen.absolutePath());
    EndDialog(IDOK);
}
