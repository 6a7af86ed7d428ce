#include "app/ReceiptApp.h"

#include "app/AppSettings.h"
#include "app/Windows.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/gdi/Fonts.h"
#include "platform/shell/Shell.h"
#include "platform/window/Dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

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

void CheckAndRegisterRecordsDatabase(QWidget* owner)
{
    const QString folder = ProgramFolder();
    const QString file = QDir::toNativeSeparators(DatabaseFile(folder, data::kRecordsSource, ".posr"));
    if (!shell::FileExists(file)) {
        ShowMessageBox(owner, QStringLiteral("数据库文件%1丢失，请不要将运行程序和其他文件分离!").arg(file),
                       QStringLiteral("错误"), MB_OK | MB_ICONERROR);
        shell::ExitProcess(0);
    }
    RegisterDataSource(data::kRecordsSource, file, folder, folder);
}

bool ReadBitmapSize(const QString& path, int& width, int& height)
{
    QImageReader reader(path, "bmp");
    reader.setDecideFormatFromContent(false);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    width = image.width();
    height = image.height();
    return true;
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

    // Stored font names are Windows names; receipts and windows draw them with the CJK fonts here.
    gdi::InstallFontSubstitutions();

    AppSettings& s = Settings();
    s.startFolder = QDir::currentPath();

    const QString programFolder = ProgramFolder();
    RegisterDataSource(data::kSettingsSource, DatabaseFile(programFolder, data::kSettingsSource, ".tlwr"),
                       programFolder, s.startFolder);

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
