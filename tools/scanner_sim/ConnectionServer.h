// httplib's server with a connection loop of its own, so that a request handler can reach the
// socket it answers on: faults need to close a connection without a reply or hold it open.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace scanner_sim {

// One accepted connection, as seen from the handler that runs on its thread.
class Connection
{
public:
    explicit Connection(int sock) : sock_(sock) {}

    int socket() const { return sock_; }

    // From now on nothing is sent: httplib's write of the reply fails and the connection is closed.
    void drop() { dropped_ = true; }
    bool dropped() const { return dropped_; }

    // While muted, writes are swallowed as if sent; used to withhold the interim "100 Continue".
    void mute(bool on) { muted_ = on; }
    bool muted() const { return muted_; }

    // The client has closed its side or the connection broke.
    bool peerGone() const;

private:
    int sock_;
    bool dropped_ = false;
    bool muted_ = false;
};

// The connection whose request the calling thread is handling; null outside a handler.
Connection* currentConnection();

// Told when a connection is accepted (closed false) and when it ends (closed true, with whether the
// client had closed its side first); called on the connection's own thread.
using ConnectionObserver = std::function<void(int clientPort, bool closed, bool closedByClient)>;

class ConnectionServer : public httplib::Server
{
public:
    // `stopping` ends idle and half-read connections at once instead of after their time-outs.
    ConnectionServer(const std::atomic<bool>& stopping, ConnectionObserver observer)
        : stopping_(stopping), observer_(std::move(observer))
    {}

private:
    bool process_and_close_socket(socket_t sock) override;
    bool ended() const;

    const std::atomic<bool>& stopping_;
    ConnectionObserver observer_;
};

}  // namespace scanner_sim
