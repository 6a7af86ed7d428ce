#pragma once

#include "updater/Download.h"

#include <QDialog>
#include <QMutex>
#include <atomic>
#include <functional>
#include <memory>

namespace Ui {
class UpdaterDialog;
}

class QTimer;

// The progress timer: a real timer, or in tests a stand-in driven by a fake clock.
class CProgressTimer
{
public:
    virtual ~CProgressTimer() = default;
    virtual void Start(int milliseconds) = 0;
    virtual void Stop() = 0;
};

// The marks and the main file name, shared by the window and the download worker.
struct UpdaterState
{
    std::atomic<bool> downloaded{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> workerDone{false};
    QMutex mutex;
    QString mainFileName;
    int version = 0; // of the release being installed
};

// The updater's window: downloads every file the version file names, each checked against its
// signature, shows a waiting bar, and installs the new main program on "确定".
class CUpdaterDialog : public QDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 102,
        IDC_PROGRESS = 1000,
        IDC_STAGE_DOWNLOAD = 1001,
        IDC_STAGE_FINISH = 1002,
        IDC_INSTALL = 1003,
        IDC_ABANDON = 1004
    };
    static const QString kMainProgram;
    static const QString kNetworkDown;
    static const QString kSignatureRefused;
    static const QString kReplaceFailed;
    static const QString kCannotWrite;
    static const QString kBrokenVersionFile;
    static QString MismatchMessage(const QString& name);
    static QString NotNewerMessage(int offered, int running);
    static QString BadNameMessage(const QString& name);
    static QString TooLargeMessage(const QString& name, qint64 size, qint64 cap);
    static QString DiskFullMessage(qint64 needed);
    static QString TimedOutMessage(const QString& name, qint64 seconds);
    static QString StalledMessage(const QString& name, qint64 seconds);

    // The version now installed in the folder: the one this updater came with, or the one
    // it installed last when that is higher.
    static int RunningVersion(const QString& folder);
    // The version a main program file was built as, without dots; 0 when it carries none.
    static int ProgramFileVersion(const QString& path);

    // Called after each step of the replacement with its name; a test throws to stop there as
    // a crash would.
    static void SetInstallStepHookForTests(std::function<void(const QString&)> hook);

    CUpdaterDialog(const QString& programFolder, const QString& versionFile, QWidget* parent = nullptr);
    ~CUpdaterDialog() override;

    // Seams for tests, set before Start.
    void SetPublicKey(const QByteArray& key) { m_publicKey = key; }
    void SetDownloadLimits(const renovex::DownloadLimits& limits) { m_limits = limits; }
    void SetProgressTimer(std::unique_ptr<CProgressTimer> timer);

    // The window's start: marks cleared, "确定" disabled, the bar and its timer, the worker.
    void Start();
    int DoModal();

    // The buttons and the window's close command.
    void Command(int id);
    void OnCloseCommand();
    // Escape: the dialog's ordinary cancel.
    void reject() override;
    // One tick of the progress timer.
    void OnProgressTimer();

    QWidget* Item(int id) const;
    const UpdaterState& State() const { return *m_state; }
    int TimerInterval() const { return m_interval; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInstall();
    void OnAbandon();
    void OnDownloadFailed(const QString& message);
    void OnDownloaded(const QStringList& refused);
    void ApplyStageColours();
    QString MainFileName() const;
    QString OldProgram() const;
    [[noreturn]] void StartAndEnd(const QString& program);

    std::unique_ptr<Ui::UpdaterDialog> m_ui;
    QString m_folder;
    QString m_versionFile;
    QByteArray m_publicKey;
    renovex::DownloadLimits m_limits;
    std::shared_ptr<UpdaterState> m_state;
    std::unique_ptr<CProgressTimer> m_timer;
    int m_interval = 200;
    bool m_started = false;
};

// The about box of the window's menu.
class CUpdaterAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CUpdaterAboutDialog(QWidget* parent = nullptr);
};
