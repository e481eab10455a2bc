// A watchdog for tests that talk to the scanner simulator: a client that would wait for ever fails the
// test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scanner_sim/ScannerSim.h"

// Stops the simulator when the test still waits after `after`.
class StopSimAfter
{
public:
    StopSimAfter(scanner_sim::ScannerSim& sim, std::chrono::seconds after)
        : thread_([this, &sim, after] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, after, [this] { return done_; }))
                  sim.stop();
          })
    {}
    ~StopSimAfter()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    StopSimAfter(const StopSimAfter&) = delete;
    StopSimAfter& operator=(const StopSimAfter&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};
