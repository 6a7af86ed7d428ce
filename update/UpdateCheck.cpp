#include "update/UpdateCheck.h"

#include "BuildConfig.h"
#include "app/ReceiptApp.h"
#include "platform/net/Download.h"
#include "platform/shell/Shell.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <atomic>
#include <thread>

namespace update {
namespace {

// A version file is a few short lines; anything bigger is not one.
constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
constexpr int kMaxLineBytes = 2000;

std::atomic<bool> g_finished{true};
std::atomic<bool> g_running{false};

QString& SiteOverride()
{
    static QString base;
    return base;
}

Delivery& TheDelivery()
{
    static Delivery delivery;
    return delivery;
}

void Deliver(std::function<void()> ending)
{
    if (TheDelivery()) {
        TheDelivery()(std::move(ending));
        return;
    }
    QMetaObject::invokeMethod(qApp, std::move(ending), Qt::QueuedConnection);
}

QString Under(const QString& path)
{
    QString base = SiteAddress();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + path;
}

// On the window thread: what the user is told, and the hand-over to the updater.
void Finish(CheckResult result, const QString& localFile)
{
    switch (result) {
    case CheckResult::Newer:
        // The version file stays for the updater.
        if (shell::StartProgram(UpdaterProgram())) {
            g_running = false;
            shell::ExitProcess(0);
        }
        g_finished = true;
        AfxMessageBox(QStringLiteral("无法启动升级程序 Renovex，请确认它与本程序在同一文件夹中！"), MB_ICONWARNING);
        break;
    case CheckResult::Newest:
        AfxMessageBox(QStringLiteral("此版本为最新版本"), MB_ICONINFORMATION);
        shell::DeleteFile(localFile);
        break;
    case CheckResult::Broken:
        shell::DeleteFile(localFile);
        AfxMessageBox(QStringLiteral("网络连接不通"), MB_ICONWARNING);
        break;
    }
    g_running = false;
}

void RunCheck(const QString& address, const QString& localFile)
{
    const net::DownloadLimits defaults = net::DefaultLimits();
    net::DownloadLimits limits = defaults;
    limits.maxBytes = kMaxVersionFileBytes;
    CheckResult result = CheckResult::Broken;
    if (net::DownloadToFile(address, localFile, limits)) {
        QFile file(localFile);
        if (file.open(QIODevice::ReadOnly))
            result = JudgeVersionFile(file.read(kMaxVersionFileBytes));
    }
    if (result != CheckResult::Newer)
        g_finished = true;
    Deliver([result, localFile] { Finish(result, localFile); });
}

} // namespace

int ProgramVersion()
{
    return QString::fromLatin1(TILLWRIGHT_VERSION).remove(QLatin1Char('.')).toInt();
}

QString SiteAddress()
{
    return SiteOverride().isEmpty() ? QString::fromUtf8(TILLWRIGHT_SITE_BASE) : SiteOverride();
}

void SetSiteAddressForTests(const QString& base)
{
    SiteOverride() = base;
}

QString VersionFileAddress()
{
    return Under(QStringLiteral("POS_update/version.txt"));
}

QString CustomSoftwarePage()
{
    return Under(QStringLiteral("help.htm"));
}

QString UpdaterProgram()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("Renovex"));
}

CheckResult JudgeVersionFile(const QByteArray& content)
{
    qsizetype end = content.indexOf('\n');
    if (end < 0)
        end = content.size();
    QByteArray line = content.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxLineBytes)
        return CheckResult::Broken;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return CheckResult::Broken;
    }
    // The number is ASCII; other bytes only end it.
    return text::LeadingInt(QString::fromLatin1(line)) > ProgramVersion() ? CheckResult::Newer : CheckResult::Newest;
}

bool CheckFinished()
{
    return g_finished;
}

bool CheckRunning()
{
    return g_running;
}

bool StartCheck()
{
    bool idle = false;
    if (!g_running.compare_exchange_strong(idle, true))
        return false;
    g_finished = false;
    // Beside the updater, which reads it from its own folder only, wherever we were started.
    const QString localFile = QDir(ProgramFolder()).filePath(QStringLiteral("version.txt"));
    std::thread(RunCheck, VersionFileAddress(), localFile).detach();
    return true;
}

void SetDeliveryForTests(Delivery delivery)
{
    TheDelivery() = std::move(delivery);
}

} // namespace update
