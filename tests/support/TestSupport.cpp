/*
 * Puts process-wide program state into a known condition for a test and takes it back when the
 * helper objects go out of scope. TestFolder redirects folders, settings, data sources and the
 * working directory; MessageBoxes and ModalDriver install callbacks that stand in for a user.
 * Since this state is global, these objects belong on the stack or in a fixture, and a second one
 * alive at the same time would replace the settings or hooks of the first. The free functions feed
 * keyboard and input-method events to widgets synchronously.
 */
#include "tests/support/TestSupport.h"

#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <sqlite3.h>
#include <stdexcept>

namespace testing_support {

TestFolder::TestFolder()
{
    // These checks and the copies throw before any process-wide state is touched, because the
    // destructor does not run for an object whose constructor throws.
    if (!m_program.isValid() || !m_start.isValid())
        throw std::runtime_error("no temporary folder");
    // QFile::copy creates no directories, so data must exist before the loop.
    QDir(m_program.path()).mkpath(QStringLiteral("data"));
    const QDir delivered(QStringLiteral(TW_DELIVERED_DATA));
    for (const char* name : {"Tillwright.tlwr", "PosRecord.posr", "NewPosRecord.posr"}) {
        const QString file = QString::fromLatin1(name);
        if (!QFile::copy(delivered.filePath(file), QDir(m_program.path()).filePath(QStringLiteral("data/") + file)))
            throw std::runtime_error("cannot copy the delivered databases");
    }
    // Saved before the change below, so that the destructor can return to it.
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_start.path());
    ResetSettings();
    Settings().startFolder = m_start.path();
    SetProgramFolderForTests(m_program.path());
    db::ForgetDataSources();
    RegisterDataSource(data::kSettingsSource, SettingsFile(), Path(), StartFolder());
    RegisterDataSource(data::kRecordsSource, RecordsFile(), Path(), Path());
    shell::SingleInstanceGuard::SetLockFolderForTests(m_start.path());
    shell::ThrowOnExitForTests();
}

TestFolder::~TestFolder()
{
    // The temporary directories are removed after this body, when the members are destroyed, so
    // the process has left the start folder by then.
    QDir::setCurrent(m_previousDir);
    SetProgramFolderForTests(QString());
    db::ForgetDataSources();
    shell::SingleInstanceGuard::SetLockFolderForTests(QString());
    shell::SetExitHook({});
    ResetSettings();
}

QString TestFolder::SettingsFile() const
{
    return QDir(Path()).filePath(QStringLiteral("data/Tillwright.tlwr"));
}

QString TestFolder::RecordsFile() const
{
    return QDir(Path()).filePath(QStringLiteral("data/PosRecord.posr"));
}

void TestFolder::Exec(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a mistyped path is an error instead of a new empty database.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.toStdString());
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // Copied so that the SQLite buffer can be freed and the connection closed before the throw;
    // error stays null on success.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message);
}

// Gives one string per row, its cells joined by a bar: a row of 1, NULL and 'a' becomes
// "1|NULL|a". A stored text NULL reads the same as an SQL NULL.
QStringList TestFolder::Query(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.toStdString());
    QStringList rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            cells << (t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

MessageBoxes::MessageBoxes()
{
    // The callback holds this, so the object must stay in place until the destructor removes it.
    // After one Answer(IDCANCEL), the first box returns IDCANCEL and the next IDOK.
    SetMessageBoxResponder([this](const MessageBoxCall& call) {
        m_calls << call;
        if (m_answers.empty())
            return static_cast<int>(IDOK);
        const int r = m_answers.front();
        m_answers.pop_front();
        return r;
    });
}

MessageBoxes::~MessageBoxes()
{
    SetMessageBoxResponder({});
}

QStringList MessageBoxes::Texts() const
{
    QStringList texts;
    for (const MessageBoxCall& c : m_calls)
        texts << c.text;
    return texts;
}

ModalDriver::ModalDriver(std::function<int(CDialog&)> handler)
{
    SetModalHook(std::move(handler));
}

ModalDriver::~ModalDriver()
{
    // Clears the hook; the handler of an earlier driver is not put back.
    SetModalHook({});
}

void TypeKeys(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        // Printable ASCII such as 'A' (0x41) has a key code QTest can click. Others, such as
        // U+4E2D, go as key 0 with the character in the event's text.
        if (ch.unicode() < 0x80 && ch.unicode() >= 0x20) {
            QTest::keyClick(target, ch.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

void SendInputMethod(QWidget* target, const QString& commit, const QString& preedit)
{
    QWidget* focus = target;
    // Input-method events are sent straight to a widget, so the proxy chain is followed by hand to
    // the one that really takes focus.
    while (focus->focusProxy())
        focus = focus->focusProxy();
    QList<QInputMethodEvent::Attribute> attributes;
    // Puts a visible cursor behind the composed text, at position 3 for "pin".
    if (!preedit.isEmpty())
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1);
    QInputMethodEvent event(preedit, attributes);
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QApplication::sendEvent(focus, &event);
}

void TypeThroughInputMethod(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\b')) {
            QTest::keyClick(target, Qt::Key_Backspace);
            continue;
        }
        SendInputMethod(target, QString(), QStringLiteral("p"));
        SendInputMethod(target, QString(), QStringLiteral("pin"));
        // The commit carries an empty preedit, which ends the composition; each character thus
        // takes three events.
        SendInputMethod(target, QString(ch));
    }
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace testing_support
