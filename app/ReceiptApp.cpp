#include "app/ReceiptApp.h"

#include "app/AppSettings.h"
#include "app/Windows.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "platform/window/Dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <iterator>

namespace {

QString& ProgramFolderOverride()
{
    static QString folder;
    return folder;
}

QString DatabaseFile(const QString& folder, const QString& name, const char* extension)
{
    return QDir(folder).filePath(QStringLiteral("data/") + name + QLatin1String(extension));
}

} // namespace

QString ProgramFolder()
{
    if (!ProgramFolderOverride().isEmpty())
        return ProgramFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolderForTests(const QString& folder)
{
    ProgramFolderOverride() = folder;
}

void RegisterDataSource(const QString& name, const QString& databaseFile, const QString& defaultFolder,
                        const QString& registryFolder)
{
    Q_UNUSED(registryFolder);
    db::RegisterDataSource(name, databaseFile, defaultFolder);
}

namespace {

// What a whole-file command on the ledger leaves when the program is killed part-way.
void TidyAfterKilledRun(const QString& ledger)
{
    const QFileInfo info(ledger);
    QDir folder = info.absoluteDir();
    const QString kept = folder.filePath(data::kKeptLedgerPrefix + info.fileName());
    // A new ledger that never took the old one's name: the old one stays the ledger.
    if (!QFileInfo::exists(ledger) && QFileInfo(kept).isFile())
        QFile::rename(kept, ledger);
    QFile::remove(kept);
    // Copies cut short by the kill.
    const QStringList copies = folder.entryList({data::kLedgerCopyPrefix + QStringLiteral("??????")},
                                                QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : copies)
        QFile::remove(folder.filePath(name));
}

} // namespace

void CheckAndRegisterRecordsDatabase(QWidget* owner)
{
    const QString folder = ProgramFolder();
    const QString file = QDir::toNativeSeparators(DatabaseFile(folder, data::kRecordsSource, ".posr"));
    TidyAfterKilledRun(file);
    if (!shell::FileExists(file)) {
        ShowMessageBox(owner, QStringLiteral("数据库文件%1丢失，请不要将运行程序和其他文件分离!").arg(file),
                       QStringLiteral("错误"), MB_OK | MB_ICONERROR);
        shell::ExitProcess(0);
    }
    RegisterDataSource(data::kRecordsSource, file, folder, folder);
}

bool ReadBitmapSize(const QString& path, int& width, int& height)
{
    // Only a regular file is read: a FIFO or a device of that name would hold up the start for ever.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The file header (14 bytes) and the start of the information header are all that is read, so
    // a bitmap of any size is measured without decoding its pixels.
    const QByteArray h = file.read(30);
    if (h.size() < 26 || h[0] != 'B' || h[1] != 'M')
        return false;
    const auto at = [&h](int offset, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(h[offset + i]);
        return v;
    };
    const quint32 infoSize = at(14, 4);
    qint64 w = 0;
    qint64 hgt = 0;
    quint32 planes = 0;
    quint32 bits = 0;
    if (infoSize == 12) { // the old core header: 16-bit sizes
        w = at(18, 2);
        hgt = at(20, 2);
        planes = at(22, 2);
        bits = at(24, 2);
    } else if (infoSize >= 40 && h.size() >= 30) {
        w = static_cast<qint32>(at(18, 4));
        hgt = static_cast<qint32>(at(22, 4)); // negative: stored top-down
        planes = at(26, 2);
        bits = at(28, 2);
    } else {
        return false;
    }
    static const quint32 depths[] = {1, 4, 8, 16, 24, 32};
    if (planes != 1 || std::find(std::begin(depths), std::end(depths), bits) == std::end(depths) || w <= 0 || hgt == 0)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(qAbs(hgt));
    return true;
}

void UseChineseInterfaceFont()
{
    // Every window speaks Chinese. With a CJK family as the default face the first window finds its
    // glyphs at once, instead of searching every installed font for them; where none of these is
    // installed the system's face stays.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"), font.family()});
    QApplication::setFont(font);
}

bool UseChineseQtTexts()
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(qApp);
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(ProgramFolder()).filePath(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
    }
    delete translator;
    return false;
}

CReceiptApp::CReceiptApp() = default;

CReceiptApp::~CReceiptApp() = default;

bool CReceiptApp::InitInstance()
{
    m_guard = std::make_unique<shell::SingleInstanceGuard>(QStringLiteral("Tillwright"));
    switch (m_guard->Acquire()) {
    case shell::SingleInstanceGuard::Result::Failed:
        ShowMessageBox(nullptr, QStringLiteral("创建Mutex失败! "), QStringLiteral("系统提示"), MB_OK | MB_SYSTEMMODAL);
        return false;
    case shell::SingleInstanceGuard::Result::AlreadyRunning:
        AfxMessageBox(QStringLiteral("当前系统已运行！"), MB_OK);
        return false;
    case shell::SingleInstanceGuard::Result::Acquired:
        break;
    }

    UseChineseInterfaceFont();
    UseChineseQtTexts();

    AppSettings& s = Settings();
    s.startFolder = QDir::currentPath();

    const QString programFolder = ProgramFolder();
    RegisterDataSource(data::kSettingsSource, DatabaseFile(programFolder, data::kSettingsSource, ".tlwr"),
                       programFolder, s.startFolder);

    // A version file left by an earlier update check: the check writes it into the program
    // folder, where Renovex reads it; older runs left it in the start folder.
    shell::DeleteFile(QDir(programFolder).filePath(QStringLiteral("version.txt")));
    shell::DeleteFile(QDir(s.startFolder).filePath(QStringLiteral("version.txt")));

    const QString logo = QDir(s.startFolder).filePath(QStringLiteral("logo.bmp"));
    int width = 0;
    int height = 0;
    if (shell::FileExists(logo) && ReadBitmapSize(logo, width, height)) {
        s.logoWidth = width;
        s.logoHeight = height;
    }

    // A settings file with a broken table is reported like any rejected statement; start-up
    // goes on with what was loaded.
    RunCommand(nullptr, [&] { m_directLogin = LoadSettings(); });

    if (m_directLogin != 0)
        RunSaleWindow();
    else
        RunLoginDialog(s.currentUserName);
    return false;
}

void CReceiptApp::RunSaleWindow()
{
    app::RunSaleWindow();
}

void CReceiptApp::RunLoginDialog(const QString& userName)
{
    app::RunLogin(userName);
}
