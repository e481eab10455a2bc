/*
 * Finds the program's folders. dataFolder comes from an environment override or the installed
 * path, and the user's settings and state folders come from the XDG variables or the home folder.
 * settingsFolder uses the installed "JSON/" folder when this process may create files in it.
 * Otherwise it makes the user's folder with mode 0700 and copies in the installed settings files,
 * but only while that folder holds neither of them. When that fails, it reports the reason through
 * its out parameter.
 */
#include "app/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

const char* const kLastSettingsFileName = "lastsetting.json";
const char* const kProfilesFileName = "JSONprofiles.json";

namespace {

// Whether this process, with the ids it acts under, may create files in folder.
bool canCreateFilesIn(const fs::path& folder)
{
    // The error_code overload makes a missing folder false instead of throwing; AT_EACCESS checks
    // the effective ids, and both write and search permission are needed to add an entry.
    std::error_code ec;
    return fs::is_directory(folder, ec) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string homeFolder()
{
    // An empty HOME counts as unset; then the home of the effective user's passwd entry is used,
    // and "" when there is neither.
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const struct passwd* user = ::getpwuid(::geteuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// The user's own folder of a kind: the XDG variable's folder when it is an absolute path, otherwise the
// home folder's default one; the application id below it.
std::string userFolder(const char* variable, const char* homeDefault)
{
    fs::path base;
    const char* named = std::getenv(variable);
    // A relative value is ignored like an unset one; e.g. XDG_CONFIG_HOME="cfg" falls back to
    // "~/.config".
    if (named && fs::path(named).is_absolute()) {
        base = named;
    } else {
        const std::string home = homeFolder();
        // Empty tells callers there is no folder of the user's own; settingsFolder then keeps the
        // installed one.
        if (home.empty())
            return std::string();
        base = fs::path(home) / homeDefault;
    }
    // One "/" between the parts, whatever the variable ends in.
    return ((base / OSTRELSCAN_APP_ID).lexically_normal() / "").string();
}

bool holdsAnySettingsFile(const fs::path& folder)
{
    // symlink_status makes a link at either name count as present, even a dangling one, so seeding
    // never writes through it.
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / kLastSettingsFileName, ec)) ||
        fs::exists(fs::symlink_status(folder / kProfilesFileName, ec));
}

// Copies the installed settings files that exist into a user folder that holds none yet.
void seedFrom(const fs::path& installed, const fs::path& user)
{
    // Once either file exists the folder is left alone, so the user's own settings are never
    // overwritten; copy_options::none also refuses an existing target, and copy errors are
    // ignored.
    if (holdsAnySettingsFile(user))
        return;
    for (const char* name : {kLastSettingsFileName, kProfilesFileName}) {
        std::error_code ec;
        if (fs::is_regular_file(installed / name, ec))
            fs::copy_file(installed / name, user / name, fs::copy_options::none, ec);
    }
}

}  // namespace

std::string dataFolder()
{
    const char* over = std::getenv("OSTRELSCAN_DATA_DIR");
    std::string folder = (over && *over) ? over : "/opt/apps/" OSTRELSCAN_APP_ID "/files/";
    // back() is safe here: both the override (checked non-empty) and the default are non-empty.
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string userSettingsFolder() { return userFolder("XDG_CONFIG_HOME", ".config"); }

std::string userStateFolder() { return userFolder("XDG_STATE_HOME", ".local/state"); }

bool makeUserFolder(const std::string& folder, std::string& error)
{
    fs::path partial;
    // Makes one component at a time; "/home/u/.config/app/" gives "/", "home", "u", ".config",
    // "app" and a trailing empty part, and existing ones just give EEXIST and keep their modes.
    for (const fs::path& part : fs::path(folder)) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + partial.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    std::error_code ec;
    // EEXIST is also what a plain file at one of the names gives, so the result is checked to be a
    // folder.
    if (!fs::is_directory(folder, ec)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

std::string settingsFolder(std::string& whyNotOwn)
{
    // Cleared first so it is empty whenever a folder of the user's own, or a writable installed
    // one, comes back.
    whyNotOwn.clear();
    const std::string installed = dataFolder() + "JSON/";
    if (canCreateFilesIn(installed))
        return installed;
    const std::string user = userSettingsFolder();
    std::string error;
    if (user.empty()) {
        whyNotOwn = "no settings folder of the user's own: no home folder is known";
        return installed;
    }
    if (!makeUserFolder(user, error)) {
        whyNotOwn = user + ": " + error;
        return installed;
    }
    // Seeding happens only after the folder is made, so the copies always have a place to go.
    seedFrom(installed, user);
    return user;
}

std::string settingsFolder()
{
    std::string whyNotOwn;
    // Same choice, with the reason thrown away.
    return settingsFolder(whyNotOwn);
}
