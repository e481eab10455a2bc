// What the tests of files written whole share: a hook that acts at one moment of a hidden file's life
// (the link race, the file that appears), and whether two paths are on one file system.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "app/whole_file.h"

// Runs `act` once, at the first `moment` of a hidden file's life (see whole_file::setTestHook).
struct AtMoment
{
    AtMoment(const std::string& moment, std::function<void(const std::string& path)> act)
    {
        whole_file::setTestHook([moment, act, done = false](const char* now, const std::string& path) mutable {
            if (!done && moment == now) {
                done = true;
                act(path);
            }
        });
    }
    ~AtMoment() { whole_file::setTestHook(nullptr); }
};

inline bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}
