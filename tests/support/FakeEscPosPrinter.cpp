/*
 * Plays a receipt printer for tests, over loopback TCP or a pseudo-terminal, and keeps what it was
 * sent for the test to inspect. One background thread reads bytes, appends them to m_pending and
 * has Decode turn them into receipts, drawer pulses and status answers; SendReply then writes the
 * answers back. The chosen State makes it misbehave, for instance by going silent or dropping the
 * connection. Results are shared with the test's thread under m_mutex, and m_changed wakes the
 * waiting calls. The destructor stops the thread through m_stop and the m_wake pipe.
 */
#include "tests/support/FakeEscPosPrinter.h"

#include <QString>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;
constexpr unsigned char DLE = 0x10;

// Plain char may be signed, so a byte such as 0xFF would read as -1 and spoil the comparisons and
// the 16-bit sizes Decode builds by shifting.
unsigned char At(const QByteArray& b, qsizetype i)
{
    return static_cast<unsigned char>(b.at(i));
}

} // namespace

FakeEscPosPrinter::FakeEscPosPrinter(Kind kind) : m_kind(kind)
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    if (kind == Kind::Device) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        // Raster data and status answers are binary. Without raw mode the terminal layer could
        // translate line ends, act on control characters and echo bytes back.
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        m_devicePath = QString::fromLocal8Bit(::ptsname(m_master));
        // Held open here too, so the device side stays readable between the program's opens.
        m_listen = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::tcsetattr(m_listen, TCSANOW, &raw);
        // Started last, once the descriptors and the path it depends on are set.
        m_thread = std::thread([this] { ServeDevice(); });
        return;
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A printer's buffer is small: what it stops reading soon fills the connection. Set before
    // listening, so that every connection's window is offered that small from its start.
    const int small = 4096;
    ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so tests running side by side don't collide;
    // getsockname below learns which it was. The socket listens before the constructor returns, so
    // a client can connect at once.
    a.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(m_listen, 8);
    socklen_t len = sizeof(a);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

FakeEscPosPrinter::~FakeEscPosPrinter()
{
    // Set before the pipe is written, so a thread woken by the byte finds the flag already true.
    // Nobody reads that byte: the pipe stays readable, and any later poll returns at once too.
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    // The thread still polls and reads these descriptors, so it has to end before they are closed.
    m_thread.join();
    ::close(m_listen);
    if (m_master >= 0)
        ::close(m_master);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

QString FakeEscPosPrinter::Address() const
{
    if (m_kind == Kind::Device)
        return m_devicePath;
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

// Takes effect while running: Serve looks at the state at each accept, Handle after each read and
// SendReply before each answer.
void FakeEscPosPrinter::SetState(State state)
{
    std::lock_guard lock(m_mutex);
    m_state = state;
}

// Paces TCP connections; ServeDevice ignores it. A rate of 0 turns pacing off. The buffer is
// stored before the rate because Handle loads them the other way round, and at least one byte
// keeps its arithmetic meaningful.
void FakeEscPosPrinter::SetReadRate(int bytesPerSecond, int bufferBytes)
{
    m_buffer = std::max(1, bufferBytes);
    m_rate = bytesPerSecond;
}

// Serves one connection at a time: Handle runs on this same thread, so further clients wait in the
// listen queue until it returns.
void FakeEscPosPrinter::Serve()
{
    std::vector<int> held; // connections it no longer reads from
    while (!m_stop) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        State state;
        {
            std::lock_guard lock(m_mutex);
            ++m_connections;
            state = m_state;
        }
        if (state == State::NeverReads) {
            // Kept open rather than closed, so the client sees a live connection whose window
            // fills up, not a hang-up.
            held.push_back(fd);
            continue;
        }
        if (state == State::ClosesAtOnce) {
            ::close(fd);
            continue;
        }
        Handle(fd);
        bool keep;
        {
            std::lock_guard lock(m_mutex);
            // The count runs since the last Clear, not per connection. Handle has returned without
            // draining the socket, and closing it here would show the client a disconnect instead
            // of a stall.
            keep = m_state == State::StopsReading && m_statusRequests > 0;
        }
        if (keep)
            held.push_back(fd);
        else
            ::close(fd);
    }
    for (int fd : held)
        ::close(fd);
}

// There are no connections here, so the states that refuse, stall or drop one have no effect;
// those that shape the status answer still do. An unfinished receipt waits for a later reset or
// cut, since no disconnect ends it.
void FakeEscPosPrinter::ServeDevice()
{
    char buffer[16384];
    while (!m_stop) {
        pollfd p[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A timeout gives 0 and falls through to the next check, which loops; m_stop is thus
        // looked at every 200 ms even without a wake-up.
        if (::poll(p, 2, 200) < 0 || (p[1].revents & POLLIN))
            continue;
        if (!(p[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
        if (n <= 0)
            continue;
        const auto read = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(m_mutex);
            m_lastRead = read;
            m_bytes += n;
            m_pending.append(buffer, n);
            Decode();
        }
        SendReply(m_master);
        m_changed.notify_all();
    }
}

// Reads one connection until the peer closes, the state ends it or the printer is destroyed. The
// caller owns fd and closes or keeps it.
void FakeEscPosPrinter::Handle(int fd)
{
    char buffer[16384];
    // The receive buffer: bytes in it not yet printed, as of drained.
    double held = 0;
    auto drained = std::chrono::steady_clock::now();
    auto drain = [&](std::chrono::steady_clock::time_point now) {
        held = std::max(0.0, held - std::chrono::duration<double>(now - drained).count() * m_rate);
        drained = now;
    };
    while (!m_stop) {
        qsizetype room = sizeof(buffer);
        if (const int rate = m_rate; rate > 0) {
            const int capacity = m_buffer;
            drain(std::chrono::steady_clock::now());
            // A full buffer takes nothing until the paper has made room for a piece.
            const double piece = std::min(capacity, 512);
            // With a capacity of 4096, a piece of 512 and 4000 bytes held, 416 must print first:
            // at 1000 bytes a second that is a sleep of 0.416 s, after which about 512 bytes fit.
            if (held > capacity - piece) {
                std::this_thread::sleep_for(std::chrono::duration<double>((held - (capacity - piece)) / rate));
                drain(std::chrono::steady_clock::now());
            }
            // Never 0: a read of zero bytes returns 0, which the check below would take for the
            // end of the connection.
            room = std::max<qsizetype>(1, static_cast<qsizetype>(capacity - held));
            room = std::min<qsizetype>(room, sizeof(buffer));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN))
            return;
        const ssize_t n = ::read(fd, buffer, room);
        if (n <= 0)
            break;
        const auto read = std::chrono::steady_clock::now();
        if (m_rate > 0) {
            // Paper only moves while there is something to print: the time it sat idle is gone.
            drain(read);
            held += n;
        }
        bool stopReading = false;
        bool hangUp = false;
        bool reset = false;
        {
            std::lock_guard lock(m_mutex);
            m_lastRead = read;
            m_bytes += n;
            m_pending.append(buffer, n);
            Decode();
            // Status requests and bytes both count from the last Clear, across connections, so a
            // second connection can meet these conditions with its first read.
            const bool asked = m_statusRequests > 0;
            stopReading = m_state == State::StopsReading && asked;
            hangUp = (m_state == State::ClosesAfterStatus && asked) ||
                     (m_state == State::ClosesMidReceipt && asked && m_bytes >= 2048);
            reset = m_state == State::ResetsAfterStatus && asked;
        }
        // Answers go out before any stop or hang-up, so the client gets its status first and meets
        // the failure while sending the receipt.
        SendReply(fd);
        m_changed.notify_all();
        if (stopReading)
            return;
        if (reset) {
            // Closed at once with a reset, as a printer that restarts drops its connection.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        }
        if (hangUp || reset)
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        // Rows received without a cut still become a receipt, marked -1, so a test can see what
        // was printed before the connection ended. A half-received command is dropped, lest it run
        // into the next connection's first bytes.
        if (m_currentWidthBytes)
            EndReceipt(-1);
        m_pending.clear();
    }
    m_changed.notify_all();
}

void FakeEscPosPrinter::SendReply(int fd)
{
    QByteArray reply;
    bool late = false;
    {
        std::lock_guard lock(m_mutex);
        // Taken under the lock but sent outside it, so the late answer's 1.5 s sleep doesn't block
        // the test's calls.
        reply.swap(m_reply);
        late = m_state == State::LateAnswer;
    }
    if (reply.isEmpty())
        return;
    if (late)
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A terminal is not a socket, so send would fail on it. On TCP, MSG_NOSIGNAL keeps a client
    // that has gone away from killing the test process with SIGPIPE.
    if (m_kind == Kind::Device)
        (void)!::write(fd, reply.constData(), reply.size());
    else
        (void)!::send(fd, reply.constData(), reply.size(), MSG_NOSIGNAL);
}

// Consumes the whole commands at the front of m_pending; the caller holds m_mutex. A command cut
// off by the end of a read breaks the loop before it has changed anything, stays in the buffer and
// is decoded from its first byte when more arrives, so nothing is counted twice.
void FakeEscPosPrinter::Decode()
{
    QByteArray& b = m_pending;
    qsizetype i = 0;
    auto need = [&](qsizetype n) { return b.size() - i >= n; };
    while (i < b.size()) {
        const unsigned char c = At(b, i);
        if (c == ESC) {
            if (!need(2))
                break;
            const unsigned char k = At(b, i + 1);
            if (k == '@') {
                if (m_currentWidthBytes)
                    EndReceipt(-1);
                i += 2;
            } else if (k == 'p') {
                if (!need(5))
                    break;
                // The drawer is recorded by connector pin, 5 or 2. The flag tells a real-time DLE
                // pulse, true, from this ordinary one, false.
                m_pulses.append(Pulse{At(b, i + 2) == 1 || At(b, i + 2) == '1' ? 5 : 2, false});
                i += 5;
            } else if (k == 'd') {
                if (!need(3))
                    break;
                i += 3;
            } else {
                m_unknown.append(b.mid(i, 2));
                i += 2;
            }
        } else if (c == DLE) {
            if (!need(3))
                break;
            const unsigned char k = At(b, i + 1);
            if (k == 0x04) {
                const unsigned char n = At(b, i + 2);
                ++m_statusRequests;
                // The fixed bits of a status byte, to which faults are added. Paper out, for
                // example, answers 0x1A to n = 1, 0x32 to n = 2 and 0x72 to n = 4.
                unsigned char answer = 0x12;
                const State s = m_state;
                const bool down = s == State::PaperOut || s == State::CoverOpen || s == State::Offline;
                if (n == 1 && down)
                    answer |= 0x08;
                if (n == 2 && s == State::CoverOpen)
                    answer |= 0x04;
                if (n == 2 && s == State::PaperOut)
                    answer |= 0x20;
                if (n == 4 && s == State::PaperOut)
                    answer |= 0x60;
                if (s == State::Garbage)
                    answer = 0xFF;
                // A silent printer has still counted the request above, so a test can tell that it
                // was asked.
                if (s != State::Silent)
                    m_reply.append(static_cast<char>(answer));
                if (s == State::Chatty)
                    m_reply.append('\x7f');
                i += 3;
            } else if (k == 0x14) {
                if (!need(5))
                    break;
                m_pulses.append(Pulse{At(b, i + 3) == 1 ? 5 : 2, true});
                i += 5;
            } else {
                m_unknown.append(b.mid(i, 3));
                i += 3;
            }
        } else if (c == GS) {
            if (!need(3))
                break;
            const unsigned char k = At(b, i + 1);
            if (k == 'v') {
                if (!need(8))
                    break;
                // Width in bytes and height in rows, low byte first. 0x30 0x00 and 0x18 0x00 mean
                // 48 bytes by 24 rows: 1152 bytes of data, so the command is held until all 1160
                // are there.
                const int x = At(b, i + 4) | (At(b, i + 5) << 8);
                const int y = At(b, i + 6) | (At(b, i + 7) << 8);
                if (!need(8 + static_cast<qsizetype>(x) * y))
                    break;
                // Bands of one receipt are stacked in m_rows, which works only at one width. A
                // refused band is skipped with its data, or its pixels would be decoded as
                // commands.
                if (At(b, i + 2) != '0' || x <= 0 || y <= 0 || (m_currentWidthBytes && x != m_currentWidthBytes)) {
                    m_unknown.append(b.mid(i, 8));
                    i += 8 + static_cast<qsizetype>(x) * y;
                    continue;
                }
                m_rows.append(b.constData() + i + 8, static_cast<qsizetype>(x) * y);
                m_currentWidthBytes = x;
                i += 8 + static_cast<qsizetype>(x) * y;
            } else if (k == 'V') {
                const unsigned char m = At(b, i + 2);
                // These two cut forms carry a feed amount as a fourth byte; left unread, it would
                // land in m_unknown or start a false command.
                const bool withFeed = m == 65 || m == 66;
                if (withFeed && !need(4))
                    break;
                // Unlike the other callers, this one doesn't check for rows: a cut with nothing
                // printed adds a receipt with an empty image.
                EndReceipt(m);
                i += withFeed ? 4 : 3;
            } else {
                m_unknown.append(b.mid(i, 3));
                i += 3;
            }
        } else {
            m_unknown.append(static_cast<char>(c));
            ++i;
        }
    }
    b.remove(0, i);
}

// Turns the collected rows into an image and starts afresh; the caller holds m_mutex. A cut of -1
// means the receipt ended by a reset or a disconnect. Its time is that of the last read that
// brought data.
void FakeEscPosPrinter::EndReceipt(int cut)
{
    const int bytes = m_currentWidthBytes;
    const int rows = bytes ? static_cast<int>(m_rows.size() / bytes) : 0;
    QImage image(bytes * 8, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* bits =
            reinterpret_cast<const unsigned char*>(m_rows.constData()) + static_cast<qsizetype>(y) * bytes;
        // The highest bit is the leftmost dot and a set bit is black: 0x80 blackens x = 0, and x =
        // 9 is bit 6 of the second byte.
        for (int x = 0; x < bytes * 8; ++x)
            line[x] = (bits[x / 8] >> (7 - x % 8)) & 1 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    m_receipts.append(Receipt{image, cut, m_lastRead});
    m_rows.clear();
    m_currentWidthBytes = 0;
}

// Counts all receipts since the last Clear, not new ones, so it returns at once if enough are
// there already. False means the time ran out.
bool FakeEscPosPrinter::WaitForReceipts(int count, int milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return m_receipts.size() >= count; });
}

bool FakeEscPosPrinter::WaitForBytes(qint64 count, int milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_bytes >= count; });
}

// Returns a copy, which stays valid while the thread goes on adding receipts.
QList<FakeEscPosPrinter::Receipt> FakeEscPosPrinter::Receipts() const
{
    std::lock_guard lock(m_mutex);
    return m_receipts;
}

QList<FakeEscPosPrinter::Pulse> FakeEscPosPrinter::Pulses() const
{
    std::lock_guard lock(m_mutex);
    return m_pulses;
}

int FakeEscPosPrinter::StatusRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_statusRequests;
}

int FakeEscPosPrinter::Connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

qint64 FakeEscPosPrinter::Bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

QByteArray FakeEscPosPrinter::Unknown() const
{
    std::lock_guard lock(m_mutex);
    return m_unknown;
}

// Forgets results, not progress: the state, rows of an uncut receipt and a half-received command
// remain, and may still yield a receipt afterwards. Zeroing the status count also makes the states
// that wait for a request wait again.
void FakeEscPosPrinter::Clear()
{
    std::lock_guard lock(m_mutex);
    m_receipts.clear();
    m_pulses.clear();
    m_unknown.clear();
    m_statusRequests = 0;
    m_connections = 0;
    m_bytes = 0;
}

} // namespace testing_support
