#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>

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
    Refused,       // the spooler refused the job
    Cancelled      // given up before anything but the status request was sent
};

struct Deadlines
{
    int connectMs = 2000;
    int statusMs = 1000;
    // A write that makes no progress for this long has stalled; a whole exchange never takes longer
    // than the total.
    int stallMs = 3000;
    int totalMs = 10000;
    // A long receipt is given, beyond the total, the time its bytes take at the pace of the slowest
    // printer still in use (a 58 mm roll at 40 mm a second), so that it is never cut off while the
    // printer is still printing it.
    int slowestBytesPerSecond = 15000;

    qint64 TotalFor(qint64 bytes) const { return totalMs + bytes * 1000 / std::max(1, slowestBytesPerSecond); }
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
// drawer pulse), and the outcome says what is wrong. The calling thread waits for it: a window
// waits for a Job instead, answering meanwhile.
Exchange Send(const Target& target, const QByteArray& data, bool askStatus, const QByteArray& whenNotReady = {},
              const Deadlines& deadlines = {});

// Hands the printer one piece of what is made; false once the printer takes no more, so making
// can stop.
using Put = std::function<bool(const QByteArray&)>;
using Producer = std::function<void(const Put&)>;

// One exchange on a worker thread of its own, which holds the link for the exchange: it connects
// and asks the status (when askStatus is set) while produce makes the data on a thread beside it,
// and sends each piece as soon as it is made and the printer is ready. Held, nothing after the
// status request leaves before Release(): what is printed is then already made when it may go.
// The outcome is that of Send.
class Job
{
public:
    Job(const Target& target, Producer produce, bool askStatus, const QByteArray& whenNotReady = {},
        const Deadlines& deadlines = {}, bool held = false);
    // Cancels an exchange still under way; returns once nothing is being made any more (the link
    // itself closes on the worker within its deadlines).
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    void Release();
    // A job that has not begun to print sends nothing more (a held job nothing at all); a receipt
    // already going to paper is finished, since half a receipt serves nobody.
    void Cancel();
    bool IsFinished() const;
    // done runs once when the exchange is over, on the worker (or at once here when it is over
    // already); an empty function takes it back, and once that returns it is not running.
    void WhenFinished(std::function<void()> done);
    // Waits for the outcome without anything else happening on this thread.
    Exchange Wait();
    Exchange Result() const;

    // What the job and its worker share.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

// "host", "host:port" or "[v6]:port"; false when the port is not a number from 1 to 65535 or the host is empty.
bool ParseNetworkAddress(const QString& address, QString* host, int* port);

} // namespace escpos
