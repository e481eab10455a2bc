// scanner-sim: serves the simulated scanner until SIGINT or SIGTERM.
#include "ScannerSim.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void usage(std::ostream& out)
{
    out << "usage: scanner-sim [--port N] [--host ADDRESS] [--scan-ms MS] [--pages N]\n"
           "  --port N      port to listen on (default 0: any free port)\n"
           "  --host ADDR   address to bind (default 127.0.0.1)\n"
           "  --scan-ms MS  time a batch takes to scan (default 3000)\n"
           "  --pages N     pages in each batch (default 3)\n";
}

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

}  // namespace

int main(int argc, char** argv)
{
    int port = 0;
    std::string host = "127.0.0.1";
    int scanMs = 3000;
    int pages = 3;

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

    scanner_sim::ScannerSim sim;
    sim.setScanDuration(scanMs);
    sim.setPages(pages);
    if (sim.start(port, host) < 0) {
        std::cerr << "scanner-sim: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "scanner-sim listening on " << sim.address() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    sim.stop();
    return 0;
}
