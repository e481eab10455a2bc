// The scanner log's lines, the names of saved logs, the save with its fallback folder, and the user's
// state folder.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/paths.h"
#include "scanner/scanner_log.h"
#include "tests/shared/other_user.h"
#include "tests/shared/scoped_env.h"
#include "tests/shared/file_io.h"

namespace fs = std::filesystem;

namespace {

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    // Recursing through every level and keeping each entry that is not a folder means plain files
    // and symbolic links both show up, dangling links included, so a stray temporary file or link
    // anywhere below fails the comparison.
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            out.push_back(fs::relative(entry.path(), folder).string());
    // Sorting makes the result independent of the order the directory iterator happens to yield,
    // so tests can compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// 2024-03-05 07:08:09 UTC and 2023-12-31 23:59:59 UTC.
constexpr std::time_t kMorning = 1709622489;
constexpr std::time_t kYearEnd = 1704067199;

// Names are in local time: the tests fix the zone.
class UtcZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Setting TZ alone is not enough; tzset makes the C library re-read it, otherwise
        // local-time conversions could keep an earlier zone.
        tz_.emplace("TZ", std::string("UTC"));
        tzset();
    }
    void TearDown() override
    {
        // The variable is restored first and tzset runs after, so the library picks up the
        // restored zone rather than UTC.
        tz_.reset();
        tzset();
    }

private:
    // Held in an optional so the variable is set only in SetUp and put back at a chosen point in
    // TearDown, not when the fixture object is built or destroyed.
    std::optional<ScopedEnv> tz_;
};

class LogFolders : public UtcZone
{
protected:
    void SetUp() override
    {
        UtcZone::SetUp();
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // literal.
        char pattern[] = "/tmp/ostrel-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        preferred = dir / "varlog";
        fs::create_directory(preferred);
        // Only the path is set; the folder is not created, because one test checks that a save
        // into the preferred folder never makes it.
        own = dir / "state" / "com.dovrin.ostrelscan";
        // A folder below a plain file cannot be written, by root neither.
        writeFile(dir / "plainfile", "not a folder");
        // Folders are passed as strings ending in "/" and the tests expect the file name appended
        // directly, e.g. preferredFolder() + "scannerlog_...log".
        unwritable = (dir / "plainfile" / "log").string() + "/";
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown, for
        // instance after a test has changed permissions inside dir.
        fs::remove_all(dir, ec);
        UtcZone::TearDown();
    }
    std::string preferredFolder() const { return preferred.string() + "/"; }
    std::string ownFolder() const { return own.string() + "/"; }

    fs::path dir, preferred, own;
    std::string unwritable;
};

}  // namespace

// The view adds each line with a line feed after it; it takes them in one piece of the body.
TEST(LogView, EveryLineWithItsLineFeedKeepingCarriageReturns)
{
    struct Case
    {
        std::string body;
        std::vector<std::string> lines;  // split at each line feed
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one\r", "two\r"}},
        {"one\r\ntwo", {"one\r", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"\n", {""}},
        {"a\n\n\nb", {"a", "", "", "b"}},
        {"\r\n\r\n", {"\r", "\r"}},
        {"carriage\ronly\n", {"carriage\ronly"}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
        {"not \xff\xfe UTF-8 \xe4\xb8", {"not \xff\xfe UTF-8 \xe4\xb8"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& line : c.lines)
            shown += line + "\n";
        const LogViewText text = logViewText(c.body, 1000);
        // Comparing data pointers shows the view points into c.body's own storage rather than into
        // a copied buffer.
        EXPECT_EQ(text.bytes.data(), c.body.data()) << "the body itself, not a copy: " << c.body;
        // Only the sum of bytes and the optional added feed is checked, so for "one\ntwo\n" it
        // does not matter whether the last feed comes from the body or from lineFeed; for ""
        // lineFeed must be false.
        EXPECT_EQ(std::string(text.bytes) + (text.lineFeed ? "\n" : ""), shown) << "body: " << c.body;
    }
}

TEST(LogView, AViewWithLessRoomTakesTheFirstBytes)
{
    struct Case
    {
        std::string body;
        std::size_t room;
        std::string shown;
    };
    const Case cases[] = {
        {"one\ntwo", 7, "one\ntwo"},  // the line feed would not fit
        {"one\ntwo", 8, "one\ntwo\n"}, {"one\ntwo\n", 8, "one\ntwo\n"}, {"one\ntwo\n", 5, "one\nt"}, {"one", 0, ""},
    };
    for (const Case& c : cases) {
        const LogViewText text = logViewText(c.body, c.room);
        EXPECT_EQ(std::string(text.bytes) + (text.lineFeed ? "\n" : ""), c.shown) << c.body << " in " << c.room;
    }
}

TEST_F(UtcZone, LogFileNamesInLocalTimeNumberedWithinASecond)
{
    // Count 1 gives the same name as no count; only from 2 on is "_N" put before ".log".
    EXPECT_EQ(logFileName(kMorning), "scannerlog_2024-03-05_07-08-09.log");
    EXPECT_EQ(logFileName(kMorning, 1), "scannerlog_2024-03-05_07-08-09.log");
    EXPECT_EQ(logFileName(kMorning, 2), "scannerlog_2024-03-05_07-08-09_2.log");
    EXPECT_EQ(logFileName(kMorning, 3), "scannerlog_2024-03-05_07-08-09_3.log");
    EXPECT_EQ(logFileName(kMorning, 12), "scannerlog_2024-03-05_07-08-09_12.log");
    EXPECT_EQ(logFileName(kYearEnd), "scannerlog_2023-12-31_23-59-59.log");

    // POSIX zone strings count the offset west of UTC, so "UTC-8" is eight hours ahead and
    // 23:59:59 on the last day of the year becomes 07:59:59 the next day.
    ScopedEnv zone("TZ", std::string("UTC-8"));  // eight hours east
    tzset();
    EXPECT_EQ(logFileName(kYearEnd), "scannerlog_2024-01-01_07-59-59.log");
}

TEST_F(LogFolders, SavedByteForByteUnderANewNameEachTime)
{
    // The explicit length 24 keeps the embedded nul and everything after it, which a plain literal
    // would cut off.
    const std::string body = std::string("first\r\nline\0two\r\n\xff\xfe tail", 24);
    const LogSaveResult first = saveScannerLog(body, kMorning, preferredFolder(), ownFolder());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.path, preferredFolder() + "scannerlog_2024-03-05_07-08-09.log");
    EXPECT_EQ(readFile(first.path), body);

    // The same second again, twice: new files, the first ones untouched.
    const LogSaveResult second = saveScannerLog("second", kMorning, preferredFolder(), ownFolder());
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.path, preferredFolder() + "scannerlog_2024-03-05_07-08-09_2.log");
    // An empty body still produces its own numbered file, as _3 here.
    const LogSaveResult third = saveScannerLog("", kMorning, preferredFolder(), ownFolder());
    ASSERT_TRUE(third.ok) << third.error;
    EXPECT_EQ(third.path, preferredFolder() + "scannerlog_2024-03-05_07-08-09_3.log");

    EXPECT_EQ(readFile(first.path), body);
    EXPECT_EQ(readFile(second.path), "second");
    EXPECT_EQ(readFile(third.path), "");
    // Besides plainfile from SetUp only the three logs exist, so no temporary file is left behind.
    EXPECT_EQ(filesBelow(dir),
              (std::vector<std::string> {"plainfile", "varlog/scannerlog_2024-03-05_07-08-09.log",
                                         "varlog/scannerlog_2024-03-05_07-08-09_2.log",
                                         "varlog/scannerlog_2024-03-05_07-08-09_3.log"}));
    EXPECT_FALSE(fs::exists(own)) << "the own folder is made only when it is needed";
}

TEST_F(LogFolders, AnyEntryHoldingTheNameIsLeftAlone)
{
    // A folder and a dangling link hold the first two names; neither is replaced or followed.
    fs::create_directory(preferred / "scannerlog_2024-03-05_07-08-09.log");
    // A dangling link already holds the _2 name; fs::exists on dir / "nowhere" staying false shows
    // the save did not write through it.
    fs::create_symlink(dir / "nowhere", preferred / "scannerlog_2024-03-05_07-08-09_2.log");
    const LogSaveResult saved = saveScannerLog("log", kMorning, preferredFolder(), ownFolder());
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.path, preferredFolder() + "scannerlog_2024-03-05_07-08-09_3.log");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_directory(preferred / "scannerlog_2024-03-05_07-08-09.log"));
}

TEST_F(LogFolders, UnwritableFolderFallsBackToTheOwnFolderMadePrivate)
{
    // The folder below a plain file fails with "Not a directory", so the log lands in the own
    // folder.
    const LogSaveResult saved = saveScannerLog("log\r\n", kMorning, unwritable, ownFolder());
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.path, ownFolder() + "scannerlog_2024-03-05_07-08-09.log");
    EXPECT_EQ(readFile(saved.path), "log\r\n");
    // Both the intermediate "state" folder and the own folder must come out with mode 0700;
    // masking with perms::all ignores setuid, setgid and sticky bits.
    for (const fs::path& made : {dir / "state", own})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;

    // The next one in the same second finds the folder there and numbers its file.
    const LogSaveResult next = saveScannerLog("next", kMorning, unwritable, ownFolder());
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.path, ownFolder() + "scannerlog_2024-03-05_07-08-09_2.log");
}

// The shared log folder as an installation has it: only root may write there. Another user's log goes
// to that user's own folder, as that user's file.
TEST_F(LogFolders, FolderOnlyRootMayWriteGivesTheOtherUserTheirOwnFolder)
{
    // dir becomes 0701, so other users can pass through it but not list it; preferred then becomes
    // 0505, which gives no write bit to anyone.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
    fs::create_directory(dir / "home");
    const UserIds ids = otherUserIds();
    // The other user must own home to be able to create .local and the folders below it.
    ASSERT_EQ(::chown((dir / "home").c_str(), ids.uid, ids.gid), 0);
    // own is reset here because SetUp pointed it under dir / "state", which this test does not
    // use.
    own = dir / "home" / ".local" / "state" / "com.dovrin.ostrelscan";
    fs::permissions(preferred,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);

    // Declared outside the block so the result outlives other; the checks after the block run once
    // other has gone out of scope.
    LogSaveResult saved;
    {
        ActAsOtherUser other;
        ASSERT_TRUE(other.ok());
        saved = saveScannerLog("log\r\n", kMorning, preferredFolder(), ownFolder());
    }
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.path, ownFolder() + "scannerlog_2024-03-05_07-08-09.log");
    EXPECT_EQ(readFile(saved.path), "log\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(saved.path.c_str(), &st), 0);
    // The file must belong to the other user, not to the user running the test.
    EXPECT_EQ(st.st_uid, ids.uid);
    for (const fs::path& made : {dir / "home" / ".local", dir / "home" / ".local" / "state", own})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    EXPECT_TRUE(fs::is_empty(preferred));
}

TEST_F(LogFolders, NoFolderWritableReportsEveryPathAndReason)
{
    // Placing the own folder below a plain file too makes both attempts fail with "Not a
    // directory".
    const std::string ownUnwritable = (dir / "plainfile" / "state").string() + "/";
    struct Case
    {
        std::string own;
        std::string ownReason;  // part of the report about the own folder
    };
    // The first case expects the reason to name both the own folder string and the folder that
    // could not be made; an empty own folder yields a fixed sentence instead.
    const Case cases[] = {
        {ownUnwritable,
         ownUnwritable + ": cannot make the folder " + (dir / "plainfile" / "state").string() + ": Not a directory"},
        {"", "no folder of the user's own"},
    };
    for (const Case& c : cases) {
        const LogSaveResult saved = saveScannerLog("log", kMorning, unwritable, c.own);
        EXPECT_FALSE(saved.ok);
        // Position 0 means the report opens with the preferred folder's attempt, its full file
        // path and its reason, before anything about the own folder.
        EXPECT_EQ(saved.error.find(unwritable + "scannerlog_2024-03-05_07-08-09.log: Not a directory\n"), 0u)
            << saved.error;
        EXPECT_NE(saved.error.find("Not a directory\n"), std::string::npos) << saved.error;
        EXPECT_NE(saved.error.find(c.ownReason), std::string::npos) << saved.error;
    }
    // Neither failure may create anything, so only plainfile remains.
    EXPECT_EQ(filesBelow(dir), std::vector<std::string> {"plainfile"});
}

// A write cut short (here by the file-size limit) leaves no file and no temporary file in either folder.
TEST_F(LogFolders, WholeOrNothing)
{
    const std::string body(4096, 'x');
    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ by default ends the process when the size limit is exceeded; ignoring it turns the
    // oversized write into an ordinary failure reported as "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, to 100 bytes, well under the 4096-byte body, so the limit
    // can be raised back to the saved value afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const LogSaveResult result = saveScannerLog(body, kMorning, preferredFolder(), ownFolder());
    // Limit and handler are put back right after the save, before any check, so later file reads
    // and tests are not bound by the 100-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok);
    // Both folders are tried and each failure gets one line; the lines are joined by "\n" with
    // none after the last.
    EXPECT_EQ(result.error,
              preferredFolder() + "scannerlog_2024-03-05_07-08-09.log: File too large\n" + ownFolder() +
                  "scannerlog_2024-03-05_07-08-09.log: File too large");
    EXPECT_EQ(filesBelow(dir), std::vector<std::string> {"plainfile"});
}

TEST(UserStateFolder, FromTheEnvironment)
{
    using Env = std::optional<std::string>;
    struct Case
    {
        Env state, home;
        std::string folder;
    };
    // A trailing slash on XDG_STATE_HOME is not doubled; an empty or relative XDG_STATE_HOME is
    // ignored in favour of HOME/.local/state, and HOME's trailing slash is dropped.
    const Case cases[] = {
        {"/srv/state", "/home/op", "/srv/state/com.dovrin.ostrelscan/"},
        {"/srv/state/", "/home/op", "/srv/state/com.dovrin.ostrelscan/"},
        {std::nullopt, "/home/op", "/home/op/.local/state/com.dovrin.ostrelscan/"},
        {"", "/home/op/", "/home/op/.local/state/com.dovrin.ostrelscan/"},
        {"relative/state", "/home/op", "/home/op/.local/state/com.dovrin.ostrelscan/"},
    };
    for (const Case& c : cases) {
        // A nullopt case stands for an unset variable, which the message prints as "(unset)".
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userStateFolder(), c.folder) << c.state.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }

    // Without HOME the user database names the home folder.
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    const struct passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    // lexically_normal collapses a doubled slash if pw_dir itself ends in "/", matching the single
    // slashes in the returned folder.
    EXPECT_EQ(userStateFolder(),
              (fs::path(user->pw_dir) / ".local/state/com.dovrin.ostrelscan").lexically_normal().string() + "/");
}
