// What the program and its merge program say to each other: the arguments it is started with and the
// records it writes on its standard output as it works.
//
//   ostrelscan-merge --cpu SECONDS --memory BYTES --output-fd N INPUT...
//
// The merged document is written to the file open as descriptor N, which the program made beside its
// target and hands over open: the merge program never opens its output by name.
// Each record ends with a NUL byte: "at N" (turning to input N, or -1 for the merged document),
// "note N TEXT", "fail N TEXT", "nomem N TEXT" (memory ran out), "peak N" (its peak resident size in
// KB) and, last of all, "ok".
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace merge_program {

constexpr const char* kName = "ostrelscan-merge";
constexpr const char* kCpuOption = "--cpu";
constexpr const char* kMemoryOption = "--memory";
constexpr const char* kOutputFdOption = "--output-fd";
// The descriptor the program hands the output file over as.
constexpr int kOutputFd = 3;

struct Record
{
    std::string tag;  // "at", "note", "fail", "nomem", "peak", "ok"
    long file = -1;
    std::string text;
};

inline std::string encode(const std::string& tag, long file = -1, const std::string& text = std::string())
{
    std::string record = tag;
    if (tag != "ok")
        record += " " + std::to_string(file);
    if (!text.empty())
        record += " " + text;
    record.push_back('\0');
    return record;
}

// The whole records in `bytes`; a last one cut short (the program stopped while writing it) is left out.
inline std::vector<Record> decode(const std::string& bytes)
{
    std::vector<Record> records;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        Record record;
        const std::size_t space = line.find(' ');
        record.tag = line.substr(0, space);
        if (space != std::string::npos) {
            const std::size_t second = line.find(' ', space + 1);
            record.file = std::strtol(line.substr(space + 1, second - space - 1).c_str(), nullptr, 10);
            if (second != std::string::npos)
                record.text = line.substr(second + 1);
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace merge_program
