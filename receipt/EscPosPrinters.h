#pragma once

#include "platform/print/EscPos.h"
#include "platform/print/EscPosLink.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Thermal printers the till drives itself with ESC/POS, the payment methods that open the cash
// drawer, and the drawer's openings without a sale. They are kept in data/EscPos.json beside the
// databases, so the databases stay as they were and an older program folder simply has none.
struct EscPosPrinter
{
    QString name; // as the printer dialog lists it
    escpos::Connection connection = escpos::Connection::Network;
    QString address;
    int dots = 576; // printable width in dots: 384 for 58 mm paper, 576 for 80 mm
    int dpi = 203;
    escpos::Cut cut = escpos::Cut::Partial;
    int drawerPin = 2; // 2 or 5
};

// The widths a thermal roll comes in, and what a custom width may be.
constexpr int kDots58mm = 384;
constexpr int kDots80mm = 576;
constexpr int kMinDots = 96;
constexpr int kMaxDots = 2400;
constexpr int kMinDpi = 100;
constexpr int kMaxDpi = 600;

struct EscPosSettings
{
    QList<EscPosPrinter> printers;
    QStringList drawerMethods{QStringLiteral("现金")};

    const EscPosPrinter* Find(const QString& name) const;
    bool OpensDrawer(const QString& paymentMethod) const;
};

// The settings as stored (the defaults when there is no file or it cannot be read).
EscPosSettings LoadEscPosSettings();
// False with the system's reason when the file cannot be written; the old file then stays whole.
bool StoreEscPosSettings(const EscPosSettings& settings, QString* reason = nullptr);
QString EscPosSettingsFile();

// The ESC/POS printer of that name, when the name is one.
bool FindEscPosPrinter(const QString& name, EscPosPrinter* printer);

// Openings of the drawer without a sale, one line each in data/CashDrawer.log.
struct DrawerOpening
{
    QDateTime time;
    QString user;
};

QString DrawerLogFile();
bool RecordDrawerOpening(const DrawerOpening& opening, QString* reason = nullptr);

// The log held open for one opening: opened before the drawer is, so a drawer whose opening
// cannot be recorded stays shut, and written once it has opened.
class DrawerLog
{
public:
    DrawerLog();
    ~DrawerLog();
    DrawerLog(const DrawerLog&) = delete;
    DrawerLog& operator=(const DrawerLog&) = delete;

    bool IsOpen() const;
    QString Error() const;
    bool Append(const DrawerOpening& opening);

private:
    std::unique_ptr<class QFile> m_file;
};
// Visits the openings from..to (both included), oldest first, as the file is read.
void ForEachDrawerOpening(const QDateTime& from, const QDateTime& to,
                          const std::function<void(const DrawerOpening&)>& visit);
// How many openings without a sale fall in from..to (both included).
int CountDrawerOpenings(const QDateTime& from, const QDateTime& to);
