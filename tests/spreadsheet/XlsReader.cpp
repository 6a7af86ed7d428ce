/*
 * Gives the tests readings of a workbook that do not depend on the driver under test: xlrd returns
 * each sheet's cells as text with their type codes, and LibreOffice returns CSV text. Both run as
 * child processes with time limits. A failed run comes back as an empty optional, with the reason
 * in why if the caller passed a pointer. The fixtures are copied into a scratch folder, so tests
 * can change the copy freely.
 */
#include "XlsReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace xls_test {
namespace {

const char* kScript = R"PY(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
def text(c):
    if c.ctype == 2:
        v = c.value
        return str(int(v)) if v.is_integer() and abs(v) < 1e15 else repr(v)
    if c.ctype == 4:
        return 'TRUE' if c.value else 'FALSE'
    if c.ctype == 5:
        return xlrd.error_text_from_code.get(c.value, '')
    if c.ctype in (0, 6):
        return ''
    return str(c.value)
out = []
for s in book.sheets():
    out.append({'name': s.name,
                'rows': [[text(c) for c in s.row(r)] for r in range(s.nrows)],
                'types': [[c.ctype for c in s.row(r)] for r in range(s.nrows)]})
sys.stdout.write(json.dumps(out))
)PY";

const QString kPython = QStringLiteral("/usr/bin/python3");

} // namespace

QString Fixture(const QString& name)
{
    return QDir(QStringLiteral(TW_XLS_FIXTURES)).filePath(name);
}

QString CopyFixture(const QString& name, const QString& folder)
{
    const QString target = QDir(folder).filePath(name);
    // QFile::copy does not overwrite, so a copy left by an earlier call has to go first.
    QFile::remove(target);
    QFile::copy(Fixture(name), target);
    // The copy takes over the fixture's permissions, so a read-only fixture would otherwise give a
    // workbook that cannot be changed.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return target;
}

bool XlrdAvailable()
{
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import xlrd")});
    // A missing interpreter fails the wait, and a missing module gives a non-zero exit code. Both
    // count as not available.
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::optional<QVector<ReadSheet>> ReadWithXlrd(const QString& path, QString* why)
{
    QProcess p;
    // The path is passed as an argument of its own with no shell between, so spaces and Chinese
    // characters need no quoting. With -c it arrives as sys.argv[1].
    p.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kScript), path});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        if (why)
            *why = QStringLiteral("xlrd did not answer within 30 s");
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = QString::fromUtf8(p.readAllStandardError());
        return std::nullopt;
    }
    QVector<ReadSheet> sheets;
    const QJsonArray array = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        ReadSheet s;
        s.name = o.value(QLatin1String("name")).toString();
        for (const QJsonValue& row : o.value(QLatin1String("rows")).toArray()) {
            QStringList cells;
            for (const QJsonValue& c : row.toArray())
                cells << c.toString();
            s.rows << cells;
        }
        // The script builds both grids from the same rows, so types[r][c] belongs to rows[r][c].
        for (const QJsonValue& row : o.value(QLatin1String("types")).toArray()) {
            QVector<int> types;
            for (const QJsonValue& c : row.toArray())
                types << c.toInt();
            s.types << types;
        }
        sheets << s;
    }
    return sheets;
}

std::optional<QString> LibreOfficeCsv(const QString& path, QString* why)
{
    // The folder is deleted on return, which is why the CSV is read completely before then. A
    // profile inside it keeps the run apart from the user's settings and from a LibreOffice
    // already open.
    QTemporaryDir work;
    const QString profile = QDir(work.path()).filePath(QStringLiteral("profile"));
    const QString out = QDir(work.path()).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // UTF-8 text, comma separated, double quotes.
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
             QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
             QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"), out, path});
    if (!p.waitForStarted(10000)) {
        if (why)
            *why = QStringLiteral("LibreOffice cannot be started");
        return std::nullopt;
    }
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(2000);
        if (why)
            *why = QStringLiteral("LibreOffice did not finish within 90 s");
        return std::nullopt;
    }
    // Only the last suffix is replaced: a.b.xls is looked for as a.b.csv.
    QFile csv(QDir(out).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".csv")));
    // The CSV being there decides success, not the exit code. With the channels merged, the
    // message carries whatever LibreOffice printed.
    if (!csv.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("LibreOffice wrote no CSV: ") + QString::fromUtf8(p.readAll());
        return std::nullopt;
    }
    return QString::fromUtf8(csv.readAll());
}

} // namespace xls_test
