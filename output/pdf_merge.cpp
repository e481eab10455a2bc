#include "output/pdf_merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <new>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <podofo/podofo.h>

#include "output/page_files.h"

namespace pdf_merge {

namespace {

using namespace PoDoFo;

// A failure of one step, thrown inside the merge and returned by its edge.
struct StepFailure
{
    std::string path;
    std::string reason;
};

std::string reasonOf(const PdfError& error)
{
    const char* message = PdfError::ErrorMessage(error.GetError());
    if (message && *message)
        return message;
    const char* name = PdfError::ErrorName(error.GetError());
    return name ? name : "PDF error";
}

// PoDoFo logs a line per copied object; the merge is quiet.
class QuietPdfLog
{
public:
    QuietPdfLog() : logging_(PdfError::LoggingEnabled()) { PdfError::EnableLogging(false); }
    ~QuietPdfLog() { PdfError::EnableLogging(logging_); }
    QuietPdfLog(const QuietPdfLog&) = delete;
    QuietPdfLog& operator=(const QuietPdfLog&) = delete;

private:
    bool logging_;
};

// The merged document. Its pages are gathered first and put into the page tree in one pass at the end:
// inserting them one by one, as Append does, walks and rewrites the tree for every page, which makes a
// merge grow with the square of its pages.
class MergedDocument : public PdfMemDocument
{
public:
    // Copies every object of `other` (references renumbered), as Append does, then the attributes that
    // its pages inherit and its outlines, keeping its pages for insertPages().
    void appendPagesOf(const PdfMemDocument& other)
    {
        const int difference = static_cast<int>(GetObjects().GetSize() + GetObjects().GetFreeObjects().size());
        Append(other, false);

        static const PdfName inheritable[] = {PdfName("Resources"), PdfName("MediaBox"), PdfName("CropBox"),
                                              PdfName("Rotate")};
        for (int i = 0; i < other.GetPageCount(); ++i) {
            PdfPage* page = other.GetPage(i);
            const PdfReference& source = page->GetObject()->Reference();
            PdfObject* copy =
                GetObjects().MustGetObject(PdfReference(source.ObjectNumber() + difference, source.GenerationNumber()));
            if (copy->IsDictionary() && copy->GetDictionary().HasKey("Parent"))
                copy->GetDictionary().RemoveKey("Parent");
            for (const PdfName& name : inheritable) {
                if (const PdfObject* attribute = page->GetInheritedKey(name)) {
                    PdfObject value(*attribute);
                    FixObjectReferences(&value, difference);
                    copy->GetDictionary().AddKey(name, value);
                }
            }
            pending_.push_back(copy);
        }

        // Outlines: the other document's items become the last child of this one's outline root.
        PdfOutlineItem* root = GetOutlines();
        PdfOutlines* otherRoot = const_cast<PdfMemDocument&>(other).GetOutlines(ePdfDontCreateObject);
        if (otherRoot && otherRoot->First()) {
            while (root && root->Next())
                root = root->Next();
            const PdfReference& first = otherRoot->First()->GetObject()->Reference();
            root->InsertChild(new PdfOutlines(
                GetObjects().MustGetObject(PdfReference(first.ObjectNumber() + difference, first.GenerationNumber()))));
        }
    }

    // Puts every gathered page after the document's own pages, in the order they came.
    void insertPages()
    {
        if (pending_.empty())
            return;
        GetPagesTree()->InsertPages(GetPageCount() - 1, pending_);
        pending_.clear();
    }

private:
    std::vector<PdfObject*> pending_;
};

// A document's file in memory, read with one system call where the size allows, and the input stream
// that the parser reads it through without a copy of its own. Parsed from the file itself, PoDoFo asks
// the system for its position at every token, over a thousand calls for each page; from a plain memory
// buffer it copies the bytes twice more. The source must outlive every load from it, so each document
// keeps its own.
class MemorySource
{
public:
    MemorySource() : stream_(&buffer_) {}
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;

    void read(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw StepFailure {path, std::strerror(errno)};
        struct stat info;
        std::size_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
        bytes_.resize(size + 1);
        std::size_t got = 0;
        for (;;) {
            if (got == bytes_.size())
                bytes_.resize(bytes_.size() * 2);
            const ssize_t n = ::read(fd, bytes_.data() + got, bytes_.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                throw StepFailure {path, std::strerror(error)};
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        buffer_.show(bytes_.data(), got);
        stream_.clear();
    }

    void loadInto(PdfMemDocument& document) const
    {
        document.LoadFromDevice(PdfRefCountedInputDevice(new PdfInputDevice(&stream_)));
    }

private:
    // A read-only stream buffer over bytes held elsewhere.
    class Buffer : public std::streambuf
    {
    public:
        void show(char* bytes, std::size_t size) { setg(bytes, bytes, bytes + size); }

    protected:
        pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override
        {
            char* from = way == std::ios_base::beg ? eback() : way == std::ios_base::cur ? gptr() : egptr();
            return place(from - eback() + offset);
        }
        pos_type seekpos(pos_type position, std::ios_base::openmode) override
        {
            return place(static_cast<off_type>(position));
        }

    private:
        pos_type place(off_type at)
        {
            if (at < 0 || at > egptr() - eback())
                return pos_type(off_type(-1));
            setg(eback(), eback() + at, egptr());
            return pos_type(at);
        }
    };

    std::vector<char> bytes_;
    Buffer buffer_;
    mutable std::istream stream_;
};

void load(PdfMemDocument& document, MemorySource& source, const std::string& path)
{
    source.read(path);
    try {
        source.loadInto(document);
    } catch (const PdfError& error) {
        throw StepFailure {path, reasonOf(error)};
    }
}

void setViewerSettings(PdfDocument& document)
{
    document.SetPageMode(ePdfPageModeUseBookmarks);  // written as /UseOutlines
    document.SetHideToolbar();
    document.SetPageLayout(ePdfPageLayoutTwoColumnLeft);
}

// A file of this process's own beside the target, so nothing half-written ever stands at the target.
std::string makeSiblingFile(const std::string& target)
{
    std::string path;
    const page_files::FileOutcome made = page_files::makeSiblingFile(target, path);
    if (!made.ok)
        throw StepFailure {target, made.reason};
    return path;
}

// Writes the document beside the target, then renames it into place.
void writeInPlace(PdfMemDocument& document, const std::string& target)
{
    const std::string partial = makeSiblingFile(target);
    try {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out)
            throw StepFailure {target, std::strerror(errno)};
        {
            PdfOutputDevice device(&out);
            document.Write(&device);
        }
        out.flush();
        out.close();
        if (out.fail())
            throw StepFailure {target, std::strerror(errno ? errno : EIO)};
        if (std::rename(partial.c_str(), target.c_str()) != 0)
            throw StepFailure {target, std::strerror(errno)};
    } catch (const PdfError& error) {
        std::remove(partial.c_str());
        throw StepFailure {target, reasonOf(error)};
    } catch (...) {
        std::remove(partial.c_str());
        throw;
    }
}

}  // namespace

MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target)
{
    if (inputs.empty())
        return MergeOutcome {false, target, "no pages to merge"};
    QuietPdfLog quiet;
    std::string current = inputs.front();
    try {
        MemorySource mergedSource, pageSource;
        MergedDocument merged;
        load(merged, mergedSource, inputs.front());
        PdfMemDocument page;
        for (std::size_t i = 1; i < inputs.size(); ++i) {
            current = inputs[i];
            load(page, pageSource, inputs[i]);
            merged.appendPagesOf(page);
        }
        current = target;
        merged.insertPages();
        setViewerSettings(merged);
        writeInPlace(merged, target);
        return MergeOutcome {};
    } catch (const StepFailure& failure) {
        return MergeOutcome {false, failure.path, failure.reason};
    } catch (const PdfError& error) {
        return MergeOutcome {false, current, reasonOf(error)};
    } catch (const std::bad_alloc&) {
        return MergeOutcome {false, current, std::strerror(ENOMEM)};
    } catch (const std::exception& error) {
        return MergeOutcome {false, current, error.what()};
    } catch (...) {
        return MergeOutcome {false, current, "unknown failure"};
    }
}

}  // namespace pdf_merge
