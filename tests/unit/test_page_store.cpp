// The page store: the private folder and its lock, pages placed whole or kept, the collection, the close,
// a stop, and what a killed run leaves for the next start.
#include "output/page_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/shared/other_user.h"
#include "tests/shared/scoped_env.h"
#include "tests/shared/whole_file_moments.h"
#include "tests/shared/file_io.h"

namespace fs = std::filesystem;
using page_files::FileOutcome;

namespace {

// The byte at `at` of a long page that is never held in memory whole.
char patternByte(std::size_t at) { return static_cast<char>((at * 2654435761u) >> 13); }

// Builds `size` bytes starting at position `from` of the sequence patternByte gives. Different
// starting points give different pages of one size: patternBytes(7, 3) holds patternByte(7),
// patternByte(8) and patternByte(9).
std::string patternBytes(std::size_t from, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = patternByte(from + i);
    return bytes;
}

// True when the file holds exactly `size` bytes of the pattern.
bool holdsPattern(const fs::path& path, std::size_t size)
{
    // Reads in 1 MiB blocks and compares each byte with patternByte of its position in the whole
    // file. A wrong byte anywhere, a short file or a long one each give false. The loop stops
    // after the read that reaches the end leaves the stream failed, and gcount still gives the
    // bytes that read got.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::size_t at = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i)
            if (block[i] != patternByte(at + i))
                return false;
        at += got;
    }
    return at == size;
}

// `folder` ends with '/', so this opens the lock file inside it. flock locks belong to an open
// file description, so this fresh descriptor conflicts even with a lock held by a store in this
// same process. A missing lock file counts as not held.
bool lockIsHeld(const std::string& folder)
{
    const int fd = ::open((folder + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // errno is looked at only when flock failed. If flock succeeded, this function took the lock
    // itself, and closing the descriptor on the next line lets it go again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Answers as the test tells and records what the operator would have seen.
class RecordedQuestions : public SaveQuestions
{
public:
    // Answers are taken from the front, one for each question. The test fills this before the call
    // that asks.
    std::deque<bool> replaceAnswers;  // one for each question the test expects
    std::deque<std::string> names;    // default: ""
    // Filled both by replaceTaken and by the fallback path of earlierPageTaken, so a test that
    // checks it also sees questions asked at start.
    std::vector<std::string> asked;   // the file names asked about
    struct Failure
    {
        std::string path;
        std::string reason;
        std::string keptIn;
    };
    // Each saveFailed report, in the order the store made them.
    std::vector<Failure> failures;

    bool replaceTaken(const std::string& fileName) override
    {
        asked.push_back(fileName);
        // A question the test did not expect is answered Yes, so a taken name never asks for ever.
        if (replaceAnswers.empty()) {
            // The unexpected question still gets an answer, so the store goes on and the test
            // reports every question it did not queue.
            ADD_FAILURE() << "asked about " << fileName;
            return true;
        }
        const bool answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        return answer;
    }
    // Hands out the queued names in order, and an empty string once the queue is spent.
    std::string anotherName() override
    {
        if (names.empty())
            return "";
        std::string name = names.front();
        names.pop_front();
        return name;
    }
    // Keeps only the path and reason of the outcome, together with the folder the store names as
    // holding the page.
    void saveFailed(const FileOutcome& outcome, const std::string& keptIn) override
    {
        failures.push_back(Failure {outcome.path, outcome.reason, keptIn});
    }
    // A page of an earlier run: asked with its full path; Yes and No as the test tells, and then the
    // answers of earlierAnswers.
    std::deque<TakenAnswer> earlierAnswers;
    // Queued earlierAnswers come first and are not recorded in `asked`. Otherwise it falls back to
    // replaceAnswers, mapping Yes to Replace and No to Rename, so a start can be scripted like a
    // close. For example, replaceAnswers {false} answers Rename and adds the bare file name, not
    // the full path, to `asked`.
    TakenAnswer earlierPageTaken(const std::string& path) override
    {
        earlierAsked.push_back(path);
        if (!earlierAnswers.empty()) {
            const TakenAnswer answer = earlierAnswers.front();
            earlierAnswers.pop_front();
            return answer;
        }
        asked.push_back(fs::path(path).filename().string());
        if (replaceAnswers.empty()) {
            ADD_FAILURE() << "asked about " << path;
            return TakenAnswer::Replace;
        }
        const bool answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        return answer ? TakenAnswer::Replace : TakenAnswer::Rename;
    }
    // Recorded for every call, whichever queue gives the answer.
    std::vector<std::string> earlierAsked;  // the full paths asked about at start
};

// Writes a whole page through the store's download file.
void download(PageStore& store, const std::string& bytes, SaveQuestions& questions)
{
    // Fatal assertions return from this helper only, so the calling test goes on after a failed
    // download. The order is start, write, close the FILE, and only then downloadWhole; the stop
    // test shows that a page not yet marked whole is removed on a stop.
    FileOutcome outcome;
    FILE* file = store.startDownload(outcome, questions);
    ASSERT_NE(file, nullptr) << outcome.path << ": " << outcome.reason;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
    store.downloadWhole();
}

// Collected pages begin with these bytes. Tests append a tag so each saved file can be told apart.
const std::string kPdfPage = "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n";

class PageStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's and creates the folder. base becomes TMPDIR, so each store
        // opened in a test makes its private folder inside base, while out plays the output folder
        // on the same file system.
        char pattern[] = "/tmp/ostrel-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        base = scratch / "tmp";
        out = scratch / "out";
        fs::create_directories(base);
        fs::create_directories(out);
        tmpdir = std::make_unique<ScopedEnv>("TMPDIR", base.string());
    }
    void TearDown() override
    {
        // TMPDIR is let go first. Mounts made by mountSmall are detached before the scratch tree
        // is removed, and the error_code forms keep a failed removal from throwing here.
        tmpdir.reset();
        for (const fs::path& at : mounts)
            ::umount2(at.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(scratch, ec);
        if (!shm.empty())
            fs::remove_all(shm, ec);
    }

    // A base folder on /dev/shm, another file system than the output folder's; empty when it is not.
    fs::path otherFileSystem()
    {
        // The /dev/shm folder is made once per test, reused, and removed in TearDown. It is
        // returned only when sameFileSystem says it differs from out's, so callers read an empty
        // path as no second file system.
        if (shm.empty()) {
            char pattern[] = "/dev/shm/ostrel-store-XXXXXX";
            if (!mkdtemp(pattern))
                return {};
            shm = pattern;
        }
        return sameFileSystem(shm, out) ? fs::path() : shm;
    }

    // A small file system of its own at `folder` (root only).
    bool mountSmall(const fs::path& folder, const std::string& size)
    {
        // The folder is made even when the mount cannot be, so a caller that gets false still has
        // an ordinary empty folder there. The mount is recorded so TearDown detaches it.
        fs::create_directories(folder);
        if (geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            return false;
        mounts.push_back(folder);
        return true;
    }

    // A child that opens a store in `at`, runs `work` with it, sends its folder, and then ends as `end`
    // says: killed (nothing tidied, as kill -9 does), or waiting until the pipe closes (a running
    // program). Returns the child's id; `folder` is its store's folder.
    enum class End
    {
        Killed,
        Waits
    };
    pid_t childStore(const fs::path& at, const std::function<void(PageStore&)>& work, End end, std::string& folder,
                     int& keepAlive)
    {
        // `link` carries the child's folder path to the parent. `hold` keeps a waiting child
        // alive, because its read loop ends only when every write end is closed.
        int link[2], hold[2];
        if (pipe(link) != 0 || pipe(hold) != 0)
            return -1;
        const pid_t child = fork();
        // In the child, TMPDIR is set for this process alone, so its store opens its folder under
        // `at`. Exit codes 3 and 4 mark a failed open or a failed pipe write, and _exit keeps the
        // child from running the test binary's exit handlers.
        if (child == 0) {
            close(link[0]);
            close(hold[1]);
            setenv("TMPDIR", at.c_str(), 1);
            PageStore store;
            if (!store.open().ok)
                _exit(3);
            work(store);
            if (write(link[1], store.folder().c_str(), store.folder().size()) < 0)
                _exit(4);
            close(link[1]);
            // SIGKILL cannot be caught, so the store's destructor and any handlers never run, and
            // the folder is left just as `work` made it.
            if (end == End::Killed)
                raise(SIGKILL);
            char byte;
            while (read(hold[0], &byte, 1) > 0) {}
            _exit(0);
        }
        close(link[1]);
        close(hold[0]);
        // A single read of at most 4095 bytes takes the path. If the child failed before writing,
        // the read sees the pipe closed and `folder` stays empty, which callers assert against.
        char buffer[4096] = {};
        const ssize_t got = read(link[0], buffer, sizeof(buffer) - 1);
        close(link[0]);
        folder = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
        keepAlive = hold[1];
        // A killed child is reaped at once and its hold pipe closed, so keepAlive becomes -1. For
        // Waits the caller owns keepAlive, and closing it lets the child leave its read loop.
        if (end == End::Killed) {
            waitpid(child, nullptr, 0);
            close(hold[1]);
            keepAlive = -1;
        }
        return child;
    }

    fs::path scratch, base, out, shm;
    std::unique_ptr<ScopedEnv> tmpdir;
    std::vector<fs::path> mounts;
    RecordedQuestions questions;
};

}  // namespace

TEST_F(PageStoreTest, ThePrivateFolderIsThisUsersAloneAndLockedWhileHeld)
{
    // With the mask at zero, a mode of 0700 can only come from the store setting it itself, not
    // from the process umask.
    const mode_t savedMask = umask(0);
    PageStore store;
    const FileOutcome opened = store.open();
    umask(savedMask);
    ASSERT_TRUE(opened.ok) << opened.reason;
    const std::string first = store.folder();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '/');
    // The folder ends with '/', so the first parent_path only drops the slash. "base/F/" gives
    // "base/F", and the second parent_path gives base.
    EXPECT_EQ(fs::path(first).parent_path().parent_path(), base);
    struct stat info;
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    // Right after open the folder holds nothing but its lock file, and this store holds that lock.
    EXPECT_EQ(filesIn(first), std::vector<std::string> {".lock"});
    EXPECT_TRUE(lockIsHeld(first));
    EXPECT_EQ(store.downloadPath(), first + "page.out");

    // Another store makes a folder of its own.
    PageStore other;
    ASSERT_TRUE(other.open().ok);
    EXPECT_NE(other.folder(), first);

    // Opened again, the store lets go of its first folder, which held no page.
    ASSERT_TRUE(store.open().ok);
    EXPECT_NE(store.folder(), first);
    EXPECT_FALSE(fs::exists(first));

    // Left without pages, the folder goes and its lock with it.
    const std::string second = store.folder();
    // leave removes an empty folder together with its lock file and clears folder(), so a later
    // call gives an empty string.
    store.leave();
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(store.folder().empty());
    other.leave();
}

TEST_F(PageStoreTest, PagesArePlacedWholeByRenameOrByACopyBesideTheTarget)
{
    struct Case
    {
        const char* what;
        bool otherFileSystem;
    };
    // The same placing steps run twice: once with the private folder beside out, and once on
    // /dev/shm, where a rename cannot cross file systems and the page must be copied.
    for (const Case c : {Case {"one file system", false}, Case {"two file systems", true}}) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedEnv> shmTmp;
        // With no second file system the case is reported as a failure and skipped, not passed
        // silently.
        if (c.otherFileSystem) {
            const fs::path other = otherFileSystem();
            if (other.empty()) {
                ADD_FAILURE() << "/dev/shm is on the output folder's file system here";
                continue;
            }
            shmTmp.emplace("TMPDIR", other.string());
        }
        // out is emptied between cases, so names taken in the first case do not count as taken in
        // the second.
        for (const auto& name : filesIn(out))
            fs::remove_all(out / name);
        // With umask 027, a new file made with mode 0666 ends as 0640 (0666 & ~027). That is the
        // mode checked below for the placed page.
        const mode_t savedMask = umask(027);
        PageStore store;
        ASSERT_TRUE(store.open().ok);
        // Tells which path the store must take: a rename on one file system, a copy on two.
        EXPECT_EQ(sameFileSystem(store.folder(), out), !c.otherFileSystem);

        // A free name: the page goes there with the mode any new file gets.
        const std::string page1 = patternBytes(0, 300 * 1024);
        download(store, page1, questions);
        EXPECT_EQ(store.saveDownload(out.string(), "Image_001", "jpeg", questions), PageStore::Result::Placed);
        EXPECT_EQ(readFile(out / "Image_001.jpeg"), page1);
        struct stat info;
        ASSERT_EQ(stat((out / "Image_001.jpeg").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);

        // A taken name: Yes puts the new page in its place over the old file.
        const std::string page2 = patternBytes(7, 200 * 1024);
        download(store, page2, questions);
        questions.replaceAnswers = {true};
        EXPECT_EQ(store.saveDownload(out.string(), "Image_001", "jpeg", questions), PageStore::Result::Placed);
        EXPECT_EQ(readFile(out / "Image_001.jpeg"), page2);

        // No, then a taken name again, No, then a free one.
        writeFile(out / "other.jpeg", "another file");
        const std::string page3 = patternBytes(11, 1000);
        download(store, page3, questions);
        // Traced: Image_001.jpeg is taken, No, and anotherName gives "other". other.jpeg is taken,
        // No, and it gives "third". third.jpeg is free, so the page lands there and other.jpeg
        // keeps its bytes.
        questions.replaceAnswers = {false, false};
        questions.names = {"other", "third"};
        EXPECT_EQ(store.saveDownload(out.string(), "Image_001", "jpeg", questions), PageStore::Result::Placed);
        umask(savedMask);
        EXPECT_EQ(readFile(out / "third.jpeg"), page3);
        EXPECT_EQ(readFile(out / "other.jpeg"), "another file");
        // `asked` was not cleared after the Yes above. It holds Image_001.jpeg from that question,
        // then Image_001.jpeg and other.jpeg from this save.
        EXPECT_EQ(questions.asked, (std::vector<std::string> {"Image_001.jpeg", "Image_001.jpeg", "other.jpeg"}));
        questions.asked.clear();

        // Nothing is left beside the pages, and nothing but the lock in the private folder.
        EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "other.jpeg", "third.jpeg"}));
        // Neither the rename nor the copy may leave a temporary file behind in either folder.
        EXPECT_EQ(filesIn(store.folder()), std::vector<std::string> {".lock"});
        EXPECT_TRUE(questions.failures.empty());
        EXPECT_TRUE(store.kept().empty());
        store.leave();
    }
}

TEST_F(PageStoreTest, YesWithACopyThatFailsKeepsTheOldFileWhole)
{
    // The file-size limit only cuts off a copy, so this test needs the private folder on another
    // file system.
    const fs::path other = otherFileSystem();
    ASSERT_FALSE(other.empty()) << "/dev/shm is on the output folder's file system here";
    ScopedEnv shmTmp("TMPDIR", other.string());
    PageStore store;
    ASSERT_TRUE(store.open().ok);
    const std::string old = "the page saved before, whole";
    writeFile(out / "Image_001.jpeg", old);
    // The 3 MB page is written before the limit is set, so only the copy into out is cut off.
    const std::string page = patternBytes(0, 3 * 1024 * 1024);
    download(store, page, questions);

    // The copy is cut off after 1 MB: a write beyond the limit fails with EFBIG.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    questions.replaceAnswers = {true};
    const PageStore::Result result = store.saveDownload(out.string(), "Image_001", "jpeg", questions);
    // The limit and the signal are restored before any check, so a failing assertion does not
    // leave the process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, PageStore::Result::Kept);
    EXPECT_EQ(readFile(out / "Image_001.jpeg"), old);
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image_001.jpeg"});
    ASSERT_EQ(questions.failures.size(), 1u);
    EXPECT_EQ(questions.failures[0].path, (out / "Image_001.jpeg").string());
    // The strerror text for EFBIG.
    EXPECT_EQ(questions.failures[0].reason, "File too large");
    EXPECT_EQ(questions.failures[0].keptIn, store.folder());
    ASSERT_EQ(store.kept().size(), 1u);
    // The page is kept whole in the private folder, while the old file under the target name keeps
    // its bytes.
    EXPECT_TRUE(readFile(store.kept()[0].path) == page);

    // Once the copy can be made, the close puts the page in place of the old file.
    questions.replaceAnswers = {true};
    const std::string folder = store.folder();
    // With the limit gone, the Yes answer lets the copy finish. close returns true and removes the
    // private folder once nothing is left in it.
    EXPECT_TRUE(store.close(questions));
    EXPECT_TRUE(readFile(out / "Image_001.jpeg") == page);
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image_001.jpeg"});
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PageStoreTest, ACopyAcrossFileSystemsStoppedMidWayLeavesNoFileUnderTheTargetNameAndTheNextStartSavesIt)
{
    const fs::path other = otherFileSystem();
    ASSERT_FALSE(other.empty()) << "/dev/shm is on the output folder's file system here";
    // Large enough that the copy takes a while, within what /dev/shm has room for.
    std::error_code ec;
    const std::uintmax_t room = fs::space(other, ec).available;
    // kSize is the smaller of 256 MiB and a quarter of the free room, rounded down to a whole MiB.
    // With 600 MiB free, room/4 is 150 MiB, so kSize is 150 MiB. Below 32 MiB the copy would end
    // too fast to be caught mid-way.
    const std::size_t kSize = static_cast<std::size_t>(std::min<std::uintmax_t>(256u << 20, room / 4)) & ~0xFFFFFu;
    if (kSize < (32u << 20))
        GTEST_SKIP() << "/dev/shm has no room for a page that takes a while to copy";
    // The same stop is tried with SIGKILL, which nothing can catch, and with SIGTERM.
    for (int stop : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(stop == SIGKILL ? "SIGKILL" : "SIGTERM");
        int link[2];
        ASSERT_EQ(pipe(link), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(link[0]);
            setenv("TMPDIR", other.c_str(), 1);
            PageStore store;
            if (!store.open().ok)
                _exit(3);
            RecordedQuestions answers;
            FileOutcome outcome;
            FILE* file = store.startDownload(outcome, answers);
            if (!file)
                _exit(4);
            std::vector<char> block(1 << 20);
            // kSize is a whole number of 1 MiB blocks, so the download ends at exactly kSize bytes
            // of the pattern.
            for (std::size_t at = 0; at < kSize; at += block.size()) {
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = patternByte(at + i);
                fwrite(block.data(), 1, block.size(), file);
            }
            fclose(file);
            store.downloadWhole();
            // The folder is sent only after downloadWhole. The parent therefore starts watching
            // out once the page is whole and the save is about to begin.
            if (write(link[1], store.folder().c_str(), store.folder().size()) < 0)
                _exit(5);
            close(link[1]);
            store.saveDownload(out.string(), "Image_001", "jpeg", answers);
            _exit(0);
        }
        close(link[1]);
        char buffer[4096] = {};
        const ssize_t got = read(link[0], buffer, sizeof(buffer) - 1);
        close(link[0]);
        ASSERT_GT(got, 0);
        const std::string folder(buffer, static_cast<std::size_t>(got));

        // Stopped once the copy has begun to land in the output folder.
        std::uintmax_t partialSize = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls out every 200 µs, for at most a minute, until some file there has bytes in it.
        // That is taken as the copy having begun.
        while (partialSize == 0 && std::chrono::steady_clock::now() < giveUp) {
            for (const std::string& name : filesIn(out)) {
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(out / name, ec);
                if (!ec && size > 0)
                    partialSize = size;
            }
            if (partialSize == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(child, stop);
        int status = 0;
        waitpid(child, &status, 0);
        // If the copy finished before the signal, the child ends through _exit(0) and this
        // assertion stops the case.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the stop";
        EXPECT_EQ(WTERMSIG(status), stop);
        EXPECT_GT(partialSize, 0u);
        // A size below kSize confirms that the signal fell mid-copy.
        EXPECT_LT(partialSize, kSize);

        // Nothing under the page's name; the page whole in the private folder.
        EXPECT_FALSE(fs::exists(out / "Image_001.jpeg"));
        // The cut-off copy stays, noted in the private folder, until the next start.
        const std::vector<std::string> left = filesIn(out);
        ASSERT_EQ(left.size(), 1u);
        // The cut-off copy sits under a hidden name that starts with a dot and the page's name,
        // never under Image_001.jpeg itself.
        EXPECT_EQ(left[0].rfind(".Image_001.jpeg.ostrelscan-", 0), 0u) << left[0];
        std::string keptFile;
        for (const std::string& name : filesIn(folder))
            if (name.rfind("kept-", 0) == 0)
                keptFile = folder + name;
        ASSERT_FALSE(keptFile.empty());
        EXPECT_TRUE(holdsPattern(keptFile, kSize));

        // The next start removes the cut-off copy it noted and saves the page.
        const Leftovers leftovers = recoverLeftFolders({other.string()}, questions);
        EXPECT_TRUE(leftovers.keptFolders.empty());
        EXPECT_TRUE(questions.failures.empty());
        EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image_001.jpeg"});
        EXPECT_TRUE(holdsPattern(out / "Image_001.jpeg", kSize));
        EXPECT_FALSE(fs::exists(folder));
        // Removed so the next stop's run finds the name free.
        fs::remove(out / "Image_001.jpeg");
    }
}

TEST_F(PageStoreTest, APageThatCannotBePlacedIsKeptAndSavedAtClose)
{
    struct Case
    {
        std::string what;
        std::function<bool(fs::path& folder)> block;  // puts the obstacle; false: cannot here
        std::function<void(const fs::path& folder)> clear;
        std::string reason;
        // Only the unwritable case runs as another user, since a root run would pass the
        // permission check. The other cases run as the current user.
        bool asOtherUser = false;
    };
    // Each case blocks placing in its own way, and `reason` is the strerror text the store is
    // expected to report for it.
    const std::vector<Case> cases = {
        {"a folder of that name",
         [](fs::path& folder) { return fs::create_directories(folder / "Image_001.jpeg" / "inside"); },
         [](const fs::path& folder) { fs::remove_all(folder / "Image_001.jpeg"); }, "Is a directory"},
        {"an output folder that is a file",
         [](fs::path& folder) {
             fs::remove(folder);
             writeFile(folder, "a file");
             return true;
         },
         [](const fs::path& folder) {
             fs::remove(folder);
             fs::create_directory(folder);
         },
         "Not a directory"},
        {"a full output folder (another file system)", [this](fs::path& folder) { return mountSmall(folder, "256k"); },
         [](const fs::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); }, "No space left on device"},
        {"an output folder that cannot be written",
         [](fs::path& folder) {
             // Read and search only, so the folder can be listed but no file can be created in it.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return true;
         },
         [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_all); }, "Permission denied", true},
    };
    // 1 MiB, larger than the 256k file system of the full-folder case, so the save fails there
    // with ENOSPC.
    const std::string page = patternBytes(3, 1024 * 1024);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in folders of its own, owned by the user it runs as.
        const fs::path root = scratch / ("case" + std::to_string(++n));
        fs::path folder = root / "out";
        fs::create_directories(folder);
        fs::create_directories(root / "tmp");
        // Ids are looked up for every case, but only the unwritable case uses them.
        const UserIds ids = otherUserIds();
        if (c.asOtherUser) {
            // The other user must be able to pass through scratch to reach its case folders. It
            // owns root, out and tmp, so it can make its private folder there.
            fs::permissions(scratch, fs::perms::others_exec, fs::perm_options::add);
            for (const fs::path& p : {root, folder, root / "tmp"})
                ASSERT_EQ(::chown(p.c_str(), ids.uid, ids.gid), 0);
        }
        std::optional<ActAsOtherUser> other;
        if (c.asOtherUser) {
            other.emplace();
            ASSERT_TRUE(other->ok());
        }
        ScopedEnv caseTmp("TMPDIR", (root / "tmp").string());
        PageStore store;
        ASSERT_TRUE(store.open().ok);
        // block runs after open, so the private folder exists before the obstacle does. false
        // means no obstacle could be set here, since the mount needs root, and the case is skipped
        // after leaving its folder.
        if (!c.block(folder)) {
            std::printf("(%s: needs root to mount a small file system; not run)\n", c.what.c_str());
            store.leave();
            continue;
        }
        RecordedQuestions asked;
        asked.replaceAnswers = {true};
        download(store, page, asked);
        EXPECT_EQ(store.saveDownload(folder.string(), "Image_001", "jpeg", asked), PageStore::Result::Kept);
        ASSERT_EQ(asked.failures.size(), 1u);
        EXPECT_EQ(asked.failures[0].path, (folder / "Image_001.jpeg").string());
        EXPECT_EQ(asked.failures[0].reason, c.reason);
        EXPECT_EQ(asked.failures[0].keptIn, store.folder());

        // The page is still on this machine, and the next download leaves it alone.
        ASSERT_EQ(store.kept().size(), 1u);
        const std::string keptPath = store.kept()[0].path;
        // Both sides give the private folder: "F/" loses its slash, and "F/<kept file>" loses its
        // name. So the kept page sits directly inside the private folder.
        EXPECT_EQ(fs::path(keptPath).parent_path(), fs::path(store.folder()).parent_path());
        EXPECT_TRUE(readFile(keptPath) == page);
        download(store, "the next page", asked);
        // The next page goes to root/tmp, which takes it, and the kept file's bytes are checked
        // again for change.
        EXPECT_EQ(store.saveDownload((root / "tmp").string(), "next", "jpeg", asked), PageStore::Result::Placed);
        EXPECT_TRUE(readFile(keptPath) == page);

        // Once the output folder takes it, the close saves it there and the folder goes.
        c.clear(folder);
        const std::string privateFolder = store.folder();
        // Failures from the save are cleared first, so only close's own reports count.
        asked.failures.clear();
        EXPECT_TRUE(store.close(asked));
        EXPECT_TRUE(asked.failures.empty());
        EXPECT_TRUE(readFile(folder / "Image_001.jpeg") == page);
        EXPECT_FALSE(fs::exists(privateFolder));
    }
}

TEST_F(PageStoreTest, APageWhoseMoveIntoTheCollectionFailsIsKept)
{
    PageStore store;
    ASSERT_TRUE(store.open().ok);
    const std::string folder = store.folder();
    const std::string page1 = kPdfPage + "page one";
    const std::string page2 = kPdfPage + "page two";
    const std::string page3 = kPdfPage + "page three";

    // Something stands where the collected page's file goes: the page is kept under a name of its own.
    fs::create_directories(folder + "collected-1.pdf/inside");
    download(store, page1, questions);
    EXPECT_EQ(store.collectDownload(out.string(), "Image_001", questions), PageStore::Result::Kept);
    ASSERT_EQ(questions.failures.size(), 1u);
    EXPECT_EQ(questions.failures[0].path, folder + "collected-1.pdf");
    EXPECT_EQ(questions.failures[0].reason, "Is a directory");
    EXPECT_EQ(questions.failures[0].keptIn, folder);
    ASSERT_EQ(store.kept().size(), 1u);
    EXPECT_EQ(readFile(store.kept()[0].path), page1);
    EXPECT_TRUE(store.collected().empty());

    // When even that name is taken, the page stays in the download file and the next download takes
    // another one.
    fs::create_directories(folder + "collected-3.pdf/inside");
    fs::create_directories(folder + "kept-4.pdf/inside");
    download(store, page2, questions);
    EXPECT_EQ(store.collectDownload(out.string(), "Image_002", questions), PageStore::Result::Kept);
    ASSERT_EQ(store.kept().size(), 2u);
    // The second page stays where it was downloaded, so the store must move to a new download
    // path, or the third download would write over it.
    EXPECT_EQ(store.kept()[1].path, folder + "page.out");
    EXPECT_NE(store.downloadPath(), folder + "page.out");
    download(store, page3, questions);
    EXPECT_EQ(store.collectDownload(out.string(), "Image_003", questions), PageStore::Result::Collected);
    EXPECT_EQ(readFile(folder + "page.out"), page2);
    ASSERT_EQ(store.collected().size(), 1u);
    EXPECT_EQ(store.collectedCount(), 1);
    // The merged name comes from the first page actually collected, Image_003, in the output
    // folder.
    EXPECT_EQ(store.mergedName(), out.string() + "/Image_003.pdf");

    // The close saves all three under their own names.
    EXPECT_TRUE(store.close(questions));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf", "Image_003.pdf"}));
    EXPECT_EQ(readFile(out / "Image_001.pdf"), page1);
    EXPECT_EQ(readFile(out / "Image_002.pdf"), page2);
    EXPECT_EQ(readFile(out / "Image_003.pdf"), page3);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PageStoreTest, TheCollectionKeepsEveryPageUntilItIsMergedOrSaved)
{
    PageStore store;
    ASSERT_TRUE(store.open().ok);
    // Two pages of one name: each its own file.
    for (const char* tag : {"a", "b"}) {
        download(store, kPdfPage + tag, questions);
        EXPECT_EQ(store.collectDownload(out.string(), "Image", questions), PageStore::Result::Collected);
    }
    ASSERT_EQ(store.collected().size(), 2u);
    // Two pages of one name still get separate files, so neither overwrites the other.
    EXPECT_NE(store.collected()[0].path, store.collected()[1].path);
    EXPECT_EQ(store.collectedPaths(),
              (std::vector<std::string> {store.collected()[0].path, store.collected()[1].path}));
    EXPECT_EQ(store.mergedName(), out.string() + "/Image.pdf");

    // Neither merged nor saved: both stay collected, their files with them.
    const std::vector<CollectedPage> pages = store.collected();
    store.setMergedName("renamed.pdf");
    EXPECT_EQ(store.mergedName(), "renamed.pdf");
    // Without markCollectedMerged, releaseDone releases nothing, whatever the merged name is.
    store.releaseDone();
    EXPECT_EQ(store.collected().size(), 2u);
    for (const CollectedPage& page : pages)
        EXPECT_TRUE(fs::exists(page.path));

    // Merged: released, their files gone; the next page starts a new collection and a new name.
    store.markCollectedMerged();
    store.releaseDone();
    EXPECT_TRUE(store.collected().empty());
    EXPECT_EQ(store.collectedCount(), 0);
    for (const CollectedPage& page : pages)
        EXPECT_FALSE(fs::exists(page.path));
    download(store, kPdfPage + "c", questions);
    store.collectDownload(out.string(), "Next", questions);
    EXPECT_EQ(store.mergedName(), out.string() + "/Next.pdf");

    // Saved singly: the second of one name is asked about.
    download(store, kPdfPage + "d", questions);
    store.collectDownload(out.string(), "Next", questions);
    // Traced: page c goes to Next.pdf, which is free. For page d, Next.pdf is then taken, No, and
    // anotherName gives "Next-2", so d lands in Next-2.pdf.
    questions.replaceAnswers = {false};
    questions.names = {"Next-2"};
    store.saveCollectedSingly(questions);
    // Releasing after the single saves leaves the private folder with only its lock.
    store.releaseDone();
    EXPECT_TRUE(store.collected().empty());
    EXPECT_EQ(readFile(out / "Next.pdf"), kPdfPage + "c");
    EXPECT_EQ(readFile(out / "Next-2.pdf"), kPdfPage + "d");
    EXPECT_EQ(filesIn(store.folder()), std::vector<std::string> {".lock"});
    EXPECT_TRUE(questions.failures.empty());
    store.leave();
}

TEST_F(PageStoreTest, PagesThatCannotBeSavedAtCloseKeepTheFolder)
{
    PageStore store;
    ASSERT_TRUE(store.open().ok);
    // A file standing where the output folder should be makes every save under it fail with
    // ENOTDIR.
    const fs::path blocked = scratch / "blocked";
    writeFile(blocked, "a file, not a folder");
    download(store, kPdfPage, questions);
    store.collectDownload(blocked.string(), "Image_001", questions);
    download(store, "jpeg bytes", questions);
    store.saveDownload(blocked.string(), "Image_002", "jpeg", questions);
    // Failures from the saves themselves are dropped, so the checks below see only what close
    // reports.
    questions.failures.clear();
    const std::string folder = store.folder();

    // close returns false when any page stays, and the pages that stay are still listed as
    // collected and kept.
    EXPECT_FALSE(store.close(questions));
    ASSERT_EQ(questions.failures.size(), 2u);
    EXPECT_EQ(questions.failures[0].path, (blocked / "Image_001.pdf").string());
    EXPECT_EQ(questions.failures[0].reason, "Not a directory");
    EXPECT_EQ(questions.failures[0].keptIn, "");  // the close names the folder once
    EXPECT_EQ(questions.failures[1].path, (blocked / "Image_002.jpeg").string());
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(store.collected().size(), 1u);
    EXPECT_EQ(store.kept().size(), 1u);

    // Left with pages, the folder stays for the next start, its lock free.
    store.leave();
    EXPECT_TRUE(fs::exists(folder));
    // leave lets go of the lock but keeps the folder and its pages, which is what a later start
    // looks for.
    EXPECT_FALSE(lockIsHeld(folder));
    EXPECT_EQ(readFile(folder + "collected-1.pdf"), kPdfPage);
}

TEST_F(PageStoreTest, ARemovedPrivateFolderIsMadeAgainAtTheNextDownload)
{
    struct Case
    {
        const char* what;
        bool replacedByAFile;
    };
    // Each case loses the private folder after a page was collected. In the second, a plain file
    // then takes the folder's path, written without its trailing slash.
    for (const Case c : {Case {"removed", false}, Case {"replaced by a file", true}}) {
        SCOPED_TRACE(c.what);
        PageStore store;
        ASSERT_TRUE(store.open().ok);
        download(store, kPdfPage, questions);
        store.collectDownload(out.string(), "Image_001", questions);
        const std::string first = store.folder();
        const std::string collected = store.collected()[0].path;
        // remove_all takes the collected page and the lock file with the folder.
        fs::remove_all(first);
        if (c.replacedByAFile)
            writeFile(first.substr(0, first.size() - 1), "someone's file");

        FileOutcome outcome;
        // startDownload finds the folder gone and opens a new one with mode 0700 and a held lock,
        // instead of writing into the old path.
        FILE* file = store.startDownload(outcome, questions);
        ASSERT_NE(file, nullptr) << outcome.reason;
        fputs("page", file);
        fclose(file);
        EXPECT_NE(store.folder(), first);
        struct stat info;
        ASSERT_EQ(stat(store.folder().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_TRUE(lockIsHeld(store.folder()));
        EXPECT_EQ(store.downloadPath(), store.folder() + "page.out");
        EXPECT_EQ(readFile(store.downloadPath()), "page");
        // The page that went with the folder is reported, not merged as if it were there.
        ASSERT_EQ(questions.failures.size(), 1u);
        EXPECT_EQ(questions.failures[0].path, collected);
        EXPECT_EQ(questions.failures[0].reason, "No such file or directory");
        // The lost page is dropped from the collection as well as reported, with ENOENT's text as
        // the reason.
        EXPECT_TRUE(store.collected().empty());
        if (c.replacedByAFile) {
            // The file now at the old folder's path keeps its bytes.
            EXPECT_EQ(readFile(first.substr(0, first.size() - 1)), "someone's file");
        }
        questions.failures.clear();
        store.leave();
    }
}

TEST_F(PageStoreTest, AStopRemovesOnlyADownloadThatIsNotYetAWholePage)
{
    // The order matters: the first three values index `signals` in the child.
    enum class Stop
    {
        Terminated,
        Interrupted,
        HungUp,
        Exited
    };
    struct Case
    {
        const char* what;
        Stop stop;
        bool wholePage;
        bool collectedPage;
        bool folderGoes;
    };
    // The folder goes only when all it holds is a partial download. A whole page or a collected
    // page keeps it for the next start.
    const std::vector<Case> cases = {
        {"SIGTERM mid-download", Stop::Terminated, false, false, true},
        {"SIGINT mid-download", Stop::Interrupted, false, false, true},
        {"SIGHUP mid-download", Stop::HungUp, false, false, true},
        {"exit() mid-download", Stop::Exited, false, false, true},
        {"SIGTERM with a whole page not yet placed", Stop::Terminated, true, false, false},
        {"SIGTERM with a collected page", Stop::Terminated, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int link[2];
        ASSERT_EQ(pipe(link), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(link[0]);
            // No TMPDIR is set here, so the child's store opens its folder under base, inherited
            // from the fixture's environment.
            PageStore store;
            RecordedQuestions answers;
            if (!store.open().ok)
                _exit(3);
            if (c.collectedPage) {
                download(store, kPdfPage, answers);
                store.collectDownload(out.string(), "Image_001", answers);
            }
            FileOutcome outcome;
            FILE* file = store.startDownload(outcome, answers);
            if (!file)
                _exit(4);
            fputs(c.wholePage ? "a whole page" : "half a page", file);
            fclose(file);
            if (c.wholePage)
                store.downloadWhole();
            if (write(link[1], store.folder().c_str(), store.folder().size()) < 0)
                _exit(5);
            close(link[1]);
            // Terminated, Interrupted and HungUp are 0, 1 and 2, so they pick SIGTERM, SIGINT and
            // SIGHUP. Exited is never used as an index.
            const int signals[] = {SIGTERM, SIGINT, SIGHUP};
            if (c.stop != Stop::Exited)
                raise(signals[static_cast<int>(c.stop)]);
            // exit(0), unlike _exit, runs the exit handlers, which is what the Exited case tests.
            exit(0);
        }
        close(link[1]);
        char buffer[4096] = {};
        const ssize_t got = read(link[0], buffer, sizeof(buffer) - 1);
        close(link[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_GT(got, 0);
        const std::string folder(buffer, static_cast<std::size_t>(got));
        if (c.stop == Stop::Exited) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            // The signal still ends the program as it would have.
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        // The folder must exist exactly when folderGoes is false.
        EXPECT_EQ(fs::exists(folder), !c.folderGoes) << folder;
        if (c.wholePage) {
            EXPECT_EQ(readFile(folder + "page.out"), "a whole page");
        } else {
            EXPECT_FALSE(fs::exists(folder + "page.out"));
        }
        if (c.collectedPage) {
            EXPECT_EQ(readFile(folder + "collected-1.pdf"), kPdfPage);
        }
        // A folder that stays keeps its lock file, so the next start finds it.
        if (!c.folderGoes) {
            EXPECT_TRUE(fs::exists(folder + ".lock"));
            // The stopped process held the lock. Once it ended the lock is free, which is how a
            // start tells a left folder from a running program's.
            EXPECT_FALSE(lockIsHeld(folder));
        }
        // Removed after each case, so the next child's folder is the only one there.
        fs::remove_all(folder);
    }
}

TEST_F(PageStoreTest, AKilledRunsFolderHasItsPagesSavedItsPartialDownloadRemovedAndGoes)
{
    // The run collected a page, kept one it could not place, and was killed mid-download.
    fs::create_directories(out / "Image_002.jpeg" / "inside");
    std::string folder;
    int keepAlive = -1;
    childStore(
        base,
        [this](PageStore& store) {
            RecordedQuestions answers;
            // A Yes is ready in case the blocked name is asked about.
            answers.replaceAnswers = {true};
            download(store, kPdfPage, answers);
            store.collectDownload(out.string(), "Image_001", answers);
            download(store, "the second page", answers);
            store.saveDownload(out.string(), "Image_002", "jpeg", answers);
            FileOutcome outcome;
            FILE* file = store.startDownload(outcome, answers);
            // No downloadWhole follows, so page.out is a partial download when the child is
            // killed.
            fputs("half of the third page", file);
            fclose(file);
        },
        End::Killed, folder, keepAlive);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(fs::exists(folder + "page.out"));
    ASSERT_TRUE(fs::exists(folder + "collected-1.pdf"));
    fs::remove_all(out / "Image_002.jpeg");

    // Recovery saves the collected page singly as Image_001.pdf and the kept one as
    // Image_002.jpeg, removes the partial download, and then the folder.
    const Leftovers leftovers = recoverLeftFolders({base.string()}, questions);

    EXPECT_TRUE(questions.failures.empty());
    EXPECT_TRUE(leftovers.keptFolders.empty());
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.jpeg"}));
    EXPECT_EQ(readFile(out / "Image_001.pdf"), kPdfPage);
    EXPECT_EQ(readFile(out / "Image_002.jpeg"), "the second page");
    EXPECT_FALSE(fs::exists(folder));
    // base ends empty: the recovered folder goes together with its lock file.
    EXPECT_TRUE(filesIn(base).empty());
}

TEST_F(PageStoreTest, FoldersOfRunningProgramsAndOthersAreLeftAlone)
{
    // A running program's folder, held by its lock in another process.
    std::string held;
    int keepAlive = -1;
    // This child waits on its hold pipe, so its store keeps its folder and holds the lock
    // throughout the first recovery.
    const pid_t running = childStore(
        base,
        [this](PageStore& store) {
            RecordedQuestions answers;
            download(store, kPdfPage, answers);
            store.collectDownload(out.string(), "Held", answers);
        },
        End::Waits, held, keepAlive);
    ASSERT_GT(running, 0);
    ASSERT_FALSE(held.empty());

    // A folder without a lock file (a program may be making it), another user's, and a link to a
    // killed run's folder elsewhere.
    const fs::path noLock = base / "ostrelscan-nolock";
    fs::create_directories(noLock);
    writeFile(noLock / "page.out", "half");
    const fs::path othersFolder = base / "ostrelscan-others";
    fs::create_directories(othersFolder);
    writeFile(othersFolder / ".lock", "");
    writeFile(othersFolder / "page.out", "half");
    // Handed to uid and gid 65534 only when running as root. Otherwise the folder stays this
    // user's, and its check below is skipped.
    const bool chowned = geteuid() == 0 && ::chown(othersFolder.c_str(), 65534, 65534) == 0;
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    std::string killed;
    // Made under `elsewhere`, outside base, so base reaches it only through the link below, which
    // recovery is expected to leave alone.
    childStore(
        elsewhere,
        [this](PageStore& store) {
            RecordedQuestions answers;
            download(store, kPdfPage, answers);
            store.collectDownload(out.string(), "Linked", answers);
        },
        End::Killed, killed, keepAlive);
    // The link points at the killed run's folder path without its trailing slash.
    fs::create_directory_symlink(fs::path(killed).parent_path(), base / "ostrelscan-link");

    // None of these is recovered: the held folder is locked, the unlocked one has no lock file,
    // the chowned one belongs to another user, and the last is a link.
    const Leftovers leftovers = recoverLeftFolders({base.string()}, questions);

    EXPECT_TRUE(leftovers.keptFolders.empty());
    EXPECT_TRUE(filesIn(out).empty());
    EXPECT_TRUE(questions.failures.empty());
    EXPECT_EQ(readFile(held + "collected-1.pdf"), kPdfPage);
    EXPECT_TRUE(lockIsHeld(held));
    EXPECT_EQ(readFile(noLock / "page.out"), "half");
    if (chowned) {
        EXPECT_EQ(readFile(othersFolder / "page.out"), "half");
    }
    EXPECT_EQ(readFile(killed + "collected-1.pdf"), kPdfPage);

    // Once the program has been killed, its folder is a left one.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    close(keepAlive);
    recoverLeftFolders({base.string()}, questions);
    // The Held page is saved under its own name, and its folder goes.
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Held.pdf"});
    EXPECT_FALSE(fs::exists(held));
}

TEST_F(PageStoreTest, APageThatCannotBeSavedAtStartStaysAndItsFolderIsNamed)
{
    const fs::path blocked = scratch / "blocked";
    writeFile(blocked, "a file, not a folder");
    // An earlier page takes Image_001.pdf, so saving the first collected page asks about it.
    writeFile(out / "Image_001.pdf", "an earlier page");
    std::string folder;
    int keepAlive = -1;
    childStore(
        base,
        [this, blocked](PageStore& store) {
            RecordedQuestions answers;
            download(store, kPdfPage + "1", answers);
            store.collectDownload(out.string(), "Image_001", answers);
            download(store, kPdfPage + "2", answers);
            store.collectDownload(blocked.string(), "Image_002", answers);
        },
        End::Killed, folder, keepAlive);

    // The taken name is asked about as at close; the page that cannot go keeps its folder.
    questions.replaceAnswers = {false};
    questions.names = {"recovered"};
    Leftovers leftovers = recoverLeftFolders({base.string()}, questions);
    EXPECT_EQ(questions.asked, std::vector<std::string> {"Image_001.pdf"});
    EXPECT_EQ(readFile(out / "recovered.pdf"), kPdfPage + "1");
    EXPECT_EQ(readFile(out / "Image_001.pdf"), "an earlier page");
    // The folder stays because page 2 cannot go, and it is named in keptFolders with the trailing
    // slash that folder() gives.
    EXPECT_EQ(leftovers.keptFolders, std::vector<std::string> {folder});
    ASSERT_EQ(questions.failures.size(), 1u);
    EXPECT_EQ(questions.failures[0].path, (blocked / "Image_002.pdf").string());
    EXPECT_EQ(questions.failures[0].reason, "Not a directory");
    EXPECT_EQ(readFile(folder + "collected-2.pdf"), kPdfPage + "2");
    // The saved page is gone from the folder, while the unsaved one stays as collected-2.pdf.
    EXPECT_FALSE(fs::exists(folder + "collected-1.pdf"));

    // A later start, once the folder is there, saves it and the folder goes.
    fs::remove(blocked);
    fs::create_directory(blocked);
    questions.failures.clear();
    leftovers = recoverLeftFolders({base.string()}, questions);
    EXPECT_TRUE(leftovers.keptFolders.empty());
    EXPECT_TRUE(questions.failures.empty());
    EXPECT_EQ(readFile(blocked / "Image_002.pdf"), kPdfPage + "2");
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PageStoreTest, AStartRemovesOnlyTheHiddenFilesAKilledRunNotedNotTheOperatorsOwn)
{
    // A killed run kept a page for a folder that was not there then.
    const fs::path later = out / "later";
    std::string folder;
    int keepAlive = -1;
    childStore(
        base,
        [&](PageStore& store) {
            RecordedQuestions answers;
            download(store, "a page", answers);
            // later does not exist yet, so the save fails and the page is kept with a note of
            // where it was meant to go.
            store.saveDownload(later.string(), "Image_009", "jpeg", answers);
        },
        End::Killed, folder, keepAlive);
    ASSERT_FALSE(folder.empty());
    // The operator's own hidden files, an hour old, with names like those the program gives its files, in
    // that folder and in the output folder.
    fs::create_directory(later);
    const std::vector<std::string> theirs = {".report.pdf.backup", ".thesis.pdf.v2copy",
                                             ".photo.jpeg.ostrelscan-Ab12Cd", ".Image_001.pdf.a1B2c3"};
    // Their times are set an hour back, so age alone does not set them apart from a killed run's
    // leftovers.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : theirs) {
        for (const fs::path& at : {later, out}) {
            writeFile(at / name, "the operator's");
            fs::last_write_time(at / name, anHourAgo);
        }
    }

    // Recovery places the noted page in later and must leave every operator file in both folders
    // as it was.
    const Leftovers leftovers = recoverLeftFolders({base.string()}, questions);
    EXPECT_TRUE(leftovers.keptFolders.empty());
    for (const std::string& name : theirs) {
        EXPECT_EQ(readFile(later / name), "the operator's") << name;
        EXPECT_EQ(readFile(out / name), "the operator's") << name;
    }
    EXPECT_EQ(readFile(later / "Image_009.jpeg"), "a page");
    // later holds the operator's four files and the page, nothing more.
    EXPECT_EQ(filesIn(later).size(), theirs.size() + 1);
    EXPECT_FALSE(fs::exists(folder));
}

namespace {

// A folder as a killed run leaves it in `base`: its lock let go, and each page with its note.
struct LeftPage
{
    // The page's file name inside the left folder, for example kept-1.jpeg.
    std::string file;  // in the folder
    std::string bytes;
    // Where the page is to be saved: an output folder, a name and an extension, all written into
    // its note.
    std::string noteFolder, noteName, noteExtension;
};

fs::path leftFolder(const fs::path& base, const std::string& name, const std::vector<LeftPage>& pages)
{
    // Folders get the "ostrelscan-" prefix that the start looks for in base, with owner-only
    // access.
    const fs::path folder = base / ("ostrelscan-" + name);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // An empty lock file that no process holds, as a killed run leaves it.
    writeFile(folder / ".lock", "");
    for (const LeftPage& page : pages) {
        writeFile(folder / page.file, page.bytes);
        // Each page gets a note named "." + file + ".to" holding three NUL-terminated fields. For
        // kept-1.jpeg bound for out as Image_001.jpeg, that is ".kept-1.jpeg.to" holding out,
        // Image_001 and jpeg, each followed by '\0'.
        writeFile(folder / ("." + page.file + ".to"),
                  page.noteFolder + '\0' + page.noteName + '\0' + page.noteExtension + '\0');
    }
    return folder;
}

// Runs `work` in a child; false when it did not end within `seconds` (it is then killed).
bool endsWithin(int seconds, const std::function<void()>& work)
{
    // The child runs `work` and then _exit(0). The parent polls every 10 ms without blocking, and
    // returns true only for a normal exit with status 0.
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Once `seconds` have passed, the child is killed and reaped, so a blocked recovery does not
    // outlive the test.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

}  // namespace

TEST_F(PageStoreTest, ALeftFolderWhoseLockOrNoteIsNoFileIsLeftAloneAndNamedWithoutWaiting)
{
    // FIFOs stand where recovery would open files: a lock, a note, a kept page and a download.
    const fs::path fifoLock = leftFolder(base, "fifolk", {});
    fs::remove(fifoLock / ".lock");
    ASSERT_EQ(mkfifo((fifoLock / ".lock").c_str(), 0600), 0);
    const fs::path fifoNote =
        leftFolder(base, "fifont", {{"kept-1.jpeg", "a page", out.string(), "Image_001", "jpeg"}});
    fs::remove(fifoNote / ".kept-1.jpeg.to");
    ASSERT_EQ(mkfifo((fifoNote / ".kept-1.jpeg.to").c_str(), 0600), 0);
    // The bytes are empty because the page file is replaced by a FIFO next.
    const fs::path fifoPage = leftFolder(base, "fifopg", {{"kept-1.jpeg", "", out.string(), "Image_002", "jpeg"}});
    fs::remove(fifoPage / "kept-1.jpeg");
    ASSERT_EQ(mkfifo((fifoPage / "kept-1.jpeg").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((fifoPage / "page.out").c_str(), 0600), 0);

    // Opened as a file, a FIFO holds the start for ever.
    ASSERT_TRUE(endsWithin(10, [&] {
        RecordedQuestions answers;
        recoverLeftFolders({base.string()}, answers);
    }));
    const Leftovers leftovers = recoverLeftFolders({base.string()}, questions);
    EXPECT_TRUE(questions.failures.empty());
    std::vector<std::string> kept = leftovers.keptFolders;
    std::sort(kept.begin(), kept.end());
    // Each folder holding a FIFO is kept and named with a trailing '/'. Sorting makes the check
    // independent of the order in which recovery visits folders.
    EXPECT_EQ(kept,
              (std::vector<std::string> {fifoLock.string() + "/", fifoNote.string() + "/", fifoPage.string() + "/"}));
    std::vector<std::string> alone = leftovers.leftAlone;
    std::sort(alone.begin(), alone.end());
    // leftAlone names each of the four FIFOs by its full path.
    EXPECT_EQ(alone,
              (std::vector<std::string> {(fifoLock / ".lock").string(), (fifoNote / ".kept-1.jpeg.to").string(),
                                         (fifoPage / "kept-1.jpeg").string(), (fifoPage / "page.out").string()}));
    EXPECT_TRUE(filesIn(out).empty());
    // fifoNote's page stays where it is, since its note could not be read.
    EXPECT_EQ(readFile(fifoNote / "kept-1.jpeg"), "a page");
}

TEST_F(PageStoreTest, ANoteIsUsedOnlyWhenItNamesAnAbsoluteFolderAndAPlainFileName)
{
    struct Case
    {
        const char* what;
        std::string folder, name, extension;
    };
    // A hidden file in a home folder shows that an empty name with the extension "bashrc" is never
    // turned into a write to ".bashrc" there.
    const std::string home = (scratch / "home").string();
    fs::create_directories(home);
    writeFile(fs::path(home) / ".bashrc", "the operator's");
    // Each note breaks one rule. For example, "../escaped" joined to out would give
    // scratch/escaped.jpeg, since out is scratch/out.
    const std::vector<Case> cases = {
        {"an empty name", home, "", "bashrc"},
        {"a name that climbs out", out.string(), "../escaped", "jpeg"},
        {"a name with a folder", out.string(), "a/b", "jpeg"},
        {"a dot", out.string(), ".", "jpeg"},
        {"two dots", out.string(), "..", "jpeg"},
        {"a relative folder", "out", "Image_001", "jpeg"},
        {"an empty folder", "", "Image_001", "jpeg"},
        {"an extension that is no word", out.string(), "Image_001", "/../x"},
    };
    std::vector<std::string> folders;
    int n = 0;
    // One left folder per case, bad0 to bad7, each path with '/' added to match how keptFolders
    // gives them.
    for (const Case& c : cases)
        folders.push_back(
            leftFolder(base, "bad" + std::to_string(n++), {{"kept-1.jpeg", c.what, c.folder, c.name, c.extension}})
                .string() +
            "/");
    const Leftovers leftovers = recoverLeftFolders({base.string()}, questions);
    // A bad note is reported as a failure without any question, and its folder and page both stay.
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_TRUE(questions.earlierAsked.empty());
    EXPECT_EQ(questions.failures.size(), cases.size());
    std::vector<std::string> kept = leftovers.keptFolders;
    std::sort(kept.begin(), kept.end());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(kept, folders);
    EXPECT_EQ(readFile(fs::path(home) / ".bashrc"), "the operator's");
    EXPECT_TRUE(filesIn(out).empty());
    EXPECT_FALSE(fs::exists(scratch / "escaped.jpeg"));
    for (const std::string& folder : folders)
        EXPECT_TRUE(fs::exists(folder + "kept-1.jpeg")) << folder;
}

TEST_F(PageStoreTest, AtStartATakenNameIsAskedWithItsFullPathAndThePagesCanBeKeptForLater)
{
    // Three left folders, each with a page whose name is taken.
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "Image_00" + std::to_string(i);
        writeFile(out / (name + ".jpeg"), "the operator's");
        leftFolder(base, "taken" + std::to_string(i),
                   {{"kept-1.jpeg", "page " + std::to_string(i), out.string(), name, "jpeg"}});
    }
    // The first is renamed, the second keeps them all for later: no third question.
    questions.earlierAnswers = {SaveQuestions::TakenAnswer::Rename, SaveQuestions::TakenAnswer::KeepAll};
    questions.names = {"Renamed"};
    const Leftovers leftovers = recoverLeftFolders({base.string()}, questions);
    ASSERT_EQ(questions.earlierAsked.size(), 2u);
    EXPECT_EQ(questions.earlierAsked[0], (out / "Image_001.jpeg").string());
    EXPECT_EQ(questions.earlierAsked[1], (out / "Image_002.jpeg").string());
    EXPECT_TRUE(questions.failures.empty());
    // Rename with anotherName's "Renamed" puts page 1 in Renamed.jpeg, and taken1's folder goes.
    EXPECT_EQ(readFile(out / "Renamed.jpeg"), "page 1");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(readFile(out / ("Image_00" + std::to_string(i) + ".jpeg")), "the operator's");
    EXPECT_EQ(leftovers.keptFolders,
              (std::vector<std::string> {(base / "ostrelscan-taken2").string() + "/",
                                         (base / "ostrelscan-taken3").string() + "/"}));
    EXPECT_FALSE(fs::exists(base / "ostrelscan-taken1"));

    // The next start asks again, and Yes replaces the file asked about.
    RecordedQuestions next;
    // The next start asks about the two folders left, and Replace writes pages 2 and 3 over the
    // operator's files.
    next.earlierAnswers = {SaveQuestions::TakenAnswer::Replace, SaveQuestions::TakenAnswer::Replace};
    EXPECT_TRUE(recoverLeftFolders({base.string()}, next).keptFolders.empty());
    EXPECT_EQ(next.earlierAsked.size(), 2u);
    EXPECT_EQ(readFile(out / "Image_002.jpeg"), "page 2");
    EXPECT_EQ(readFile(out / "Image_003.jpeg"), "page 3");
}
