#include "output/pdf_merge_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdf_merge_engine {

namespace {

// Bounds on what a page file may make the merge follow. Real documents stay far inside them.
constexpr std::size_t kMaxNesting = 100;  // dictionaries and arrays inside one another
constexpr int kMaxPageTreeDepth = 64;     // page tree levels
constexpr int kMaxOutlineDepth = 64;      // outline levels
constexpr std::size_t kMaxOutlineItems = 1000000;
constexpr std::size_t kMaxNames = 4000000;  // named destinations of one file
constexpr std::size_t kOpenFiles = 32;      // inputs kept open at once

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

// True when dictionaries and arrays nest deeper than `limit` in the file's own syntax (stream data,
// strings and comments aside): such a file is refused before it is parsed.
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

std::string tooDeep()
{
    return "it nests dictionaries or arrays more than " + std::to_string(kMaxNesting) + " levels deep";
}

std::string systemReason(int error) { return std::strerror(error); }

// The files the merge reads, each opened when it is read and kept among a few open ones: the library
// reads the inputs' streams only when it writes the merged document, after every input is in.
class FilePool
{
public:
    // A file of the pool, checked to be a regular file; its index.
    std::size_t add(const std::string& path)
    {
        Entry entry;
        entry.path = path;
        entry.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (entry.fd < 0)
            throw FileProblem {systemReason(errno)};
        struct stat info;
        if (::fstat(entry.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(entry.fd);
            throw FileProblem {"it is not a file"};
        }
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
        entry.size = info.st_size;
        entries_.push_back(entry);
        open_.push_front(entries_.size() - 1);
        entries_.back().place = open_.begin();
        trim();
        return entries_.size() - 1;
    }
    // A descriptor the pool does not own and never closes.
    std::size_t addOpen(int fd, const std::string& name)
    {
        Entry entry;
        entry.path = name;
        entry.fd = fd;
        entry.owned = false;
        struct stat info;
        if (::fstat(fd, &info) != 0)
            throw FileProblem {systemReason(errno)};
        entry.size = info.st_size;
        entries_.push_back(entry);
        return entries_.size() - 1;
    }
    ~FilePool()
    {
        for (Entry& entry : entries_)
            if (entry.owned && entry.fd >= 0)
                ::close(entry.fd);
    }

    const std::string& name(std::size_t file) const { return entries_[file].path; }
    qpdf_offset_t size(std::size_t file) const { return entries_[file].size; }

    int descriptor(std::size_t file)
    {
        Entry& entry = entries_[file];
        if (!entry.owned)
            return entry.fd;
        if (entry.fd >= 0) {
            open_.splice(open_.begin(), open_, entry.place);
            return entry.fd;
        }
        const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info;
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_dev != entry.device || info.st_ino != entry.inode ||
            info.st_size != entry.size) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("a page file changed while it was merged");
        }
        entry.fd = fd;
        open_.push_front(file);
        entry.place = open_.begin();
        trim();
        return fd;
    }

private:
    void trim()
    {
        while (open_.size() > kOpenFiles) {
            Entry& oldest = entries_[open_.back()];
            ::close(oldest.fd);
            oldest.fd = -1;
            open_.pop_back();
        }
    }

    struct Entry
    {
        std::string path;
        int fd = -1;
        bool owned = true;
        dev_t device = 0;
        ino_t inode = 0;
        qpdf_offset_t size = 0;
        std::list<std::size_t>::iterator place;
    };
    std::vector<Entry> entries_;   // kept in place: the sources refer to them by index
    std::list<std::size_t> open_;  // most recently read first
};

// A file of the pool as the library reads it: through pread and a block of its own, so reading a token a
// byte at a time costs no system call, and no descriptor has a position to share.
class PooledSource : public InputSource
{
public:
    PooledSource(std::shared_ptr<FilePool> pool, std::size_t file)
        : pool_(std::move(pool)), file_(file), size_(pool_->size(file)), name_(pool_->name(file))
    {}

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void rewind() override { position_ = 0; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        qpdf_offset_t to = offset;
        if (whence == SEEK_CUR)
            to = position_ + offset;
        else if (whence == SEEK_END)
            to = size_ + offset;
        else if (whence != SEEK_SET)
            throw std::logic_error("seek with an unknown origin");
        if (to < 0)
            throw std::runtime_error(name_ + ": seek before the start of the file");
        position_ = to;
    }
    void unreadCh(char) override
    {
        if (position_ > 0)
            --position_;
    }
    size_t read(char* buffer, size_t length) override
    {
        if (position_ >= size_) {
            last_offset = size_;
            return 0;
        }
        last_offset = position_;
        const std::size_t wanted = static_cast<std::size_t>(std::min<qpdf_offset_t>(length, size_ - position_));
        std::size_t got = 0;
        if (wanted >= kBlock) {
            got = readAt(buffer, wanted, position_);
        } else {
            if (position_ < blockStart_ || position_ + static_cast<qpdf_offset_t>(wanted) > blockStart_ + blockLength_)
                fill(position_);
            got = std::min<std::size_t>(wanted, static_cast<std::size_t>(blockStart_ + blockLength_ - position_));
            std::memcpy(buffer, block_.data() + (position_ - blockStart_), got);
        }
        position_ += static_cast<qpdf_offset_t>(got);
        return got;
    }
    qpdf_offset_t findAndSkipNextEOL() override
    {
        for (;;) {
            if (position_ >= size_)
                return size_;
            if (position_ < blockStart_ || position_ >= blockStart_ + blockLength_)
                fill(position_);
            if (blockLength_ == 0)
                return size_;
            const char* from = block_.data() + (position_ - blockStart_);
            const std::size_t left = static_cast<std::size_t>(blockStart_ + blockLength_ - position_);
            const char* end = from;
            while (end < from + left && *end != '\r' && *end != '\n')
                ++end;
            position_ += end - from;
            if (end == from + left)
                continue;
            const qpdf_offset_t eol = position_;
            char c = 0;
            while (read(&c, 1) == 1) {
                if (c != '\r' && c != '\n') {
                    unreadCh(c);
                    break;
                }
            }
            return eol;
        }
    }

private:
    static constexpr std::size_t kBlock = 16384;

    std::size_t readAt(char* buffer, std::size_t length, qpdf_offset_t at)
    {
        const int fd = pool_->descriptor(file_);
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, buffer + got, length - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw QPDFSystemError(name_ + ": read", errno);
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
    void fill(qpdf_offset_t at)
    {
        block_.resize(kBlock);
        blockStart_ = at;
        blockLength_ = static_cast<qpdf_offset_t>(readAt(block_.data(), kBlock, at));
    }

    std::shared_ptr<FilePool> pool_;
    std::size_t file_;
    qpdf_offset_t size_;
    std::string name_;
    qpdf_offset_t position_ = 0;
    std::vector<char> block_;
    qpdf_offset_t blockStart_ = 0, blockLength_ = 0;
};

// Refuses a file that nests deeper than the bound in its own syntax. The bytes are read into one buffer
// that serves every file: mapping each file costs more than reading it.
void checkNesting(int fd, qpdf_offset_t size)
{
    if (size == 0)
        throw FileProblem {"the file is empty"};
    static std::vector<char> bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileProblem {systemReason(errno)};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (nestedTooDeeply(bytes.data(), got, kMaxNesting))
        throw FileProblem {tooDeep()};
}

// The library takes a failure to read an object, memory that ran out among them, as damage and reads
// the object as null. Memory that ran out is no damage of the file: the merge fails as it would have.
void checkMemory(QPDF& file)
{
    for (const QPDFExc& warning : file.getWarnings())
        if (warning.getMessageDetail().find("bad_alloc") != std::string::npos)
            throw std::bad_alloc();
}

// A library failure in plain words.
std::string reasonOf(const QPDFExc& error)
{
    switch (error.getErrorCode()) {
    case qpdf_e_password:
        return "it cannot be opened without a password";
    case qpdf_e_unsupported:
        return "it uses a feature of PDF that cannot be read";
    case qpdf_e_system:
        return "it cannot be read";
    default:
        return "it is damaged beyond repair";
    }
}

std::string objectName(QPDFObjGen og)
{
    return "object " + std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
}

// The pages of a file, in order, by walking its page tree: every kid must be a page or a node of
// pages, each listed once, within the depth bound. /Count is not read: a file's count of itself is no
// proof of anything. A kid without a /Type and without kids is a page that lacks its type.
class PageTreeWalk
{
public:
    PageTreeWalk(QPDF& file, std::vector<QPDFObjectHandle>& pages) : pages_(pages)
    {
        QPDFObjectHandle root = file.getRoot().getKey("/Pages");
        if (!root.isDictionary() || root.getKey("/Type").isNameAndEquals("/Page"))
            throw FileProblem {"it has no page tree"};
        if (root.isIndirect())
            seen_.insert(root.getObjGen());
        walk(root, 0);
        if (pages.empty())
            throw FileProblem {"its page tree holds no page"};
    }

private:
    void walk(QPDFObjectHandle node, int depth)
    {
        if (depth > kMaxPageTreeDepth)
            throw FileProblem {"its page tree is more than " + std::to_string(kMaxPageTreeDepth) + " levels deep"};
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            throw FileProblem {"its page tree has a node without kids"};
        for (QPDFObjectHandle kid : kids.aitems()) {
            if (!kid.isIndirect())
                throw FileProblem {"its page tree lists something that is not a page"};
            const QPDFObjGen og = kid.getObjGen();
            if (!seen_.insert(og).second)
                throw FileProblem {"its page tree lists " + objectName(og) + " more than once"};
            if (!kid.isDictionary())
                throw FileProblem {"its page tree lists " + objectName(og) + ", which is not a page"};
            QPDFObjectHandle type = kid.getKey("/Type");
            const bool hasKids = kid.hasKey("/Kids");
            if (type.isNameAndEquals("/Page") || (!type.isName() && !hasKids))
                pages_.push_back(kid);
            else if (type.isNameAndEquals("/Pages") || (!type.isName() && hasKids))
                walk(kid, depth + 1);
            else
                throw FileProblem {"its page tree lists " + objectName(og) + ", which is not a page"};
        }
    }

    std::vector<QPDFObjectHandle>& pages_;
    std::set<QPDFObjGen> seen_;
};

// The contents streams of a page by their lengths. A missing /Contents (or one that refers to nothing)
// is a page without contents; anything else that is not a stream or an array of streams is damage.
PageContents contentsOf(QPDFObjectHandle page, bool stored)
{
    PageContents contents;
    QPDFObjectHandle value = page.getKey("/Contents");
    if (value.isNull())
        return contents;
    auto lengthOf = [stored](QPDFObjectHandle stream) -> std::size_t {
        if (!stream.isStream())
            throw FileProblem {"a page's contents are damaged"};
        if (stored) {
            QPDFObjectHandle length = stream.getDict().getKey("/Length");
            if (!length.isInteger() || length.getIntValue() < 0)
                throw FileProblem {"a page's contents are damaged"};
            return static_cast<std::size_t>(length.getIntValue());
        }
        return stream.getRawStreamData()->getSize();
    };
    if (value.isArray()) {
        for (QPDFObjectHandle part : value.aitems())
            contents.streamLengths.push_back(lengthOf(part));
    } else {
        contents.streamLengths.push_back(lengthOf(value));
    }
    return contents;
}

struct ObjGenHash
{
    std::size_t operator()(QPDFObjGen og) const
    {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};
using PageIndex = std::unordered_map<QPDFObjGen, long, ObjGenHash>;

// A destination as found in an input: the index of the page it shows among that input's pages, and the
// rest of its array (the view: /Fit, /XYZ left top zoom...).
struct Destination
{
    long page = -1;
    std::vector<QPDFObjectHandle> view;
};

// The names and pages of one input, by which its destinations are resolved.
class Destinations
{
public:
    Destinations(QPDF& file, const std::vector<QPDFObjectHandle>& pages) : file_(file)
    {
        for (std::size_t i = 0; i < pages.size(); ++i)
            pageIndex_.emplace(pages[i].getObjGen(), static_cast<long>(i));
        pageCount_ = static_cast<long>(pages.size());
    }

    // The file's pages by their objects, each with its index.
    const PageIndex& pageIndex() const { return pageIndex_; }

    // The destination that a /Dest or a GoTo action's /D stands for; page -1 when it shows none of the
    // file's pages.
    Destination resolve(QPDFObjectHandle value)
    {
        Destination destination;
        if (value.isName() || value.isString()) {
            const std::string key = value.isName() ? value.getName().substr(1) : value.getStringValue();
            value = named(key, value.isName());
            if (value.isDictionary())
                value = value.getKey("/D");
        }
        if (!value.isArray() || value.getArrayNItems() == 0)
            return destination;
        QPDFObjectHandle target = value.getArrayItem(0);
        if (target.isIndirect()) {
            const auto found = pageIndex_.find(target.getObjGen());
            if (found != pageIndex_.end())
                destination.page = found->second;
        } else if (target.isInteger() && target.getIntValue() >= 0 && target.getIntValue() < pageCount_) {
            destination.page = static_cast<long>(target.getIntValue());
        }
        if (destination.page < 0)
            return destination;
        const int size = value.getArrayNItems();
        for (int i = 1; i < size && i < 8; ++i) {
            QPDFObjectHandle part = value.getArrayItem(i);
            if (part.isName() || part.isNumber() || part.isNull())
                destination.view.push_back(part.isIndirect() ? part.shallowCopy() : part);
        }
        return destination;
    }

private:
    // The value of a named destination: the name tree and the older /Dests dictionary are each read once,
    // whole, in the file's own order, so a tree whose /Limits are out of order loses no name.
    QPDFObjectHandle named(const std::string& key, bool isName)
    {
        if (!read_) {
            read_ = true;
            readTree();
            QPDFObjectHandle dests = file_.getRoot().getKey("/Dests");
            if (dests.isDictionary())
                for (const auto& entry : dests.ditems())
                    if (oldNames_.size() < kMaxNames)
                        oldNames_.emplace(entry.first.substr(1), entry.second);
        }
        const std::map<std::string, QPDFObjectHandle>& first = isName ? oldNames_ : treeNames_;
        const std::map<std::string, QPDFObjectHandle>& second = isName ? treeNames_ : oldNames_;
        auto found = first.find(key);
        if (found != first.end())
            return found->second;
        found = second.find(key);
        return found != second.end() ? found->second : QPDFObjectHandle::newNull();
    }

    void readTree()
    {
        QPDFObjectHandle names = file_.getRoot().getKey("/Names");
        QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
        if (!tree.isDictionary())
            return;
        try {
            QPDFNameTreeObjectHelper helper(tree, file_);
            for (auto& entry : helper) {
                if (treeNames_.size() >= kMaxNames)
                    break;
                treeNames_.emplace(entry.first, entry.second);
            }
        } catch (const std::exception&) {
            // A tree that cannot be followed to its end: the names read so far serve.
        }
    }

    QPDF& file_;
    PageIndex pageIndex_;
    long pageCount_ = 0;
    bool read_ = false;
    std::map<std::string, QPDFObjectHandle> treeNames_, oldNames_;
};

// True for a dictionary whose `key` is the name `name`.
bool isNamed(QPDFObjectHandle dict, const char* key, const char* name)
{
    return dict.isDictionary() && dict.getKey(key).isNameAndEquals(name);
}

// Where a link annotation's destination lives: its /Dest, or its GoTo action's /D.
QPDFObjectHandle destinationHolder(QPDFObjectHandle annotation, std::string& key)
{
    if (annotation.hasKey("/Dest")) {
        key = "/Dest";
        return annotation;
    }
    QPDFObjectHandle action = annotation.getKey("/A");
    if (isNamed(action, "/S", "/GoTo") && action.hasKey("/D")) {
        key = "/D";
        return action;
    }
    return QPDFObjectHandle::newNull();
}

// The merged document as it grows, input by input.
class Merger
{
public:
    Merger() : pagesOut_(emptied(out_)), formsOut_(out_) {}

    void add(long index, const std::shared_ptr<FilePool>& pool, std::size_t file, Progress& progress)
    {
        auto input = std::make_shared<QPDF>();
        input->setSuppressWarnings(true);
        input->processInputSource(std::make_shared<PooledSource>(pool, file));
        std::vector<QPDFObjectHandle> pages;
        PageTreeWalk walk(*input, pages);
        QPDFPageDocumentHelper(*input).pushInheritedAttributesToPage();
        checkMemory(*input);
        if (version_ < input->getVersionAsPDFVersion())
            version_ = input->getVersionAsPDFVersion();

        Destinations destinations(*input, pages);
        const long base = static_cast<long>(copied_.size());
        // Destinations come out before the copy and go back resolved once every page of the file is in:
        // a reference to a page not yet copied would be copied as null. The page index stands in.
        std::vector<std::vector<long>> links(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            QPDFObjectHandle annots = pages[i].getKey("/Annots");
            if (!annots.isArray())
                continue;
            for (QPDFObjectHandle annotation : annots.aitems()) {
                if (!isNamed(annotation, "/Subtype", "/Link"))
                    continue;
                std::string key;
                QPDFObjectHandle holder = destinationHolder(annotation, key);
                if (holder.isNull())
                    continue;
                const Destination destination = destinations.resolve(holder.getKey(key));
                if (destination.page < 0) {
                    holder.removeKey(key);
                    continue;
                }
                std::vector<QPDFObjectHandle> items = {QPDFObjectHandle::newInteger(destination.page)};
                items.insert(items.end(), destination.view.begin(), destination.view.end());
                holder.replaceKey(key, QPDFObjectHandle::newArray(items));
                links[i].push_back(base + destination.page);
            }
        }

        // The form helper reads every annotation of the file: only for a file with a form.
        const bool hasForm = input->getRoot().getKey("/AcroForm").isDictionary();
        std::unique_ptr<QPDFAcroFormDocumentHelper> formsOfFile;
        if (hasForm)
            formsOfFile.reset(new QPDFAcroFormDocumentHelper(*input));
        QPDFAcroFormDocumentHelper& forms = hasForm ? *formsOfFile : formsOut_;
        if (hasForm && forms.getNeedAppearances()) {
            // Set on the merged document, the flag would blank the other inputs' fields. The appearances
            // made are written into their streams now: the library makes them as a filter on the
            // stream, which a copy does not take along.
            try {
                forms.generateAppearancesIfNeeded();
                for (QPDFObjectHandle page : pages)
                    forEachAppearance(page, [](QPDFObjectHandle stream) {
                        stream.replaceStreamData(stream.getStreamData(qpdf_dl_generalized), QPDFObjectHandle::newNull(),
                                                 QPDFObjectHandle::newNull());
                        return stream;
                    });
            } catch (const std::exception&) {}
        }
        const bool fontsMayClash = hasForm && formInputs_++ > 0;

        std::vector<QPDFObjectHandle> added;
        std::set<QPDFObjGen> fields;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            pagesOut_.addPage(QPDFPageObjectHelper(pages[i]), false);
            QPDFObjectHandle copy = out_.getAllPages().back();
            added.push_back(copy);
            if (hasForm) {
                try {
                    std::set<QPDFObjGen> copiedFields;
                    formsOut_.fixCopiedAnnotations(copy, pages[i], forms, &copiedFields);
                    addFields(forms, pages[i], fields);
                    if (fontsMayClash)
                        forEachAppearance(copy, [this](QPDFObjectHandle stream) { return filtered(stream); });
                } catch (const std::exception&) {
                    // The page keeps the annotations that came with it.
                }
            }
        }
        formFields_ += fields.size();
        copied_.insert(copied_.end(), added.begin(), added.end());

        for (std::size_t i = 0; i < added.size(); ++i) {
            contents_.push_back(contentsOf(pages[i], false));
            putDestinationsBack(added[i], base);
        }
        for (auto& pageLinks : links)
            links_.push_back(std::move(pageLinks));

        joinLayers(*input);
        try {
            addOutline(*input, destinations, base);
        } catch (const OutlineProblem& problem) {
            progress.note(index, "its outline is left out: " + problem.reason);
        }
        checkMemory(*input);
        // The copies read their stream data from the file itself; the file's own objects can go.
    }

    void finish()
    {
        QPDFObjectHandle root = out_.getRoot();
        if (!topItems_.empty()) {
            outlineRoot_.replaceKey("/First", topItems_.front());
            outlineRoot_.replaceKey("/Last", topItems_.back());
            outlineRoot_.replaceKey("/Count", QPDFObjectHandle::newInteger(rootVisible_));
            root.replaceKey("/Outlines", outlineRoot_);
        }
        if (!layers_.empty()) {
            QPDFObjectHandle config = QPDFObjectHandle::newDictionary();
            config.replaceKey("/Order", QPDFObjectHandle::newArray(layerOrder_));
            config.replaceKey("/OFF", QPDFObjectHandle::newArray(layersOff_));
            if (!layerGroups_.empty())
                config.replaceKey("/RBGroups", QPDFObjectHandle::newArray(layerGroups_));
            QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
            properties.replaceKey("/OCGs", QPDFObjectHandle::newArray(layers_));
            properties.replaceKey("/D", config);
            root.replaceKey("/OCProperties", properties);
        }
        if (formsOut_.hasAcroForm())
            formsOut_.setNeedAppearances(false);
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
        QPDFObjectHandle preferences = QPDFObjectHandle::newDictionary();
        preferences.replaceKey("/HideToolbar", QPDFObjectHandle::newBool(true));
        root.replaceKey("/ViewerPreferences", preferences);
        root.replaceKey("/PageLayout", QPDFObjectHandle::newName("/TwoColumnLeft"));
    }

    void write(int fd)
    {
        if (::ftruncate(fd, 0) != 0)
            throw OutputProblem {systemReason(errno)};
        const int copy = ::dup(fd);
        std::FILE* file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
        if (!file) {
            const int error = errno;
            if (copy >= 0)
                ::close(copy);
            throw OutputProblem {systemReason(error)};
        }
        try {
            std::fseek(file, 0, SEEK_SET);
            std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
            QPDFWriter writer(out_);
            writer.setOutputFile("the merged document", file, false);
            // Stream data goes across as it is stored: nothing is unpacked or packed again.
            writer.setCompressStreams(false);
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setObjectStreamMode(qpdf_o_disable);
            writer.setMinimumPDFVersion(version_);
            writer.setPreserveEncryption(false);
            writer.write();
            checkMemory(out_);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        // The program makes it lasting (fsync) before it puts it in place.
        if (std::fflush(file) != 0) {
            const int error = errno;
            std::fclose(file);
            throw OutputProblem {systemReason(error)};
        }
        if (std::fclose(file) != 0)
            throw OutputProblem {systemReason(errno)};
    }

    Expected expected() const
    {
        Expected expected;
        expected.pages = contents_;
        expected.outline = outline_;
        expected.pageLinks = links_;
        expected.formFields = formFields_;
        return expected;
    }

private:
    static QPDF& emptied(QPDF& file)
    {
        file.setSuppressWarnings(true);
        file.emptyPDF();
        return file;
    }

    // The input's fields of a page's widgets, which the copy carried over.
    static void addFields(QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle page, std::set<QPDFObjGen>& fields)
    {
        for (QPDFAnnotationObjectHelper& widget : forms.getWidgetAnnotationsForPage(QPDFPageObjectHelper(page))) {
            QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
            if (!field.isNull() && field.getObjectHandle().isIndirect())
                fields.insert(field.getObjectHandle().getObjGen());
        }
    }

    // Each appearance stream of the page's widgets, replaced by what `change` makes of it.
    template <typename Change> static void forEachAppearance(QPDFObjectHandle page, Change change)
    {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            return;
        for (QPDFObjectHandle annotation : annots.aitems()) {
            if (!isNamed(annotation, "/Subtype", "/Widget"))
                continue;
            QPDFObjectHandle appearances = annotation.getKey("/AP");
            if (!appearances.isDictionary())
                continue;
            for (const char* kind : {"/N", "/R", "/D"}) {
                QPDFObjectHandle entry = appearances.getKey(kind);
                if (entry.isStream()) {
                    appearances.replaceKey(kind, change(entry));
                } else if (entry.isDictionary()) {
                    for (auto state : entry.ditems())
                        if (state.second.isStream())
                            entry.replaceKey(state.first, change(state.second));
                }
            }
        }
    }

    // Font names of one input's form that clash with another's are renamed in the copied appearance
    // streams through a filter that the writer applies only to streams it unpacks, which it does not
    // here: such a stream is replaced by one that holds the renamed text.
    QPDFObjectHandle filtered(QPDFObjectHandle stream)
    {
        std::shared_ptr<Buffer> data;
        try {
            data = stream.getStreamData(qpdf_dl_generalized);
        } catch (const std::exception&) {
            return stream;  // packed in a way that cannot be unpacked: it cannot have been renamed either
        }
        QPDFObjectHandle fresh = QPDFObjectHandle::newStream(&out_, data);
        for (const auto& entry : stream.getDict().ditems())
            if (entry.first != "/Length" && entry.first != "/Filter" && entry.first != "/DecodeParms" &&
                entry.first != "/DL")
                fresh.getDict().replaceKey(entry.first, entry.second);
        return fresh;
    }

    // The page's links get their destinations back, pointing at the copied pages.
    void putDestinationsBack(QPDFObjectHandle page, long base)
    {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            return;
        for (QPDFObjectHandle annotation : annots.aitems()) {
            if (!annotation.isDictionary())
                continue;
            if (annotation.hasKey("/P"))
                annotation.replaceKey("/P", page);
            if (!isNamed(annotation, "/Subtype", "/Link"))
                continue;
            std::string key;
            QPDFObjectHandle holder = destinationHolder(annotation, key);
            QPDFObjectHandle value = holder.isNull() ? holder : holder.getKey(key);
            if (!value.isArray() || value.getArrayNItems() == 0 || !value.getArrayItem(0).isInteger())
                continue;
            const long at = base + static_cast<long>(value.getArrayItem(0).getIntValue());
            if (at >= 0 && at < static_cast<long>(copied_.size()))
                value.setArrayItem(0, copied_[static_cast<std::size_t>(at)]);
        }
    }

    // A value of the input in the merged document: direct values are copied here, objects through the
    // library (which copies each once), pages of the input become their copies.
    QPDFObjectHandle copyValue(QPDFObjectHandle value, const PageIndex& pages, long base, int depth)
    {
        if (depth > 2 * static_cast<int>(kMaxNesting))
            return QPDFObjectHandle::newNull();
        if (value.isIndirect()) {
            const auto page = pages.find(value.getObjGen());
            if (page != pages.end())
                return copied_[static_cast<std::size_t>(base + page->second)];
            if (isNamed(value, "/Type", "/Page") || value.isNull())
                return QPDFObjectHandle::newNull();
            return out_.copyForeignObject(value);
        }
        if (value.isArray()) {
            std::vector<QPDFObjectHandle> items;
            for (QPDFObjectHandle item : value.aitems())
                items.push_back(copyValue(item, pages, base, depth + 1));
            return QPDFObjectHandle::newArray(items);
        }
        if (value.isDictionary()) {
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            for (const auto& entry : value.ditems())
                dict.replaceKey(entry.first, copyValue(entry.second, pages, base, depth + 1));
            return dict;
        }
        return value.shallowCopy();
    }

    // The optional content groups (layers) of the input join those of the merged document, with their
    // order and their state as the input opens.
    void joinLayers(QPDF& input)
    {
        QPDFObjectHandle properties = input.getRoot().getKey("/OCProperties");
        if (!properties.isDictionary() || !properties.getKey("/OCGs").isArray())
            return;
        const PageIndex none;
        std::set<QPDFObjGen> groups;
        std::vector<QPDFObjectHandle> copies;
        for (QPDFObjectHandle group : properties.getKey("/OCGs").aitems()) {
            if (!group.isIndirect() || !group.isDictionary() || !groups.insert(group.getObjGen()).second)
                continue;
            copies.push_back(out_.copyForeignObject(group));
        }
        layers_.insert(layers_.end(), copies.begin(), copies.end());
        QPDFObjectHandle config = properties.getKey("/D");
        if (!config.isDictionary())
            return;
        auto copiedList = [&](const char* key) {
            std::vector<QPDFObjectHandle> items;
            QPDFObjectHandle list = config.getKey(key);
            if (list.isArray())
                for (QPDFObjectHandle item : list.aitems())
                    items.push_back(copyValue(item, none, 0, 0));
            return items;
        };
        const std::vector<QPDFObjectHandle> order = copiedList("/Order");
        layerOrder_.insert(layerOrder_.end(), order.begin(), order.end());
        const std::vector<QPDFObjectHandle> groupsOf = copiedList("/RBGroups");
        layerGroups_.insert(layerGroups_.end(), groupsOf.begin(), groupsOf.end());
        std::vector<QPDFObjectHandle> off = copiedList("/OFF");
        if (config.getKey("/BaseState").isNameAndEquals("/OFF")) {
            std::set<QPDFObjGen> on;
            for (QPDFObjectHandle item : copiedList("/ON"))
                if (item.isIndirect())
                    on.insert(item.getObjGen());
            off.clear();
            for (QPDFObjectHandle copy : copies)
                if (!on.count(copy.getObjGen()))
                    off.push_back(copy);
        }
        layersOff_.insert(layersOff_.end(), off.begin(), off.end());
    }

    // One item of an input's outline, as read before anything of it is copied.
    struct Item
    {
        QPDFObjectHandle foreign;
        std::vector<std::size_t> children;
        int depth = 0;
    };

    // The input's outline items under the merged outline, after those of the inputs before it. An
    // outline that loops, goes too deep or holds something that is not an item is left out whole.
    void addOutline(QPDF& input, Destinations& destinations, long base)
    {
        QPDFObjectHandle root = input.getRoot().getKey("/Outlines");
        if (root.isNull())
            return;
        if (!root.isDictionary())
            throw OutlineProblem {"it is not a dictionary"};
        std::vector<Item> items;
        std::set<QPDFObjGen> seen;
        if (root.isIndirect())
            seen.insert(root.getObjGen());
        std::vector<std::size_t> top;
        // Each level's items, followed from /First along /Next; the levels below are read after.
        std::vector<std::pair<QPDFObjectHandle, long>> levels = {{root, -1}};
        for (std::size_t at = 0; at < levels.size(); ++at) {
            const long parent = levels[at].second;
            const int depth = parent < 0 ? 0 : items[static_cast<std::size_t>(parent)].depth + 1;
            for (QPDFObjectHandle item = levels[at].first.getKey("/First"); !item.isNull();
                 item = item.getKey("/Next")) {
                if (!item.isDictionary())
                    throw OutlineProblem {"an item of it is not an outline item"};
                if (item.isIndirect() && !seen.insert(item.getObjGen()).second)
                    throw OutlineProblem {"it loops"};
                if (depth >= kMaxOutlineDepth)
                    throw OutlineProblem {"it is more than " + std::to_string(kMaxOutlineDepth) + " levels deep"};
                if (items.size() >= kMaxOutlineItems)
                    throw OutlineProblem {"it holds more than " + std::to_string(kMaxOutlineItems) + " items"};
                items.push_back(Item {item, {}, depth});
                const std::size_t index = items.size() - 1;
                (parent < 0 ? top : items[static_cast<std::size_t>(parent)].children).push_back(index);
                if (item.hasKey("/First"))
                    levels.push_back({item, static_cast<long>(index)});
            }
        }
        if (items.empty())
            return;
        if (!outlineRoot_.isInitialized() || outlineRoot_.isNull())
            outlineRoot_ = out_.makeIndirectObject(QPDFObjectHandle::newDictionary());

        const PageIndex& pages = destinations.pageIndex();
        std::vector<QPDFObjectHandle> made(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            made[i] = out_.makeIndirectObject(QPDFObjectHandle::newDictionary());
        // Reading order: depth first, for the check.
        std::vector<std::size_t> stack(top.rbegin(), top.rend());
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            Item& item = items[i];
            QPDFObjectHandle copy = made[i];
            QPDFObjectHandle title = item.foreign.getKey("/Title");
            const std::string text = title.isString() ? title.getStringValue() : std::string();
            copy.replaceKey("/Title", QPDFObjectHandle::newString(text));
            long page = -1;
            QPDFObjectHandle action = item.foreign.getKey("/A");
            if (item.foreign.hasKey("/Dest")) {
                const Destination destination = destinations.resolve(item.foreign.getKey("/Dest"));
                if (destination.page >= 0) {
                    page = base + destination.page;
                    copy.replaceKey("/Dest", explicitDestination(destination, base));
                }
            } else if (isNamed(action, "/S", "/GoTo")) {
                const Destination destination = destinations.resolve(action.getKey("/D"));
                if (destination.page >= 0) {
                    page = base + destination.page;
                    QPDFObjectHandle go = QPDFObjectHandle::newDictionary();
                    go.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                    go.replaceKey("/D", explicitDestination(destination, base));
                    copy.replaceKey("/A", go);
                }
            } else if (action.isDictionary()) {
                copy.replaceKey("/A", copyValue(action, pages, base, 0));
            }
            for (const char* key : {"/C", "/F"}) {
                QPDFObjectHandle value = item.foreign.getKey(key);
                if (!value.isNull())
                    copy.replaceKey(key, copyValue(value, pages, base, 0));
            }
            outline_.push_back(OutlineEntry {item.depth, text, page});
            stack.insert(stack.end(), item.children.rbegin(), item.children.rend());
        }

        // The links between the items, and the counts of items shown.
        std::vector<long> shown(items.size(), 0);
        for (std::size_t i = items.size(); i-- > 0;) {
            Item& item = items[i];
            if (item.children.empty())
                continue;
            long below = 0;
            for (std::size_t child : item.children)
                below += 1 + shown[child];
            QPDFObjectHandle count = item.foreign.getKey("/Count");
            const bool open = !count.isInteger() || count.getIntValue() > 0;
            shown[i] = open ? below : 0;
            link(made, item.children, made[i]);
            made[i].replaceKey("/Count", QPDFObjectHandle::newInteger(open ? below : -below));
        }
        if (!topItems_.empty())
            topItems_.back().replaceKey("/Next", made[top.front()]);
        std::vector<QPDFObjectHandle> tops;
        for (std::size_t i : top) {
            tops.push_back(made[i]);
            rootVisible_ += 1 + shown[i];
        }
        link(made, top, outlineRoot_);
        if (!topItems_.empty())
            made[top.front()].replaceKey("/Prev", topItems_.back());
        topItems_.insert(topItems_.end(), tops.begin(), tops.end());
    }

    static void link(std::vector<QPDFObjectHandle>& made, const std::vector<std::size_t>& children,
                     QPDFObjectHandle parent)
    {
        for (std::size_t k = 0; k < children.size(); ++k) {
            QPDFObjectHandle child = made[children[k]];
            child.replaceKey("/Parent", parent);
            if (k > 0)
                child.replaceKey("/Prev", made[children[k - 1]]);
            if (k + 1 < children.size())
                child.replaceKey("/Next", made[children[k + 1]]);
        }
        parent.replaceKey("/First", made[children.front()]);
        parent.replaceKey("/Last", made[children.back()]);
    }

    QPDFObjectHandle explicitDestination(const Destination& destination, long base) const
    {
        std::vector<QPDFObjectHandle> items = {copied_[static_cast<std::size_t>(base + destination.page)]};
        for (QPDFObjectHandle part : destination.view)
            items.push_back(part.shallowCopy());
        return QPDFObjectHandle::newArray(items);
    }

    QPDF out_;
    QPDFPageDocumentHelper pagesOut_;
    QPDFAcroFormDocumentHelper formsOut_;
    PDFVersion version_ {1, 4};
    std::vector<QPDFObjectHandle> copied_;  // every page of the merged document
    std::vector<PageContents> contents_;
    std::vector<std::vector<long>> links_;
    std::vector<OutlineEntry> outline_;
    std::size_t formFields_ = 0;
    int formInputs_ = 0;
    QPDFObjectHandle outlineRoot_;
    std::vector<QPDFObjectHandle> topItems_;
    long rootVisible_ = 0;
    std::vector<QPDFObjectHandle> layers_, layerOrder_, layersOff_, layerGroups_;
};

// glibc hands back and asks again for memory at every large object the library makes and lets go;
// with higher thresholds it keeps it.
void tuneAllocator()
{
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
        return true;
    }();
    (void)tuned;
}

// The outline of the document read back, as OutlineEntry values, within the same bounds.
void readOutline(QPDFObjectHandle parent, int depth, const PageIndex& pages, std::set<QPDFObjGen>& seen,
                 std::vector<OutlineEntry>& entries)
{
    if (depth >= kMaxOutlineDepth)
        throw FileProblem {"its outline is more than " + std::to_string(kMaxOutlineDepth) + " levels deep"};
    QPDFObjectHandle previous;
    for (QPDFObjectHandle item = parent.getKey("/First"); !item.isNull(); item = item.getKey("/Next")) {
        if (!item.isDictionary() || !item.isIndirect() || !seen.insert(item.getObjGen()).second ||
            entries.size() > kMaxOutlineItems)
            throw FileProblem {"its outline cannot be followed"};
        if (!item.getKey("/Parent").isIndirect() || item.getKey("/Parent").getObjGen() != parent.getObjGen())
            throw FileProblem {"its outline items are not linked to their parents"};
        QPDFObjectHandle prev = item.getKey("/Prev");
        if (previous.isInitialized() ? (!prev.isIndirect() || prev.getObjGen() != previous.getObjGen())
                                     : !prev.isNull())
            throw FileProblem {"its outline items are not linked to each other"};
        QPDFObjectHandle title = item.getKey("/Title");
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (dest.isNull() && isNamed(item.getKey("/A"), "/S", "/GoTo"))
            dest = item.getKey("/A").getKey("/D");
        long page = -1;
        if (dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect()) {
            const auto found = pages.find(dest.getArrayItem(0).getObjGen());
            if (found != pages.end())
                page = found->second;
        }
        entries.push_back(OutlineEntry {depth, title.isString() ? title.getStringValue() : std::string(), page});
        readOutline(item, depth + 1, pages, seen, entries);
        previous = item;
    }
    if (previous.isInitialized() &&
        (!parent.getKey("/Last").isIndirect() || parent.getKey("/Last").getObjGen() != previous.getObjGen()))
        throw FileProblem {"its outline's last items are not where they are said to be"};
}

std::string checkReadBack(QPDF& back, const Expected& expected)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(back).getAllPages();
    if (pages.size() != expected.pages.size())
        return "it holds " + std::to_string(pages.size()) + " pages, not " + std::to_string(expected.pages.size());
    PageIndex index;
    for (std::size_t i = 0; i < pages.size(); ++i)
        index.emplace(pages[i].getObjectHandle().getObjGen(), static_cast<long>(i));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string which = "its page " + std::to_string(i + 1);
        PageContents contents;
        try {
            contents = contentsOf(pages[i].getObjectHandle(), true);
        } catch (const FileProblem&) {
            return which + " lacks its contents";
        }
        if (!(contents == expected.pages[i]))
            return which + " lacks its contents";
        if (i < expected.pageLinks.size()) {
            std::vector<long> links;
            QPDFObjectHandle annots = pages[i].getObjectHandle().getKey("/Annots");
            if (annots.isArray())
                for (QPDFObjectHandle annotation : annots.aitems()) {
                    if (!isNamed(annotation, "/Subtype", "/Link"))
                        continue;
                    std::string key;
                    QPDFObjectHandle holder = destinationHolder(annotation, key);
                    QPDFObjectHandle dest = holder.isNull() ? holder : holder.getKey(key);
                    if (!dest.isArray() || dest.getArrayNItems() == 0)
                        continue;
                    const auto found = index.find(dest.getArrayItem(0).getObjGen());
                    links.push_back(found == index.end() ? -1 : found->second);
                }
            if (links != expected.pageLinks[i])
                return which + "'s links do not lead where they did";
        }
    }
    std::vector<OutlineEntry> outline;
    QPDFObjectHandle root = back.getRoot().getKey("/Outlines");
    if (root.isDictionary()) {
        std::set<QPDFObjGen> seen;
        readOutline(root, 0, index, seen, outline);
    }
    if (outline.size() != expected.outline.size())
        return "its outline holds " + std::to_string(outline.size()) + " items, not " +
            std::to_string(expected.outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (!(outline[i] == expected.outline[i]))
            return "its outline item " + std::to_string(i + 1) + " is not the one it was";
    std::size_t fields = 0;
    if (back.getRoot().getKey("/AcroForm").isDictionary()) {
        QPDFAcroFormDocumentHelper forms(back);
        for (QPDFFormFieldObjectHelper& field : forms.getFormFields())
            if (field.getObjectHandle().isIndirect())
                ++fields;
    }
    if (fields != expected.formFields)
        return "it holds " + std::to_string(fields) + " form fields, not " + std::to_string(expected.formFields);
    return std::string();
}

}  // namespace

std::string checkDocument(int fd, const Expected& expected)
{
    tuneAllocator();
    try {
        auto pool = std::make_shared<FilePool>();
        const std::size_t file = pool->addOpen(fd, "the merged document");
        QPDF back;
        back.setSuppressWarnings(true);
        back.setAttemptRecovery(false);
        back.processInputSource(std::make_shared<PooledSource>(pool, file));
        if (back.getRoot().getKey("/Type").isNameAndEquals("/Catalog") == false)
            return "it has no catalog";
        return checkReadBack(back, expected);
    } catch (const FileProblem& problem) {
        return problem.reason;
    } catch (const QPDFExc&) {
        return "it is damaged";
    } catch (const QPDFSystemError& error) {
        return systemReason(error.getErrno());
    } catch (const std::bad_alloc&) {
        return systemReason(ENOMEM);
    } catch (const std::exception&) {
        return "it cannot be read";
    }
}

bool mergeDocuments(const std::vector<std::string>& inputs, int outputFd, Progress& progress, Failure& failure)
{
    tuneAllocator();
    long current = kMergedDocument;
    try {
        if (inputs.empty())
            throw FileProblem {"no pages to merge"};
        auto pool = std::make_shared<FilePool>();
        std::unique_ptr<Merger> merger(new Merger());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            current = static_cast<long>(i);
            progress.working(current);
            const std::size_t file = pool->add(inputs[i]);
            checkNesting(pool->descriptor(file), pool->size(file));
            merger->add(current, pool, file, progress);
        }
        current = kMergedDocument;
        progress.working(current);
        merger->finish();
        merger->write(outputFd);
        const Expected expected = merger->expected();
        merger.reset();
        pool.reset();
        const std::string check = checkDocument(outputFd, expected);
        if (!check.empty()) {
            failure = Failure {kMergedDocument, "the merged document read back is not whole: " + check};
            return false;
        }
        return true;
    } catch (const FileProblem& problem) {
        failure = Failure {current, problem.reason};
    } catch (const OutputProblem& problem) {
        failure = Failure {kMergedDocument, problem.reason};
    } catch (const QPDFExc& error) {
        failure = Failure {current, reasonOf(error)};
    } catch (const QPDFSystemError& error) {
        failure = Failure {current, current == kMergedDocument ? systemReason(error.getErrno()) : "it cannot be read"};
    } catch (const std::bad_alloc&) {
        failure = Failure {current, systemReason(ENOMEM), true};
    } catch (const std::exception&) {
        failure =
            Failure {current, current == kMergedDocument ? "it cannot be written" : "it is damaged beyond repair"};
    } catch (...) {
        failure = Failure {current, "it is damaged beyond repair"};
    }
    return false;
}

}  // namespace pdf_merge_engine
