#pragma once

// A generated sales ledger for the records benchmarks and tests: sales spread evenly over a
// period, each with a few lines, with the blanks, nulls and odd texts a real ledger collects.
// Written straight into a copy of the delivered records database.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

namespace ledger {

struct Options
{
    int sales = 1000;
    int linesPerSale = 5;
    QDateTime first;
    QDateTime last;
    unsigned seed = 7;
    // Odd rows for the criteria: every so many sales gets a null field, no lines, a blank in
    // its number, a time on a full minute.
    bool oddRows = true;
};

inline const char* const kProducts[] = {"可乐",      "雪碧",   "矿泉水",     "方便面", "面包",  "牛奶",  "0012-酸奶",
                                        "0013-果汁", "火腿肠", "薯片",       "口香糖", "香烟",  "啤酒",  "50%折扣券",
                                        "a_b 饼干",  "[特价]", "#2020-1-1#", "茶叶蛋", "0020-", "冰淇淋"};
inline const char* const kCashiers[] = {"admin", "张三", "李四", "王五"};
inline const char* const kPayments[] = {"现金", "微信", "支付宝", "刷卡", ""};
inline const char* const kCustomers[] = {"", "", "", "王先生", "李女士", "赵总", "50%会员"};

inline void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

inline void BindText(sqlite3_stmt* s, int i, const QString& text, bool null = false)
{
    if (null) {
        sqlite3_bind_null(s, i);
        return;
    }
    const QByteArray b = text.toUtf8();
    sqlite3_bind_text(s, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// Adds the sales to the records database file.
inline void Generate(const QString& file, const Options& o)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the ledger");
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* sale = nullptr;
    sqlite3_stmt* line = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "insert into POS_RECORD (NO, date, money, saler, number, standby1, standby2, standby3, "
                             "standby4) values (?,?,?,?,?,?,?,?,?)",
                             -1, &sale, nullptr),
          db);
    Check(sqlite3_prepare_v2(
              db, "insert into POS_RECORD_DETAIL (NO, name, num, price, money, standby1) values (?,?,?,?,?,?)", -1,
              &line, nullptr),
          db);
    std::mt19937 random(o.seed);
    const qint64 span = std::max<qint64>(1, o.first.secsTo(o.last));
    const int productCount = static_cast<int>(std::size(kProducts));
    for (int i = 0; i < o.sales; ++i) {
        QString no = QString::asprintf("%07d", i + 1);
        QDateTime when = o.first.addSecs(o.sales > 1 ? span * i / (o.sales - 1) : 0);
        const bool odd = o.oddRows;
        if (odd && i % 97 == 5)
            no = QStringLiteral("  ") + no;
        if (odd && i % 89 == 3)
            when.setTime(QTime(when.time().hour(), when.time().minute(), 0));
        const int lines = odd && i % 101 == 7 ? 0 : o.linesPerSale;
        double money = 0;
        double number = 0;
        for (int l = 0; l < lines; ++l) {
            const QString name = QString::fromUtf8(kProducts[random() % productCount]);
            const double num = 1 + random() % 3;
            const double price = (random() % 2000) / 100.0 + 1;
            const double discount = (random() % 4 == 0) ? 0.9 : 1.0;
            sqlite3_reset(line);
            BindText(line, 1, no);
            BindText(line, 2, name, odd && i % 211 == 11 && l == 0);
            sqlite3_bind_double(line, 3, num);
            sqlite3_bind_double(line, 4, price);
            sqlite3_bind_double(line, 5, num * price);
            sqlite3_bind_double(line, 6, num * price * discount);
            Check(sqlite3_step(line), db);
            money += num * price * discount;
            number += num;
        }
        sqlite3_reset(sale);
        BindText(sale, 1, no);
        BindText(sale, 2, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        sqlite3_bind_double(sale, 3, std::round(money * 100) / 100);
        BindText(sale, 4, QString::fromUtf8(kCashiers[random() % std::size(kCashiers)]), odd && i % 313 == 9);
        sqlite3_bind_double(sale, 5, number);
        BindText(sale, 6, i % 7 == 0 ? QStringLiteral("备注%1").arg(i % 13) : QString(), odd && i % 59 == 2);
        BindText(sale, 7, QString::fromUtf8(kCustomers[random() % std::size(kCustomers)]), odd && i % 67 == 4);
        BindText(sale, 8, i % 5 == 0 ? QStringLiteral("1380000%1").arg(i % 1000, 4, 10, QLatin1Char('0')) : QString(),
                 odd && i % 71 == 6);
        BindText(sale, 9, QString::fromUtf8(kPayments[random() % std::size(kPayments)]), odd && i % 73 == 8);
        Check(sqlite3_step(sale), db);
    }
    sqlite3_finalize(sale);
    sqlite3_finalize(line);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// A short mark of a database's tables and indexes, so that a kept ledger made before the
// delivered schema changed is made anew.
inline QString SchemaMark(const QString& file)
{
    sqlite3* db = nullptr;
    QByteArray schema;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "select sql from sqlite_master where sql is not null order by name", -1, &s,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW)
                schema += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return QString::fromLatin1(QCryptographicHash::hash(schema, QCryptographicHash::Sha1).toHex().left(8));
}

// The big ledger of the benchmarks: made once from the delivered empty ledger and kept in the
// user's cache folder (outside the source tree). Its last sale is on the given day, so the day
// query of that day has sales; a ledger of another day is made anew.
inline QString CachedLedger(const QString& deliveredRecords, int sales, int linesPerSale, const QDate& lastDay)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/tillwright-cache-%1").arg(getuid());
    const QString folder = base + QStringLiteral("/tillwright-bench");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/ledger-%1x%2-%3-%4.posr")
                                      .arg(sales)
                                      .arg(linesPerSale)
                                      .arg(lastDay.toString(QStringLiteral("yyyyMMdd")), SchemaMark(deliveredRecords));
    if (QFile::exists(file))
        return file;
    const QString partial = file + QStringLiteral(".part-%1").arg(getpid());
    QFile::remove(partial);
    if (!QFile::copy(deliveredRecords, partial))
        throw std::runtime_error("cannot copy the delivered records database");
    QFile(partial).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    Options o;
    o.sales = sales;
    o.linesPerSale = linesPerSale;
    o.last = QDateTime(lastDay, QTime(21, 0));
    o.first = QDateTime(lastDay.addYears(-5), QTime(8, 0));
    o.oddRows = false;
    Generate(partial, o);
    QFile::rename(partial, file);
    return file;
}

// The program folder of the benchmarks on the cached ledger: fresh settings from the delivered
// settings database, the records data source on the ledger, the administrator logged in, and a
// read-only handle of the C library on the same file for the hand-written queries.
struct BenchFolder
{
    QTemporaryDir dir;
    QString file;
    sqlite3* raw = nullptr;

    BenchFolder(const QString& deliveredFolder, int sales, int linesPerSale)
    {
        file = CachedLedger(QDir(deliveredFolder).filePath(QStringLiteral("PosRecord.posr")), sales, linesPerSale,
                            QDate::currentDate());
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QFile::copy(QDir(deliveredFolder).filePath(QStringLiteral("Tillwright.tlwr")),
                    dir.filePath(QStringLiteral("data/Tillwright.tlwr")));
        SetProgramFolderForTests(dir.path());
        RegisterDataSource(data::kSettingsSource, dir.filePath(QStringLiteral("data/Tillwright.tlwr")), dir.path(),
                           dir.path());
        RegisterDataSource(data::kRecordsSource, file, dir.path(), dir.path());
        ResetSettings();
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
};

// Runs a statement straight on a handle and reads every column of every row as text; whole
// numbers bind as numbers, everything else as text. Gives the number of rows.
template <typename Use> int RawRows(sqlite3* db, const char* sql, const QVariantList& params, Use use)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    for (int i = 0; i < params.size(); ++i) {
        if (params[i].typeId() == QMetaType::Int) {
            sqlite3_bind_int64(s, i + 1, params[i].toLongLong());
        } else {
            const QByteArray b = params[i].toString().toUtf8();
            sqlite3_bind_text(s, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
    }
    int rows = 0;
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            use(sqlite3_column_text(s, c));
        ++rows;
    }
    sqlite3_finalize(s);
    return rows;
}

} // namespace ledger
