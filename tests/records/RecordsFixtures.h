#pragma once

#include "records/QueryCriteria.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace records_testing {

// One stored sale as the sale window stores it; a null field is written as NULL.
struct StoredSale
{
    QString no;
    QString date; // "YYYY-MM-DD HH:MM:SS"
    double money = 0;
    QString saler = QStringLiteral("admin");
    double number = 0;
    QString remark{};
    QString customer{};
    QString phone{};
    QString payment = QStringLiteral("现金");
    // name, quantity, price, discounted amount after the discount
    struct Line
    {
        QString name;
        double num = 1;
        double price = 0;
        double discounted = -1; // -1: the full amount
    };
    QList<Line> lines{};
    QStringList nullFields{}; // column names stored as NULL
};

void Store(const QString& recordsFile, const StoredSale& sale);

// The receipt numbers a statement lists, in order, through the program's own connection.
QStringList Numbers(const QString& sql, const QVariantList& params = {});

// Every column of the rows a statement lists, one text per row, sorted.
QStringList SortedRows(const QString& sql, const QVariantList& params = {});

// The criteria statement in its first form: every sale joined with its lines, folded back by
// distinct, each empty text field matched with like '%%'.
records::Statement JoinedForm(const records::QueryCriteria& c, bool showProductCode);

// "YYYY-MM-DD HH:MM:SS" of today at a time.
QString Today(const QString& time);

} // namespace records_testing
