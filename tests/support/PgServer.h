#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testing_support {

// A PostgreSQL server for the tests, in a temporary folder, listening on 127.0.0.1 on a free
// port (initdb and pg_ctl of Debian's postgresql package; run as the postgres user when the
// tests run as root). Every wait on it is bounded.
class PgServer
{
public:
    // Makes and starts a cluster in a new temporary folder; check Running() and Why().
    PgServer();
    // Uses the cluster another process started in folder (see StartIn).
    explicit PgServer(const QString& folder, bool own);
    ~PgServer();

    bool Running() const { return m_running; }
    QString Why() const { return m_why; }
    int Port() const { return m_port; }
    // host=127.0.0.1 port=... user=postgres dbname=postgres
    QString Conninfo() const;

    bool Stop();
    bool Start();
    // Ends the server as a crash or kill -9 would: no shutdown, recovery at the next start.
    bool Crash();
    // Freezes the server and every process of it (SIGSTOP), as a server that stops answering
    // without closing its connections; Resume lets it go on (SIGCONT).
    bool Pause();
    void Resume();

    // A fresh schema holding the ledger's tables made by the database tool; the returned
    // connection string works in it alone.
    QString NewLedger();

    // The server the test program shares: the one the ctest fixture started (its folder in
    // TW_TEST_PG_DIR) or else one of this process's own. Null when none can be started; why in
    // SharedWhy().
    static PgServer* Shared();
    static QString SharedWhy();

    // Servers started from now on sync their writes to disk (the default for a real server).
    static void SetDurable(bool durable);

    // For the fixture program: makes a cluster in folder and leaves it running; StopIn ends it.
    static bool StartIn(const QString& folder, QString* why);
    static bool StopIn(const QString& folder, const QString& mode = QStringLiteral("immediate"));

private:
    bool Init(const QString& folder);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_folder;
    bool m_own = true;
    bool m_running = false;
    int m_port = 0;
    QString m_why;
    QList<int> m_paused;
};

} // namespace testing_support
