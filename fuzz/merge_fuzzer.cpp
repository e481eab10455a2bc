// libFuzzer target for the merge: one page file of the fuzzer's between two good pages of the seed
// corpus (one with an outline), merged and read back as the merge program does it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "output/pdf_merge_engine.h"

namespace {

class Quiet : public pdf_merge_engine::Progress
{
public:
    void working(long) override {}
    void note(long, const std::string&) override {}
};

struct Files
{
    std::string folder, first, fuzzed, last, merged;
};

bool writeFile(const std::string& path, const void* bytes, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

const Files& files()
{
    static const Files made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrelscan-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::string seeds = OSTRELSCAN_FUZZ_CORPUS;
        return Files {pattern, seeds + "/outline.pdf", pattern + "/fuzzed.pdf", seeds + "/good.pdf",
                      pattern + "/merged.pdf"};
    }();
    // The scratch folder goes when the run ends normally; after a crash fuzz/run.sh removes it.
    static const bool tidy = std::atexit([] {
                                 const Files& f = files();
                                 std::remove(f.fuzzed.c_str());
                                 std::remove(f.merged.c_str());
                                 ::rmdir(f.folder.c_str());
                             }) == 0;
    (void)tidy;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Files& f = files();
    if (!writeFile(f.fuzzed, data, size))
        std::abort();
    Quiet quiet;
    pdf_merge_engine::Failure failure;
    const int merged = ::open(f.merged.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (merged < 0)
        std::abort();
    pdf_merge_engine::mergeDocuments({f.first, f.fuzzed, f.last}, merged, quiet, failure);
    ::close(merged);
    return 0;
}
