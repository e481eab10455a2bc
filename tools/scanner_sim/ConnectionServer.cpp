/*
 * Runs each accepted connection's keep-alive loop itself in place of httplib's, over a stream that
 * reads straight from the socket. While a request is handled, the thread-local pointer behind
 * currentConnection lets the handler drop or mute that connection, and the stream checks those
 * flags on every read and write. Every wait polls in 20 ms slices and gives up once the server is
 * stopping or its listening socket is closed. The optional observer is told on the connection's
 * own thread when the connection starts and when it ends.
 */
#include "ConnectionServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

namespace scanner_sim {

namespace {

// Set only while process_and_close_socket runs on the thread handling that socket; it points to a
// Connection on that function's stack.
thread_local Connection* t_connection = nullptr;

// Waits in short slices so that a stopping server is noticed within a few milliseconds.
bool waitFor(int sock, short events, long timeoutMs, const std::function<bool()>& ended)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ended())
            return false;
        pollfd pfd {sock, events, 0};
        const int r = ::poll(&pfd, 1, 20);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

void addressOf(int sock, bool peer, std::string& ip, int& port)
{
    // sockaddr_storage holds either an IPv4 or an IPv6 address; if the lookup fails, ip and port
    // are left untouched, and for any other family ip becomes empty while port is kept.
    sockaddr_storage addr {};
    socklen_t len = sizeof(addr);
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// A plain socket stream without read-ahead, so nothing of a following request is ever lost.
class ConnectionStream : public httplib::Stream
{
public:
    ConnectionStream(Connection& conn, std::function<bool()> ended, long readTimeoutMs, long writeTimeoutMs)
        : conn_(conn), ended_(std::move(ended)), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs)
    {}

    bool is_readable() const override
    {
        return !conn_.dropped() && waitFor(conn_.socket(), POLLIN, readTimeoutMs_, ended_);
    }

    bool is_writable() const override
    {
        return !conn_.dropped() && waitFor(conn_.socket(), POLLOUT, writeTimeoutMs_, ended_);
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!is_readable())
            return -1;
        for (;;) {
            // A 0 from recv, the peer's orderly close, is passed through unchanged so httplib sees
            // the end of the stream.
            const ssize_t n = ::recv(conn_.socket(), ptr, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // A muted write reports the full size as sent without touching the socket. A dropped
        // connection falls through to is_writable, which returns false, so the write fails.
        if (conn_.muted() && !conn_.dropped())
            return static_cast<ssize_t>(size);
        if (!is_writable())
            return -1;
        for (;;) {
            const ssize_t n = ::send(conn_.socket(), ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(conn_.socket(), true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(conn_.socket(), false, ip, port);
    }
    socket_t socket() const override { return conn_.socket(); }

private:
    Connection& conn_;
    std::function<bool()> ended_;
    long readTimeoutMs_;
    long writeTimeoutMs_;
};

}  // namespace

bool Connection::peerGone() const
{
    // A zero time-out makes this a check, never a wait; nothing pending means the peer is taken to
    // be still there.
    pollfd pfd {sock_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0)
        return false;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return true;
    char byte;
    // MSG_PEEK leaves any pending byte for later reads. A result of 0 is an orderly close, and
    // errors other than would-block or an interrupt count as a broken connection.
    const ssize_t n = ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

Connection* currentConnection() { return t_connection; }

// A closed listening socket also counts as ended, so connection loops stop after the server stops
// listening.
bool ConnectionServer::ended() const { return stopping_ || svr_sock_ == INVALID_SOCKET; }

// Mirrors httplib's own keep-alive loop; the difference is that the handler's thread knows its connection.
bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    // Replies go out as a header write and a body write; without this the second waits for a delayed ACK.
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    std::string clientIp;
    int clientPort = 0;
    addressOf(sock, true, clientIp, clientPort);
    if (observer_)
        observer_(clientPort, false, false);

    Connection conn(sock);
    t_connection = &conn;
    ConnectionStream strm(
        conn, [this] { return ended(); }, static_cast<long>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
        static_cast<long>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));

    bool ret = false;
    // Each pass serves one request. `left == 1` marks the last request the connection may carry,
    // and mute is cleared first so that a mute set for one request never carries into the next.
    size_t left = keep_alive_max_count_;
    while (left > 0 && !conn.dropped() &&
           waitFor(sock, POLLIN, static_cast<long>(keep_alive_timeout_sec_ * 1000), [this] { return ended(); })) {
        bool connectionClosed = false;
        conn.mute(false);
        ret = process_request(strm, left == 1, connectionClosed, nullptr);
        if (!ret || connectionClosed)
            break;
        --left;
    }

    // Cleared before the observer runs and the socket closes. peerGone is asked before shutdown,
    // while the socket is still open.
    t_connection = nullptr;
    if (observer_)
        observer_(clientPort, true, conn.peerGone());
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace scanner_sim
