// scanner-sim: serves the simulated scanner until SIGINT or SIGTERM.
#include "ScannerSim.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Help goes to standard output with exit status 0; the same text goes to standard error after a
// bad option.
void usage(std::ostream& out)
{
    out << "usage: scanner-sim [--port N] [--host ADDRESS] [--scan-ms MS] [--pages N]\n"
           "  --port N      port to listen on (default 0: any free port)\n"
           "  --host ADDR   address to bind (default 127.0.0.1)\n"
           "  --scan-ms MS  time a batch takes to scan (default 3000)\n"
           "  --pages N     pages in each batch (default 3)\n";
}

// Accepts only text that is entirely one integer within [low, high], and leaves `value` untouched
// otherwise: "80x" fails because `used` is 2 against a size of 3, and "70000" fails the port
// range. Non-numeric text or a number beyond `long` makes std::stol throw, which becomes false.
bool parseInt(const std::string& text, int low, int high, int& value)
{
    try {
        std::size_t used = 0;
        const long n = std::stol(text, &used);
        if (used != text.size() || n < low || n > high)
            return false;
        value = static_cast<int>(n);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Why host:port cannot be listened on, found by trying it the way the server does.
std::string whyNotListening(const std::string& host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // A host that does not resolve never reaches the socket test.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return "there is no such address here";
    int error = 0;
    const int sock = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (sock < 0) {
        error = errno;
    } else {
        int yes = 1;
        // The trial bind uses SO_REUSEADDR, so a port held only by lingering closed connections
        // does not count as taken here.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (bind(sock, found->ai_addr, found->ai_addrlen) != 0)
            error = errno;
        close(sock);
    }
    freeaddrinfo(found);
    // The errno from socket() or bind() picks the message; any other error falls back to the
    // system's own text.
    switch (error) {
    case EADDRINUSE:
        return "the port is already in use (by a scanner simulator left running, or another program).\n"
               "Stop that program, or choose another port with --port N (--port 0 picks a free one)";
    case EADDRNOTAVAIL:
        return "this machine has no such address";
    case EACCES:
        return "ports below 1024 need root; choose another port with --port N";
    // Binding succeeded here, yet the server could not listen; its refusal of a port another
    // server listens on is one case a plain bind does not catch.
    case 0:
        return "the port is in use";
    default:
        return std::strerror(error);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int port = 0;
    std::string host = "127.0.0.1";
    int scanMs = 3000;
    int pages = 3;

    // Every option but --help takes the next argument as its value, so a trailing option with
    // nothing after it exits with status 2. A repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << "scanner-sim: " << arg << " needs a value\n";
            usage(std::cerr);
            return 2;
        }
        const std::string value = argv[++i];
        bool good = true;
        if (arg == "--port")
            good = parseInt(value, 0, 65535, port);
        else if (arg == "--host")
            host = value;
        else if (arg == "--scan-ms")
            good = parseInt(value, 0, 3600000, scanMs);
        else if (arg == "--pages")
            good = parseInt(value, 0, 10000, pages);
        else {
            std::cerr << "scanner-sim: unknown option " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
        if (!good) {
            std::cerr << "scanner-sim: bad value for " << arg << ": " << value << "\n";
            return 2;
        }
    }

    // Blocked before the server threads exist, so they inherit the mask and only sigwait sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Scan settings go in before start(); they apply from the next Start Scan.
    scanner_sim::ScannerSim sim;
    sim.setScanDuration(scanMs);
    sim.setPages(pages);
    if (sim.start(port, host) < 0) {
        // The port shown is the requested one, which may be 0.
        std::cerr << "scanner-sim: cannot listen on " << host << ":" << port << ": " << whyNotListening(host, port)
                  << "\n";
        return 1;
    }
    // std::endl flushes, so a program reading this output sees the address at once.
    std::cout << "scanner-sim listening on " << sim.address() << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM; which one arrived is not used.
    sigwait(&signals, &received);
    sim.stop();
    return 0;
}
