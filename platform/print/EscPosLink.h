#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The ways an ESC/POS printer is reached: a network address (its raw port, usually 9100), a
// printer device node (/dev/usb/lp0) or a raw queue of the spooler. Every step has a deadline,
// so a printer that is off, unplugged or stops reading costs a few seconds, never the till.
namespace escpos {

enum class Connection
{
    Network,
    Device,
    CupsQueue
};

struct Target
{
    Connection connection = Connection::Network;
    QString address; // host:port, a device path, or a queue name
};

enum class Outcome
{
    Sent,
    PaperOut,
    CoverOpen,
    Offline,
    NoAnswer,      // connected, but no status came back in time
    CannotConnect, // nobody there, or the device cannot be opened
    Stalled,       // the printer stopped taking data part-way
    Refused        // the spooler refused the job
};

struct Deadlines
{
    int connectMs = 2000;
    int statusMs = 1000;
    // A write that makes no progress for this long has stalled; a whole exchange never takes longer
    // than the total.
    int stallMs = 3000;
    int totalMs = 10000;
};

struct Exchange
{
    Outcome outcome = Outcome::Sent;
    QString detail;      // the system's reason
    bool denied = false; // the device is there, but this user may not use it
};

// One exchange with the printer on its own connection: asks the status first when askStatus is set
// (raw queues report the spooler's state instead) and sends data only when the printer is ready.
// When it is not ready but answers, whenNotReady is sent instead (a real-time command such as a
// drawer pulse), and the outcome says what is wrong.
Exchange Send(const Target& target, const QByteArray& data, bool askStatus, const QByteArray& whenNotReady = {},
              const Deadlines& deadlines = {});
// The same, with the data made once the printer is reached, while it answers its status (nothing
// is made for a printer that cannot be reached).
Exchange Send(const Target& target, const std::function<QByteArray()>& produce, bool askStatus,
              const QByteArray& whenNotReady = {}, const Deadlines& deadlines = {});

// "host", "host:port" or "[v6]:port"; false when the port is not a number from 1 to 65535 or the host is empty.
bool ParseNetworkAddress(const QString& address, QString* host, int* port);

} // namespace escpos
