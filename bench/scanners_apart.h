// Scanner simulators in a process of their own, so the benchmark's own process measures only the client.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scanner_sim/ScannerSim.h"

namespace frame_bench {

class ScannersApart
{
public:
    using Prepare = std::function<void(std::size_t index, scanner_sim::ScannerSim& sim)>;

    // Starts `count` simulators, each set up by `prepare` before it listens; false (said on standard
    // error) when one did not start.
    bool start(std::size_t count, const Prepare& prepare)
    {
        int portPipe[2], quitPipe[2];
        if (pipe(portPipe) != 0 || pipe(quitPipe) != 0)
            return false;
        process_ = fork();
        if (process_ == 0) {
            close(portPipe[0]);
            close(quitPipe[1]);
            serve(count, prepare, portPipe[1], quitPipe[0]);
        }
        close(portPipe[1]);
        close(quitPipe[0]);
        quit_ = quitPipe[1];
        for (std::size_t i = 0; i < count; ++i) {
            int port = 0;
            if (read(portPipe[0], &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port)) || port <= 0) {
                std::fprintf(stderr, "the simulator did not start\n");
                close(portPipe[0]);
                return false;
            }
            addresses_.push_back("127.0.0.1:" + std::to_string(port));
        }
        close(portPipe[0]);
        return true;
    }

    // "127.0.0.1:port" of each simulator, in the order of their indexes.
    const std::vector<std::string>& addresses() const { return addresses_; }

    // Stops the simulators and waits for their process; again, it does nothing.
    void stop()
    {
        if (quit_ >= 0)
            close(quit_);
        if (process_ > 0)
            waitpid(process_, nullptr, 0);
        quit_ = -1;
        process_ = -1;
    }
    ~ScannersApart() { stop(); }

private:
    [[noreturn]] static void serve(std::size_t count, const Prepare& prepare, int portsOut, int quitIn)
    {
        std::vector<std::unique_ptr<scanner_sim::ScannerSim>> sims;
        for (std::size_t i = 0; i < count; ++i) {
            auto sim = std::make_unique<scanner_sim::ScannerSim>();
            prepare(i, *sim);
            const int port = sim->start();
            if (write(portsOut, &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port)))
                _exit(1);
            sims.push_back(std::move(sim));
        }
        char byte;
        while (read(quitIn, &byte, 1) > 0) {}
        for (auto& sim : sims)
            sim->stop();
        _exit(0);
    }

    pid_t process_ = -1;
    int quit_ = -1;
    std::vector<std::string> addresses_;
};

}  // namespace frame_bench
