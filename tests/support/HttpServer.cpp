/*
 * Runs a Python script as a child process that serves m_root and reports its port as the first
 * line of its output. The two sides share only folders: Put writes into the served one, and
 * Requests reads the log that the script is given in m_work.
 */
#include "tests/support/HttpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

namespace testing_support {

HttpServer::HttpServer()
{
    const QString log = QDir(m_work.path()).filePath(QStringLiteral("requests.log"));
    // Creates the log empty, so Requests() can open it before anything was asked for.
    QFile(log).open(QIODevice::WriteOnly);
    m_process.setProgram(QStringLiteral(TW_PYTHON3));
    m_process.setArguments({QStringLiteral(TW_HTTP_SERVER_SCRIPT), m_root.path(), log});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return;
    QByteArray line;
    QDeadlineTimer deadline(10000);
    // The line may arrive in pieces, so reading goes on until the newline, the deadline or the
    // child's end.
    while (!line.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        line += m_process.readAll();
    }
    // Without a number this gives 0, and IsRunning() is then false.
    m_port = line.trimmed().toInt();
}

HttpServer::~HttpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString HttpServer::Url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

void HttpServer::Put(const QString& path, const QByteArray& content) const
{
    const QString file = QDir(m_root.path()).filePath(path);
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QStringList HttpServer::Requests() const
{
    QFile f(QDir(m_work.path()).filePath(QStringLiteral("requests.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString UnusedLocalUrl(const QString& path)
{
    QTcpServer probe;
    // The kernel picks the port, which is free again after close().
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path);
}

} // namespace testing_support
