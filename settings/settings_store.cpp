#include "settings/settings_store.h"

#include "app/json_reading.h"
#include "output/filename_pattern.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

json j_lastsetting;
json j_profiles;

namespace {

std::optional<int> toInt(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        if (n < INT_MIN || n > INT_MAX)
            return std::nullopt;
        return static_cast<int>(n);
    }
    case json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(INT_MAX))
            return std::nullopt;
        return static_cast<int>(n);
    }
    case json::value_t::number_float: {
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || d < static_cast<double>(INT_MIN) || d > static_cast<double>(INT_MAX))
            return std::nullopt;
        return static_cast<int>(d);
    }
    default:
        return std::nullopt;
    }
}

// Pieces as a line reader with "_" as line end gives them: a trailing "_" adds no empty piece.
std::vector<std::string> splitAtUnderscores(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == '_') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

fs::path folderOf(const std::string& path)
{
    const fs::path target(path);
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// A save of path writes ".name.??????" beside it: the prefix, then the letters mkstemp fills in.
constexpr std::size_t kTemporaryNameLetters = 6;
std::string temporaryPrefix(const std::string& path) { return "." + fs::path(path).filename().string() + "."; }

bool isTemporaryNameOf(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kTemporaryNameLetters || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

SaveResult failure(const std::string& what, int error)
{
    return SaveResult {false, what + ": " + std::strerror(error)};
}

// Renames without ever replacing a file at to (errno EEXIST then); where the file system cannot do that
// in one step, a hard link does the same.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// Writes all of text to fd, retrying short writes and interruptions; false with errno set on failure.
bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool parseSettingsText(const std::string& text, json& document)
{
    std::optional<json> parsed = parseOutsideJson(text);
    document = parsed ? std::move(*parsed) : json();
    return parsed.has_value();
}

SettingsFile readSettingsFile(const std::string& path)
{
    SettingsFile file;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return file;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return file;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return file;
    file.state = parseSettingsText(text, file.document) ? SettingsFileState::parsed : SettingsFileState::unparsable;
    return file;
}

bool readIntMember(const json& document, const std::string& key, int& target)
{
    const json* member = findMember(document, key);
    if (!member)
        return false;
    const std::optional<int> value = toInt(*member);
    if (!value)
        return false;
    target = *value;
    return true;
}

bool readTextMember(const json& document, const std::string& key, std::string& target)
{
    const json* member = findMember(document, key);
    if (!member || !member->is_string())
        return false;
    target = member->get<std::string>();
    return true;
}

bool readBoolMember(const json& document, const std::string& key, bool& target)
{
    const json* member = findMember(document, key);
    if (!member || !member->is_boolean())
        return false;
    target = member->get<bool>();
    return true;
}

int noZero(int value) { return value >= 0 ? value : 0; }

// ---- lastsetting.json ----

void readLastSettings(const json& document, LastSettings& values)
{
    readTextMember(document, "ScannerIP", values.scannerIP);
    if (readIntMember(document, "AutoStart", values.autoStart))
        values.autoStart = noZero(values.autoStart);
    readIntMember(document, "MaxDocumentLength", values.maxDocumentLength);
    readTextMember(document, "FilenamePrefix", values.filenamePrefix);
    readTextMember(document, "OutputLocation", values.outputLocation);
    readTextMember(document, "FileFormat", values.fileFormat);
    if (readIntMember(document, "Language", values.language))
        values.language = noZero(values.language);
    readIntMember(document, "Profile", values.profile);
    readTextMember(document, "SeqNumber", values.seqNumber);
    readBoolMember(document, "MergeImage", values.mergeImage);
}

void writeLastSettings(json& document, const LastSettings& values)
{
    if (!document.is_object())
        document = json::object();
    document["ScannerIP"] = values.scannerIP;
    document["AutoStart"] = values.autoStart;
    document["MaxDocumentLength"] = values.maxDocumentLength;
    document["FilenamePrefix"] = values.filenamePrefix;
    document["OutputLocation"] = values.outputLocation;
    document["FileFormat"] = values.fileFormat;
    document["Language"] = values.language;
    document["Profile"] = values.profile;
    document["SeqNumber"] = values.seqNumber;
    document["MergeImage"] = values.mergeImage;
}

// ---- JSONprofiles.json ----

std::string profileKeyForIndex(int index)
{
    if (index < 0 || index > 7)
        return std::string();
    return "profile" + std::to_string(index + 1);
}

const json* findProfile(const json& document, const std::string& profileKey)
{
    const json* profiles = findMember(document, "profiles");
    if (!profiles)
        return nullptr;
    const json* profile = findMember(*profiles, profileKey);
    return profile && profile->is_object() ? profile : nullptr;
}

bool readProfile(const json& document, const std::string& profileKey, ProfileValues& values, ChoiceIndexRule rule)
{
    const json* profile = findProfile(document, profileKey);
    if (!profile)
        return false;
    for (const ProfileOption& option : profileOptions()) {
        int& target = values.*option.value;
        if (readIntMember(*profile, option.jsonKey, target) && option.control == OptionControl::choice &&
            rule == ChoiceIndexRule::throughNoZero)
            target = noZero(target);
    }
    return true;
}

void writeProfile(json& document, const std::string& profileKey, const ProfileValues& values)
{
    if (!document.is_object())
        document = json::object();
    json& profiles = document["profiles"];
    if (!profiles.is_object())
        profiles = json::object();
    json& profile = profiles[profileKey];
    if (!profile.is_object())
        profile = json::object();
    for (const ProfileOption& option : profileOptions())
        profile[option.jsonKey] = values.*option.value;
}

json defaultProfilesDocument(const ProfileValues& values)
{
    json document;
    for (int index = 0; index < 8; ++index)
        writeProfile(document, profileKeyForIndex(index), values);
    return document;
}

// ---- the token list ----

std::vector<std::string> splitFileFormat(const std::string& format)
{
    std::vector<std::string> tokens;
    for (const std::string& piece : splitAtUnderscores(format)) {
        for (const std::string& part : splitAtUnderscores(filename_pattern::replaceAll(piece, "><", ">_<")))
            tokens.push_back(part);
        tokens.push_back("_");
    }
    if (!tokens.empty())
        tokens.pop_back();
    return tokens;
}

// ---- writing ----

std::string compactDump(const json& document) { return document.dump(-1, ' ', false, json::error_handler_t::replace); }

SaveResult saveDocument(const std::string& path, const json& document)
{
    return saveBytes(path, compactDump(document));
}

SaveResult saveBytes(const std::string& path, const std::string& text, bool keepExisting)
{
    const fs::path folder = folderOf(path);
    std::string temporary = (folder / (temporaryPrefix(path) + std::string(kTemporaryNameLetters, 'X'))).string();

    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failure("cannot create a temporary file in " + folder.string(), errno);

    // The new file keeps the old one's permissions; a new file is readable by all.
    struct stat old
    {
    };
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

    const auto abandon = [&](const std::string& what, int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temporary.c_str());
        return failure(what, error);
    };
    if (!writeAll(fd, text))
        return abandon("cannot write " + temporary, errno, true);
    if (::fsync(fd) != 0)
        return abandon("cannot write " + temporary, errno, true);
    if (::close(fd) != 0)
        return abandon("cannot write " + temporary, errno, false);
    if (keepExisting) {
        if (!renameNoReplace(temporary, path))
            return abandon("cannot create " + path, errno, false);
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return abandon("cannot replace " + path, errno, false);
    }

    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return SaveResult {};
}

void removeAbandonedTemporaries(const std::string& path, fs::file_time_type now)
{
    const std::string prefix = temporaryPrefix(path);
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(path), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        if (!isTemporaryNameOf(name, prefix) || !it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        const fs::file_time_type written = it->last_write_time(entryError);
        if (!entryError && now - written > std::chrono::minutes(1))
            fs::remove(it->path(), entryError);
    }
}

SaveResult saveDefaultProfiles(const std::string& path, const json& document, bool fileWasUnparsable)
{
    if (fileWasUnparsable) {
        const std::string kept = path + ".bad";
        std::error_code ec;
        fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return SaveResult {false, "cannot keep the unreadable file as " + kept + ": " + ec.message()};
    }
    return saveDocument(path, document);
}
