// Files written whole: hidden beside their targets, noted before they exist, placed without replacing
// anything but the approved file, never through a link or a path that changed, and only the noted files
// removed after a killed run.
#include "app/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/shared/file_io.h"
#include "tests/shared/whole_file_moments.h"

namespace fs = std::filesystem;
using whole_file::FileOutcome;

namespace {

// The same size and seed always give the same bytes, so a copy can be compared byte for byte with
// what was written. Each byte is the low 8 bits of one generator output.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Each test gets a fresh scratch folder from mkdtemp with two subfolders: `private`, passed as the
// note folder, and `out`, the output folder. TearDown removes the scratch tree and any /dev/shm
// folder made for cross-file-system cases.
class WholeFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ostrel-whole-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so afterwards `pattern` names the created
        // folder; a null return ends SetUp with a fatal failure.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        own = scratch / "private";
        out = scratch / "out";
        fs::create_directories(own);
        fs::create_directories(out);
    }
    void TearDown() override
    {
        // The error_code overloads keep TearDown from throwing when a test has already removed
        // something.
        std::error_code ec;
        fs::remove_all(scratch, ec);
        if (!shm.empty())
            fs::remove_all(shm, ec);
    }

    // A folder on another file system than the output folder's; empty when there is none.
    fs::path otherFileSystem()
    {
        // Made at most once per test and kept in `shm` so that TearDown removes it; whether it
        // really lies on another file system is decided below.
        if (shm.empty()) {
            char pattern[] = "/dev/shm/ostrel-whole-XXXXXX";
            if (!mkdtemp(pattern))
                return {};
            shm = pattern;
        }
        // When /dev/shm shares a file system with `out`, the empty path tells callers that no
        // cross-file-system case can be run.
        return sameFileSystem(shm, out) ? fs::path() : shm;
    }

    std::vector<std::string> namesIn(const fs::path& folder)
    {
        // Collected in a set so that the list comes out sorted and comparisons with expected names
        // do not depend on directory order.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return {names.begin(), names.end()};
    }

    // A hidden file as a run killed while it wrote one leaves it: noted in `own`, never removed.
    std::string leftByAKilledRun(const fs::path& target, const std::string& bytes)
    {
        // The child creates and writes the hidden file and then leaves through _exit, which skips
        // destructors, so the file and its note stay as a killed run would leave them. It sends
        // the hidden path through the pipe. Exit code 3 marks a failed create or write, and 4 a
        // failed pipe write. An empty result means the pipe failed or nothing was sent.
        int link[2];
        if (pipe(link) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0) {
            close(link[0]);
            whole_file::HiddenFile file;
            if (!file.create(target.string(), own.string()).ok ||
                !whole_file::writeAll(file.fd(), bytes.data(), bytes.size()))
                _exit(3);
            if (write(link[1], file.path().c_str(), file.path().size()) < 0)
                _exit(4);
            _exit(0);
        }
        close(link[1]);
        char buffer[4096] = {};
        // One read of at most 4095 bytes takes the path, which the child sends in a single write.
        const ssize_t got = read(link[0], buffer, sizeof(buffer) - 1);
        close(link[0]);
        // Reaping the child before returning makes sure its file and note are complete.
        waitpid(child, nullptr, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    fs::path scratch, own, out, shm;
};

}  // namespace

// With umask 027, each of 20 hidden files must get its note before the file appears. It must lie
// in the target's folder, with a distinct name of a fixed prefix plus 6 characters, and mode 0640.
// Letting the files go must remove them and their notes. A 255-character target name and a missing
// folder are checked last.
TEST_F(WholeFile, HiddenFilesAreMadeBesideTheirTargetWithTheUsualModeAndNotedFirst)
{
    // 027 clears group write and every bit for others, so the expected 0640 is 0666 filtered by
    // this mask; the old mask is restored after the loop.
    const mode_t savedMask = umask(027);
    const std::string target = (out / "Image_001.pdf").string();
    std::set<std::string> made;
    std::vector<whole_file::HiddenFile> files(20);
    for (whole_file::HiddenFile& file : files) {
        std::vector<std::string> notedBefore;
        {
            // At the moment the file is there, its note already is.
            AtMoment check("made", [&](const std::string&) { notedBefore = namesIn(own); });
            const FileOutcome outcome = file.create(target, own.string());
            ASSERT_TRUE(outcome.ok) << outcome.reason;
        }
        EXPECT_EQ(notedBefore.size(), made.size() + 1);
        EXPECT_EQ(fs::path(file.path()).parent_path(), out) << file.path();
        const std::string name = fs::path(file.path()).filename().string();
        EXPECT_EQ(name.rfind(".Image_001.pdf.ostrelscan-", 0), 0u) << name;
        // Only a length of 6 after the prefix is checked here; that all 20 names differ is checked
        // through `made` after the loop.
        EXPECT_EQ(name.size(), std::string(".Image_001.pdf.ostrelscan-").size() + 6) << name;
        struct stat info;
        ASSERT_EQ(lstat(file.path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        made.insert(file.path());
    }
    umask(savedMask);
    EXPECT_EQ(made.size(), 20u);
    EXPECT_EQ(namesIn(own).size(), 20u);
    // Creating hidden files never creates the target itself.
    EXPECT_FALSE(fs::exists(target));
    // Let go unplaced, they go with their notes.
    files.clear();
    EXPECT_TRUE(namesIn(out).empty());
    EXPECT_TRUE(namesIn(own).empty());

    // A target name near the longest a file may have still gets a hidden file, its name shortened.
    whole_file::HiddenFile longOne;
    // 250 characters plus ".jpeg" make a 255-character name, so the prefixed hidden name cannot
    // fit in full and must be shortened to stay within 255.
    ASSERT_TRUE(longOne.create((out / (std::string(250, 'n') + ".jpeg")).string(), "").ok);
    EXPECT_LE(fs::path(longOne.path()).filename().string().size(), 255u);

    // A folder that is not there: the target and the reason, and no note left.
    const std::string missing = (out / "gone" / "x.jpeg").string();
    whole_file::HiddenFile none;
    // The failure carries the target's path and the system's text for ENOENT.
    const FileOutcome failed = none.create(missing, own.string());
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.path, missing);
    EXPECT_EQ(failed.reason, "No such file or directory");
    EXPECT_TRUE(namesIn(own).empty());
}

// Three look-alike hidden files of the operator, and two left by killed runs, one of them since
// replaced by a rename. removeRecorded must report nothing, remove only the noted file that is
// still the same one, keep every other file and clear both notes.
TEST_F(WholeFile, OnlyTheHiddenFilesARunNotedAreRemovedAfterIt)
{
    // The operator's own hidden files, an hour old, with names like the program's.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The third name has the same form as the program's hidden names, so only the notes can tell
    // it apart.
    for (const char* name : {".report.pdf.backup", ".thesis.pdf.v2copy", ".photo.jpeg.ostrelscan-Ab12Cd"}) {
        writeFile(out / name, "the operator's");
        fs::last_write_time(out / name, anHourAgo);
    }
    // Two copies a killed run left: one as it was, one whose name another file took since.
    const std::string left = leftByAKilledRun(out / "a.jpeg", "half a page");
    const std::string taken = leftByAKilledRun(out / "b.jpeg", "half a page");
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(taken.empty());
    // Written elsewhere and renamed onto the noted path: the path is the same, but the file is a
    // different one, which removeRecorded must leave.
    writeFile(scratch / "theirs", "another program's");
    fs::rename(scratch / "theirs", taken);
    ASSERT_EQ(namesIn(own).size(), 2u);

    // An empty list means no note was left unhandled; both notes are gone afterwards, whether
    // their file was removed or kept.
    EXPECT_TRUE(whole_file::removeRecorded(own.string()).empty());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(readFile(taken), "another program's");
    for (const char* name : {".report.pdf.backup", ".thesis.pdf.v2copy", ".photo.jpeg.ostrelscan-Ab12Cd"})
        EXPECT_EQ(readFile(out / name), "the operator's") << name;
    EXPECT_TRUE(namesIn(own).empty());

    // A note that is no regular file is not opened; it is named.
    ASSERT_EQ(mkfifo((own / "made-fifo00").c_str(), 0600), 0);
    EXPECT_EQ(whole_file::removeRecorded(own.string()), std::vector<std::string> {(own / "made-fifo00").string()});
}

// Four cases cross rename or copy with and without an approved earlier file. Each time another
// program's file is renamed onto the target at the last moment, and placeFile must fail with
// EEXIST, keeping that file and the source. Approving the file now there then lets the placement
// go through.
TEST_F(WholeFile, PlacingNeverReplacesAFileThatAppearsUnlessThatVeryFileIsApproved)
{
    struct Case
    {
        const char* what;
        bool otherFileSystem;  // the page comes from another file system: copied beside the target
        bool approveEarlier;   // an earlier file stands there, approved, and is replaced meanwhile
    };
    const std::vector<Case> cases = {
        {"a rename", false, false},
        {"a rename over an approved file", false, true},
        {"a copy", true, false},
        {"a copy over an approved file", true, true},
    };
    for (const Case& c : cases) {
        // For the copy cases the source lies on /dev/shm, so placeFile cannot simply rename it;
        // without another file system only those cases fail.
        const fs::path from = c.otherFileSystem ? otherFileSystem() : own;
        if (from.empty()) {
            ADD_FAILURE() << c.what << ": no other file system for the copy";
            continue;
        }
        const fs::path source = from / "page.out";
        const fs::path target = out / "Image_001.jpeg";
        std::error_code ec;
        // Clears the page the previous case placed at the target.
        fs::remove(target, ec);
        writeFile(source, "the page");
        std::optional<whole_file::FileId> approved;
        if (c.approveEarlier) {
            writeFile(target, "the earlier file");
            // idOf records which file stands at the target, so that placeFile may replace that
            // file and no other.
            approved = whole_file::idOf(target.string());
        }
        FileOutcome placed;
        {
            // Another program saves under the page's name at the last moment (beside and renamed, so its
            // file cannot take the earlier one's inode).
            AtMoment appears(c.otherFileSystem ? "made" : "place", [&](const std::string&) {
                writeFile(scratch / "meanwhile", "saved meanwhile");
                fs::rename(scratch / "meanwhile", target);
            });
            placed = whole_file::placeFile(source.string(), target.string(), own.string(), approved);
        }
        EXPECT_FALSE(placed.ok) << c.what;
        EXPECT_EQ(placed.path, target.string()) << c.what;
        EXPECT_EQ(placed.error, EEXIST) << c.what << ": " << placed.reason;
        EXPECT_EQ(readFile(target), "saved meanwhile") << c.what;
        EXPECT_EQ(readFile(source), "the page") << c.what;
        EXPECT_EQ(namesIn(out), std::vector<std::string> {"Image_001.jpeg"}) << c.what;
        // At most one entry, because in the rename cases the source itself lies in `own`.
        EXPECT_TRUE(namesIn(own).size() <= 1u) << c.what;  // only the page itself, no note

        // The file that is there now, approved, is replaced.
        approved = whole_file::idOf(target.string());
        placed = whole_file::placeFile(source.string(), target.string(), own.string(), approved);
        EXPECT_TRUE(placed.ok) << c.what << ": " << placed.reason;
        EXPECT_EQ(readFile(target), "the page") << c.what;
        EXPECT_FALSE(fs::exists(source)) << c.what;
        EXPECT_EQ(namesIn(out), std::vector<std::string> {"Image_001.jpeg"}) << c.what;
        EXPECT_TRUE(namesIn(own).empty()) << c.what;
    }
}

// Right after the hidden copy is made it is swapped for a symlink to another file. placeFile must
// notice the swap and fail, leaving that file, the source and the target untouched.
TEST_F(WholeFile, ACopyNeverWritesThroughALinkPlantedForItsFile)
{
    const fs::path from = otherFileSystem();
    ASSERT_FALSE(from.empty()) << "no other file system for the copy";
    const fs::path source = from / "page.out";
    writeFile(source, "the page");
    const fs::path victim = scratch / "victim";
    writeFile(victim, "the operator's own");
    const fs::path target = out / "Image_001.jpeg";
    FileOutcome placed;
    {
        // The hook is handed the hidden file's path; any write that reopened that path would now
        // land in `victim`.
        AtMoment planted("made", [&](const std::string& hidden) {
            fs::remove(hidden);
            fs::create_symlink(victim, hidden);
        });
        placed = whole_file::placeFile(source.string(), target.string(), own.string());
    }
    EXPECT_FALSE(placed.ok);
    EXPECT_EQ(placed.path, target.string());
    EXPECT_EQ(placed.reason, "it was moved or replaced by another program while it was written");
    EXPECT_EQ(readFile(victim), "the operator's own");
    EXPECT_EQ(readFile(source), "the page");
    // symlink_status makes even a dangling link at the target count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

TEST_F(WholeFile, ACopyAcrossFileSystemsTakesEveryByte)
{
    const fs::path from = otherFileSystem();
    ASSERT_FALSE(from.empty()) << "no other file system for the copy";
    // An empty file, and 3 MiB plus 17 bytes, so that a copy in power-of-two chunks ends on a
    // partial one; both must arrive byte for byte, with the source removed.
    for (const std::size_t size : {std::size_t(0), std::size_t(3 * 1024 * 1024 + 17)}) {
        const fs::path source = from / "page.out";
        const std::string bytes = randomBytes(size, 1);
        writeFile(source, bytes);
        const fs::path target = out / ("page-" + std::to_string(size));
        const FileOutcome placed = whole_file::placeFile(source.string(), target.string(), own.string());
        ASSERT_TRUE(placed.ok) << placed.path << ": " << placed.reason;
        EXPECT_EQ(readFile(target), bytes);
        EXPECT_FALSE(fs::exists(source));
    }
    EXPECT_TRUE(namesIn(own).empty());
}

// Five failing placements must each name the target and the system's text for their error. A
// folder or a file at the target counts as existing, never replaced, and a path under a regular
// file gives ENOTDIR. The source and everything in `out` stay as they were.
TEST_F(WholeFile, PlacingNamesWhatFailedAndLeavesEverythingAsItWas)
{
    const fs::path source = own / "page.out";
    writeFile(source, "page bytes");
    fs::create_directory(out / "folder");
    writeFile(out / "file", "x");
    struct Case
    {
        std::string from;
        std::string to;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {(own / "missing").string(), (out / "t1").string(), "No such file or directory"},
        {source.string(), (out / "gone" / "t2").string(), "No such file or directory"},
        {source.string(), (out / "folder").string(), "File exists"},
        {source.string(), (out / "file").string(), "File exists"},
        {source.string(), (out / "file" / "t3").string(), "Not a directory"},
    };
    for (const auto& c : cases) {
        const FileOutcome outcome = whole_file::placeFile(c.from, c.to, own.string());
        EXPECT_FALSE(outcome.ok) << c.to;
        EXPECT_EQ(outcome.path, c.to);
        EXPECT_EQ(outcome.reason, c.reason) << c.to;
    }
    EXPECT_EQ(readFile(source), "page bytes");
    EXPECT_EQ(readFile(out / "file"), "x");
    EXPECT_TRUE(fs::is_directory(out / "folder"));
    EXPECT_FALSE(fs::exists(out / "t1"));
}

TEST_F(WholeFile, ACopyCutOffByAFileSizeLimitLeavesNoHalfPage)
{
    const fs::path from = otherFileSystem();
    ASSERT_FALSE(from.empty()) << "no other file system for the copy";
    const fs::path source = from / "page.out";
    writeFile(source, randomBytes(3 * 1024 * 1024, 3));
    const fs::path target = out / "target.tiff";

    // Over the limit a write fails with EFBIG instead of ending the process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // A 1 MiB soft limit is a third of the source, so the copy is cut off partway and must leave
    // neither a partial target nor a note.
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const FileOutcome outcome = whole_file::placeFile(source.string(), target.string(), own.string());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.path, target.string());
    EXPECT_EQ(outcome.reason, "File too large");
    EXPECT_TRUE(namesIn(out).empty());
    EXPECT_TRUE(namesIn(own).empty());
    EXPECT_TRUE(fs::exists(source));
}

// KeepAny refuses an existing target with EEXIST and leaves it as it was. ReplaceOwn replaces it
// while keeping the 0600 mode set on it beforehand, and leaves no hidden file beside it.
TEST_F(WholeFile, WritingWholeReplacesOnlyTheProgramsOwnFileAndKeepsItsMode)
{
    const fs::path target = out / "lastsetting.json";
    ASSERT_TRUE(whole_file::writeWhole(target.string(), "first", whole_file::Placing::KeepAny).ok);
    EXPECT_EQ(readFile(target), "first");
    const FileOutcome refused = whole_file::writeWhole(target.string(), "second", whole_file::Placing::KeepAny);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, EEXIST);
    EXPECT_EQ(readFile(target), "first");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(whole_file::writeWhole(target.string(), "third", whole_file::Placing::ReplaceOwn).ok);
    EXPECT_EQ(readFile(target), "third");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(out), std::vector<std::string> {"lastsetting.json"});
}

// Both a FIFO and a symlink to it must make openRegularForReading return -1 with a failed outcome
// naming the path. readRegularFile must refuse the FIFO with its own reason.
TEST_F(WholeFile, AFileThatIsNoRegularFileIsNeverWaitedOn)
{
    ASSERT_EQ(mkfifo((out / "fifo").c_str(), 0600), 0);
    fs::create_symlink(out / "fifo", out / "link");
    for (const char* name : {"fifo", "link"}) {
        FileOutcome outcome;
        // A FIFO opened without O_NONBLOCK waits for a writer for ever.
        EXPECT_EQ(whole_file::openRegularForReading((out / name).string(), outcome), -1) << name;
        EXPECT_FALSE(outcome.ok) << name;
        EXPECT_EQ(outcome.path, (out / name).string());
    }
    FileOutcome read;
    EXPECT_FALSE(whole_file::readRegularFile((out / "fifo").string(), 100, read));
    EXPECT_EQ(read.reason, "it is not a regular file");
}
