// The shop's database tool for a ledger on a PostgreSQL server: makes the ledger's tables and
// indexes from the same schema as the records database file.
//
//   tw_ledger_server "host=shop-server dbname=tillwright user=till"
//   tw_ledger_server            (the connection string of data/PosRecord.server beside the program)
#include "data/RecordsSchema.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/db/ServerLedger.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString conninfo;
    if (argc == 2) {
        conninfo = QString::fromLocal8Bit(argv[1]);
    } else if (argc == 1) {
        conninfo =
            db::ServerConnectionFor(QDir(app.applicationDirPath()).filePath(QStringLiteral("data/PosRecord.posr")));
        if (conninfo.isEmpty()) {
            std::fprintf(stderr,
                         "usage: %s \"<libpq connection string>\"\n"
                         "(or put the connection string in data/PosRecord.server beside the program)\n",
                         argv[0]);
            return 2;
        }
    } else {
        std::fprintf(stderr, "usage: %s \"<libpq connection string>\"\n", argv[0]);
        return 2;
    }
    try {
        db::CreateServerTables(conninfo, QString::fromUtf8(data::kRecordsSchemaScript), data::RecordsTimeColumns());
    } catch (const CDBException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("The ledger's tables are made; point each till at this database in data/PosRecord.server.\n");
    return 0;
}
