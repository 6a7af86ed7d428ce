#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

// A web server on 127.0.0.1 on a free port, serving a temporary folder of the test's own
// (python3's http.server). Beside a file, "<name>.delay", "<name>.stall", "<name>.truncate" and
// "<name>.trickle" make it slow, silent, cut short or send a few bytes a second. Stopped when
// the fixture goes.
class HttpServer
{
public:
    HttpServer();
    ~HttpServer();

    bool IsRunning() const { return m_port > 0; }
    QString Root() const { return m_root.path(); }
    // http://127.0.0.1:<port>/<path>
    QString Url(const QString& path = QString()) const;
    // Writes a served file (folders made as needed).
    void Put(const QString& path, const QByteArray& content) const;
    // The paths asked for so far, in order.
    QStringList Requests() const;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QProcess m_process;
    int m_port = 0;
};

// An address on 127.0.0.1 where nothing listens (a port that was free a moment ago).
QString UnusedLocalUrl(const QString& path);

} // namespace testing_support
