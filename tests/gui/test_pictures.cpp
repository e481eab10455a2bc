// Pictures read from files: a file is decoded once while it stays as it was, and read again once it changes.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "forms/pictures.h"

namespace fs = std::filesystem;

namespace {

class CountingLog : public wxLog
{
public:
    int count = 0;

protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
};

class Pictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        // mkdtemp fills in the trailing Xs in place and creates the directory, so each test gets a
        // folder of its own; a null return fails SetUp before any test body runs.
        char pattern[] = "/tmp/ostrel-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a removal problem during teardown from throwing out of the
        // fixture.
        fs::remove_all(dir, ec);
    }

    // A picture of one colour; the time of last change is set, so two writes never look alike by chance.
    void write(const fs::path& file, int width, int height, unsigned char red, int secondsAgo)
    {
        wxImage image(width, height);
        // Red comes from the caller while green and blue stay fixed, so redOf at pixel (0, 0)
        // tells which write a later bitmap came from.
        image.SetRGB(wxRect(0, 0, width, height), red, 10, 20);
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG));
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }

    static wxString name(const fs::path& file) { return wxString::FromUTF8(file.string()); }
    static int redOf(const wxBitmap& bitmap) { return bitmap.ConvertToImage().GetRed(0, 0); }

    fs::path dir;
};

TEST_F(Pictures, AnUnchangedFileIsSharedAlsoThroughAnotherPath)
{
    const fs::path file = dir / "a.png";
    write(file, 6, 4, 200, 100);
    // The directory symlink gives a second spelling of the same file's path, and the last check
    // expects that spelling to return the very same bitmap.
    fs::create_directory_symlink(dir, dir / "linked");

    const wxBitmap first = loadPicture(name(file));
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(first.GetSize(), wxSize(6, 4));
    EXPECT_EQ(redOf(first), 200);
    // IsSameAs compares the shared bitmap data rather than the pixels, so true means the second
    // call handed back what the first one decoded.
    EXPECT_TRUE(loadPicture(name(file)).IsSameAs(first)) << "decoded again";
    EXPECT_TRUE(loadPicture(name(dir / "linked" / "a.png")).IsSameAs(first)) << "decoded again";
}

TEST_F(Pictures, AChangedFileIsReadAgain)
{
    const fs::path file = dir / "b.png";
    write(file, 6, 4, 200, 100);
    const wxBitmap before = loadPicture(name(file));
    ASSERT_EQ(redOf(before), 200);

    struct Change
    {
        const char* what;
        int width, height;
        unsigned char red;
    };
    const Change changes[] = {
        {"same size, other pixels", 6, 4, 50},
        {"other size", 3, 5, 90},
    };
    // Decrementing before each write gives 80, then 70 seconds ago, both newer than the first
    // write at 100, so each change carries a modification time of its own.
    int secondsAgo = 90;
    for (const Change& change : changes) {
        write(file, change.width, change.height, change.red, secondsAgo -= 10);
        const wxBitmap after = loadPicture(name(file));
        ASSERT_TRUE(after.IsOk()) << change.what;
        EXPECT_EQ(after.GetSize(), wxSize(change.width, change.height)) << change.what;
        EXPECT_EQ(redOf(after), change.red) << change.what;
    }
    // The bitmap from the first load is read again after two reloads; the expected 200 shows that
    // reloading made new bitmaps instead of changing this one.
    EXPECT_EQ(redOf(before), 200) << "a bitmap handed out earlier keeps its picture";
}

// PNG files are read by the toolkit's own reader; a file of another kind is still read.
TEST_F(Pictures, APictureOfAnotherKindUnderAPngNameIsReadToo)
{
    const fs::path file = dir / "other.png";
    wxImage image(5, 3);
    image.SetRGB(wxRect(0, 0, 5, 3), 120, 10, 20);
    // The data is written as BMP although the name ends in .png, so only a reader that looks at
    // the content can give the expected size and red value.
    ASSERT_TRUE(image.SaveFile(name(file), wxBITMAP_TYPE_BMP));
    const wxBitmap read = loadPicture(name(file));
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(read.GetSize(), wxSize(5, 3));
    EXPECT_EQ(redOf(read), 120);
}

TEST_F(Pictures, MissingOrUnreadableFilesGiveAnEmptyPictureWithoutAMessage)
{
    // There are four ways to fail: text under a picture name, a directory, a name never written,
    // and a file that was loaded once and then removed.
    std::ofstream(dir / "text.png") << "not a picture";
    fs::create_directory(dir / "folder.png");
    const fs::path file = dir / "gone.png";
    write(file, 2, 2, 1, 100);
    // This successful load runs before the log target is swapped, so it is not counted, and it
    // makes gone.png known to loadPicture before the file goes.
    ASSERT_TRUE(loadPicture(name(file)).IsOk());
    fs::remove(file);

    auto* log = new CountingLog;
    wxLog* previous = wxLog::SetActiveTarget(log);
    for (const char* missing : {"none.png", "text.png", "folder.png", "gone.png"})
        EXPECT_FALSE(loadPicture(name(dir / missing)).IsOk()) << missing;
    // The flush comes before the previous target is restored and the count is read, so any record
    // still waiting is delivered to CountingLog.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    EXPECT_EQ(log->count, 0);
    // Once previous is active again the counting target belongs to the test, so it is deleted
    // here.
    delete log;
}

}  // namespace
