// Corpus run of the merge: every PDF that the installed Debian documentation packages hold (bench/setup.sh
// installs a set of them), merged two by two as the program merges pages (the merge program with its
// read-back, its limits and its placing), so that two documents that use the same destination names
// meet in one merged document. Prints the documents merged, the outline items and links each input
// holds and how many of them lead to a page, the same for the merged documents, the form fields kept,
// and every refusal with its reason. Goal: every item and link of every document that qpdf reads, none
// lost. It fails nothing.
//   build/bench/bench_corpus [FOLDER...]   (default /usr/share/doc)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include "output/pdf_merge.h"
#include "tests/shared/read_pdf.h"

namespace fs = std::filesystem;

namespace {

// What a document holds that the merge must keep.
struct Counts
{
    // A note with fewer fields (a cut-off write) is dropped without touching any file.
    long items = 0, itemsResolving = 0;  // outline items, and those that show a page of the document
    long links = 0, linksResolving = 0;  // links within the document, and those that show a page of it
    long fields = 0;                     // form fields
    bool outlineFollowed = true;         // false: its outline loops or cannot be followed

    // Only the numbers are summed; outlineFollowed stays as it is, so main reads it from each
    // document's own Counts.
    Counts& operator+=(const Counts& other)
    {
        items += other.items;
        itemsResolving += other.itemsResolving;
        links += other.links;
        linksResolving += other.linksResolving;
        fields += other.fields;
        return *this;
    }
};

// Counts one document's outline items, links and form fields, and which destinations show one of
// its own pages.
class Counter
{
public:
    explicit Counter(QPDF& doc) : doc_(doc)
    {
        // Page object ids match indirect destinations, and the page count bounds integer page
        // indexes.
        const std::vector<QPDFObjectHandle> pages = read_pdf::pages(doc);
        for (const QPDFObjectHandle& page : pages)
            pages_.insert(page.getObjGen());
        pageCount_ = static_cast<long>(pages.size());
        QPDFObjectHandle names = doc.getRoot().getKey("/Names");
        if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
            // A broken name tree ends the reading; the names read before the exception stay.
            try {
                for (auto& entry : QPDFNameTreeObjectHelper(names.getKey("/Dests"), doc))
                    named_.emplace(entry.first, entry.second);
            } catch (const std::exception&) {}
        }
        QPDFObjectHandle dests = doc.getRoot().getKey("/Dests");
        // Keys of the older /Dests dictionary lose their leading "/" to match the name-tree keys;
        // emplace keeps the name tree's entry when both hold a name.
        if (dests.isDictionary())
            for (auto& entry : dests.ditems())
                named_.emplace(entry.first.substr(1), entry.second);
    }

    Counts count()
    {
        Counts counts;
        QPDFObjectHandle root = doc_.getRoot().getKey("/Outlines");
        std::set<QPDFObjGen> seen;
        // Without /Outlines there are no items, and outlineFollowed stays true.
        if (root.isDictionary())
            counts.outlineFollowed = items(root, 0, seen, counts);
        for (QPDFObjectHandle page : read_pdf::pages(doc_)) {
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray())
                continue;
            for (QPDFObjectHandle annot : annots.aitems()) {
                // Only Link annotations count, taking the destination from /Dest or from a GoTo
                // action's /D; links with neither are not counted at all.
                if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Link"))
                    continue;
                QPDFObjectHandle action = annot.getKey("/A");
                QPDFObjectHandle dest = annot.getKey("/Dest");
                if (dest.isNull() && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                    dest = action.getKey("/D");
                if (dest.isNull())
                    continue;
                ++counts.links;
                if (showsPage(dest))
                    ++counts.linksResolving;
            }
        }
        QPDFAcroFormDocumentHelper forms(doc_);
        // The form fields as qpdf's AcroForm helper lists them.
        counts.fields = static_cast<long>(forms.getFormFields().size());
        return counts;
    }

private:
    bool items(QPDFObjectHandle parent, int depth, std::set<QPDFObjGen>& seen, Counts& counts)
    {
        // Nesting deeper than 64 levels counts as an outline that cannot be followed.
        if (depth > 64)
            return false;
        for (QPDFObjectHandle item = parent.getKey("/First"); !item.isNull(); item = item.getKey("/Next")) {
            // A non-dictionary in the chain or an indirect item seen before (a loop) stops the
            // walk; the items counted so far stay.
            if (!item.isDictionary() || (item.isIndirect() && !seen.insert(item.getObjGen()).second))
                return false;
            ++counts.items;
            QPDFObjectHandle dest = item.getKey("/Dest");
            QPDFObjectHandle action = item.getKey("/A");
            if (dest.isNull() && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                dest = action.getKey("/D");
            if (showsPage(dest))
                ++counts.itemsResolving;
            // Children are walked before the next sibling, and a failure below ends the whole
            // walk.
            if (!items(item, depth + 1, seen, counts))
                return false;
        }
        return true;
    }

    bool showsPage(QPDFObjectHandle dest)
    {
        if (dest.isName() || dest.isString()) {
            // A name loses its leading "/"; a string is looked up as it is; a dictionary value
            // holds the destination in /D.
            const auto found = named_.find(dest.isName() ? dest.getName().substr(1) : dest.getStringValue());
            if (found == named_.end())
                return false;
            dest = found->second;
            if (dest.isDictionary())
                dest = dest.getKey("/D");
        }
        if (!dest.isArray() || dest.getArrayNItems() == 0)
            return false;
        QPDFObjectHandle page = dest.getArrayItem(0);
        // An integer is a page index: in a 5-page document, [3 /Fit] shows a page and [5 /Fit]
        // does not.
        if (page.isInteger())
            return page.getIntValue() >= 0 && page.getIntValue() < pageCount_;
        // Otherwise the first element must be an indirect object that is one of this document's
        // pages.
        return page.isIndirect() && pages_.count(page.getObjGen()) > 0;
    }

    QPDF& doc_;
    std::set<QPDFObjGen> pages_;
    long pageCount_ = 0;
    std::map<std::string, QPDFObjectHandle> named_;
};

// The counts of a document qpdf reads; false when it cannot.
bool countsOf(const std::string& path, Counts& counts)
{
    // Any exception while opening or counting makes the document unreadable here.
    try {
        const std::unique_ptr<QPDF> doc = read_pdf::open(path);
        counts = Counter(*doc).count();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A packed document unpacked into `folder`; empty when it cannot be.
std::string unpacked(const fs::path& packed, const fs::path& folder, int index)
{
    // The index gives each unpacked copy a name of its own inside the temporary folder.
    const fs::path out = folder / ("doc" + std::to_string(index) + ".pdf");
    gzFile in = gzopen(packed.c_str(), "rb");
    // The output file is opened only once the input opened.
    std::FILE* file = in ? std::fopen(out.c_str(), "wb") : nullptr;
    bool ok = in && file;
    char buffer[1 << 16];
    for (int n = 0; ok && (n = gzread(in, buffer, sizeof(buffer))) > 0;)
        ok = std::fwrite(buffer, 1, static_cast<std::size_t>(n), file) == static_cast<std::size_t>(n);
    if (in)
        gzclose(in);
    // The document is used only when fclose also succeeds.
    if (file)
        ok = std::fclose(file) == 0 && ok;
    return ok ? out.string() : std::string();
}

void printCounts(const char* what, const Counts& c)
{
    std::printf("  %-34s outline items %7ld (%7ld lead to a page), links %7ld (%7ld lead to a page), "
                "form fields %5ld\n",
                what, c.items, c.itemsResolving, c.links, c.linksResolving, c.fields);
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each line as soon as it is printed, even when the output goes to a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM);
    std::vector<std::string> roots(argv + 1, argv + argc);
    if (roots.empty())
        roots.push_back("/usr/share/doc");
    char pattern[] = "/tmp/ostrel-bench-corpus-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place; the folder is removed at the end.
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;

    // The documents, each once (a package may ship one under two names).
    std::vector<fs::path> found;
    for (const std::string& root : roots) {
        std::error_code ec;
        // Folders that cannot be read are skipped; other errors go to ec instead of throwing.
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // directory_entry::is_regular_file follows links, so links are excluded explicitly and
            // a document reached through a link is not counted twice.
            if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
                ((name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) ||
                 (name.size() > 7 && name.compare(name.size() - 7, 7, ".pdf.gz") == 0)))
                found.push_back(it->path());
        }
    }
    // Sorted, so the same documents meet in the same pairs on every run.
    std::sort(found.begin(), found.end());
    std::vector<std::string> documents, names;
    std::vector<Counts> counts;
    std::vector<std::string> unreadable;
    for (const fs::path& path : found) {
        const std::string name = path.string();
        // Compressed documents are unpacked first, under the path-named copy; documents plus
        // unreadable grows by one for each path, so every index is distinct.
        const std::string file = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0
            ? unpacked(path, folder, static_cast<int>(documents.size() + unreadable.size()))
            : name;
        Counts c;
        if (file.empty() || !countsOf(file, c)) {
            unreadable.push_back(name);
            continue;
        }
        documents.push_back(file);
        names.push_back(name);
        counts.push_back(c);
    }
    std::printf("corpus: %zu PDF documents under", found.size());
    for (const std::string& root : roots)
        std::printf(" %s", root.c_str());
    std::printf("; %zu that qpdf reads, merged two by two\n", documents.size());

    Counts inputs, kept, inputsMerged;
    std::size_t merged = 0;
    std::vector<std::string> refusals, losses, notes;
    const std::string target = (folder / "merged.pdf").string();
    // Two at a time; with an odd count the last document is merged alone. Five documents give
    // {0,1}, {2,3}, {4}: three merges, as (5 + 1) / 2 prints.
    for (std::size_t i = 0; i < documents.size(); i += 2) {
        const std::size_t end = std::min(documents.size(), i + 2);
        std::vector<std::string> pair(documents.begin() + static_cast<long>(i),
                                      documents.begin() + static_cast<long>(end));
        Counts expected;
        for (std::size_t k = i; k < end; ++k) {
            inputs += counts[k];
            expected += counts[k];
        }
        std::error_code gone;
        // Each merge starts with no file at the target.
        fs::remove(target, gone);
        const pdf_merge::MergeOutcome outcome = pdf_merge::mergePdfFiles(pair, target);
        // Maps a path of this pair back to its name in the corpus, so an unpacked copy is reported
        // under its ".gz" path.
        auto nameOf = [&](const std::string& path) {
            for (std::size_t k = i; k < end; ++k)
                if (documents[k] == path)
                    return names[k];
            return path;
        };
        for (const std::string& note : outcome.notes)
            notes.push_back(nameOf(note.substr(0, note.find(": "))) + note.substr(note.find(": ")));
        if (!outcome.ok) {
            refusals.push_back(nameOf(outcome.path) + ": " + outcome.reason);
            continue;
        }
        // Only the documents of merges that succeeded count as merged.
        merged += end - i;
        inputsMerged += expected;
        Counts result;
        // A merged document that qpdf cannot read counts as a loss.
        if (!countsOf(target, result)) {
            losses.push_back(nameOf(pair.front()) + ": the merged document cannot be read");
            continue;
        }
        kept += result;
        // An outline that could not be followed is left out on purpose, with a note.
        long expectedItems = 0, expectedResolving = 0;
        for (std::size_t k = i; k < end; ++k)
            if (counts[k].outlineFollowed) {
                expectedItems += counts[k].items;
                expectedResolving += counts[k].itemsResolving;
            }
        // Totals of links are not compared, only the links that lead to a page, and the form
        // fields.
        if (result.items != expectedItems || result.itemsResolving != expectedResolving ||
            result.linksResolving != expected.linksResolving || result.fields != expected.fields) {
            char line[512];
            // Each figure is shown as merged/expected; a pair of one document shows "-" for the
            // second.
            std::snprintf(line, sizeof(line),
                          "%s + %s: items %ld/%ld leading %ld/%ld, links leading %ld/%ld, fields %ld/%ld",
                          names[i].c_str(), end - i > 1 ? names[i + 1].c_str() : "-", result.items, expectedItems,
                          result.itemsResolving, expectedResolving, result.linksResolving, expected.linksResolving,
                          result.fields, expected.fields);
            losses.push_back(line);
        }
    }

    std::printf("documents merged: %zu of %zu (in %zu merges)\n", merged, documents.size(), (documents.size() + 1) / 2);
    printCounts("every document qpdf reads:", inputs);
    printCounts("the documents merged:", inputsMerged);
    printCounts("kept in the merged documents:", kept);
    std::printf("forms: %ld fields in the inputs merged, %ld in the merged documents\n", inputsMerged.fields,
                kept.fields);
    std::printf("refused: %zu\n", refusals.size());
    for (const std::string& refusal : refusals)
        std::printf("  %s\n", refusal.c_str());
    std::printf("outlines left out, with a note: %zu\n", notes.size());
    for (const std::string& note : notes)
        std::printf("  %s\n", note.c_str());
    std::printf("merges that lost something: %zu\n", losses.size());
    for (const std::string& loss : losses)
        std::printf("  %s\n", loss.c_str());
    std::printf("documents qpdf cannot read (not merged): %zu\n", unreadable.size());
    for (const std::string& name : unreadable)
        std::printf("  %s\n", name.c_str());
    // Met only with no refusal and no loss, and with equal totals of items and links leading to a
    // page.
    std::printf("goal: every item and link of every document that qpdf reads, none lost: %s\n",
                refusals.empty() && losses.empty() && kept.itemsResolving == inputsMerged.itemsResolving &&
                        kept.linksResolving == inputsMerged.linksResolving
                    ? "met"
                    : "NOT met");
    std::error_code ec;
    // The temporary folder goes with the unpacked copies and the merged document; the run always
    // ends with 0.
    fs::remove_all(folder, ec);
    return 0;
}
