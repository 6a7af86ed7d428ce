/*
 * Keeps the till's ESC/POS printers, the payment methods that open the drawer and the log of
 * drawer openings in two files under the program folder's data directory. Nothing is cached: each
 * lookup reads and parses the JSON again, so a stored change is seen by the next call. Loading
 * replaces or drops bad entries, so callers get printers with unique, non-empty names and numbers
 * in range. The log is tab-separated text, appended through DrawerLog and read back line by line
 * by the visitor, on which the count is built.
 */
#include "receipt/EscPosPrinters.h"

#include "app/ReceiptApp.h"
#include "platform/print/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>

namespace {

// Shared by the writing and the reading of the log: after a change the existing lines no longer
// parse and are skipped. It drops fractions of a second, so an opening at 10:00:00.500 is read
// back as 10:00:00.
const char* const kLogTimeFormat = "yyyy-MM-dd HH:mm:ss";

// These words must match the ones ReadPrinter compares with. Network is the fallback on both
// sides, so a connection added to the enum alone would be stored and read back as network.
QString ConnectionKey(escpos::Connection c)
{
    switch (c) {
    case escpos::Connection::Device:
        return QStringLiteral("device");
    case escpos::Connection::CupsQueue:
        return QStringLiteral("queue");
    case escpos::Connection::Network:
        break;
    }
    return QStringLiteral("network");
}

QString CutKey(escpos::Cut c)
{
    switch (c) {
    case escpos::Cut::None:
        return QStringLiteral("none");
    case escpos::Cut::Full:
        return QStringLiteral("full");
    case escpos::Cut::Partial:
        break;
    }
    return QStringLiteral("partial");
}

// Makes a complete printer out of any object, even an empty one, since Qt returns an empty string
// or the given default for a missing or mistyped value. The name is not checked here;
// LoadEscPosSettings drops nameless printers.
EscPosPrinter ReadPrinter(const QJsonObject& o)
{
    EscPosPrinter p;
    p.name = o.value(QStringLiteral("name")).toString();
    const QString c = o.value(QStringLiteral("connection")).toString();
    p.connection = c == QLatin1String("device")  ? escpos::Connection::Device
                   : c == QLatin1String("queue") ? escpos::Connection::CupsQueue
                                                 : escpos::Connection::Network;
    p.address = o.value(QStringLiteral("address")).toString();
    // A hand-edited file with absurd numbers falls back to the common roll.
    const int dots = o.value(QStringLiteral("dots")).toInt(kDots80mm);
    // Replaced, not clamped: 5000 becomes 576 rather than 2400, while 96 and 2400 themselves pass.
    p.dots = dots >= kMinDots && dots <= kMaxDots ? dots : kDots80mm;
    const int dpi = o.value(QStringLiteral("dpi")).toInt(203);
    // The paper width is later divided by this number, so the lower bound also keeps zero out.
    p.dpi = dpi >= kMinDpi && dpi <= kMaxDpi ? dpi : 203;
    const QString cut = o.value(QStringLiteral("cut")).toString();
    p.cut = cut == QLatin1String("none")   ? escpos::Cut::None
            : cut == QLatin1String("full") ? escpos::Cut::Full
                                           : escpos::Cut::Partial;
    // Pin 5 stays 5; anything else becomes 2.
    p.drawerPin = o.value(QStringLiteral("drawerPin")).toInt(2) == 5 ? 5 : 2;
    return p;
}

// The thermal printers as the printer lookups see them: their paper is their dots at their
// resolution, printable edge to edge, as long as a roll.
const bool kOwnPrintersInstalled = [] {
    // Initializing the constant registers the callback as a side effect. The callback captures
    // nothing and loads the settings whenever it runs, so its list follows the file.
    print::SetOwnPrinters([] {
        QList<print::PrinterDescription> list;
        for (const EscPosPrinter& p : LoadEscPosSettings().printers) {
            print::PrinterDescription d;
            d.name = p.name;
            d.driver = QStringLiteral("ESC/POS");
            d.port = p.address;
            d.dpiX = d.dpiY = p.dpi;
            // 576 dots at 203 dpi give 576 * 25.4 / 203, about 72 mm. Multiplying by 25.4 first
            // keeps the division out of integers, where 576 / 203 would be 2.
            d.paperMm = QSizeF(p.dots * 25.4 / p.dpi, 3000.0);
            list.append(d);
        }
        return list;
    });
    return true;
}();

} // namespace

// The match is exact, including case. The pointer leads into the printers list, so it is valid
// only while this object lives and the list is unchanged; FindEscPosPrinter hands out a copy
// instead.
const EscPosPrinter* EscPosSettings::Find(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const EscPosPrinter& p : printers) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

bool EscPosSettings::OpensDrawer(const QString& paymentMethod) const
{
    return !paymentMethod.isEmpty() && drawerMethods.contains(paymentMethod);
}

QString EscPosSettingsFile()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("data/EscPos.json"));
}

QString DrawerLogFile()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("data/CashDrawer.log"));
}

// Failures are not reported. Unparsable JSON yields an empty object, which runs through the code
// below and leaves the defaults.
EscPosSettings LoadEscPosSettings()
{
    EscPosSettings s;
    QFile file(EscPosSettingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return s;
    // A file of absurd size is not ours.
    if (file.size() > 1024 * 1024)
        return s;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& v : root.value(QStringLiteral("printers")).toArray()) {
        EscPosPrinter p = ReadPrinter(v.toObject());
        // Find searches the list built so far, so the first of several entries with one name wins.
        if (!p.name.isEmpty() && !s.Find(p.name))
            s.printers.append(p);
    }
    // An absent key keeps the default methods, but an empty array clears them, so a shop that lets
    // no method open the drawer finds it so after a reload.
    if (root.contains(QStringLiteral("drawerMethods"))) {
        s.drawerMethods.clear();
        for (const QJsonValue& v : root.value(QStringLiteral("drawerMethods")).toArray()) {
            if (!v.toString().isEmpty())
                s.drawerMethods.append(v.toString());
        }
    }
    return s;
}

// Writes the values as given, without ReadPrinter's limits; one out of range is replaced at the
// next load.
bool StoreEscPosSettings(const EscPosSettings& settings, QString* reason)
{
    QJsonArray printers;
    for (const EscPosPrinter& p : settings.printers) {
        printers.append(QJsonObject{{QStringLiteral("name"), p.name},
                                    {QStringLiteral("connection"), ConnectionKey(p.connection)},
                                    {QStringLiteral("address"), p.address},
                                    {QStringLiteral("dots"), p.dots},
                                    {QStringLiteral("dpi"), p.dpi},
                                    {QStringLiteral("cut"), CutKey(p.cut)},
                                    {QStringLiteral("drawerPin"), p.drawerPin}});
    }
    const QJsonObject root{{QStringLiteral("printers"), printers},
                           {QStringLiteral("drawerMethods"), QJsonArray::fromStringList(settings.drawerMethods)}};
    // Written beside and renamed over: a failed write leaves the old settings whole.
    QSaveFile file(EscPosSettingsFile());
    // The chain stops at the first failure, so the error text belongs to that step. Without a
    // commit the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

// Copies the printer out because the settings end with this call. A null target just asks whether
// the name exists; when it does not, the target is left untouched.
bool FindEscPosPrinter(const QString& name, EscPosPrinter* printer)
{
    const EscPosSettings s = LoadEscPosSettings();
    const EscPosPrinter* p = s.Find(name);
    if (!p)
        return false;
    if (printer)
        *printer = *p;
    return true;
}

DrawerLog::DrawerLog() : m_file(std::make_unique<QFile>(DrawerLogFile()))
{
    // Append mode keeps the earlier lines and creates a missing file, but not a missing folder.
    // The outcome is asked through IsOpen.
    m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

// Defined here because deleting the file needs the complete QFile, which the header only declares.
DrawerLog::~DrawerLog() = default;

bool DrawerLog::IsOpen() const
{
    return m_file->isOpen();
}

QString DrawerLog::Error() const
{
    return m_file->errorString();
}

bool DrawerLog::Append(const DrawerOpening& opening)
{
    if (!m_file->isOpen())
        return false;
    // Tabs and line breaks in a name would split the line.
    QString user = opening.user;
    user.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    user.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray line =
        (opening.time.toString(QLatin1String(kLogTimeFormat)) + QLatin1Char('\t') + user + QLatin1Char('\n')).toUtf8();
    // The write may only fill QFile's buffer. The flush hands the line to the system, so a full
    // disk shows in the result instead of passing unnoticed when the file closes.
    return m_file->write(line) == line.size() && m_file->flush();
}

// A failed open needs no test of its own: Append then returns false and the file still holds the
// error of the open.
bool RecordDrawerOpening(const DrawerOpening& opening, QString* reason)
{
    DrawerLog log;
    if (log.Append(opening))
        return true;
    if (reason)
        *reason = log.Error();
    return false;
}

void ForEachDrawerOpening(const QDateTime& from, const QDateTime& to,
                          const std::function<void(const DrawerOpening&)>& visit)
{
    QFile file(DrawerLogFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!file.atEnd()) {
        // Trimming removes the line break and, for an empty user, the tab before it as well. Such
        // a line is a bare time, which is why a missing tab is accepted below.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        const QDateTime time = QDateTime::fromString(tab < 0 ? line : line.left(tab), QLatin1String(kLogTimeFormat));
        // Lines without a readable time are passed over. A time after the range does not end the
        // loop, so openings logged out of order, say after the clock was set back, are still
        // found.
        if (!time.isValid() || time < from || time > to)
            continue;
        visit(DrawerOpening{time, tab < 0 ? QString() : line.mid(tab + 1)});
    }
}

// Counts through the visitor, so a count and a listing of the same range agree on which lines are
// valid.
int CountDrawerOpenings(const QDateTime& from, const QDateTime& to)
{
    int n = 0;
    ForEachDrawerOpening(from, to, [&](const DrawerOpening&) { ++n; });
    return n;
}
