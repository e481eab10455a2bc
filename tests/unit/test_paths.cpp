// The settings folder: the installed one when the program may write there, otherwise the user's own,
// made private and seeded once from the installed files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "app/paths.h"
#include "tests/shared/file_io.h"
#include "tests/shared/other_user.h"
#include "tests/shared/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Masks out the set-id and sticky bits, so a folder made 0700 compares equal to owner_all, and any
// extra bit for group or others shows as a mismatch.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Each test gets a fresh tree under /tmp: root/data/JSON as the installed folder, and root/home,
// owned by the other user, as that user's home. OSTRELSCAN_DATA_DIR names root/data, HOME names
// the home, and XDG_CONFIG_HOME starts unset, so userDir is the folder the code should pick for
// that user.
class SettingsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the Xs in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/ostrel-paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The other user must reach the folders below, as it reaches an installed program.
        fs::permissions(root,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
        installed = root / "data" / "JSON";
        fs::create_directories(installed);
        home = root / "home";
        fs::create_directory(home);
        const UserIds ids = otherUserIds();
        // The home belongs to the other user so that, acting as it, the code can make .config
        // there as in a real home; SetUp stops if the owner cannot be changed.
        ASSERT_EQ(::chown(home.c_str(), ids.uid, ids.gid), 0);
        dataDir.set((root / "data").c_str());
        homeVar.set(home.c_str());
        // The expected user folder while XDG_CONFIG_HOME stays unset; tests compare it with a
        // trailing slash added, as settingsFolder returns it.
        userDir = home / ".config" / OSTRELSCAN_APP_ID;
    }
    void TearDown() override
    {
        std::error_code ec;
        // lockInstalled takes write permission from the owner too, so it is added back first, or
        // remove_all could not delete the files inside. The error_code forms keep a failed
        // clean-up from throwing out of TearDown.
        fs::permissions(installed, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    // As an installation leaves it: only root may write there (and, for a test not run as root, nobody).
    void lockInstalled()
    {
        // Mode 0555: everyone may list and read, no one may write, so a process that is not root
        // finds a folder it cannot write.
        fs::permissions(installed,
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    }

    // The decision as a user other than the installer makes it.
    std::string decideAsOtherUser()
    {
        // The other user's identity holds only while `other` lives, so settingsFolder runs inside
        // it. EXPECT, not ASSERT, because gtest's ASSERT macros work only in functions returning
        // void.
        ActAsOtherUser other;
        EXPECT_TRUE(other.ok());
        return settingsFolder();
    }

    // Non-recursive: the names of the folder's direct entries mapped to their contents. The
    // error_code iterator yields nothing for a missing folder, so that case compares as an empty
    // map instead of throwing.
    std::map<std::string, std::string> filesIn(const fs::path& folder) const
    {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            files[entry.path().filename().string()] = readFile(entry.path());
        return files;
    }

    fs::path root, installed, home, userDir;
    // Tests change these variables through set(); nullptr means unset, as the case table of
    // UserFolderNames uses it.
    ScopedEnv dataDir {"OSTRELSCAN_DATA_DIR", nullptr};
    ScopedEnv homeVar {"HOME", nullptr};
    ScopedEnv configVar {"XDG_CONFIG_HOME", nullptr};
};

// The test process owns the installed folder and may write it, so that folder is taken, with a
// trailing slash, and no .config appears in the home.
TEST_F(SettingsFolder, WritableInstalledFolderIsUsedAndNothingIsMadeForTheUser)
{
    writeFile(installed / "lastsetting.json", "{}");
    EXPECT_EQ(settingsFolder(), installed.string() + "/");
    EXPECT_FALSE(fs::exists(home / ".config"));
}

TEST_F(SettingsFolder, InstalledFolderOnlyRootMayWriteGivesAPrivateSeededUserFolder)
{
    writeFile(installed / "lastsetting.json", "{\"ScannerIP\":\"10.0.0.7\"}");
    writeFile(installed / "JSONprofiles.json", "{\"profiles\":{}}");
    lockInstalled();

    // Acting as the other user, who cannot write the locked folder, the decision falls to the user
    // folder.
    EXPECT_EQ(decideAsOtherUser(), userDir.string() + "/");
    // Mode 0700 for both the app folder and the .config above it.
    EXPECT_EQ(modeOf(userDir), fs::perms::owner_all);
    EXPECT_EQ(modeOf(home / ".config"), fs::perms::owner_all);  // made too, as privately
    // The seeded copy has the same names and contents; the size check below keeps two empty maps
    // from passing as equal.
    EXPECT_EQ(filesIn(userDir), filesIn(installed));
    EXPECT_EQ(filesIn(userDir).size(), 2u);

    // The user's own files are never replaced by the installed ones again.
    writeFile(userDir / "lastsetting.json", "{\"ScannerIP\":\"mine\"}");
    // After one file is edited and the other removed, the next decision must not copy the
    // installed files again: lastsetting.json being there is enough, so JSONprofiles.json stays
    // absent.
    fs::remove(userDir / "JSONprofiles.json");
    EXPECT_EQ(decideAsOtherUser(), userDir.string() + "/");
    EXPECT_EQ(filesIn(userDir),
              (std::map<std::string, std::string> {{"lastsetting.json", "{\"ScannerIP\":\"mine\"}"}}));
    // Seeding only reads the installed folder.
    EXPECT_EQ(readFile(installed / "lastsetting.json"), "{\"ScannerIP\":\"10.0.0.7\"}");
}

// Each case gives the installed files, what the user folder holds beforehand (empty: no user
// folder is made) and the user folder expected after the decision.
TEST_F(SettingsFolder, SeedsOnlyAUserFolderThatHoldsNoSettingsFileYet)
{
    using Files = std::map<std::string, std::string>;
    struct Case
    {
        const char* what;
        Files installedFiles;
        Files userFiles;
        Files expected;
    };
    const Files both = {{"lastsetting.json", "installed last"}, {"JSONprofiles.json", "installed profiles"}};
    // The last case shows that only lastsetting.json and JSONprofiles.json count: a folder holding
    // just another file is still seeded, and that file is kept.
    const std::vector<Case> cases = {
        {"both installed", both, {}, both},
        {"one installed", {{"lastsetting.json", "installed last"}}, {}, {{"lastsetting.json", "installed last"}}},
        {"none installed", {}, {}, {}},
        {"user has profiles", both, {{"JSONprofiles.json", "mine"}}, {{"JSONprofiles.json", "mine"}}},
        {"user has last settings", both, {{"lastsetting.json", "mine"}}, {{"lastsetting.json", "mine"}}},
        {"other files do not count",
         both,
         {{"JSONprofiles.json.bad", "old"}},
         {{"lastsetting.json", "installed last"},
          {"JSONprofiles.json", "installed profiles"},
          {"JSONprofiles.json.bad", "old"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the installed folder locked; write permission comes back before
        // it is emptied and refilled.
        fs::permissions(installed, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(home / ".config");
        for (const auto& entry : fs::directory_iterator(installed))
            fs::remove(entry.path());
        for (const auto& [name, text] : c.installedFiles)
            writeFile(installed / name, text);
        // User files are written while acting as the other user, so they and the folders made for
        // them belong to it.
        if (!c.userFiles.empty()) {
            ActAsOtherUser other;
            ASSERT_TRUE(other.ok());
            fs::create_directories(userDir);
            for (const auto& [name, text] : c.userFiles)
                writeFile(userDir / name, text);
        }
        lockInstalled();
        EXPECT_EQ(decideAsOtherUser(), userDir.string() + "/");
        EXPECT_EQ(filesIn(userDir), c.expected);
        // The installed files stay exactly as written, whether or not they were copied.
        EXPECT_EQ(filesIn(installed), c.installedFiles);
    }
}

// userSettingsFolder alone: an absolute XDG_CONFIG_HOME is used with one slash between the parts,
// while a relative or empty one falls back to HOME/.config.
TEST_F(SettingsFolder, UserFolderNames)
{
    const std::string id = OSTRELSCAN_APP_ID;
    struct Case
    {
        const char* config;  // XDG_CONFIG_HOME, nullptr: unset
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/srv/conf", "/srv/conf/" + id + "/"},
        {"/srv/conf/", "/srv/conf/" + id + "/"},
        {"relative/conf", home.string() + "/.config/" + id + "/"},  // not absolute: ignored
        {"", home.string() + "/.config/" + id + "/"},
        {nullptr, home.string() + "/.config/" + id + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(unset)");
        configVar.set(c.config);
        EXPECT_EQ(userSettingsFolder(), c.expected);
    }

    // Without HOME the user database names the home folder.
    configVar.set(nullptr);
    // With HOME unset too, the folder comes from the password entry of the effective user, here
    // the test process itself; lexically_normal keeps a home field with extra slashes or dot parts
    // from making the comparison fail.
    homeVar.set(nullptr);
    const struct passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(userSettingsFolder(), (fs::path(user->pw_dir) / ".config" / id).lexically_normal().string() + "/");
}

// With XDG_CONFIG_HOME set, the user folder is made under it, and HOME/.config is never created.
TEST_F(SettingsFolder, ConfigVariableNamesTheUserFolder)
{
    configVar.set((home / "cfg").c_str());
    lockInstalled();
    EXPECT_EQ(decideAsOtherUser(), (home / "cfg" / OSTRELSCAN_APP_ID).string() + "/");
    EXPECT_TRUE(fs::is_directory(home / "cfg" / OSTRELSCAN_APP_ID));
    EXPECT_FALSE(fs::exists(home / ".config"));
}

TEST_F(SettingsFolder, MissingInstalledFolderGivesTheUserFolder)
{
    // The installed folder is empty, so remove deletes it; with no installed folder the user
    // folder is chosen and made.
    fs::remove(installed);
    EXPECT_EQ(decideAsOtherUser(), userDir.string() + "/");
    EXPECT_TRUE(fs::is_directory(userDir));
}

TEST_F(SettingsFolder, UserFolderThatCannotBeMadeLeavesTheInstalledFolder)
{
    // A plain file where a parent folder of the user folder must go makes that folder impossible
    // to create; the decision then stays with the installed folder, read-only as it is, and writes
    // nothing into it.
    writeFile(home / "plain", "a file where a folder would go");
    configVar.set((home / "plain" / "cfg").c_str());
    writeFile(installed / "lastsetting.json", "{}");
    lockInstalled();
    EXPECT_EQ(decideAsOtherUser(), installed.string() + "/");
    EXPECT_EQ(filesIn(installed).size(), 1u);
}

}  // namespace
