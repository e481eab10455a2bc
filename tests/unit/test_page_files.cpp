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

TEST_F(PageFiles, Existence)
{
    const fs::path file = scratch / "a";
    writeFile(file, "x");
    EXPECT_TRUE(pathExists(file.string()));
    EXPECT_TRUE(pathExists(scratch.string()));
    EXPECT_FALSE(pathExists((scratch / "b").string()));
}
