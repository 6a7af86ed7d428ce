/*
 * Creates, starts and controls a PostgreSQL cluster through initdb and pg_ctl, then lets tests
 * open ledgers in it. StartIn builds a cluster in a folder and records its port in a file there;
 * Init reads that file and proves with a connection that the server answers, which is also how an
 * object attaches to a server started elsewhere. Stop, Crash, Pause, Resume and Start change the
 * state of that server. Shared keeps one instance per process, and NewLedger separates its users
 * by schema.
 */
#include "tests/support/PgServer.h"

#include "data/RecordsSchema.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/db/ServerLedger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <atomic>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace testing_support {
namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

int FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The probe closes when the function returns, which frees the port for the server. 0 means
    // none could be had.
    return probe.serverPort();
}

bool AsRoot()
{
    return ::geteuid() == 0;
}

// Runs one of the server's programs, as the postgres user when we are root; bounded.
bool RunTool(const QString& tool, const QStringList& args, int timeoutMs, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // PostgreSQL's server programs refuse to run as root, so they are started through runuser in
    // that case.
    if (AsRoot())
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), kBin + tool} +
                    args);
    else
        p.start(kBin + tool, args);
    if (!p.waitForStarted(5000))
        return false;
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(2000);
    }
    // Filled on failure and timeout too, so the caller can put the tool's own message into its
    // reason.
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString DataDir(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("data"));
}

// Read when a cluster starts, so a change has no effect on one that is already running.
bool g_durable = false;

bool StartCluster(const QString& folder, int port, QString* why)
{
    QString out;
    // Tests need no durability; benchmarks write to disk as a shop's server does.
    const QString options =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c max_connections=60").arg(port).arg(folder) +
        (g_durable ? QString()
                   : QStringLiteral(" -c fsync=off -c synchronous_commit=off "
                                    "-c full_page_writes=off"));
    if (!RunTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), DataDir(folder), QStringLiteral("-l"), QDir(folder).filePath("log"),
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("-o"), options,
                  QStringLiteral("start")},
                 30000, &out)) {
        *why = QStringLiteral("pg_ctl start failed: ") + out;
        return false;
    }
    // Written only after pg_ctl has waited for the server to accept connections. Init takes the
    // port from here, and Shared takes the file as the sign of a prepared server.
    QFile portFile(QDir(folder).filePath(QStringLiteral("port")));
    portFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    portFile.write(QByteArray::number(port));
    return true;
}

std::unique_ptr<PgServer>& SharedSlot()
{
    static std::unique_ptr<PgServer> server;
    return server;
}

} // namespace

void PgServer::SetDurable(bool durable)
{
    g_durable = durable;
}

bool PgServer::StartIn(const QString& folder, QString* why)
{
    if (!QFile::exists(kBin + QStringLiteral("initdb"))) {
        *why = QStringLiteral("PostgreSQL 15 is not installed");
        return false;
    }
    QDir().mkpath(folder);
    // The folder is made by root, but initdb runs as postgres and must be able to create the data
    // folder in it.
    if (AsRoot()) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw || ::chown(QFile::encodeName(folder).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *why = QStringLiteral("no postgres user to run the server as");
            return false;
        }
    }
    QString out;
    if (!RunTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), DataDir(folder), QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--no-locale"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                 60000, &out)) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    const int port = FreePort();
    return port > 0 && StartCluster(folder, port, why);
}

bool PgServer::StopIn(const QString& folder, const QString& mode)
{
    return RunTool(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), DataDir(folder), QStringLiteral("-m"), mode, QStringLiteral("-w"),
                    QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("stop")},
                   30000, nullptr);
}

PgServer::PgServer() : m_temp(std::make_unique<QTemporaryDir>())
{
    if (!m_temp->isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    m_folder = m_temp->path();
    // The order matters: Init needs the port file that StartIn leaves. A failure in either leaves
    // the object not running, without an exception.
    m_running = StartIn(m_folder, &m_why) && Init(m_folder);
}

// Attaches to an existing server and starts none. With own false, the destructor leaves it running
// for others.
PgServer::PgServer(const QString& folder, bool own) : m_folder(folder), m_own(own)
{
    m_running = Init(folder);
}

bool PgServer::Init(const QString& folder)
{
    QFile portFile(QDir(folder).filePath(QStringLiteral("port")));
    if (!portFile.open(QIODevice::ReadOnly)) {
        m_why = QStringLiteral("no server in %1").arg(folder);
        return false;
    }
    m_port = portFile.readAll().trimmed().toInt();
    try {
        // The connection serves only as a test and closes at the end of the block; its exception
        // becomes the reason.
        db::ServerConnection probe;
        probe.Connect(Conninfo());
    } catch (const CDBException& e) {
        m_why = e.m_strError;
        return false;
    }
    return true;
}

PgServer::~PgServer()
{
    // Paused processes cannot react to a shutdown request, so they have to continue first. The
    // temporary folder is a member and goes after this body, when the server has been told to
    // stop.
    Resume();
    if (m_own && !m_folder.isEmpty())
        StopIn(m_folder);
}

QString PgServer::Conninfo() const
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=postgres dbname=postgres").arg(m_port);
}

bool PgServer::Stop()
{
    // A clean shutdown, as a restarted server has: what was committed is there afterwards.
    m_running = !StopIn(m_folder, QStringLiteral("fast"));
    return !m_running;
}

bool PgServer::Crash()
{
    // An immediate stop skips the orderly shutdown, so the next Start() goes through crash
    // recovery.
    m_running = !StopIn(m_folder, QStringLiteral("immediate"));
    return !m_running;
}

// Freezes the server with SIGSTOP: its connections stay open but nothing answers, unlike after
// Stop or Crash. True when at least one process was stopped; Resume lets them go on.
bool PgServer::Pause()
{
    QFile pidFile(QDir(DataDir(m_folder)).filePath(QStringLiteral("postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    // The first line of postmaster.pid is the process id of the main server process.
    const int postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toInt();
    if (postmaster <= 0)
        return false;
    // The server and its backends: the children of the postmaster.
    QList<int> pids{postmaster};
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open, and is then passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The program name in parentheses may itself contain spaces or parentheses, so splitting
        // starts after the last ")". From "812 (postgres) S 790 1" this leaves "S 790 1", and
        // field 1 is the parent, 790.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            pids << pid;
    }
    for (const int pid : pids) {
        if (::kill(pid, SIGSTOP) == 0)
            m_paused << pid;
    }
    return !m_paused.isEmpty();
}

void PgServer::Resume()
{
    for (const int pid : std::as_const(m_paused))
        ::kill(pid, SIGCONT);
    m_paused.clear();
}

bool PgServer::Start()
{
    // Uses the old port again, so connection strings handed out before a Stop or Crash stay valid.
    m_running = StartCluster(m_folder, m_port, &m_why);
    return m_running;
}

// Gives the caller an empty ledger in a schema of its own and returns the connection string for
// it. Database errors are not caught here and reach the test.
QString PgServer::NewLedger()
{
    static std::atomic<int> counter{0};
    // The process id keeps test programs on one shared server apart, and the counter separates
    // ledgers within a program, as in ledger_4321_1 and ledger_4321_2.
    const QString schema = QStringLiteral("ledger_%1_%2").arg(::getpid()).arg(++counter);
    db::ServerConnection admin;
    admin.Connect(Conninfo());
    // A process id can come round again on a long-lived server, so a schema of that name may be
    // left over.
    admin.ExecuteNative(QStringLiteral("drop schema if exists %1 cascade").arg(schema));
    admin.ExecuteNative(QStringLiteral("create schema %1").arg(schema));
    // The search path travels in the connection string, so each connection opened with it finds
    // the unqualified table names in this schema.
    const QString conninfo = Conninfo() + QStringLiteral(" options='-c search_path=%1'").arg(schema);
    db::CreateServerTables(conninfo, QString::fromUtf8(data::kRecordsSchemaScript), data::RecordsTimeColumns());
    return conninfo;
}

PgServer* PgServer::Shared()
{
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed start is not repeated by each test; SharedWhy()
        // keeps giving its reason.
        tried = true;
        const QString folder = qEnvironmentVariable("TW_TEST_PG_DIR");
        if (!folder.isEmpty() && QFile::exists(QDir(folder).filePath(QStringLiteral("port"))))
            SharedSlot() = std::make_unique<PgServer>(folder, false);
        else
            SharedSlot() = std::make_unique<PgServer>();
    }
    // Checked at each call: a test that stops the shared server makes later calls return null
    // until it is started again.
    return SharedSlot() && SharedSlot()->Running() ? SharedSlot().get() : nullptr;
}

QString PgServer::SharedWhy()
{
    return SharedSlot() ? SharedSlot()->Why() : QStringLiteral("not started");
}

} // namespace testing_support
