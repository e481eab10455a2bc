// libFuzzer target for the merge: one page file of the fuzzer's between two good pages with outlines,
// merged and read back as the merge program does it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "output/pdf_merge_engine.h"

namespace {

class Quiet : public pdf_merge_engine::Progress
{
public:
    void working(long) override {}
    void note(long, const std::string&) override {}
};

// A one-page document with one outline item, with its exact cross-reference table.
std::string goodPage(int number)
{
    const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(number) + ") Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
        "<< /Title (Page " + std::to_string(number) + ") /Parent 6 0 R /Dest [3 0 R /Fit] >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
}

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
        char pattern[] = "/tmp/ostrelscan-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        Files f {pattern, std::string(pattern) + "/first.pdf", std::string(pattern) + "/fuzzed.pdf",
                 std::string(pattern) + "/last.pdf", std::string(pattern) + "/merged.pdf"};
        const std::string first = goodPage(1), last = goodPage(3);
        if (!writeFile(f.first, first.data(), first.size()) || !writeFile(f.last, last.data(), last.size()))
            std::abort();
        return f;
    }();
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
    pdf_merge_engine::mergeDocuments({f.first, f.fuzzed, f.last}, f.merged, quiet, failure);
    return 0;
}
