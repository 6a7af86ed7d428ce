// The test run's PostgreSQL server: "start <folder>" makes a cluster there and leaves it
// running, "stop <folder>" ends it. Exit code 0 also when no server can be started, so the
// tests that need it skip instead of the run failing here.
#include "tests/support/PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s start|stop <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString command = QString::fromLatin1(argv[1]);
    if (QFile::exists(QDir(folder).filePath(QStringLiteral("data/postmaster.pid"))))
        testing_support::PgServer::StopIn(folder);
    if (command == QLatin1String("stop")) {
        QDir(folder).removeRecursively();
        return 0;
    }
    QDir(folder).removeRecursively();
    QString why;
    if (!testing_support::PgServer::StartIn(folder, &why)) {
        std::fprintf(stderr, "no PostgreSQL server for the tests: %s\n", why.toLocal8Bit().constData());
        QDir(folder).removeRecursively();
    }
    return 0;
}
