#include "output/pdf_merge_engine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <streambuf>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/provider.h>
#include <podofo/podofo.h>

namespace pdf_merge_engine {

namespace {

using namespace PoDoFo;

// Bounds on what a page file may make the merge follow. Real pages stay far inside them.
constexpr int kMaxNesting = 100;       // dictionaries and arrays inside one another
constexpr int kMaxPageTreeDepth = 64;  // page tree levels
constexpr int kMaxOutlineDepth = 64;   // outline levels
constexpr std::size_t kMaxOutlineItems = 1000000;
constexpr long kMaxObjects = 4000000;  // objects one file may declare

// A failure of the file being read, with its reason.
struct FileProblem
{
    std::string reason;
};

// A failure to write the merged document.
struct OutputProblem
{
    std::string reason;
};

// An outline that cannot be followed: it is left out, the pages are not.
struct OutlineProblem
{
    std::string reason;
};

std::string reasonOf(const PdfError& error)
{
    if (error.GetError() == ePdfError_InvalidPassword)
        return "it cannot be opened without a password";
    const char* message = PdfError::ErrorMessage(error.GetError());
    if (message && *message)
        return message;
    const char* name = PdfError::ErrorName(error.GetError());
    return name ? name : "PDF error";
}

bool isOutOfMemory(const PdfError& error) { return error.GetError() == ePdfError_OutOfMemory; }

// True when dictionaries and arrays nest deeper than `limit` in the file's own syntax (stream data,
// strings and comments aside). The parser recurses for every level, and very deep files take it
// minutes or its whole stack; such a file is refused before it is parsed.
bool nestedTooDeeply(const char* bytes, std::size_t size, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    while (i < size) {
        const char c = bytes[i];
        if (c == '%') {
            while (i < size && bytes[i] != '\n' && bytes[i] != '\r')
                ++i;
        } else if (c == '(') {
            int parens = 1;
            ++i;
            while (i < size && parens > 0) {
                if (bytes[i] == '\\')
                    ++i;
                else if (bytes[i] == '(')
                    ++parens;
                else if (bytes[i] == ')')
                    --parens;
                ++i;
            }
            continue;
        } else if (c == '<' && i + 1 < size && bytes[i + 1] == '<') {
            if (++depth > limit)
                return true;
            i += 2;
            continue;
        } else if (c == '<') {
            while (i < size && bytes[i] != '>')
                ++i;
        } else if (c == '>' && i + 1 < size && bytes[i + 1] == '>') {
            if (depth > 0)
                --depth;
            i += 2;
            continue;
        } else if (c == '[') {
            if (++depth > limit)
                return true;
        } else if (c == ']') {
            if (depth > 0)
                --depth;
        } else if (c == 's' && size - i > 7 && std::memcmp(bytes + i, "stream", 6) == 0 &&
                   (bytes[i + 6] == '\r' || bytes[i + 6] == '\n') &&
                   (i == 0 || isSpace(bytes[i - 1]) || bytes[i - 1] == '>')) {
            const void* end = memmem(bytes + i + 6, size - i - 6, "endstream", 9);
            if (!end)
                return false;
            i = static_cast<const char*>(end) - bytes + 9;
            continue;
        }
        ++i;
    }
    return false;
}

// A file's bytes, mapped read-only, and the input stream that the parser reads them through without a
// copy of its own. Parsed from the file itself, PoDoFo asks the system for its position at every token.
class MappedFile
{
public:
    explicit MappedFile(const std::string& path) : stream_(&buffer_)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileProblem {std::strerror(errno)};
        struct stat info;
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            throw FileProblem {std::strerror(error)};
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd);
            throw FileProblem {"it is not a file"};
        }
        if (info.st_size == 0) {
            ::close(fd);
            throw FileProblem {"the file is empty"};
        }
        size_ = static_cast<std::size_t>(info.st_size);
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        const int error = errno;
        ::close(fd);
        if (at == MAP_FAILED && error == ENOMEM)
            throw std::bad_alloc();
        if (at == MAP_FAILED)
            throw FileProblem {std::strerror(error)};
        bytes_ = static_cast<char*>(at);
        buffer_.show(bytes_, size_);
    }
    ~MappedFile() { ::munmap(bytes_, size_); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::istream& stream() { return stream_; }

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

    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    Buffer buffer_;
    std::istream stream_;
};

std::string tooDeep()
{
    return "it nests dictionaries or arrays more than " + std::to_string(kMaxNesting) + " levels deep";
}

std::uint64_t keyOf(const PdfReference& ref)
{
    return (static_cast<std::uint64_t>(ref.ObjectNumber()) << 16) | ref.GenerationNumber();
}

std::string objectName(const PdfReference& ref)
{
    return "object " + std::to_string(ref.ObjectNumber()) + " " + std::to_string(ref.GenerationNumber());
}

// One parsed file: a fresh parser and object list of its own, so nothing of one file reaches the next.
class ParsedFile
{
public:
    explicit ParsedFile(const std::string& path) : mapped_(new MappedFile(path))
    {
        objects_.SetAutoDelete(true);  // the list owns what the parser puts in it
        if (nestedTooDeeply(mapped_->bytes(), mapped_->size(), kMaxNesting))
            throw FileProblem {tooDeep()};
        parser_.reset(new PdfParser(&objects_));
        parser_->ParseFile(PdfRefCountedInputDevice(new PdfInputDevice(&mapped_->stream())), true);
        const PdfObject* trailer = parser_->GetTrailer();
        if (!trailer || !trailer->IsDictionary())
            throw FileProblem {"it has no trailer"};
        catalog_ = resolve(trailer->GetDictionary().GetKey("Root"));
        if (!catalog_ || !catalog_->IsDictionary())
            throw FileProblem {"it has no catalog"};
    }

    // The object a value stands for: the referenced object for a reference (null when there is none),
    // the value itself otherwise.
    const PdfObject* resolve(const PdfObject* value) const
    {
        if (value && value->IsReference())
            return objects_.GetObject(value->GetReference());
        return value;
    }
    const PdfObject* object(const PdfReference& ref) const { return objects_.GetObject(ref); }
    const PdfObject* catalog() const { return catalog_; }
    EPdfVersion version() const { return parser_->GetPdfVersion(); }

    // The /Type of a dictionary, empty for anything else.
    std::string typeOf(const PdfObject* object) const
    {
        if (!object || !object->IsDictionary())
            return std::string();
        const PdfObject* type = resolve(object->GetDictionary().GetKey("Type"));
        return type && type->IsName() ? type->GetName().GetName() : std::string();
    }

private:
    std::unique_ptr<MappedFile> mapped_;  // outlives the objects, which read from it
    PdfVecObjects objects_;
    std::unique_ptr<PdfParser> parser_;  // destroyed before the objects, which use its decryption
    const PdfObject* catalog_ = nullptr;
};

// The page attributes a page takes from the nodes above it when it has none of its own.
const char* const kInheritable[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
constexpr std::size_t kInheritableCount = sizeof(kInheritable) / sizeof(kInheritable[0]);

struct WalkedPage
{
    const PdfObject* page;
    PdfReference ref;
    const PdfObject* inherited[kInheritableCount];
};

// The pages of a file, in order, by walking its page tree: every kid must be a page or a node of
// pages, each listed once, within the depth bound. /Count is not read: a file's count of itself is
// no proof of anything.
class PageTreeWalk
{
public:
    PageTreeWalk(const ParsedFile& file, std::vector<WalkedPage>& pages) : file_(file), pages_(pages)
    {
        const PdfObject* pagesEntry = file.catalog()->GetDictionary().GetKey("Pages");
        const PdfObject* root = file.resolve(pagesEntry);
        if (!root || file.typeOf(root) == "Page" || !root->IsDictionary())
            throw FileProblem {"it has no page tree"};
        if (pagesEntry->IsReference())
            seen_.insert(keyOf(pagesEntry->GetReference()));
        const PdfObject* inherited[kInheritableCount] = {};
        walk(root, 0, inherited);
        if (pages.empty())
            throw FileProblem {"its page tree holds no page"};
    }

private:
    void walk(const PdfObject* node, int depth, const PdfObject* const* above)
    {
        if (depth > kMaxPageTreeDepth)
            throw FileProblem {"its page tree is more than " + std::to_string(kMaxPageTreeDepth) + " levels deep"};
        const PdfDictionary& dict = node->GetDictionary();
        const PdfObject* inherited[kInheritableCount];
        for (std::size_t i = 0; i < kInheritableCount; ++i) {
            const PdfObject* own = dict.GetKey(kInheritable[i]);
            inherited[i] = own ? own : above[i];
        }
        const PdfObject* kids = file_.resolve(dict.GetKey("Kids"));
        if (!kids || !kids->IsArray())
            throw FileProblem {"its page tree has a node without kids"};
        for (const PdfObject& kid : kids->GetArray()) {
            if (!kid.IsReference())
                throw FileProblem {"its page tree lists something that is not a page"};
            const PdfReference& ref = kid.GetReference();
            if (!seen_.insert(keyOf(ref)).second)
                throw FileProblem {"its page tree lists " + objectName(ref) + " more than once"};
            const PdfObject* child = file_.object(ref);
            const std::string type = file_.typeOf(child);
            if (type == "Page") {
                WalkedPage page {child, ref, {}};
                for (std::size_t i = 0; i < kInheritableCount; ++i)
                    page.inherited[i] = child->GetDictionary().GetKey(kInheritable[i]) ? nullptr : inherited[i];
                pages_.push_back(page);
            } else if (type == "Pages" ||
                       (child && type.empty() && child->IsDictionary() && child->GetDictionary().GetKey("Kids"))) {
                walk(child, depth + 1, inherited);
            } else {
                throw FileProblem {"its page tree lists " + objectName(ref) + ", which is not a page"};
            }
        }
    }

    const ParsedFile& file_;
    std::vector<WalkedPage>& pages_;
    std::unordered_set<std::uint64_t> seen_;
};

// The contents streams of a page by their lengths. A missing /Contents (or one that refers to nothing)
// is a page without contents; anything else that is not a stream or an array of streams is damage.
PageContents contentsOf(const ParsedFile& file, const PdfObject* page)
{
    PageContents contents;
    const PdfObject* value = file.resolve(page->GetDictionary().GetKey("Contents"));
    if (!value || value->IsNull())
        return contents;
    auto lengthOf = [](const PdfObject* stream) -> std::size_t {
        if (!stream || !stream->HasStream())
            throw FileProblem {"a page's contents are damaged"};
        return static_cast<std::size_t>(stream->GetStream()->GetLength());
    };
    if (value->IsArray()) {
        for (const PdfObject& part : value->GetArray())
            contents.streamLengths.push_back(lengthOf(file.resolve(&part)));
    } else {
        contents.streamLengths.push_back(lengthOf(value));
    }
    return contents;
}

// The merged document, written object by object as each file is read: only the offsets, the page
// references and the outline's ends stay in memory.
class Writer
{
public:
    // Writes through its own copy of the descriptor, from the start of the file.
    explicit Writer(int outputFd)
    {
        const int fd = ::fcntl(outputFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throw OutputProblem {std::strerror(errno)};
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !(file_ = ::fdopen(fd, "wb"))) {
            const int error = errno;
            ::close(fd);
            throw OutputProblem {std::strerror(error)};
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        offsets_.push_back(0);  // object 0, the head of the free list
    }
    ~Writer()
    {
        if (file_)
            std::fclose(file_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Numbers for `count` objects in a row; the first of them.
    std::uint32_t reserve(std::size_t count)
    {
        const std::uint32_t first = static_cast<std::uint32_t>(offsets_.size());
        offsets_.resize(offsets_.size() + count, 0);
        return first;
    }

    void write(std::uint32_t number, const PdfVariant& value, const char* stream = nullptr, std::size_t length = 0)
    {
        offsets_[number] = written_;
        value.ToString(text_, ePdfWriteMode_Compact);
        put(std::to_string(number) + " 0 obj\n");
        put(text_);
        if (stream) {
            put("\nstream\n");
            put(stream, length);
            put("\nendstream");
        }
        put("\nendobj\n");
    }

    void raiseVersion(EPdfVersion version)
    {
        if (version > version_ && version <= ePdfVersion_1_7)
            version_ = version;
    }

    // The cross-reference table and the trailer; then the header's version, now that every file has
    // been seen.
    void finish(std::uint32_t catalog)
    {
        const std::uint64_t xref = written_;
        put("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n");
        char entry[32];
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            std::snprintf(entry, sizeof(entry), "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
            put(entry, 20);
        }
        put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(catalog) +
            " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
        if (std::fflush(file_) != 0)
            fail();
        const char digit = static_cast<char>('0' + static_cast<int>(version_));
        if (::pwrite(fileno(file_), &digit, 1, 7) != 1)
            fail();
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0)
            fail();
    }

private:
    void put(const std::string& text) { put(text.data(), text.size()); }
    void put(const char* bytes, std::size_t size)
    {
        if (std::fwrite(bytes, 1, size, file_) != size)
            fail();
        written_ += size;
    }
    [[noreturn]] void fail() { throw OutputProblem {std::strerror(errno ? errno : EIO)}; }

    std::FILE* file_ = nullptr;
    std::vector<std::uint64_t> offsets_;
    std::uint64_t written_ = 0;
    std::string text_;
    EPdfVersion version_ = ePdfVersion_1_4;
};

// One outline item of a file, with the links the merge gives it.
struct OutlineItem
{
    const PdfObject* item;
    long parent = -1;
    long first = -1, last = -1, prev = -1, next = -1;
    bool open = false;
    long visible = 0;  // descendants shown when this item is open
};

// What of one file goes into the merged document: its pages first, then every object they refer to,
// then its outline items and what they refer to, each to be written under a number of its own.
class FilePlan
{
public:
    enum class Kind
    {
        Page,
        Plain,
        Outline
    };
    struct Entry
    {
        const PdfObject* source;
        Kind kind;
        std::size_t index;  // the page's or the outline item's place in its list
    };

    explicit FilePlan(const ParsedFile& file) : file_(file)
    {
        PageTreeWalk walk(file, pages_);
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            entryOf_[keyOf(pages_[i].ref)] = static_cast<long>(entries_.size());
            entries_.push_back({pages_[i].page, Kind::Page, i});
        }
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            collect(*pages_[i].page, 0, "Parent");
            for (const PdfObject* value : pages_[i].inherited)
                if (value)
                    collect(*value, 1, nullptr);
            contents_.push_back(contentsOf(file, pages_[i].page));
        }
        followEntries(pages_.size());
    }

    // The file's outline, when it has one that can be followed; otherwise the reason it is left out.
    std::string planOutline()
    {
        const std::size_t entriesBefore = entries_.size();
        journal_.clear();
        journaling_ = true;
        try {
            walkOutline();
            for (std::size_t i = 0; i < items_.size(); ++i) {
                const PdfReference& ref = items_[i].item->Reference();
                if (!entryOf_.emplace(keyOf(ref), static_cast<long>(entries_.size())).second)
                    throw OutlineProblem {"it shares objects with the pages"};
                journal_.push_back(keyOf(ref));
                entries_.push_back({items_[i].item, Kind::Outline, i});
            }
            for (const OutlineItem& item : items_)
                collect(*item.item, 0, nullptr, true);
            followEntries(entriesBefore + items_.size());
            journaling_ = false;
            return std::string();
        } catch (const OutlineProblem& problem) {
            dropOutline(entriesBefore);
            return problem.reason;
        } catch (const FileProblem& problem) {
            dropOutline(entriesBefore);
            return problem.reason;
        } catch (const PdfError& error) {
            if (isOutOfMemory(error))
                throw;
            dropOutline(entriesBefore);
            return "it cannot be read: " + reasonOf(error);
        }
    }

    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<WalkedPage>& pages() const { return pages_; }
    const std::vector<PageContents>& contents() const { return contents_; }
    const std::vector<OutlineItem>& items() const { return items_; }
    long entryOf(const PdfReference& ref) const
    {
        const auto found = entryOf_.find(keyOf(ref));
        return found == entryOf_.end() ? -1 : found->second;
    }
    long itemEntry(long item) const { return static_cast<long>(entries_.size() - items_.size()) + item; }
    // A page of the file, by the object that stands at it (-1 when none).
    const ParsedFile& file() const { return file_; }

    // Keys of an outline item that the merge writes itself.
    static bool isOutlineLink(const PdfName& key)
    {
        static const PdfName links[] = {PdfName("Parent"), PdfName("Prev"),  PdfName("Next"), PdfName("First"),
                                        PdfName("Last"),   PdfName("Count"), PdfName("SE")};
        for (const PdfName& link : links)
            if (key == link)
                return true;
        return false;
    }

private:
    // Every reference in a value gets an entry (or is marked as standing for nothing). `skip` names a
    // key of the value's own dictionary that is not followed.
    void collect(const PdfVariant& value, int depth, const char* skip, bool outlineItem = false)
    {
        // The same bound as in the file's syntax, so that what passes here passes when read back.
        if ((value.IsArray() || value.IsDictionary()) && depth + 1 > kMaxNesting)
            throw FileProblem {tooDeep()};
        if (value.IsReference()) {
            classify(value.GetReference());
        } else if (value.IsArray()) {
            for (const PdfObject& element : value.GetArray())
                collect(element, depth + 1, nullptr);
        } else if (value.IsDictionary()) {
            for (const auto& pair : value.GetDictionary().GetKeys()) {
                if (skip && pair.first == PdfName(skip))
                    continue;
                if (outlineItem && isOutlineLink(pair.first))
                    continue;
                collect(*pair.second, depth + 1, nullptr);
            }
        }
    }

    void classify(const PdfReference& ref)
    {
        const std::uint64_t key = keyOf(ref);
        if (entryOf_.count(key))
            return;
        const PdfObject* target = file_.object(ref);
        long entry = -1;
        // The page tree, the catalog and pages not merged are never copied: references to them become
        // null, as references to objects that do not exist are.
        if (target) {
            const std::string type = file_.typeOf(target);
            if (type != "Pages" && type != "Catalog" && type != "Page") {
                entry = static_cast<long>(entries_.size());
                entries_.push_back({target, Kind::Plain, 0});
            }
        }
        entryOf_[key] = entry;
        if (journaling_)
            journal_.push_back(key);
    }

    // Follows the references of every entry from `from` on, including the entries added meanwhile, and
    // loads the streams now, so that a damaged object fails here and not halfway through writing.
    void followEntries(std::size_t from)
    {
        for (std::size_t i = from; i < entries_.size(); ++i) {
            const PdfObject* source = entries_[i].source;
            collect(*source, 0, source->HasStream() ? "Length" : nullptr);
        }
    }

    void walkOutline()
    {
        const PdfObject* entry = file_.catalog()->GetDictionary().GetKey("Outlines");
        const PdfObject* root = file_.resolve(entry);
        if (!root || root->IsNull())
            return;
        if (!root->IsDictionary())
            throw OutlineProblem {"it is not a dictionary"};
        if (entry->IsReference())
            seenItems_.insert(keyOf(entry->GetReference()));
        walkSiblings(root->GetDictionary().GetKey("First"), -1, 0);
    }

    void walkSiblings(const PdfObject* link, long parent, int depth)
    {
        if (depth > kMaxOutlineDepth)
            throw OutlineProblem {"it is more than " + std::to_string(kMaxOutlineDepth) + " levels deep"};
        long previous = -1;
        while (link && !link->IsNull()) {
            if (!link->IsReference())
                throw OutlineProblem {"it holds an item that is not an object of its own"};
            const PdfReference ref = link->GetReference();
            if (!seenItems_.insert(keyOf(ref)).second)
                throw OutlineProblem {"it loops back to " + objectName(ref)};
            const PdfObject* item = file_.object(ref);
            if (!item)
                break;  // a link to nothing ends the chain, as a null one does
            if (!item->IsDictionary())
                throw OutlineProblem {"it holds " + objectName(ref) + ", which is not an outline item"};
            if (items_.size() >= kMaxOutlineItems)
                throw OutlineProblem {"it has more than " + std::to_string(kMaxOutlineItems) + " items"};
            const long index = static_cast<long>(items_.size());
            OutlineItem walked;
            walked.item = item;
            walked.parent = parent;
            walked.prev = previous;
            const PdfObject* count = file_.resolve(item->GetDictionary().GetKey("Count"));
            walked.open = count && count->IsNumber() && count->GetNumber() > 0;
            items_.push_back(walked);
            if (previous >= 0)
                items_[previous].next = index;
            if (parent >= 0) {
                if (items_[parent].first < 0)
                    items_[parent].first = index;
                items_[parent].last = index;
            }
            previous = index;
            walkSiblings(item->GetDictionary().GetKey("First"), index, depth + 1);
            link = items_[index].item->GetDictionary().GetKey("Next");
        }
        if (parent < 0) {
            // Descendants shown, counted from the deepest items up: children follow their parents.
            for (long i = static_cast<long>(items_.size()) - 1; i >= 0; --i)
                if (items_[i].parent >= 0)
                    items_[items_[i].parent].visible += 1 + (items_[i].open ? items_[i].visible : 0);
        }
    }

    void dropOutline(std::size_t entriesBefore)
    {
        for (std::uint64_t key : journal_)
            entryOf_.erase(key);
        journal_.clear();
        journaling_ = false;
        entries_.resize(entriesBefore);
        items_.clear();
    }

    const ParsedFile& file_;
    std::vector<WalkedPage> pages_;
    std::vector<PageContents> contents_;
    std::vector<Entry> entries_;
    std::unordered_map<std::uint64_t, long> entryOf_;  // reference -> entry, -1 for null
    std::vector<OutlineItem> items_;
    std::unordered_set<std::uint64_t> seenItems_;
    std::vector<std::uint64_t> journal_;  // references classified while the outline is planned
    bool journaling_ = false;
};

// Builds the merged document file after file.
class Merger
{
public:
    explicit Merger(int outputFd) : writer_(outputFd)
    {
        catalog_ = writer_.reserve(1);
        pagesRoot_ = writer_.reserve(1);
    }

    void add(const FilePlan& plan, EPdfVersion version)
    {
        writer_.raiseVersion(version);
        const auto& entries = plan.entries();
        const auto& items = plan.items();
        if (!items.empty() && outlineRoot_ == 0)
            outlineRoot_ = writer_.reserve(1);
        const std::uint32_t base = writer_.reserve(entries.size());
        auto numberOf = [&](long entry) { return PdfReference(base + static_cast<std::uint32_t>(entry), 0); };

        // The last top-level item of an earlier file learns its next sibling now.
        long firstTop = -1;
        for (std::size_t i = 0; i < items.size() && firstTop < 0; ++i)
            if (items[i].parent < 0)
                firstTop = static_cast<long>(i);
        if (firstTop >= 0) {
            const PdfReference first = numberOf(plan.itemEntry(firstTop));
            if (pendingNumber_) {
                pending_.GetDictionary().AddKey("Next", first);
                writer_.write(pendingNumber_, pending_);
                pendingNumber_ = 0;
            } else {
                firstItem_ = first;
            }
        }

        for (std::size_t e = 0; e < entries.size(); ++e) {
            const FilePlan::Entry& entry = entries[e];
            const std::uint32_t number = base + static_cast<std::uint32_t>(e);
            if (entry.kind == FilePlan::Kind::Page) {
                const WalkedPage& page = plan.pages()[entry.index];
                PdfObject value(static_cast<const PdfVariant&>(*page.page));
                PdfDictionary& dict = value.GetDictionary();
                dict.RemoveKey("Parent");
                for (std::size_t i = 0; i < kInheritableCount; ++i)
                    if (page.inherited[i])
                        dict.AddKey(kInheritable[i], *page.inherited[i]);
                renumber(value, plan, base, 0);
                dict.AddKey("Parent", PdfReference(pagesRoot_, 0));
                writer_.write(number, value);
                pages_.push_back(number);
            } else if (entry.kind == FilePlan::Kind::Plain) {
                PdfObject value(static_cast<const PdfVariant&>(*entry.source));
                renumber(value, plan, base, 0);
                if (entry.source->HasStream()) {
                    const PdfStream* stream = entry.source->GetStream();
                    const PdfMemStream* memory = dynamic_cast<const PdfMemStream*>(stream);
                    std::vector<char> copy;
                    const char* data = memory ? memory->Get() : nullptr;
                    std::size_t length = static_cast<std::size_t>(stream->GetLength());
                    if (!memory) {
                        char* bytes = nullptr;
                        pdf_long got = 0;
                        stream->GetCopy(&bytes, &got);
                        copy.assign(bytes, bytes + got);
                        podofo_free(bytes);
                        data = copy.data();
                        length = copy.size();
                    }
                    value.GetDictionary().AddKey("Length", PdfObject(static_cast<pdf_int64>(length)));
                    writer_.write(number, value, data ? data : "", length);
                } else {
                    writer_.write(number, value);
                }
            } else {
                writeItem(plan, static_cast<long>(entry.index), base, number);
            }
        }
        for (const PageContents& contents : plan.contents())
            contents_.push_back(contents);
    }

    // The outline root, the page tree, the catalog and the cross-reference table.
    void finish()
    {
        if (pendingNumber_) {
            writer_.write(pendingNumber_, pending_);
            pendingNumber_ = 0;
        }
        if (outlineRoot_) {
            PdfDictionary root;
            root.AddKey("Type", PdfName("Outlines"));
            root.AddKey("First", firstItem_);
            root.AddKey("Last", lastTop_);
            root.AddKey("Count", PdfObject(static_cast<pdf_int64>(rootVisible_)));
            writer_.write(outlineRoot_, PdfObject(root));
        }
        PdfArray kids;
        for (std::uint32_t page : pages_)
            kids.push_back(PdfReference(page, 0));
        PdfDictionary tree;
        tree.AddKey("Type", PdfName("Pages"));
        tree.AddKey("Kids", kids);
        tree.AddKey("Count", PdfObject(static_cast<pdf_int64>(pages_.size())));
        writer_.write(pagesRoot_, PdfObject(tree));

        PdfDictionary preferences;
        preferences.AddKey("HideToolbar", PdfObject(true));
        PdfDictionary catalog;
        catalog.AddKey("Type", PdfName("Catalog"));
        catalog.AddKey("Pages", PdfReference(pagesRoot_, 0));
        if (outlineRoot_)
            catalog.AddKey("Outlines", PdfReference(outlineRoot_, 0));
        catalog.AddKey("PageMode", PdfName("UseOutlines"));
        catalog.AddKey("ViewerPreferences", preferences);
        catalog.AddKey("PageLayout", PdfName("TwoColumnLeft"));
        writer_.write(catalog_, PdfObject(catalog));
        writer_.finish(catalog_);
    }

    const std::vector<PageContents>& contents() const { return contents_; }

private:
    // Every reference of the file becomes the number its object is written under, or null.
    void renumber(PdfVariant& value, const FilePlan& plan, std::uint32_t base, int depth)
    {
        if (depth > kMaxNesting)
            throw FileProblem {tooDeep()};
        if (value.IsReference()) {
            const long entry = plan.entryOf(value.GetReference());
            value = entry < 0 ? PdfVariant() : PdfVariant(PdfReference(base + static_cast<std::uint32_t>(entry), 0));
        } else if (value.IsArray()) {
            for (PdfObject& element : value.GetArray())
                renumber(element, plan, base, depth + 1);
        } else if (value.IsDictionary()) {
            for (auto& pair : value.GetDictionary().GetKeys())
                renumber(*pair.second, plan, base, depth + 1);
        }
    }

    void writeItem(const FilePlan& plan, long index, std::uint32_t base, std::uint32_t number)
    {
        const OutlineItem& item = plan.items()[index];
        auto numberOf = [&](long other) {
            return PdfReference(base + static_cast<std::uint32_t>(plan.itemEntry(other)), 0);
        };
        PdfObject value(static_cast<const PdfVariant&>(*item.item));
        PdfDictionary& dict = value.GetDictionary();
        std::vector<PdfName> links;
        for (const auto& pair : dict.GetKeys())
            if (FilePlan::isOutlineLink(pair.first))
                links.push_back(pair.first);
        for (const PdfName& link : links)
            dict.RemoveKey(link);
        renumber(value, plan, base, 0);

        dict.AddKey("Parent", item.parent >= 0 ? numberOf(item.parent) : PdfReference(outlineRoot_, 0));
        if (item.prev >= 0)
            dict.AddKey("Prev", numberOf(item.prev));
        else if (item.parent < 0 && lastTop_.ObjectNumber() != 0)
            dict.AddKey("Prev", lastTop_);
        if (item.next >= 0)
            dict.AddKey("Next", numberOf(item.next));
        if (item.first >= 0) {
            dict.AddKey("First", numberOf(item.first));
            dict.AddKey("Last", numberOf(item.last));
            dict.AddKey("Count", PdfObject(static_cast<pdf_int64>(item.open ? item.visible : -item.visible)));
        }
        if (item.parent < 0) {
            rootVisible_ += 1 + (item.open ? item.visible : 0);
            lastTop_ = PdfReference(number, 0);
            if (item.next < 0) {
                // The last top-level item of this file: its next sibling, if any, comes in a later file.
                pending_ = value;
                pendingNumber_ = number;
                return;
            }
        }
        writer_.write(number, value);
    }

    Writer writer_;
    std::uint32_t catalog_ = 0, pagesRoot_ = 0, outlineRoot_ = 0;
    std::vector<std::uint32_t> pages_;
    std::vector<PageContents> contents_;
    PdfReference firstItem_, lastTop_;
    long rootVisible_ = 0;
    PdfObject pending_;
    std::uint32_t pendingNumber_ = 0;
};

// The document the merge wrote, read one object at a time through its own cross-reference table: the
// parser's reading of a whole file keeps an object of its own for every object in it, which for a
// thousand pages is megabytes. Only the table's offsets stay; every object read is let go after use.
class MergedReader
{
public:
    explicit MergedReader(const std::string& path) : buffer_(4096)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileProblem {std::strerror(errno)};
        try {
            readTable(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        device_ = PdfRefCountedInputDevice(path.c_str(), "rb");
    }

    std::uint32_t catalog() const { return catalog_; }

    // The object written under `number`, parsed from the file now.
    std::unique_ptr<PdfParserObject> object(std::uint32_t number) const
    {
        if (number == 0 || number >= offsets_.size())
            throw FileProblem {"it lists no object " + std::to_string(number)};
        std::unique_ptr<PdfParserObject> read(
            new PdfParserObject(&owner_, device_, buffer_, static_cast<pdf_long>(offsets_[number])));
        read->SetLoadOnDemand(false);
        read->ParseFile(nullptr);
        if (read->Reference() != PdfReference(number, 0))
            throw FileProblem {"its object " + std::to_string(number) + " is not where its table says"};
        return read;
    }

    // A page's contents streams by their lengths, as contentsOf() gives them for a page file.
    PageContents contentsOf(const PdfObject& page) const
    {
        PageContents contents;
        const PdfObject* value = page.GetDictionary().GetKey("Contents");
        std::unique_ptr<PdfParserObject> held;
        if (value && value->IsReference()) {
            held = object(value->GetReference().ObjectNumber());
            value = held.get();
        }
        if (!value || value->IsNull())
            return contents;
        auto lengthOf = [this](const PdfObject& part) -> std::size_t {
            if (!part.IsReference())
                throw FileProblem {"a page's contents are damaged"};
            const auto stream = object(part.GetReference().ObjectNumber());
            if (!stream->HasStream())
                throw FileProblem {"a page's contents are damaged"};
            return static_cast<std::size_t>(stream->GetStream()->GetLength());
        };
        if (value->IsArray()) {
            for (const PdfObject& part : value->GetArray())
                contents.streamLengths.push_back(lengthOf(part));
        } else if (held && held->HasStream()) {
            contents.streamLengths.push_back(static_cast<std::size_t>(held->GetStream()->GetLength()));
        } else {
            throw FileProblem {"a page's contents are damaged"};
        }
        return contents;
    }

private:
    static std::string readAt(int fd, std::uint64_t offset, std::size_t size)
    {
        std::string bytes(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, &bytes[got], size - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    // The table exactly as the writer lays it out: anything else is damage.
    void readTable(int fd)
    {
        const FileProblem damaged {"its cross-reference table is damaged"};
        struct stat info;
        if (::fstat(fd, &info) != 0)
            throw FileProblem {std::strerror(errno)};
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t tailAt = size > 1024 ? size - 1024 : 0;
        const std::string tail = readAt(fd, tailAt, static_cast<std::size_t>(size - tailAt));
        const std::size_t startxref = tail.rfind("startxref\n");
        unsigned long long xref = 0;
        if (startxref == std::string::npos || std::sscanf(tail.c_str() + startxref, "startxref\n%llu", &xref) != 1 ||
            xref >= size)
            throw damaged;
        const std::string head = readAt(fd, xref, 64);
        std::size_t count = 0;
        int consumed = 0;
        if (std::sscanf(head.c_str(), "xref\n0 %zu\n%n", &count, &consumed) != 1 || consumed == 0 || count < 2 ||
            count > (size - xref) / 20)
            throw damaged;
        const std::string entries = readAt(fd, xref + static_cast<std::uint64_t>(consumed), count * 20);
        if (entries.size() != count * 20 || entries.compare(0, 20, "0000000000 65535 f \n") != 0)
            throw damaged;
        offsets_.assign(count, 0);
        for (std::size_t i = 1; i < count; ++i) {
            const char* entry = entries.data() + i * 20;
            if (std::string(entry + 10, 10) != " 00000 n \n")
                throw damaged;
            std::uint64_t offset = 0;
            for (int d = 0; d < 10; ++d) {
                if (entry[d] < '0' || entry[d] > '9')
                    throw damaged;
                offset = offset * 10 + static_cast<std::uint64_t>(entry[d] - '0');
            }
            if (offset >= xref)
                throw damaged;
            offsets_[i] = offset;
        }
        const std::string trailer = readAt(fd, xref + static_cast<std::uint64_t>(consumed) + count * 20, 128);
        std::size_t declared = 0;
        unsigned catalog = 0;
        if (std::sscanf(trailer.c_str(), "trailer\n<< /Size %zu /Root %u 0 R >>", &declared, &catalog) != 2 ||
            declared != count)
            throw damaged;
        catalog_ = catalog;
    }

    PdfRefCountedInputDevice device_;
    PdfRefCountedBuffer buffer_;
    mutable PdfVecObjects owner_;  // makes the streams of the objects read; holds none of them
    std::vector<std::uint64_t> offsets_;
    std::uint32_t catalog_ = 0;
};

void configureParser()
{
    // Pages encrypted with RC4 (the usual 40- and 128-bit handlers, AES-128 too, whose password check
    // uses it) need OpenSSL's legacy provider; naming it means naming the default one as well.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)standard;
    PdfError::EnableLogging(false);
    PdfError::EnableDebug(false);
    // A damaged object fails its file instead of being left out of it.
    PdfParser::SetIgnoreBrokenObjects(false);
    PdfParser::SetMaxObjectCount(kMaxObjects);
}

}  // namespace

std::string checkDocument(const std::string& path, const std::vector<PageContents>& expected)
{
    configureParser();
    try {
        const MergedReader reader(path);
        const auto catalog = reader.object(reader.catalog());
        if (!catalog->IsDictionary() || catalog->GetDictionary().GetKeyAsName("Type") != PdfName("Catalog"))
            throw FileProblem {"it has no catalog"};
        const PdfObject* pagesEntry = catalog->GetDictionary().GetKey("Pages");
        if (!pagesEntry || !pagesEntry->IsReference())
            throw FileProblem {"it has no page tree"};
        const PdfReference rootRef = pagesEntry->GetReference();
        const auto root = reader.object(rootRef.ObjectNumber());
        const PdfObject* kids = root->IsDictionary() ? root->GetDictionary().GetKey("Kids") : nullptr;
        if (!kids || !kids->IsArray())
            throw FileProblem {"it has no page tree"};
        if (kids->GetArray().size() != expected.size())
            return "it holds " + std::to_string(kids->GetArray().size()) + " pages, not " +
                std::to_string(expected.size());
        std::size_t index = 0;
        for (const PdfObject& kid : kids->GetArray()) {
            const std::string which = "its page " + std::to_string(++index);
            if (!kid.IsReference())
                throw FileProblem {which + " is not a page"};
            const auto page = reader.object(kid.GetReference().ObjectNumber());
            const PdfObject* parent = page->IsDictionary() ? page->GetDictionary().GetKey("Parent") : nullptr;
            if (!page->IsDictionary() || page->GetDictionary().GetKeyAsName("Type") != PdfName("Page") || !parent ||
                !parent->IsReference() || parent->GetReference() != rootRef)
                throw FileProblem {which + " is not a page of its page tree"};
            if (!(reader.contentsOf(*page) == expected[index - 1]))
                return which + " lacks its contents";
        }
        return std::string();
    } catch (const FileProblem& problem) {
        return problem.reason;
    } catch (const PdfError& error) {
        return reasonOf(error);
    }
}

bool mergeDocuments(const std::vector<std::string>& inputs, int outputFd, Progress& progress, Failure& failure)
{
    configureParser();
    long current = kMergedDocument;
    try {
        if (inputs.empty())
            throw FileProblem {"no pages to merge"};
        std::unique_ptr<Merger> merger(new Merger(outputFd));
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            current = static_cast<long>(i);
            progress.working(current);
            ParsedFile file(inputs[i]);
            FilePlan plan(file);
            const std::string dropped = plan.planOutline();
            if (!dropped.empty())
                progress.note(current, "its outline is left out: " + dropped);
            merger->add(plan, file.version());
        }
        current = kMergedDocument;
        progress.working(current);
        merger->finish();
        const std::vector<PageContents> expected = merger->contents();
        merger.reset();
        // Read back through the descriptor: the file written, wherever its name points by now.
        const std::string check = checkDocument("/proc/self/fd/" + std::to_string(outputFd), expected);
        if (!check.empty()) {
            failure = Failure {kMergedDocument, "the merged document read back is not whole: " + check};
            return false;
        }
        return true;
    } catch (const FileProblem& problem) {
        failure = Failure {current, problem.reason};
    } catch (const OutputProblem& problem) {
        failure = Failure {kMergedDocument, problem.reason};
    } catch (const PdfError& error) {
        failure = Failure {current, reasonOf(error), isOutOfMemory(error)};
    } catch (const std::bad_alloc&) {
        failure = Failure {current, std::strerror(ENOMEM), true};
    } catch (const std::exception& error) {
        failure = Failure {current, error.what()};
    } catch (...) {
        failure = Failure {current, "unknown failure"};
    }
    return false;
}

}  // namespace pdf_merge_engine
