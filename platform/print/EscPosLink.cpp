#include "platform/print/EscPosLink.h"

#include "platform/print/EscPos.h"
#include "platform/print/Printers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThreadPool>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/sockios.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace escpos {
namespace {

constexpr int kSendBuffer = 64 * 1024;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file descriptor to the printer, closed when it goes.
class Channel
{
public:
    ~Channel()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Fd() const { return m_fd; }
    bool Denied() const { return m_denied; }

    bool OpenNetwork(const QString& address, int timeoutMs, QString* reason)
    {
        QString host;
        int port = 0;
        if (!ParseNetworkAddress(address, &host, &port)) {
            *reason = address;
            return false;
        }
        QDeadlineTimer deadline(timeoutMs);
        addrinfo* found = nullptr;
        if (!Resolve(host, port, deadline, &found, reason))
            return false;
        int error = ETIMEDOUT;
        for (addrinfo* a = found; a && m_fd < 0 && !deadline.hasExpired(); a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                error = errno;
                continue;
            }
            // A modest buffer: what is written has nearly reached the printer, and a printer that
            // stops reading is noticed long before the system has queued a whole long receipt.
            const int buffer = kSendBuffer;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
                (errno == EINPROGRESS && Connected(fd, deadline, &error))) {
                m_fd = fd;
                m_socket = true;
            } else {
                if (errno != EINPROGRESS)
                    error = errno;
                ::close(fd);
            }
        }
        ::freeaddrinfo(found);
        if (m_fd < 0)
            *reason = SystemReason(error);
        return m_fd >= 0;
    }

    bool OpenDevice(const QString& path, QString* reason)
    {
        // Without blocking: an unplugged or busy printer must not hold the open.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) {
            m_denied = errno == EACCES || errno == EPERM;
            *reason = SystemReason(errno);
            return false;
        }
        // Only a device: a path that leads to a file (the databases' own, through /dev/fd) is not written.
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            *reason = QStringLiteral("not a device");
            return false;
        }
        return true;
    }

    // Writes all of data; false when the printer takes nothing for stallMs or the whole takes longer
    // than the deadline.
    bool WriteAll(const QByteArray& data, int stallMs, const QDeadlineTimer& total, QString* reason)
    {
        qsizetype at = 0;
        while (at < data.size()) {
            const int wait = static_cast<int>(std::min<qint64>(stallMs, total.remainingTime()));
            pollfd p{m_fd, POLLOUT, 0};
            const int ready = wait > 0 ? ::poll(&p, 1, wait) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                *reason = QString();
                return false;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                *reason = QStringLiteral("connection closed");
                return false;
            }
            const size_t n = static_cast<size_t>(data.size() - at);
            const ssize_t put = m_socket ? ::send(m_fd, data.constData() + at, n, MSG_NOSIGNAL)
                                         : ::write(m_fd, data.constData() + at, n);
            if (put < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                *reason = SystemReason(errno);
                return false;
            }
            at += put;
        }
        return true;
    }

    // On the network, a write has only reached this side's buffers: waits until the printer has
    // taken all of it. False when the printer takes nothing more for stallMs, the whole takes longer
    // than the deadline, or the printer dropped the connection (what was queued is then lost).
    bool Taken(int stallMs, const QDeadlineTimer& total, QString* reason)
    {
        if (!m_socket)
            return true;
        int left = -1;
        QDeadlineTimer stall(stallMs);
        for (;;) {
            int queued = 0;
            if (::ioctl(m_fd, SIOCOUTQ, &queued) != 0)
                queued = 0;
            pollfd p{m_fd, 0, 0};
            int error = 0;
            socklen_t len = sizeof(error);
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)))) {
                *reason = error != 0 ? SystemReason(error) : QStringLiteral("connection closed");
                return false;
            }
            if (queued == 0)
                return true;
            if (left < 0 || queued < left) {
                left = queued;
                stall.setRemainingTime(stallMs);
            }
            if (stall.hasExpired() || total.hasExpired()) {
                *reason = QString();
                return false;
            }
            ::usleep(5000);
        }
    }

    // Drops what the printer said before it was asked: a device keeps a late answer to an earlier
    // status request for whoever reads next.
    void DiscardInput()
    {
        char buffer[256];
        for (int i = 0; i < 64; ++i) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                return;
            if (::read(m_fd, buffer, sizeof(buffer)) <= 0)
                return;
        }
    }

    // Reads exactly count bytes before the deadline; fewer when the time runs out.
    QByteArray ReadSome(int count, int timeoutMs)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        char buffer[64];
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t n = ::read(m_fd, buffer, std::min<size_t>(sizeof(buffer), count - got.size()));
            if (n > 0) {
                got.append(buffer, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The other end closed; a printer device without a back channel reads nothing.
                if (!m_socket && n == 0) {
                    ::usleep(20000);
                    continue;
                }
                break;
            }
        }
        return got;
    }

private:
    // A name lookup has the connection's deadline too: a lookup that outlives it finishes on its own
    // thread and is forgotten.
    static bool Resolve(const QString& host, int port, const QDeadlineTimer& deadline, addrinfo** found,
                        QString* reason)
    {
        struct Lookup
        {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            int rc = 0;
            addrinfo* result = nullptr;
            bool abandoned = false;
        };
        // An address in figures needs no lookup and no thread.
        {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
            if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, found) == 0)
                return true;
            *found = nullptr;
        }
        auto lookup = std::make_shared<Lookup>();
        std::thread([lookup, h = host.toUtf8(), p = QByteArray::number(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            const int rc = ::getaddrinfo(h.constData(), p.constData(), &hints, &result);
            std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) {
                if (rc == 0)
                    ::freeaddrinfo(result);
                return;
            }
            lookup->rc = rc;
            lookup->result = result;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
        std::unique_lock lock(lookup->mutex);
        if (!lookup->done.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())),
                                   [&] { return lookup->finished; })) {
            lookup->abandoned = true;
            *reason = QStringLiteral("name lookup timed out");
            return false;
        }
        if (lookup->rc != 0) {
            *reason = QString::fromLocal8Bit(::gai_strerror(lookup->rc));
            return false;
        }
        *found = lookup->result;
        return true;
    }

    static bool Connected(int fd, const QDeadlineTimer& deadline, int* error)
    {
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                *error = ETIMEDOUT;
                return false;
            }
            int so = 0;
            socklen_t len = sizeof(so);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
            if (so != 0)
                *error = so;
            return so == 0;
        }
    }

    int m_fd = -1;
    bool m_socket = false;
    bool m_denied = false;
};

Outcome FromStatus(Status status)
{
    switch (status) {
    case Status::Ready:
        return Outcome::Sent;
    case Status::PaperOut:
        return Outcome::PaperOut;
    case Status::CoverOpen:
        return Outcome::CoverOpen;
    case Status::Offline:
        return Outcome::Offline;
    case Status::NoAnswer:
        break;
    }
    return Outcome::NoAnswer;
}

Exchange SendToQueue(const Target& target, const QByteArray& data, const Deadlines& deadlines)
{
    print::PrinterDescription queue;
    int job = 0;
    {
        print::SpoolerCommand command;
        if (!print::FindQueue(target.address, &queue))
            return {Outcome::CannotConnect, target.address};
        if (queue.state == print::PrinterState::Stopped || !queue.acceptingJobs)
            return {Outcome::Offline, QString()};
        QString reason;
        job = print::TheSpooler().SubmitRaw(queue.name, data, QStringLiteral("收款收据"), &reason);
        if (job <= 0)
            return {Outcome::Refused, reason};
    }
    // Queued is not printed: a printer that is absent or stops reading keeps the job waiting in the
    // queue. The spooler does not tell a printer being fed slowly from one that is not there, so
    // the job has the time a whole exchange may take; a job still waiting then is taken out, so
    // that it does not come out of the printer long after the customer has gone.
    using Progress = print::Spooler::JobProgress;
    const QDeadlineTimer deadline(deadlines.totalMs);
    for (;;) {
        Progress progress;
        {
            print::SpoolerCommand command;
            progress = print::TheSpooler().Progress(queue.name, job);
        }
        if (progress == Progress::Printed)
            return {};
        if (progress == Progress::Failed)
            return {Outcome::Refused, QString()};
        if (deadline.hasExpired())
            break;
        ::usleep(50000);
    }
    print::SpoolerCommand command;
    print::TheSpooler().Cancel(queue.name, job);
    return {Outcome::Stalled, QStringLiteral("the queue kept the job")};
}

} // namespace

bool ParseNetworkAddress(const QString& address, QString* host, int* port)
{
    QString text = address.trimmed();
    QString h = text;
    QString p;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        h = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            p = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        h = text.section(QLatin1Char(':'), 0, 0);
        p = text.section(QLatin1Char(':'), 1);
    }
    int number = 9100;
    if (!p.isEmpty()) {
        bool ok = false;
        number = p.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return false;
    }
    if (h.isEmpty() || h.contains(QLatin1Char(' ')))
        return false;
    *host = h;
    *port = number;
    return true;
}

struct Job::State
{
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool cancelled = false;
    bool producing = false;
    bool finished = false;
    Exchange result;
    std::function<void()> done;

    // Waits until the job may send; false when it was cancelled instead.
    bool MaySend()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return released || cancelled; });
        return !cancelled;
    }
    bool Cancelled() const
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    void Producing(bool on)
    {
        std::lock_guard lock(mutex);
        producing = on;
        changed.notify_all();
    }
    void Finish(const Exchange& exchange)
    {
        std::lock_guard lock(mutex);
        result = exchange;
        finished = true;
        changed.notify_all();
        // Under the lock: once WhenFinished({}) has returned, nothing of the waiter's is touched.
        if (done)
            done();
        done = nullptr;
    }
};

namespace {

// The printers' workers stay: a thread keeps its fonts, and a receipt drawn on a fresh thread
// would first load them all again. Never torn down, so the program ends without waiting for a
// printer that does not answer.
QThreadPool& Workers()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(16);
        return p;
    }();
    return *pool;
}

Exchange RunExchange(const std::shared_ptr<Job::State>& state, const Target& target, const Producer& produce,
                     bool askStatus, const QByteArray& whenNotReady, const Deadlines& deadlines)
{
    if (target.connection == Connection::CupsQueue) {
        QByteArray all;
        produce([&](const QByteArray& piece) {
            all += piece;
            return true;
        });
        state->Producing(false);
        if (!state->MaySend())
            return {Outcome::Cancelled, QString()};
        return SendToQueue(target, all, deadlines);
    }

    // The data is made on a thread of its own while this one connects and the printer answers.
    struct Pieces
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<QByteArray> queue;
        bool done = false;
        bool stop = false;
    };
    auto pieces = std::make_shared<Pieces>();
    Workers().start([state, pieces, produce] {
        produce([&pieces](const QByteArray& piece) {
            std::lock_guard lock(pieces->mutex);
            if (pieces->stop)
                return false;
            pieces->queue.push_back(piece);
            pieces->changed.notify_all();
            return true;
        });
        {
            std::lock_guard lock(pieces->mutex);
            pieces->done = true;
            pieces->changed.notify_all();
        }
        state->Producing(false);
    });
    auto stop = [&pieces](const Exchange& outcome) {
        std::lock_guard lock(pieces->mutex);
        pieces->stop = true;
        pieces->queue.clear();
        return outcome;
    };
    auto next = [&pieces](QByteArray* piece) {
        std::unique_lock lock(pieces->mutex);
        pieces->changed.wait(lock, [&] { return !pieces->queue.empty() || pieces->done; });
        if (pieces->queue.empty())
            return false;
        *piece = std::move(pieces->queue.front());
        pieces->queue.pop_front();
        return true;
    };

    Channel channel;
    QString reason;
    const bool open = target.connection == Connection::Network
                          ? channel.OpenNetwork(target.address, deadlines.connectMs, &reason)
                          : channel.OpenDevice(target.address, &reason);
    if (!open)
        return stop({Outcome::CannotConnect, reason, channel.Denied()});
    if (state->Cancelled())
        return stop({Outcome::Cancelled, QString()});
    if (askStatus)
        channel.DiscardInput();
    if (askStatus &&
        !channel.WriteAll(StatusRequest(), deadlines.statusMs, QDeadlineTimer(deadlines.statusMs), &reason))
        return stop({Outcome::NoAnswer, reason});
    if (!state->MaySend())
        return stop({Outcome::Cancelled, QString()});
    if (askStatus) {
        const Status status = DecodeStatus(channel.ReadSome(kStatusAnswerBytes, deadlines.statusMs));
        if (status != Status::Ready) {
            // A printer that answered still takes real-time commands: the drawer opens for the change.
            if (status != Status::NoAnswer && !whenNotReady.isEmpty())
                channel.WriteAll(whenNotReady, deadlines.statusMs, QDeadlineTimer(deadlines.statusMs), &reason);
            return stop({FromStatus(status), QString()});
        }
    }
    const QDeadlineTimer total(deadlines.totalMs);
    for (QByteArray piece; next(&piece);) {
        if (!channel.WriteAll(piece, deadlines.stallMs, total, &reason))
            return stop({Outcome::Stalled, reason});
    }
    if (!channel.Taken(deadlines.stallMs, total, &reason))
        return {Outcome::Stalled, reason};
    return {};
}

} // namespace

Job::Job(const Target& target, Producer produce, bool askStatus, const QByteArray& whenNotReady,
         const Deadlines& deadlines, bool held)
    : m_state(std::make_shared<State>())
{
    m_state->released = !held;
    // Until what is made is made: from here, so that a job dropped at once still waits for it.
    m_state->producing = true;
    // The worker keeps the state alive: a job given up finishes on its own.
    Workers().start([state = m_state, target, produce = std::move(produce), askStatus, whenNotReady, deadlines] {
        state->Finish(RunExchange(state, target, produce, askStatus, whenNotReady, deadlines));
    });
}

Job::~Job()
{
    Cancel();
    WhenFinished({});
    // What is made may read the caller's things: the caller goes on only once that has stopped.
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return !m_state->producing; });
}

void Job::Release()
{
    std::lock_guard lock(m_state->mutex);
    m_state->released = true;
    m_state->changed.notify_all();
}

void Job::Cancel()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->finished)
        m_state->cancelled = true;
    m_state->changed.notify_all();
}

bool Job::IsFinished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

void Job::WhenFinished(std::function<void()> done)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->finished) {
        if (done)
            done();
        m_state->done = nullptr;
        return;
    }
    m_state->done = std::move(done);
}

Exchange Job::Wait()
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->finished; });
    return m_state->result;
}

Exchange Job::Result() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->result;
}

Exchange Send(const Target& target, const QByteArray& data, bool askStatus, const QByteArray& whenNotReady,
              const Deadlines& deadlines)
{
    Job job(
        target, [&data](const Put& put) { put(data); }, askStatus, whenNotReady, deadlines);
    return job.Wait();
}

} // namespace escpos
