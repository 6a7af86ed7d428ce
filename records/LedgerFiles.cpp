#include "records/LedgerFiles.h"

#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/db/ServerLedger.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledger {
namespace {

bool g_failCopies = false;
bool g_givenUp = false;

// A whole-file command on a large ledger (a million sales) takes seconds: while it copies,
// compares and checks, the window is told every few hundredths of a second, so it goes on
// answering and, after a moment, shows a box with 取消. The outermost command holds the scope.
class FileProgress
{
public:
    FileProgress() : m_outer(t_current == nullptr)
    {
        if (!m_outer)
            return;
        t_current = this;
        g_givenUp = false;
        m_clock.start();
        Tell();
    }
    ~FileProgress()
    {
        if (!m_outer)
            return;
        t_current = nullptr;
        g_givenUp = m_givenUp;
        db::LedgerProgress end;
        end.finished = true;
        db::ReportLedgerProgress(end);
    }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

    // False once the user gave the command up.
    static bool Going()
    {
        FileProgress* p = t_current;
        if (!p)
            return true;
        if (!p->m_givenUp && p->m_clock.elapsed() >= kEveryMs) {
            p->m_clock.restart();
            p->Tell();
        }
        return !p->m_givenUp;
    }
    static bool GivenUp() { return t_current ? t_current->m_givenUp : g_givenUp; }

private:
    static constexpr qint64 kEveryMs = 30;
    void Tell()
    {
        if (!db::ReportLedgerProgress(db::LedgerProgress{}))
            m_givenUp = true;
    }

    static inline thread_local FileProgress* t_current = nullptr;
    bool m_outer;
    bool m_givenUp = false;
    QElapsedTimer m_clock;
};

// The engine's check of a large file is one long call: it asks between its steps.
int GoOnChecking(void*)
{
    return FileProgress::Going() ? 0 : 1;
}

// The tables of a records database and the columns the program reads and writes.
struct TableColumns
{
    const char* table;
    QStringList columns;
};

const TableColumns kRecordsTables[] = {
    {"POS_RECORD",
     {"recordId", "NO", "date", "money", "saler", "number", "standby1", "standby2", "standby3", "standby4"}},
    {"POS_RECORD_DETAIL", {"NO", "name", "num", "price", "money", "standby1"}},
    {"AUTO_NUM", {"id", "num"}},
};

bool IsRegularFile(const QString& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file passes; a missing path gives false.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes a copy of from into folder under a temporary name, flushed to disk. Returns the name,
// or an empty text when anything failed (nothing is left behind then).
QString CopyBeside(const QString& from, const QString& folder)
{
    QFile source(from);
    if (g_failCopies || !IsRegularFile(from) || !source.open(QIODevice::ReadOnly))
        return QString();
    QTemporaryFile copy(QDir(folder).filePath(data::kLedgerCopyPrefix + QStringLiteral("XXXXXX")));
    if (!copy.open())
        return QString();
    copy.setPermissions(source.permissions());
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (copy.write(chunk) != chunk.size() || !FileProgress::Going())
            return QString();
    }
    if (source.error() != QFileDevice::NoError || !copy.flush() || ::fsync(copy.handle()) != 0)
        return QString();
    copy.setAutoRemove(false);
    copy.close();
    return copy.fileName();
}

bool SameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20) || !FileProgress::Going())
            return false;
    }
    return true;
}

// Puts from in place of to in one step, replacing what is there.
bool RenameOver(const QString& from, const QString& to)
{
    // std::rename replaces an existing target, whereas QFile::rename refuses to.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

QString SuggestedBackupName(const QDate& day)
{
    return QString::asprintf("%d-%d-%d", day.year(), day.month(), day.day()) +
           QStringLiteral("销售小票数据库备份.posr");
}

bool IsRecordsDatabase(const QString& path)
{
    // Only a regular file is opened: a pipe or device of that name would block or mislead.
    if (!IsRegularFile(path) || QFileInfo(path).size() == 0)
        return false;
    static const QString kCheckSource = QStringLiteral("PosRecordCheck");
    db::RegisterDataSource(kCheckSource, QFileInfo(path).absoluteFilePath(), QFileInfo(path).absolutePath());
    FileProgress progress;
    CDatabase database;
    if (!database.Open(kCheckSource, false, true))
        return false;
    sqlite3_progress_handler(database.Handle(), 1000, GoOnChecking, nullptr);
    try {
        for (const auto& t : kRecordsTables) {
            CRecordset info(&database);
            info.Open(CRecordset::forwardOnly, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(t.table)));
            QStringList present;
            for (; !info.IsEOF(); info.MoveNext())
                present << info.Field(QStringLiteral("name")).toLower();
            for (const QString& column : t.columns) {
                if (!present.contains(column.toLower()))
                    return false;
            }
        }
        CRecordset check(&database);
        check.Open(CRecordset::forwardOnly, QStringLiteral("PRAGMA integrity_check"));
        return !check.IsEOF() && check.Field(0) == QLatin1String("ok");
    } catch (const CDBException&) {
        return false;
    }
}

bool IsSameFile(const QString& a, const QString& b)
{
    if (a.toLower() == b.toLower())
        return true;
    struct stat sa
    {
    }, sb{};
    // Inode numbers are unique only within a device, so both must match. If either file cannot be
    // examined, the two count as different.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool BackupLedger(const QString& live, const QString& target)
{
    FileProgress progress;
    const QString copy = CopyBeside(live, QFileInfo(target).absolutePath());
    if (copy.isEmpty())
        return false;
    if (!SameContent(live, copy) || !RenameOver(copy, target)) {
        QFile::remove(copy);
        return false;
    }
    return true;
}

RestoreResult CheckRestoreSource(const QString& live, const QString& chosen)
{
    FileProgress progress;
    if (IsSameFile(chosen, live))
        return RestoreResult::SameFile;
    if (!IsRecordsDatabase(chosen))
        return FileProgress::GivenUp() ? RestoreResult::GivenUp : RestoreResult::NotRecords;
    return RestoreResult::Restored;
}

RestoreResult RestoreLedger(const QString& live, const QString& chosen)
{
    FileProgress progress;
    const RestoreResult check = CheckRestoreSource(live, chosen);
    if (check != RestoreResult::Restored)
        return check;
    const QString copy = CopyBeside(chosen, QFileInfo(live).absolutePath());
    if (copy.isEmpty())
        return FileProgress::GivenUp() ? RestoreResult::GivenUp : RestoreResult::CopyFailed;
    // The copy itself must be whole before it takes the live file's place.
    if (!SameContent(chosen, copy) || !IsRecordsDatabase(copy) || !RenameOver(copy, live)) {
        QFile::remove(copy);
        return FileProgress::GivenUp() ? RestoreResult::GivenUp : RestoreResult::CopyFailed;
    }
    return RestoreResult::Restored;
}

bool LastCommandGivenUp()
{
    return FileProgress::GivenUp();
}

NewLedgerResult StartNewLedger(const QString& live, const QString& emptyTemplate)
{
    if (!IsRecordsDatabase(emptyTemplate))
        return NewLedgerResult::TemplateMissing;
    const QString copy = CopyBeside(emptyTemplate, QFileInfo(live).absolutePath());
    if (copy.isEmpty())
        return NewLedgerResult::Failed;
    // Between the old ledger going to the trash and the new one taking its name, the old one
    // keeps a second name beside it: a program killed in between gets it back at its next start
    // instead of finding no ledger.
    const QFileInfo liveInfo(live);
    const QByteArray kept =
        QFile::encodeName(QDir(liveInfo.absolutePath()).filePath(data::kKeptLedgerPrefix + liveInfo.fileName()));
    ::unlink(kept.constData());
    const bool keeping = ::link(QFile::encodeName(live).constData(), kept.constData()) == 0;
    auto letGo = [&] {
        if (keeping)
            ::unlink(kept.constData());
    };
    QString inTrash;
    if (QFile::exists(live) && !shell::MoveToTrash(live, &inTrash)) {
        QFile::remove(copy);
        letGo();
        return NewLedgerResult::Failed;
    }
    if (!RenameOver(copy, live)) {
        QFile::remove(copy);
        // The old ledger comes back from the trash.
        if (!inTrash.isEmpty())
            QFile::rename(inTrash, live);
        letGo();
        return NewLedgerResult::Failed;
    }
    letGo();
    return NewLedgerResult::Started;
}

void FailCopiesForTests(bool fail)
{
    g_failCopies = fail;
}

} // namespace ledger

namespace ledger {
namespace {

// The ledger's tables on a server: the sales, their lines (no key of their own: read by their
// place, which keeps them in the order they were stored) and the receipt number counter.
const db::ServerTables& ServerTables()
{
    // The order matters: the row counts returned by backup and restore are read by position
    // through LedgerTable.
    static const db::ServerTables tables = {
        {QStringLiteral("pos_record"), QStringLiteral("recordid"), QStringLiteral("recordid")},
        {QStringLiteral("pos_record_detail"), QString(), QString()},
        {QStringLiteral("auto_num"), QStringLiteral("id"), QStringLiteral("id")},
    };
    return tables;
}
// Positions in ServerTables: kSales is 0 and kLines is 1. The counter table comes third and has no
// name here because its count is not reported.
enum LedgerTable
{
    kSales,
    kLines
};

} // namespace

bool IsOnServer()
{
    return db::IsServerSource(data::kRecordsSource);
}

ServerResult BackupServerLedger(const QString& emptyTemplate, const QString& target)
{
    try {
        // The db:: prefix selects the platform function. With counts of 12 and 30 the message
        // reports 12 sales and 30 lines.
        const std::vector<qint64> n =
            db::BackupServerLedger(data::kRecordsSource, ServerTables(), emptyTemplate, target);
        return {true, QStringLiteral("数据库备份成功!\n共 %1 笔销售、%2 条明细。").arg(n[kSales]).arg(n[kLines])};
    } catch (const CDBException& e) {
        return {false, QStringLiteral("数据库备份失败!\n") + db::ExplainEngineError(e.m_strError)};
    }
}

ServerResult RestoreServerLedger(const QString& chosen)
{
    if (!IsRecordsDatabase(chosen)) {
        if (LastCommandGivenUp())
            return {false, QStringLiteral("已取消数据库恢复，现有数据没有改动。")};
        return {false, QStringLiteral("所选文件不是销售小票数据库，或者已经损坏，不能用来恢复！\n现有数据没有改动。")};
    }
    try {
        const std::vector<qint64> n = db::RestoreServerLedger(data::kRecordsSource, ServerTables(), chosen);
        return {true, QStringLiteral("数据库恢复成功!\n共 %1 笔销售、%2 条明细。").arg(n[kSales]).arg(n[kLines])};
    } catch (const CDBException& e) {
        if (e.m_strError == db::CommitOutcomeUnknownText())
            return {false, QStringLiteral("数据库恢复的结果还不能确定！\n") + e.m_strError};
        return {false, QStringLiteral("数据库恢复失败！现有数据没有改动。\n") + db::ExplainEngineError(e.m_strError)};
    }
}

ServerResult EmptyServerLedger()
{
    try {
        db::EmptyServerLedger(data::kRecordsSource, ServerTables());
        return {true, QStringLiteral("已开始新的记账。")};
    } catch (const CDBException& e) {
        if (e.m_strError == db::CommitOutcomeUnknownText())
            return {false, QStringLiteral("重新记账的结果还不能确定！\n") + e.m_strError};
        return {false, QStringLiteral("重新记账失败！现有数据没有改动。\n") + db::ExplainEngineError(e.m_strError)};
    }
}

} // namespace ledger
