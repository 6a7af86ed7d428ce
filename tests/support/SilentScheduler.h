#pragma once

// A print scheduler that accepts connections on 127.0.0.1 (a free port) and never answers, with
// the real spooler pointed at it for this process only. Shared by the tests and the benchmarks.
#include <QByteArray>
#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

class SilentScheduler
{
public:
    SilentScheduler()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        // Listening is enough: the system completes the connections, and nobody ever reads them.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 64) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_hadPrevious = qEnvironmentVariableIsSet("CUPS_SERVER");
        m_previous = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(m_port));
        cupsSetServer(nullptr); // read the variable again
    }
    ~SilentScheduler()
    {
        if (m_hadPrevious)
            qputenv("CUPS_SERVER", m_previous);
        else
            qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
        ippSetPort(0);
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentScheduler(const SilentScheduler&) = delete;
    SilentScheduler& operator=(const SilentScheduler&) = delete;
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace testing_support
