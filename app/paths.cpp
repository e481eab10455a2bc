#include "app/paths.h"

#include <cerrno>
#include <cstdlib>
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
    std::error_code ec;
    return fs::is_directory(folder, ec) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const struct passwd* user = ::getpwuid(::geteuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// Makes folder and every missing folder above it with mode 0700; true when folder is a folder then.
bool makeFolder(const fs::path& folder)
{
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

bool holdsAnySettingsFile(const fs::path& folder)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / kLastSettingsFileName, ec)) ||
           fs::exists(fs::symlink_status(folder / kProfilesFileName, ec));
}

// Copies the installed settings files that exist into a user folder that holds none yet.
void seedFrom(const fs::path& installed, const fs::path& user)
{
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
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string userSettingsFolder()
{
    fs::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return std::string();
        base = fs::path(home) / ".config";
    }
    // One "/" between the parts, whatever the variable ends in.
    return ((base / OSTRELSCAN_APP_ID).lexically_normal() / "").string();
}

std::string settingsFolder()
{
    const std::string installed = dataFolder() + "JSON/";
    if (canCreateFilesIn(installed))
        return installed;
    const std::string user = userSettingsFolder();
    if (user.empty() || !makeFolder(user))
        return installed;
    seedFrom(installed, user);
    return user;
}
