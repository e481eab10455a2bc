// The private temporary folder, the download file, the extension of a page, collected-page paths, the
// copy, and the hidden files written beside a target.
#include "output/page_files.h"
#include "tests/shared/file_io.h"
#include "tests/shared/scoped_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace page_files;

namespace {

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

const std::string kJpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
const std::string kTiffLittle("II*\x00\x08\x00\x00\x00", 8);
const std::string kTiffBig("MM\x00*\x00\x00\x00\x08", 8);
const std::string kPdfStart = "%PDF-1.4\n";
const std::string kPngStart("\x89PNG\r\n\x1A\n\x00\x00", 10);

class PageFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ostrel-pagefiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    fs::path scratch;
    // The tests set TMPDIR as they need; it comes back as it was.
    ScopedEnv tmpdir {"TMPDIR", std::getenv("TMPDIR")};
};

}  // namespace

TEST_F(PageFiles, PrivateFolderIsMadeInTheSystemTemporaryFolderForThisUserAlone)
{
    setenv("TMPDIR", scratch.c_str(), 1);
    // Even with a umask that would let everyone in, the folder is the user's alone.
    const mode_t savedMask = umask(0);
    std::string first, second;
    const FileOutcome madeFirst = makePrivateFolder(first);
    const FileOutcome madeSecond = makePrivateFolder(second);
    umask(savedMask);
    ASSERT_TRUE(madeFirst.ok) << madeFirst.path << ": " << madeFirst.reason;
    ASSERT_TRUE(madeSecond.ok);

    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
        EXPECT_EQ(fs::path(folder).parent_path().parent_path(), scratch) << folder;
        struct stat info;
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(info.st_uid, geteuid());
    }

    // Removal takes the contents with it; removing it again is no failure.
    writeFile(fs::path(first) / kDownloadFileName, "page");
    fs::create_directory(fs::path(first) / "inner");
    EXPECT_TRUE(removePrivateFolder(first).ok);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(removePrivateFolder(first).ok);
    EXPECT_TRUE(fs::exists(second));
    removePrivateFolder(second);
}

TEST_F(PageFiles, PrivateFolderFallsBackToTmpWhenTmpdirCannotTakeIt)
{
    struct Case
    {
        const char* tmpdir;  // null: unset
        std::string expectedParent;
    };
    const std::vector<Case> cases = {
        {nullptr, "/tmp"},
        {"", "/tmp"},
        {"/nonexistent-ostrel-folder", "/tmp"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir)
            setenv("TMPDIR", c.tmpdir, 1);
        else
            unsetenv("TMPDIR");
        std::string folder;
        ASSERT_TRUE(makePrivateFolder(folder).ok) << (c.tmpdir ? c.tmpdir : "(unset)");
        EXPECT_EQ(fs::path(folder).parent_path().parent_path(), c.expectedParent) << folder;
        EXPECT_EQ(fs::path(folder).parent_path().filename().string().rfind("ostrelscan-", 0), 0u) << folder;
        removePrivateFolder(folder);
    }
    // A trailing slash in TMPDIR gives no double slash.
    setenv("TMPDIR", (scratch.string() + "/").c_str(), 1);
    std::string folder;
    ASSERT_TRUE(makePrivateFolder(folder).ok);
    EXPECT_EQ(folder.find("//"), std::string::npos) << folder;
    EXPECT_EQ(systemTempFolder(), scratch.string() + "/");
}

TEST_F(PageFiles, DownloadFileIsEmptiedAndNeverWrittenThroughALink)
{
    const fs::path download = scratch / kDownloadFileName;

    // An earlier download is emptied.
    writeFile(download, "an earlier, longer page");
    FileOutcome outcome;
    FILE* file = openDownloadFile(download.string(), outcome);
    ASSERT_NE(file, nullptr) << outcome.reason;
    EXPECT_TRUE(outcome.ok);
    fputs("new", file);
    fclose(file);
    EXPECT_EQ(readFile(download), "new");

    // A link planted at the name is refused, and the file it points to stays as it was.
    const fs::path victim = scratch / "operators-file";
    writeFile(victim, "precious");
    fs::remove(download);
    fs::create_symlink(victim, download);
    file = openDownloadFile(download.string(), outcome);
    EXPECT_EQ(file, nullptr);
    if (file)
        fclose(file);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.path, download.string());
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(readFile(victim), "precious");

    // A folder that is gone: the path and the reason.
    const std::string missing = (scratch / "gone" / kDownloadFileName).string();
    EXPECT_EQ(openDownloadFile(missing, outcome), nullptr);
    EXPECT_EQ(outcome.path, missing);
    EXPECT_EQ(outcome.reason, "No such file or directory");
}

TEST_F(PageFiles, ExtensionComesFromAPlainSubtypeOrFromTheFirstBytes)
{
    struct Case
    {
        std::string contentType;
        std::string bytes;
        std::string extension;
    };
    const std::vector<Case> cases = {
        {"image/jpeg", kPdfStart, "jpeg"},  // a plain subtype is taken as it stands
        {"image/tiff", kJpegStart, "tiff"},
        {"application/pdf", "", "pdf"},
        {"image/svg+xml", "", "svg+xml"},
        {"image/x-ms-bmp", "", "x-ms-bmp"},
        {"image/x-portable-pixmap", kPngStart, "png"},  // 17 characters
        {"image/a.b", "", "a.b"},
        {"image/JPEG", "", "JPEG"},
        {"image/abcdefghijklmnop", "", "abcdefghijklmnop"},  // 16 characters
        {"jpeg", kPngStart, "jpeg"},                         // no "/": the whole text
        {"image/jpeg/x", kJpegStart, "jpeg"},                // "jpeg/x" is no plain word
        // No content type: the first bytes.
        {"", kJpegStart, "jpeg"},
        {"", kTiffLittle, "tiff"},
        {"", kTiffBig, "tiff"},
        {"", kPdfStart, "pdf"},
        {"", kPngStart, "png"},
        {"", "GIF89a", "bin"},
        {"", "", "bin"},
        // A subtype that could place a file elsewhere or is no plain word: the first bytes.
        {"image/../../x", kTiffLittle, "tiff"},
        {"image/../../x", "plain text", "bin"},
        {"../../etc/passwd", kPdfStart, "pdf"},
        {"image/", kPngStart, "png"},
        {"image/.hidden", kJpegStart, "jpeg"},
        {"image/a b", kJpegStart, "jpeg"},
        {"image/jpeg; charset=binary", kJpegStart, "jpeg"},
        {"image/abcdefghijklmnopq", kPdfStart, "pdf"},  // 17 characters
        {"image/x\\y", kJpegStart, "jpeg"},
        {"image/caf\xC3\xA9", kJpegStart, "jpeg"},
        {std::string("image/jp\0eg", 11), kJpegStart, "jpeg"},
    };
    const fs::path download = scratch / kDownloadFileName;
    for (const auto& c : cases) {
        writeFile(download, c.bytes);
        const std::string extension = pageExtension(c.contentType, download.string());
        EXPECT_EQ(extension, c.extension) << "content type \"" << c.contentType << "\"";
        EXPECT_TRUE(isPlainExtension(extension)) << extension;
    }
    // A download file that is not there reads as no bytes.
    EXPECT_EQ(pageExtension("", (scratch / "none").string()), "bin");
}

TEST_F(PageFiles, PlainExtensionWords)
{
    for (const std::string word : {"a", "jpeg", "tar.gz", "svg+xml", "x-y", "A1", "abcdefghijklmnop", "a.", "a..b"})
        EXPECT_TRUE(isPlainExtension(word)) << word;
    for (const std::string word :
         {"", ".", ".a", "..", "a/b", "/", "a b", "a_b", "abcdefghijklmnopq", "a;b", "a\\b", "\xC3\xA9", "a\nb", "~"})
        EXPECT_FALSE(isPlainExtension(word)) << word;
    EXPECT_EQ(subtypeOf("image/jpeg"), "jpeg");
    EXPECT_EQ(subtypeOf("jpeg"), "jpeg");
    EXPECT_EQ(subtypeOf("a/b/c"), "b/c");
    EXPECT_EQ(subtypeOf(""), "");
}

TEST_F(PageFiles, CollectedPagesEachHaveAFileOfTheirOwn)
{
    const std::string folder = scratch.string() + "/";
    std::set<std::string> paths;
    for (std::size_t i = 0; i < 1200; ++i) {
        const std::string path = collectedPagePath(folder, i);
        EXPECT_EQ(fs::path(path).parent_path(), scratch) << path;
        EXPECT_EQ(fs::path(path).extension(), ".pdf") << path;
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), 1200u);
    EXPECT_EQ(collectedPagePath(folder, 7), collectedPagePath(folder, 7));
}

TEST_F(PageFiles, CopyTakesEveryByteAndReplacesALongerFile)
{
    const fs::path source = scratch / "source";
    const std::string bytes = randomBytes(3 * 1024 * 1024 + 17, 1);
    writeFile(source, bytes);
    const fs::path target = scratch / "target.jpeg";
    writeFile(target, randomBytes(5 * 1024 * 1024, 2));

    const FileOutcome copied = copyFile(source.string(), target.string());
    ASSERT_TRUE(copied.ok) << copied.path << ": " << copied.reason;
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_EQ(readFile(source), bytes);

    // An empty page copies as an empty file.
    writeFile(source, "");
    ASSERT_TRUE(copyFile(source.string(), target.string()).ok);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(PageFiles, FailedCopyNamesThePathAndTheReason)
{
    const fs::path source = scratch / "source";
    writeFile(source, "page bytes");
    fs::create_directory(scratch / "folder");
    struct Case
    {
        std::string from;
        std::string to;
        std::string failedPath;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {(scratch / "missing").string(), (scratch / "t1").string(), (scratch / "missing").string(),
         "No such file or directory"},
        {source.string(), (scratch / "gone" / "t2").string(), (scratch / "gone" / "t2").string(),
         "No such file or directory"},
        {source.string(), (scratch / "folder").string(), (scratch / "folder").string(), "Is a directory"},
        {source.string(), (source / "t3").string(), (source / "t3").string(), "Not a directory"},
        {source.string(), "/dev/full", "/dev/full", "No space left on device"},
    };
    for (const auto& c : cases) {
        const FileOutcome outcome = copyFile(c.from, c.to);
        EXPECT_FALSE(outcome.ok) << c.to;
        EXPECT_EQ(outcome.path, c.failedPath);
        EXPECT_EQ(outcome.reason, c.reason) << c.to;
    }
    EXPECT_TRUE(fs::exists("/dev/full"));  // a device is never removed after a failed write
    EXPECT_FALSE(fs::exists(scratch / "t1"));
}

TEST_F(PageFiles, CopyCutOffByAFileSizeLimitLeavesNoHalfPage)
{
    const fs::path source = scratch / "source";
    writeFile(source, randomBytes(3 * 1024 * 1024, 3));
    const fs::path target = scratch / "target.tiff";

    // Over the limit a write fails with EFBIG instead of ending the process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const FileOutcome outcome = copyFile(source.string(), target.string());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.path, target.string());
    EXPECT_EQ(outcome.reason, "File too large");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(PageFiles, MoveAndExistence)
{
    const fs::path from = scratch / "a";
    writeFile(from, "x");
    EXPECT_TRUE(pathExists(from.string()));
    EXPECT_TRUE(pathExists(scratch.string()));
    EXPECT_FALSE(pathExists((scratch / "b").string()));
    ASSERT_TRUE(moveFile(from.string(), (scratch / "b").string()).ok);
    EXPECT_FALSE(pathExists(from.string()));
    EXPECT_EQ(readFile(scratch / "b"), "x");
    const FileOutcome failed = moveFile(from.string(), (scratch / "c").string());
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.reason, "No such file or directory");
}

TEST_F(PageFiles, SiblingFilesAreHiddenBesideTheirTargetWithTheUsualMode)
{
    const mode_t savedMask = umask(027);
    const std::string target = (scratch / "Image_001.pdf").string();
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        const FileOutcome outcome = makeSiblingFile(target, path);
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(fs::path(path).parent_path(), scratch) << path;
        const std::string name = fs::path(path).filename().string();
        EXPECT_EQ(name.rfind(".Image_001.pdf.ostrelscan-", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string(".Image_001.pdf.ostrelscan-").size() + 6) << name;
        EXPECT_TRUE(isSiblingFileName(name)) << name;
        struct stat info;
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        made.insert(path);
    }
    umask(savedMask);
    EXPECT_EQ(made.size(), 20u);
    EXPECT_FALSE(fs::exists(target));

    // A target name near the longest a file may have still gets a sibling, its name shortened.
    const std::string longTarget = (scratch / (std::string(250, 'n') + ".jpeg")).string();
    std::string path;
    ASSERT_TRUE(makeSiblingFile(longTarget, path).ok);
    EXPECT_LE(fs::path(path).filename().string().size(), 255u);
    EXPECT_TRUE(isSiblingFileName(fs::path(path).filename().string()));

    // A folder that is not there: the target and the reason.
    const std::string missing = (scratch / "gone" / "x.jpeg").string();
    const FileOutcome failed = makeSiblingFile(missing, path);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.path, missing);
    EXPECT_EQ(failed.reason, "No such file or directory");
}

TEST_F(PageFiles, SiblingFileNames)
{
    for (const std::string name : {".Image_001.jpeg.ostrelscan-Ab12Cd", ".x.ostrelscan-000000", ".Image_001.pdf.a1B2c3",
                                   ".Scan 7.pdf.ZZZZZZ", ".a.pdf.ostrelscan-abcdef"})
        EXPECT_TRUE(isSiblingFileName(name)) << name;
    for (const std::string name :
         {"Image_001.pdf.a1B2c3", ".bashrc.backup", ".profile.Ab12Cd", ".Image_001.pdf.a1B2c", ".Image_001.pdf.a1B2c3d",
          ".Image_001.pdf.a1-2c3", ".x.ostrelscan-abc", ".x.jpeg.Ab12Cd", ".lock", "Image_001.pdf", ".", ""})
        EXPECT_FALSE(isSiblingFileName(name)) << name;
}
