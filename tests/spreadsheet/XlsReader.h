#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <optional>

// What the spreadsheet tests share: the fixture workbooks, an independent reader of .xls files
// (Debian's python3 with xlrd) and LibreOffice headless.
namespace xls_test {

QString Fixture(const QString& name);
// A copy of a fixture in a folder, writable.
QString CopyFixture(const QString& name, const QString& folder);

struct ReadSheet
{
    QString name;
    QVector<QStringList> rows;   // every cell as text: numbers shortest ("1", "13.86"), booleans TRUE/FALSE
    QVector<QVector<int>> types; // xlrd's cell types: 0 empty, 1 text, 2 number, 3 date, 4 boolean, 5 error
};

// The workbook as xlrd reads it, or nullopt with the reason in *why when xlrd refuses it or
// cannot be run (the test then skips or fails as it sees fit).
std::optional<QVector<ReadSheet>> ReadWithXlrd(const QString& path, QString* why);
bool XlrdAvailable();

// LibreOffice's text of the first sheet of a workbook, converted headless to CSV with its own
// profile; nullopt when LibreOffice cannot be started within the deadline.
std::optional<QString> LibreOfficeCsv(const QString& path, QString* why);

} // namespace xls_test
