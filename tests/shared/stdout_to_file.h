// Standard output (descriptor 1, whatever writes to it) sent into a scratch file while this lives, so a
// test sees every byte the process wrote there.
#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

class StdoutToFile
{
public:
    StdoutToFile() : file_(std::tmpfile())
    {
        std::fflush(stdout);
        saved_ = dup(1);
        if (file_ && saved_ >= 0)
            dup2(fileno(file_), 1);
    }
    ~StdoutToFile()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

    bool redirected() const { return file_ && saved_ >= 0; }

    // Everything written so far.
    std::string written()
    {
        std::fflush(stdout);
        std::string bytes;
        if (!file_)
            return bytes;
        const long end = lseek(fileno(file_), 0, SEEK_END);
        char buffer[4096];
        for (off_t at = 0; at < end;) {
            const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        return bytes;
    }

    // Standard output goes where it went before.
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }

private:
    FILE* file_;
    int saved_ = -1;
};
