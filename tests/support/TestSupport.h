#pragma once

#include "platform/window/Dialog.h"
#include "platform/window/MessageBox.h"
#include "tests/support/SilentScheduler.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>

#include <ostream>

class CDatabase;

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}

namespace testing_support {

// A fresh program folder in a temporary directory, holding copies of the delivered databases,
// with the program pointed at it and both data sources registered. The working folder is a
// second temporary directory (the start folder).
class TestFolder
{
public:
    TestFolder();
    ~TestFolder();

    QString Path() const { return m_program.path(); }
    QString StartFolder() const { return m_start.path(); }
    QString SettingsFile() const;
    QString RecordsFile() const;

    // Runs statements straight on a database file, outside the program's connections.
    static void Exec(const QString& file, const QString& sql);
    static QStringList Query(const QString& file, const QString& sql);

private:
    QTemporaryDir m_program;
    QTemporaryDir m_start;
    QString m_previousDir;
};

// Records every message box and answers from a queue (IDOK when the queue is empty).
class MessageBoxes
{
public:
    MessageBoxes();
    ~MessageBoxes();

    void Answer(int result) { m_answers.push_back(result); }
    const QList<MessageBoxCall>& Calls() const { return m_calls; }
    QStringList Texts() const;
    void Clear() { m_calls.clear(); }

private:
    QList<MessageBoxCall> m_calls;
    std::deque<int> m_answers;
};

// Drives modal runs: each DoModal calls the handler with the initialised dialog.
class ModalDriver
{
public:
    explicit ModalDriver(std::function<int(CDialog&)> handler);
    ~ModalDriver();
};

// Types a text into a widget key by key, Chinese characters included, through the window's
// key hook as a keyboard would.
void TypeKeys(QWidget* target, const QString& text);

// Types a text as an input method (fcitx, ibus) delivers it, to the widget that takes the focus for
// target: each character is composed (a preedit of its pinyin) and then committed; "\b" is a
// Backspace key press, which the input method passes on when it is not composing.
void TypeThroughInputMethod(QWidget* target, const QString& text);
// One input-method event to the focus of target: a commit, or with preedit a composition.
void SendInputMethod(QWidget* target, const QString& commit, const QString& preedit = QString());

// Reads the whole path of a database file as bytes.
QByteArray ReadFile(const QString& path);

} // namespace testing_support
