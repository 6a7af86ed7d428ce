#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

// A thermal printer on 127.0.0.1 at a free port, on a thread of its own: it decodes what it is
// sent, gathers the raster bands of each receipt into an image, records cuts and drawer pulses,
// and answers the real-time status request with the state a test sets.
class FakeEscPosPrinter
{
public:
    enum class State
    {
        Ready,
        PaperOut,
        CoverOpen,
        Offline,
        Silent,       // reads, never answers a status request
        NeverReads,   // accepts the connection and reads nothing at all
        StopsReading, // answers the status, then reads nothing more
        // Hostile or broken: each still reads the real commands.
        Garbage,           // answers every status request with a byte that is no status
        Chatty,            // answers every status request with its byte and a stray one after it
        LateAnswer,        // answers, but only after a second and a half
        ClosesAtOnce,      // accepts and closes before reading anything
        ClosesAfterStatus, // answers the status, then closes the connection
        ResetsAfterStatus, // answers the status, then resets the connection
        ClosesMidReceipt   // answers the status, takes a little of the receipt, then closes
    };

    struct Receipt
    {
        QImage image;                                // black dots on white
        int cut = -1;                                // the GS V mode byte; -1 when the receipt ended without a cut
        std::chrono::steady_clock::time_point ended; // when its last byte was read
    };

    struct Pulse
    {
        int pin = 0; // 2 or 5
        bool realTime = false;
    };

    // On the network, or as a printer device node (a pseudo-terminal in raw mode stands in for
    // /dev/usb/lp0: the program opens it by its path, writes and reads).
    enum class Kind
    {
        Network,
        Device
    };

    explicit FakeEscPosPrinter(Kind kind = Kind::Network);
    ~FakeEscPosPrinter();

    int Port() const { return m_port; }
    // host:port, or the device's path.
    QString Address() const;
    void SetState(State state);
    // Reads as a printer does (0: as fast as it can): what arrives fills a receive buffer of
    // bufferBytes, which the paper empties at bytesPerSecond while it holds something; the link
    // is read only where the buffer has room. An idle printer banks no time beyond its buffer.
    void SetReadRate(int bytesPerSecond, int bufferBytes = 4096);

    // Waits until this many receipts have been cut (or ended); false when the time runs out.
    bool WaitForReceipts(int count, int milliseconds);
    bool WaitForBytes(qint64 count, int milliseconds);

    QList<Receipt> Receipts() const;
    QList<Pulse> Pulses() const;
    int StatusRequests() const;
    int Connections() const;
    qint64 Bytes() const;
    // Bytes the decoder did not understand (a fault in what was sent).
    QByteArray Unknown() const;
    void Clear();

private:
    void Serve();
    void ServeDevice();
    void Handle(int fd);
    // Decodes what it can of m_pending; leaves an incomplete command for the next read.
    // Answers are gathered in m_reply and sent once the lock is let go.
    void Decode();
    void SendReply(int fd);
    void EndReceipt(int cut);

    Kind m_kind = Kind::Network;
    int m_listen = -1;
    int m_master = -1;
    QString m_devicePath;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Ready;
    QByteArray m_pending;
    QByteArray m_reply;
    QByteArray m_rows; // the dots of the receipt being printed
    int m_currentWidthBytes = 0;
    QList<Receipt> m_receipts;
    QList<Pulse> m_pulses;
    QByteArray m_unknown;
    int m_statusRequests = 0;
    int m_connections = 0;
    std::atomic<int> m_rate{0};
    std::atomic<int> m_buffer{4096};
    qint64 m_bytes = 0;
    std::chrono::steady_clock::time_point m_lastRead;
};

} // namespace testing_support
