#include "updater/UpdaterDialog.h"

#include "updater/Icons.h"
#include "updater/Services.h"
#include "updater/Signature.h"
#include "updater/VersionFile.h"

#include "ui_UpdaterAboutDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <thread>

using namespace renovex;

const QString CUpdaterDialog::kMainProgram = QStringLiteral("Tillwright");
const QString CUpdaterDialog::kNetworkDown = QStringLiteral("网络连接不通！升级不成功！");
const QString CUpdaterDialog::kSignatureRefused =
    QStringLiteral("升级文件的数字签名不对，没有安装！升级不成功！\n原来的程序保持不变。");
const QString CUpdaterDialog::kReplaceFailed =
    QStringLiteral("不能替换主程序（程序文件夹不能写入？），升级不成功！\n原来的程序保持不变。");

const QString CUpdaterDialog::kCannotWrite = QStringLiteral("程序文件夹不能写入，升级不成功！\n原来的程序保持不变。");

namespace {

// Version files are a few lines; more than this is no version file.
constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
const QColor kHighlight(85, 26, 139);

class QtProgressTimer : public CProgressTimer
{
public:
    explicit QtProgressTimer(CUpdaterDialog* window) : m_timer(window)
    {
        QObject::connect(&m_timer, &QTimer::timeout, window, &CUpdaterDialog::OnProgressTimer);
    }
    void Start(int milliseconds) override { m_timer.start(milliseconds); }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

using Post = std::function<void(std::function<void(CUpdaterDialog*)>)>;

struct Job
{
    std::shared_ptr<UpdaterState> state;
    QString folder;
    QString versionFile;
    QByteArray publicKey;
    DownloadLimits limits;
    Post post;
    std::function<void(CUpdaterDialog*, const QString&)> failed;
    std::function<void(CUpdaterDialog*, const QStringList&)> downloaded;
};

void Fail(const Job& job, const QString& message)
{
    job.state->failed = true;
    auto failed = job.failed;
    job.post([failed, message](CUpdaterDialog* w) { failed(w, message); });
}

void RunDownloads(Job job)
{
    UpdaterState& state = *job.state;
    QByteArray content;
    QFile file(job.versionFile);
    if (file.open(QIODevice::ReadOnly))
        content = file.read(kMaxVersionFileBytes + 1);
    file.close();
    VersionFile version;
    if (content.size() > kMaxVersionFileBytes || !ParseVersionFile(content, version)) {
        Fail(job, CUpdaterDialog::kNetworkDown);
        state.workerDone = true;
        return;
    }
    const QString mainName = FileNameOf(version.mainAddress);
    {
        QMutexLocker lock(&state.mutex);
        state.mainFileName = mainName;
    }
    const QDir folder(job.folder);
    const FetchResult main =
        FetchSigned(version.mainAddress, folder.filePath(mainName), job.publicKey, job.limits, &state.stop);
    if (main != FetchResult::Stored) {
        if (!state.stop) {
            Fail(job, main == FetchResult::SignatureRefused ? CUpdaterDialog::kSignatureRefused
                      : main == FetchResult::CannotWrite    ? CUpdaterDialog::kCannotWrite
                                                            : CUpdaterDialog::kNetworkDown);
        }
        state.workerDone = true;
        return;
    }
    // Further files: a failed download is skipped; a refused signature is reported.
    QStringList refused;
    for (const QString& address : std::as_const(version.furtherAddresses)) {
        if (state.stop)
            break;
        const QString name = FileNameOf(address);
        if (!IsStorableName(name))
            continue;
        if (FetchSigned(address, folder.filePath(name), job.publicKey, job.limits, &state.stop) ==
            FetchResult::SignatureRefused)
            refused << name;
    }
    if (!state.stop) {
        state.downloaded = true;
        auto downloaded = job.downloaded;
        job.post([downloaded, refused](CUpdaterDialog* w) { downloaded(w, refused); });
    }
    state.workerDone = true;
}

void SetStageColours(QLabel* label, bool highlighted)
{
    QPalette p = label->palette();
    p.setColor(QPalette::Window, highlighted ? kHighlight : QColor(Qt::white));
    p.setColor(QPalette::WindowText, highlighted ? QColor(Qt::white) : QColor(Qt::black));
    label->setPalette(p);
    label->setAutoFillBackground(true);
    label->update();
}

} // namespace

CUpdaterDialog::CUpdaterDialog(const QString& programFolder, const QString& versionFile, QWidget* parent)
    : QDialog(parent), m_folder(programFolder), m_versionFile(versionFile), m_publicKey(BuildPublicKey()),
      m_state(std::make_shared<UpdaterState>())
{
    m_ui.setupUi(this);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);
    setWindowIcon(ProgramIcon());
    // The stage labels read as bars: as wide as the window, one line high.
    for (QLabel* stage : {m_ui.downloadStage, m_ui.finishStage}) {
        stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        stage->setMinimumHeight(28);
    }
    m_ui.downloadIcon->setPixmap(DownloadIcon());
    m_ui.finishIcon->setPixmap(FinishIcon());
    // The window's menu: on this desktop it opens from a right click on the window.
    auto* about = new QAction(QStringLiteral("关于 Renovex(&A)..."), this);
    connect(about, &QAction::triggered, this, [this] {
        CUpdaterAboutDialog box(this);
        box.exec();
    });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_ui.install, &QPushButton::clicked, this, [this] { Command(IDC_INSTALL); });
    connect(m_ui.abandon, &QPushButton::clicked, this, [this] { Command(IDC_ABANDON); });
    m_timer = std::make_unique<QtProgressTimer>(this);
}

CUpdaterDialog::~CUpdaterDialog()
{
    m_state->stop = true;
}

void CUpdaterDialog::SetProgressTimer(std::unique_ptr<CProgressTimer> timer)
{
    m_timer = std::move(timer);
}

QWidget* CUpdaterDialog::Item(int id) const
{
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property("id").isValid() && w->property("id").toInt() == id)
            return w;
    }
    return nullptr;
}

void CUpdaterDialog::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_state->downloaded = false;
    m_state->failed = false;
    m_ui.install->setEnabled(false);
    ApplyStageColours();
    m_ui.progress->setRange(0, 200);
    m_ui.progress->setValue(0);
    m_interval = 200;
    m_timer->Start(500);

    const QPointer<CUpdaterDialog> guard(this);
    Job job;
    job.state = m_state;
    job.folder = m_folder;
    job.versionFile = m_versionFile;
    job.publicKey = m_publicKey;
    job.limits = m_limits;
    // Every change to the window happens on the window's thread, and only while it exists.
    job.post = [guard](std::function<void(CUpdaterDialog*)> change) {
        QMetaObject::invokeMethod(
            qApp,
            [guard, change] {
                if (guard)
                    change(guard.data());
            },
            Qt::QueuedConnection);
    };
    job.failed = [](CUpdaterDialog* w, const QString& message) { w->OnDownloadFailed(message); };
    job.downloaded = [](CUpdaterDialog* w, const QStringList& refused) { w->OnDownloaded(refused); };
    std::thread(RunDownloads, std::move(job)).detach();
}

int CUpdaterDialog::DoModal()
{
    Start();
    return exec();
}

void CUpdaterDialog::OnProgressTimer()
{
    if (m_state->downloaded || m_state->failed) {
        m_ui.progress->setValue(200);
        m_timer->Stop();
        return;
    }
    if (m_ui.progress->value() >= 100) {
        m_interval *= 2;
        m_timer->Start(m_interval);
    }
    // Beyond the end the bar starts again from its beginning.
    int position = m_ui.progress->value() + 10;
    if (position > 200)
        position -= 200;
    m_ui.progress->setValue(position);
}

void CUpdaterDialog::OnDownloadFailed(const QString& message)
{
    m_timer->Start(200);
    m_ui.install->setEnabled(true);
    ShowMessage(message, Icon::Exclamation);
}

void CUpdaterDialog::OnDownloaded(const QStringList& refused)
{
    m_timer->Start(200);
    ApplyStageColours();
    update();
    QTimer::singleShot(200, this, [this] {
        m_ui.install->setEnabled(true);
        m_ui.abandon->setEnabled(false);
    });
    if (!refused.isEmpty()) {
        ShowMessage(QStringLiteral("下面的文件数字签名不对，没有安装：\n") + refused.join(QLatin1Char('\n')),
                    Icon::Exclamation);
    }
}

void CUpdaterDialog::ApplyStageColours()
{
    const bool done = m_state->downloaded;
    SetStageColours(m_ui.downloadStage, !done);
    SetStageColours(m_ui.finishStage, done);
}

QString CUpdaterDialog::MainFileName() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->mainFileName;
}

QString CUpdaterDialog::OldProgram() const
{
    const QString name = MainFileName();
    return QDir(m_folder).filePath(name.isEmpty() ? kMainProgram : ProgramReplacedBy(name));
}

void CUpdaterDialog::Command(int id)
{
    if (id == IDC_INSTALL)
        OnInstall();
    else if (id == IDC_ABANDON)
        OnAbandon();
}

void CUpdaterDialog::OnCloseCommand()
{
    if (m_state->downloaded)
        OnInstall();
    else
        OnAbandon();
}

void CUpdaterDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCloseCommand();
}

void CUpdaterDialog::reject()
{
    // Escape: Renovex ends, starting nothing; what was downloaded stays.
    m_state->stop = true;
    m_timer->Stop();
    done(IDC_ABANDON);
}

void CUpdaterDialog::StartAndEnd(const QString& program)
{
    if (!StartProgram(program))
        ShowMessage(QStringLiteral("不能启动 %1，请到程序文件夹中启动它。").arg(program), Icon::Warning);
    ExitProcess(0);
}

void CUpdaterDialog::OnAbandon()
{
    m_state->stop = true;
    const QString name = MainFileName();
    if (!name.isEmpty()) {
        const QDir folder(m_folder);
        QFile::remove(folder.filePath(name));
        QFile::remove(folder.filePath(name + QStringLiteral(".part")));
    }
    StartAndEnd(OldProgram());
}

void CUpdaterDialog::OnInstall()
{
    if (!m_state->downloaded) {
        OnAbandon();
        return;
    }
    // Every step leaves a startable program: the old one goes to a backup name first and comes
    // back if the new one cannot take its place; the backup goes only once the new one is there.
    const QDir folder(m_folder);
    const QString downloaded = folder.filePath(MainFileName());
    const QString target = OldProgram();
    const QString backup = target + QStringLiteral(".old");
    QFile::setPermissions(downloaded, QFile::permissions(downloaded) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadOwner |
                                          QFileDevice::ReadUser);
    const bool hadOld = QFile::exists(target);
    bool placed = false;
    if (hadOld) {
        QFile::remove(backup);
        if (QFile::rename(target, backup)) {
            placed = QFile::rename(downloaded, target);
            if (!placed)
                QFile::rename(backup, target);
        }
    } else {
        placed = QFile::rename(downloaded, target);
    }
    if (!placed) {
        ShowMessage(kReplaceFailed, Icon::Exclamation);
        StartAndEnd(target);
    }
    QFile::remove(backup);
    StartAndEnd(target);
}

CUpdaterAboutDialog::CUpdaterAboutDialog(QWidget* parent) : QDialog(parent)
{
    Ui::UpdaterAboutDialog ui;
    ui.setupUi(this);
    setWindowIcon(ProgramIcon());
    ui.icon->setPixmap(ProgramIcon().pixmap(32, 32));
}
