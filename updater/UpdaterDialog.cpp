/*
 * Fetches a signed release on a worker thread, shows a waiting bar meanwhile, and puts the new
 * main program in the old one's place when the user confirms. Start copies the settings into a Job
 * for RunDownloads, which checks the version file and everything it names before the first fetch.
 * The worker and the window share an UpdaterState; results come back as calls queued on the
 * window's thread. The buttons and the close command lead to OnInstall or OnAbandon, which both
 * start a program and end the process, while Escape just ends the dialog. OnInstall depends on its
 * order of steps, so that an interruption still leaves a program to start.
 */
#include "updater/UpdaterDialog.h"
#include "ui_UpdaterDialog.h"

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
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "UpdaterConfig.h"

using namespace renovex;

// Inside the class's methods this member hides renovex::kMainProgram, which the using directive
// above also makes visible.
const QString CUpdaterDialog::kMainProgram = QStringLiteral("Tillwright");
const QString CUpdaterDialog::kNetworkDown = QStringLiteral("网络连接不通！升级不成功！");
const QString CUpdaterDialog::kSignatureRefused =
    QStringLiteral("升级文件的数字签名不对，没有安装！升级不成功！\n原来的程序保持不变。");
const QString CUpdaterDialog::kReplaceFailed =
    QStringLiteral("不能替换主程序（程序文件夹不能写入？），升级不成功！\n原来的程序保持不变。");
const QString CUpdaterDialog::kBrokenVersionFile =
    QStringLiteral("服务器上的版本文件 version.txt 格式不对，没有安装！升级不成功！\n原来的程序保持不变。");
const QString CUpdaterDialog::kCannotWrite = QStringLiteral("程序文件夹不能写入，升级不成功！\n原来的程序保持不变。");

namespace {

// The leading line break matters: RunDownloads cuts a further file's message at the first line
// break, which drops this sentence.
const QString kKept = QStringLiteral("\n原来的程序保持不变。");

// 356 reads 3.5.6, as the About window shows a version.
QString VersionText(int version)
{
    // Going from the right keeps the positions still to be visited unchanged: 356 becomes 35.6,
    // then 3.5.6. A single digit gets no dot.
    QString digits = QString::number(version);
    for (qsizetype i = digits.size() - 1; i > 0; --i)
        digits.insert(i, QLatin1Char('.'));
    return digits;
}

QString Megabytes(qint64 bytes)
{
    // Rounds up, so 1 byte reads as 1 MB and 1048577 bytes as 2 MB; 0 stays 0.
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

} // namespace

QString CUpdaterDialog::MismatchMessage(const QString& name)
{
    return QStringLiteral("下载的 %1 与签名的升级文件不符（大小或内容不同），没有安装！升级不成功！").arg(name) + kKept;
}

QString CUpdaterDialog::NotNewerMessage(int offered, int running)
{
    return QStringLiteral("服务器上的版本 %1 不比已安装的版本 %2 新，没有安装。")
               .arg(VersionText(offered), VersionText(running)) +
           kKept;
}

QString CUpdaterDialog::BadNameMessage(const QString& name)
{
    // Both callers pass a name that was just refused, so it may hold characters no stored file
    // would have.
    return QStringLiteral("升级文件名“%1”不能用：升级只能放入主程序和程序文件夹里的普通文件，不能是文件夹、"
                          "路径、数据文件夹或数据库。升级不成功！")
               .arg(name) +
           kKept;
}

QString CUpdaterDialog::TooLargeMessage(const QString& name, qint64 size, qint64 cap)
{
    // One arg call fills all three places in a single pass, so a "%2" inside the file name is not
    // taken for a place to fill.
    return QStringLiteral("升级文件 %1 有 %2 MB，超过了允许的 %3 MB，没有下载。升级不成功！")
               .arg(name, Megabytes(size), Megabytes(cap)) +
           kKept;
}

QString CUpdaterDialog::DiskFullMessage(qint64 needed)
{
    return QStringLiteral("程序文件夹所在的磁盘空间不够（升级需要 %1 MB），升级文件没有存下。升级不成功！\n"
                          "请腾出磁盘空间后再试。")
               .arg(Megabytes(needed)) +
           kKept;
}

QString CUpdaterDialog::TimedOutMessage(const QString& name, qint64 seconds)
{
    return QStringLiteral("升级文件 %1 在 %2 秒内没有下载完（服务器太慢），升级不成功！").arg(name).arg(seconds) +
           kKept;
}

QString CUpdaterDialog::StalledMessage(const QString& name, qint64 seconds)
{
    // arg fills the lowest numbered place first, so the name goes to %1 although %2 stands earlier
    // in the text.
    return QStringLiteral("服务器有 %2 秒没有送来升级文件 %1 的数据（服务器没有回应），升级不成功！")
               .arg(name)
               .arg(seconds) +
           kKept;
}

// Drops the dots, so 3.5.5 gives 355. The result is 0 when the file cannot be opened, has no mark,
// or has no digits or more than nine after it.
int CUpdaterDialog::ProgramFileVersion(const QString& path)
{
    // Every build of the main program carries "@(#)Tillwright 3.5.5". Read in pieces; the end
    // of each piece is kept in case the mark straddles two.
    static const QByteArray mark = QByteArrayLiteral("@(#)Tillwright ");
    QFile program(path);
    if (!program.open(QIODevice::ReadOnly))
        return 0;
    QByteArray window;
    qsizetype at = -1;
    for (;;) {
        const QByteArray piece = program.read(1 << 20);
        window += piece;
        if (at < 0)
            at = window.indexOf(mark);
        // With the mark found, reading goes on until more than 16 bytes follow it or the file
        // ends, so a version number cut by the end of a piece is completed first.
        if (at >= 0 && (piece.isEmpty() || window.size() - at > mark.size() + 16))
            break;
        if (piece.isEmpty())
            return 0;
        // Trimmed only while the mark is still missing, so a position once found stays valid. A
        // tail as long as the mark is enough to join one that straddles two pieces, and memory use
        // stays near one piece.
        if (at < 0)
            window = window.right(mark.size());
    }
    QByteArray digits;
    for (qsizetype i = at + mark.size(); i < window.size(); ++i) {
        const char c = window[i];
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '.')
            break;
    }
    bool ok = false;
    // Nine digits are at most 999999999, which fits an int. An empty string fails to convert and
    // also ends as 0.
    const int version = digits.size() <= 9 ? digits.toInt(&ok) : 0;
    return ok ? version : 0;
}

// With 355 built in, 356 in the record and 357 in the program file, the result is 357. A source
// that is missing or unreadable counts as 0 and so cannot lower it.
int CUpdaterDialog::RunningVersion(const QString& folder)
{
    // The highest of: the version this updater came with, the one it installed last (the main
    // program may have been updated without it), and the one the installed program carries
    // (the record may not have been written when the power went right after the replacement).
    int version = RENOVEX_PROGRAM_VERSION;
    QFile record(QDir(folder).filePath(kInstalledRecord));
    if (record.open(QIODevice::ReadOnly))
        version = qMax(version, record.read(32).trimmed().toInt());
    return qMax(version, ProgramFileVersion(QDir(folder).filePath(kMainProgram)));
}

namespace {

// Version files are a few lines; more than this is no version file.
constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
const QColor kHighlight(85, 26, 139);

// A static inside the function is built on first use, so the hook exists whenever it is asked for.
// It starts empty, and Step then does nothing.
std::function<void(const QString&)>& InstallStepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void Step(const QString& name)
{
    if (InstallStepHook())
        InstallStepHook()(name);
}

class QtProgressTimer : public CProgressTimer
{
public:
    // The QTimer is both a member here and a child of the window. The window's members are
    // destroyed before QObject deletes the remaining children, so the timer has left the child
    // list by then and is not deleted twice.
    explicit QtProgressTimer(CUpdaterDialog* window) : m_timer(window)
    {
        QObject::connect(&m_timer, &QTimer::timeout, window, &CUpdaterDialog::OnProgressTimer);
    }
    // Starting a running QTimer restarts it with the new interval; the window relies on this to
    // slow the bar down and to hurry the last tick.
    void Start(int milliseconds) override { m_timer.start(milliseconds); }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

using Post = std::function<void(std::function<void(CUpdaterDialog*)>)>;

// What the worker needs, held as its own copies apart from the shared state. It has no plain
// pointer to the window, because the detached thread may outlive it.
struct Job
{
    std::shared_ptr<UpdaterState> state;
    QString folder;
    QString versionFile;
    QByteArray publicKey;
    DownloadLimits limits;
    Post post;
    // The window comes in as an argument when the call runs. Start fills both with lambdas, which
    // can reach the window's private handlers where the worker's free functions cannot.
    std::function<void(CUpdaterDialog*, const QString&)> failed;
    std::function<void(CUpdaterDialog*, const QStringList&)> downloaded;
};

void Fail(const Job& job, const QString& message)
{
    // Set before the call is posted, so that the timer tick OnDownloadFailed asks for already
    // finds the mark.
    job.state->failed = true;
    // Copied out because the queued call may run after the worker has ended and its Job is gone.
    auto failed = job.failed;
    job.post([failed, message](CUpdaterDialog* w) { failed(w, message); });
}

// Stored and Stopped give no text: there is no trouble to report, or the user has already left.
QString MessageFor(FetchResult result, const ReleaseFile& file, const DownloadLimits& limits)
{
    switch (result) {
    case FetchResult::Stored:
    case FetchResult::Stopped:
        return QString();
    case FetchResult::DownloadFailed:
        return CUpdaterDialog::kNetworkDown;
    case FetchResult::Stalled:
        // Whole seconds, but at least 1: a limit of 500 ms would otherwise read as 0.
        return CUpdaterDialog::StalledMessage(file.name, qMax(1, limits.stallTimeoutMs / 1000));
    case FetchResult::TimedOut:
        // Rounded up to whole seconds, so 1500 ms reads as 2.
        return CUpdaterDialog::TimedOutMessage(file.name, (limits.DeadlineMs(file.size) + 999) / 1000);
    case FetchResult::TooLarge:
        return CUpdaterDialog::TooLargeMessage(file.name, file.size, limits.maxBytes);
    case FetchResult::DiskFull:
        return CUpdaterDialog::DiskFullMessage(file.size);
    case FetchResult::CannotWrite:
        return CUpdaterDialog::kCannotWrite;
    case FetchResult::Mismatch:
        return CUpdaterDialog::MismatchMessage(file.name);
    }
    return CUpdaterDialog::kNetworkDown;
}

// Everything the release names is checked before a byte is fetched: the names, the version,
// the sizes and the room on the disk. Empty when the release may be fetched.
QString Refusal(const VersionFile& release, const QString& folder, const DownloadLimits& limits)
{
    if (!IsMainFileName(release.main.name))
        return CUpdaterDialog::BadNameMessage(release.main.name);
    // Names are compared in lower case and the list starts with the main file's, so a repeat in
    // any letter case is refused. Otherwise a further file could be stored over one fetched before
    // it.
    QStringList names{release.main.name.toLower()};
    for (const ReleaseFile& f : release.further) {
        if (!IsInstallableName(f.name) || names.contains(f.name.toLower()))
            return CUpdaterDialog::BadNameMessage(f.name);
        names << f.name.toLower();
    }
    const int running = CUpdaterDialog::RunningVersion(folder);
    // An equal version is refused as well: with 356 installed, 357 is the lowest that passes. An
    // older release is turned away even though its signature is good.
    if (release.version <= running)
        return CUpdaterDialog::NotNewerMessage(release.version, running);
    qint64 total = 0;
    QList<ReleaseFile> all{release.main};
    all << release.further;
    for (const ReleaseFile& f : std::as_const(all)) {
        if (f.size > limits.maxBytes)
            return CUpdaterDialog::TooLargeMessage(f.name, f.size, limits.maxBytes);
        total += f.size;
    }
    struct statvfs disk;
    // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize. When
    // statvfs itself fails this check is passed over, and a full disk is then reported by the
    // fetch.
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 &&
        static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize) < total)
        return CUpdaterDialog::DiskFullMessage(total);
    return QString();
}

// Runs on the detached thread and touches no widget. The shared pointer in the job keeps the state
// alive after the window is gone, and workerDone is set last on each way out.
void RunDownloads(Job job)
{
    UpdaterState& state = *job.state;
    QByteArray content;
    QFile file(job.versionFile);
    // Reads one byte past the limit, which tells a file of exactly 64 KB from a longer one without
    // loading the rest.
    if (file.open(QIODevice::ReadOnly))
        content = file.read(kMaxVersionFileBytes + 1);
    file.close();
    VersionFile release;
    // Content over the limit counts as broken without being handed to the parser.
    const VersionFileResult read = content.size() > kMaxVersionFileBytes
                                       ? VersionFileResult::Broken
                                       : ReadVersionFile(content, job.publicKey, release);
    if (read != VersionFileResult::Read) {
        Fail(job, read == VersionFileResult::SignatureRefused ? CUpdaterDialog::kSignatureRefused
                                                              : CUpdaterDialog::kBrokenVersionFile);
        state.workerDone = true;
        return;
    }
    const QString refusal = Refusal(release, job.folder, job.limits);
    if (!refusal.isEmpty()) {
        Fail(job, refusal);
        state.workerDone = true;
        return;
    }
    {
        // The name and the version are plain values, so they need the mutex, unlike the atomic
        // marks. They are set after Refusal has accepted them and before the fetch begins, so that
        // OnAbandon knows which partial file to remove.
        QMutexLocker lock(&state.mutex);
        state.mainFileName = release.main.name;
        state.version = release.version;
    }
    const FetchResult main = FetchVerified(release.main, job.folder, job.limits, &state.stop);
    if (main != FetchResult::Stored) {
        // After a stop the window is closing or gone, so an unfinished main file is not reported
        // as a failure.
        if (!state.stop)
            Fail(job, MessageFor(main, release.main, job.limits));
        state.workerDone = true;
        return;
    }
    // Further files: a failed download is skipped; any other trouble is reported.
    QStringList refused;
    for (const ReleaseFile& further : std::as_const(release.further)) {
        if (state.stop)
            break;
        // Just the first line of each message is kept. The rest says that the old program stays as
        // it was, which does not fit here, since the main program has been downloaded.
        const FetchResult result = FetchVerified(further, job.folder, job.limits, &state.stop);
        if (result != FetchResult::Stored && result != FetchResult::DownloadFailed && result != FetchResult::Stopped)
            refused << MessageFor(result, further, job.limits).section(QLatin1Char('\n'), 0, 0);
    }
    if (!state.stop) {
        // Marked before posting, because OnDownloaded picks the stage colours from this mark.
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
    // A label does not paint its Window colour by itself; without this the bars would show no
    // background.
    label->setAutoFillBackground(true);
    label->update();
}

} // namespace

// The key built into the program is the default. SetPublicKey can replace it until Start copies it
// into the job.
CUpdaterDialog::CUpdaterDialog(const QString& programFolder, const QString& versionFile, QWidget* parent)
    : QDialog(parent), m_folder(programFolder), m_versionFile(versionFile), m_publicKey(BuildPublicKey()),
      m_state(std::make_shared<UpdaterState>())
{
    m_ui = std::make_unique<Ui::UpdaterDialog>();
    m_ui->setupUi(this);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);
    setWindowIcon(ProgramIcon());
    // The stage labels read as bars: as wide as the window, one line high.
    for (QLabel* stage : {m_ui->downloadStage, m_ui->finishStage}) {
        stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        stage->setMinimumHeight(28);
    }
    m_ui->downloadIcon->setPixmap(DownloadIcon());
    m_ui->finishIcon->setPixmap(FinishIcon());
    // The window's menu: on this desktop it opens from a right click on the window.
    auto* about = new QAction(QStringLiteral("关于 Renovex(&A)..."), this);
    connect(about, &QAction::triggered, this, [this] {
        CUpdaterAboutDialog box(this);
        box.exec();
    });
    addAction(about);
    // With this policy Qt builds the right-click menu from the window's own actions, which is why
    // the action is added to the window as well as created.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_ui->install, &QPushButton::clicked, this, [this] { Command(IDC_INSTALL); });
    connect(m_ui->abandon, &QPushButton::clicked, this, [this] { Command(IDC_ABANDON); });
    m_timer = std::make_unique<QtProgressTimer>(this);
}

// Asks the worker to stop but does not wait for it. The worker holds its own share of the state,
// and calls it posted find the guard null and do nothing.
CUpdaterDialog::~CUpdaterDialog()
{
    m_state->stop = true;
}

void CUpdaterDialog::SetProgressTimer(std::unique_ptr<CProgressTimer> timer)
{
    m_timer = std::move(timer);
}

// Looks for the dynamic property "id", which matches the IDC_ values. The validity test keeps
// widgets without the property from matching an id of 0.
QWidget* CUpdaterDialog::Item(int id) const
{
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property("id").isValid() && w->property("id").toInt() == id)
            return w;
    }
    return nullptr;
}

// Works once; a second call returns at once, so there is a single worker per window. Key, limits
// and timer must be set before it.
void CUpdaterDialog::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_state->downloaded = false;
    m_state->failed = false;
    m_ui->install->setEnabled(false);
    ApplyStageColours();
    m_ui->progress->setRange(0, 200);
    m_ui->progress->setValue(0);
    // The first ticks come 500 ms apart whatever this holds. OnProgressTimer doubles the value
    // before using it, so the first interval taken from it is 400 ms.
    m_interval = 200;
    m_timer->Start(500);

    // Becomes null when the window is destroyed. It is tested inside the queued call, on the
    // thread that destroys the window, so the window cannot vanish between the test and the use.
    const QPointer<CUpdaterDialog> guard(this);
    Job job;
    job.state = m_state;
    job.folder = m_folder;
    job.versionFile = m_versionFile;
    job.publicKey = m_publicKey;
    job.limits = m_limits;
    // Every change to the window happens on the window's thread, and only while it exists.
    job.post = [guard](std::function<void(CUpdaterDialog*)> change) {
        // Queued on qApp and not on the window, so the worker needs no valid window to post to.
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

// The worker may finish before exec begins; its queued call then waits until the event loop runs.
int CUpdaterDialog::DoModal()
{
    Start();
    return exec();
}

void CUpdaterDialog::OnProgressTimer()
{
    // Success and failure end alike: the bar is filled and the timer stops.
    if (m_state->downloaded || m_state->failed) {
        m_ui->progress->setValue(200);
        m_timer->Stop();
        return;
    }
    // From the middle of the bar on, each tick doubles the wait: 400, 800, 1600 ms and so on.
    // After a wrap the interval stays as long as it has become until the bar reaches 100 again.
    if (m_ui->progress->value() >= 100) {
        m_interval *= 2;
        m_timer->Start(m_interval);
    }
    // Beyond the end the bar starts again from its beginning.
    int position = m_ui->progress->value() + 10;
    // 200 itself is still shown; the step after it is 210, which becomes 10.
    if (position > 200)
        position -= 200;
    m_ui->progress->setValue(position);
}

void CUpdaterDialog::OnDownloadFailed(const QString& message)
{
    // The doubled interval may be long by now. A fresh 200 ms brings the tick that fills the bar
    // and stops the timer.
    m_timer->Start(200);
    // With nothing downloaded, OnInstall passes on to OnAbandon, so after a failure this button
    // starts the old program.
    m_ui->install->setEnabled(true);
    ShowMessage(message, Icon::Exclamation);
}

void CUpdaterDialog::OnDownloaded(const QStringList& refused)
{
    m_timer->Start(200);
    ApplyStageColours();
    update();
    // With the window as context the delayed call is dropped if the window goes first. Once it has
    // run, the abandon button can no longer delete the finished download.
    QTimer::singleShot(200, this, [this] {
        m_ui->install->setEnabled(true);
        m_ui->abandon->setEnabled(false);
    });
    if (!refused.isEmpty()) {
        ShowMessage(QStringLiteral("主程序已下载，但下面的文件没有安装：\n") + refused.join(QLatin1Char('\n')),
                    Icon::Exclamation);
    }
}

void CUpdaterDialog::ApplyStageColours()
{
    const bool done = m_state->downloaded;
    SetStageColours(m_ui->downloadStage, !done);
    SetStageColours(m_ui->finishStage, done);
}

// Returns a copy taken under the lock, since the worker may be writing the name. It is empty until
// the release has passed Refusal.
QString CUpdaterDialog::MainFileName() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->mainFileName;
}

// Until the release is accepted this is the fixed program name. After that it is the main file's
// name less four characters, for instance Tillwright for Tillwright.new.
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

// The event is ignored because the close command ends the process itself. QDialog's own handling
// would go to reject, which starts no program.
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
    // Ends exec with this code, so DoModal returns to its caller, unlike the ways out through
    // StartAndEnd.
    done(IDC_ABANDON);
}

// Does not return, even when the program cannot be started; callers rely on that and put nothing
// after it that must run.
void CUpdaterDialog::StartAndEnd(const QString& program)
{
    if (!StartProgram(program))
        ShowMessage(QStringLiteral("不能启动 %1，请到程序文件夹中启动它。").arg(program), Icon::Warning);
    ExitProcess(0);
}

void CUpdaterDialog::OnAbandon()
{
    // Stops the worker before its files are removed. Just the main file and its partial download
    // go; further files already stored stay.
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
    // A startable program stays under the program's name at every instant: the old one gets a
    // second name (a hard link) and the new one is renamed over it in one step. The downloaded
    // file was synced before it got its name; the folder is synced after the rename.
    const QDir folder(m_folder);
    const QString downloaded = folder.filePath(MainFileName());
    const QString target = OldProgram();
    const QString backup = target + QStringLiteral(".old");
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray backupName = QFile::encodeName(backup);
    // Executable, and that on disk too, before the program takes its name.
    const int fd = ::open(QFile::encodeName(downloaded).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // O_NOFOLLOW makes the open fail on a symbolic link, so the mode and the sync reach a file of
    // that very name and not one a link points to.
    if (fd >= 0) {
        ::fchmod(fd, 0755);
        ::fsync(fd);
        ::close(fd);
    }
    Step(QStringLiteral("made executable"));
    ::unlink(backupName.constData()); // one left by an earlier run that ended halfway
    // link fails when its new name is already taken, so the backup name has to be free from here
    // on.
    Step(QStringLiteral("old backup removed"));
    // Without the link the rename is still one step; the link only keeps the old program for
    // as long as the new one is not yet known to be on disk.
    const bool linked = ::link(targetName.constData(), backupName.constData()) == 0;
    Step(QStringLiteral("old program linked"));
    // Both names are in the program folder, so this is a rename within one folder. If it fails,
    // the old program still has its name, and the extra link can go.
    if (std::rename(QFile::encodeName(downloaded).constData(), targetName.constData()) != 0) {
        if (linked)
            ::unlink(backupName.constData());
        ShowMessage(kReplaceFailed, Icon::Exclamation);
        // Ends the process, so the steps below run only after a successful rename.
        StartAndEnd(target);
    }
    Step(QStringLiteral("new program renamed"));
    // The replacement has to be on disk before the backup is removed further down; otherwise a
    // power cut could lose both.
    SyncFolder(m_folder);
    Step(QStringLiteral("folder synced"));
    {
        QFile record(folder.filePath(kInstalledRecord));
        int version = 0;
        {
            // Held just long enough to copy the version, not during the slow file work.
            QMutexLocker lock(&m_state->mutex);
            version = m_state->version;
        }
        // Written aside and renamed, so that a crash never leaves a record cut short.
        const QString part = record.fileName() + QStringLiteral(".part");
        // A file of its own: a link left under that name is not written through.
        ::unlink(QFile::encodeName(part).constData());
        QFile written(part);
        // The order counts: flush hands Qt's buffer to the system, and fsync then puts it on disk
        // before the rename makes it the record. If a step fails, the earlier record stays and the
        // installation still goes on, as RunningVersion also reads the program file.
        if (written.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            written.write(QByteArray::number(version) + '\n') > 0 && written.flush() &&
            ::fsync(written.handle()) == 0) {
            written.close();
            std::rename(QFile::encodeName(part).constData(), QFile::encodeName(record.fileName()).constData());
        } else {
            written.close();
            QFile::remove(part);
        }
    }
    Step(QStringLiteral("version recorded"));
    if (linked)
        ::unlink(backupName.constData());
    // Covers the changes made since the first sync: the record's new name and the removed backup.
    SyncFolder(m_folder);
    Step(QStringLiteral("backup removed"));
    StartAndEnd(target);
}

// One hook serves all windows of the process; an empty function turns it off again.
void CUpdaterDialog::SetInstallStepHookForTests(std::function<void(const QString&)> hook)
{
    InstallStepHook() = std::move(hook);
}

CUpdaterAboutDialog::CUpdaterAboutDialog(QWidget* parent) : QDialog(parent)
{
    // Can be a local: the widgets setupUi creates are children of the dialog and outlive this
    // struct of pointers.
    Ui::UpdaterAboutDialog ui;
    ui.setupUi(this);
    setWindowIcon(ProgramIcon());
    ui.icon->setPixmap(ProgramIcon().pixmap(32, 32));
}
