// The pages on their way from the scanner to the output folder, and the private folder they wait in.
//
// One rule holds for every page: it leaves this machine's keeping only once it is whole in its place.
// A download becomes a whole page once its transfer has ended well; until then a stop may remove it,
// since the scanner still holds the page. A whole page reaches its place by a rename, or by a copy
// written beside the target and then put in place (app/whole_file.h), never over a file there unless the
// operator said Yes to that very file; so no file under the target's name is ever half a page and a file
// replaced there stays whole until the new one stands in its place. A whole page that cannot
// reach its place stays in the private folder as a kept page, like the pages collected for the merge,
// each with a note of where it goes, so that the close, or the next start after a killed run, saves it
// there. Plain file work: no window, no global.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "output/collected_page.h"
#include "output/page_files.h"

// A whole page that has not reached its place yet: its file in the private folder, and where it goes.
struct KeptPage
{
    std::string path;
    std::string folder;
    std::string name;
    std::string extension;
};

// The operator's part in saving a page, and where its failures go; the frame answers with its boxes.
class SaveQuestions
{
public:
    enum class TakenAnswer
    {
        Replace,  // that very file
        Rename,   // ask for another name
        KeepAll,  // keep the pages of earlier runs for later
    };
    virtual ~SaveQuestions() = default;
    // "name.extension" is taken in the page's folder: true replaces that file, false asks for another name.
    virtual bool replaceTaken(const std::string& fileName) = 0;
    // A page of an earlier run is to be saved at `path`, which is taken.
    virtual TakenAnswer earlierPageTaken(const std::string& path) = 0;
    // Another name for the page, without folder and extension.
    virtual std::string anotherName() = 0;
    // The page could not be saved: the path and the system's reason. `keptIn` is the private folder
    // when the page stays there; empty when it is not kept or the caller names the folder itself.
    virtual void saveFailed(const page_files::FileOutcome& outcome, const std::string& keptIn) = 0;
};

class PageStore
{
public:
    PageStore() = default;
    // Lets go of the lock; the folder and the pages in it stay.
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    // ---- the private folder ----

    // Makes the folder with mkdtemp (mode 0700) in the system temporary folder, or in /tmp when that
    // cannot take it, with a lock file inside that stays locked (flock) while the store holds it, so a
    // later start tells it from a killed run's. A store that holds a folder lets go of it first. Should
    // the process be stopped by SIGTERM, SIGINT or SIGHUP, or leave through exit(), only a download that
    // is not yet a whole page goes, and the folder too when nothing else is left in it.
    page_files::FileOutcome open();
    // The folder, ending in "/"; empty while there is none.
    const std::string& folder() const { return folder_; }

    // ---- one download ----

    // Creates or empties the download file. The folder is made again first when there is none or it has
    // gone (a temporary-folder cleaner may remove it); pages whose files went with it are reported to
    // `questions` as not saved and forgotten. Null on failure, with the path and the reason.
    FILE* startDownload(page_files::FileOutcome& outcome, SaveQuestions& questions);
    const std::string& downloadPath() const { return download_; }
    // The transfer ended with the whole page in the download file: from now on a stop leaves it.
    void downloadWhole();

    enum class Result
    {
        Placed,     // whole in its place
        Collected,  // in the collection for the merge
        Kept,       // kept in the private folder, reported
        Lost,       // its file is gone (the folder went), reported
    };

    // Saves the whole download as folder/name.extension. A taken name is asked about: Yes replaces that
    // file, No asks for another name, which is asked about again while it is taken too. A page that
    // cannot be saved is reported and kept.
    Result saveDownload(const std::string& folder, const std::string& name, const std::string& extension,
                        SaveQuestions& questions);
    // Moves the whole download into the collection; the first page of an empty collection names the
    // merged document folder/name.pdf. A page that cannot be moved there is reported and kept.
    Result collectDownload(const std::string& folder, const std::string& name, SaveQuestions& questions);

    // ---- the collection ----

    const std::vector<CollectedPage>& collected() const { return collected_; }
    const int& collectedCount() const { return collectedCount_; }
    const std::string& mergedName() const { return mergedName_; }
    void setMergedName(const std::string& path) { mergedName_ = path; }
    std::vector<std::string> collectedPaths() const;
    // Every collected page is in the merged document on disk now.
    void markCollectedMerged();
    // Saves every collected page that is neither merged nor saved, under its own name in the folder of
    // its batch; a page that fails is reported and stays collected.
    void saveCollectedSingly(SaveQuestions& questions);
    // Removes the files of the pages merged or saved; the others stay for the next merge or the close.
    void releaseDone();

    // ---- kept pages ----

    const std::vector<KeptPage>& kept() const { return kept_; }
    bool holdsPages() const { return !kept_.empty() || !collected_.empty(); }

    // ---- the end ----

    // Saves every kept and collected page in its folder, asked about as any page is, then removes the
    // folder. When a page could not be saved the folder stays with it, and false comes back.
    bool close(SaveQuestions& questions);
    // Without questions: removes the folder unless it holds pages, then lets go of it either way.
    void leave();

private:
    page_files::FileOutcome makeFolder();
    bool folderIsOurs() const;
    void forgetGonePages(SaveQuestions& questions);
    void removeFolder();
    void chooseDownloadName();
    Result keep(const std::string& from, const std::string& folder, const std::string& name,
                const std::string& extension);
    bool saveKept(KeptPage& page, SaveQuestions& questions, const std::string& keptIn);
    void saveCollected(SaveQuestions& questions, const std::string& keptIn);

    std::string folder_;
    dev_t folderDevice_ = 0;
    ino_t folderInode_ = 0;
    int lockFd_ = -1;
    std::string download_;
    std::vector<KeptPage> kept_;
    std::vector<CollectedPage> collected_;
    int collectedCount_ = 0;
    std::string mergedName_;
    unsigned long nextNumber_ = 1;
};

// ---- what killed runs left ----

struct Leftovers
{
    std::vector<std::string> keptFolders;  // folders left because something in them had to stay
    std::vector<std::string> leftAlone;    // what in them is no regular file, or a note that cannot be read
};

// In each base folder (page_files::privateFolderBases() at start-up), every "ostrelscan-*" folder of this user that has
// a lock file no running program holds: the hidden files it noted beside their targets are removed (the same files
// only), its kept and collected pages are saved in their folders, a taken name asked about with its full path as a
// page of an earlier run, its download that was never a whole page goes, and the folder goes once nothing else is left
// in it. Failures go to `questions`; an answer that keeps the pages for later leaves every page still to be saved where
// it is. A folder without a lock file is left alone: a program may be making it. A note is used only when it names an
// absolute folder and a plain file name; nothing that is not a regular file is opened or removed.
Leftovers recoverLeftFolders(const std::vector<std::string>& bases, SaveQuestions& questions);
