/*
 * Holds the two settings documents in memory and converts between them and plain values.
 * readSettingsFile loads a file and classifies it. The typed member readers take a value only when
 * it is present and of a fitting kind. The per-file readers and writers then walk either a fixed
 * key list or the profile options table. Saves are dumped compactly and handed to
 * whole_file::writeWhole, whose outcome becomes a SaveResult.
 */
#include "settings/settings_store.h"

#include "app/whole_file.h"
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

// The writers change these documents in place, so members this code does not know survive every
// save.
json j_lastsetting;
json j_profiles;

namespace {

// Converts one JSON value to an int, or to nothing when the value is not a number or boolean or
// does not fit. For example, true gives 1, 3.9 gives 3, -3.9 gives -3, 1e10 gives nothing and "5"
// gives nothing.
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
        // An unsigned value cannot be negative, so only the upper bound is checked.
        if (n > static_cast<std::uint64_t>(INT_MAX))
            return std::nullopt;
        return static_cast<int>(n);
    }
    case json::value_t::number_float: {
        // Truncation comes before the range test, so -2147483648.7 becomes INT_MIN and fits. NaN
        // fails every comparison, so isfinite is what rejects it.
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
    // For example, "a__b_" gives "a", "" and "b", while "_a" gives "" and "a". An empty text gives
    // no pieces.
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

}  // namespace

bool parseSettingsText(const std::string& text, json& document)
{
    std::optional<json> parsed = parseOutsideJson(text);
    // On failure the document is reset to null, so nothing from an earlier value is left in it.
    document = parsed ? std::move(*parsed) : json();
    return parsed.has_value();
}

SettingsFile readSettingsFile(const std::string& path)
{
    SettingsFile file;
    std::error_code ec;
    // A directory counts as missing instead of being opened. If the check itself fails, it returns
    // false and the open decides.
    if (fs::is_directory(path, ec))
        return file;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return file;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error counts as missing, not unparsable, so no ".bad" copy is asked for.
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

// For example, -1 gives 0 and 5 gives 5.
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
    // "Profile" is not clamped. A stored -1 therefore stays -1, and profileKeyForIndex later turns
    // it into an empty key.
    readIntMember(document, "Profile", values.profile);
    readTextMember(document, "SeqNumber", values.seqNumber);
    readBoolMember(document, "MergeImage", values.mergeImage);
}

void writeLastSettings(json& document, const LastSettings& values)
{
    // A null or array document is replaced, because assigning by string key needs an object.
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
    // For example, 0 gives "profile1" and 7 gives "profile8", while 8 or -1 gives an empty key.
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
    // A profile stored as, say, a string counts as absent.
    return profile && profile->is_object() ? profile : nullptr;
}

bool readProfile(const json& document, const std::string& profileKey, ProfileValues& values, ChoiceIndexRule rule)
{
    const json* profile = findProfile(document, profileKey);
    if (!profile)
        return false;
    for (const ProfileOption& option : profileOptions()) {
        int& target = values.*option.value;
        // Only choice values read under throughNoZero are clamped, so a slider stored as -5 stays
        // -5. A member that fails to read leaves the field as the caller set it.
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
    // Each level is replaced only when it is not an object, so the other profiles and their
    // members keep their values.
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
    // Starts from a null document, which the first writeProfile turns into an object. All eight
    // profiles get the same values.
    for (int index = 0; index < 8; ++index)
        writeProfile(document, profileKeyForIndex(index), values);
    return document;
}

// ---- the token list ----

std::vector<std::string> splitFileFormat(const std::string& format)
{
    std::vector<std::string> tokens;
    // Every piece, even an empty one, is followed by a "_" token. For example, "_x" gives the
    // pieces "" and "x". The empty piece adds no token of its own, only its "_", so the list ends
    // as "_", "x".
    for (const std::string& piece : splitAtUnderscores(format)) {
        for (const std::string& part : splitAtUnderscores(filename_pattern::replaceAll(piece, "><", ">_<")))
            tokens.push_back(part);
        tokens.push_back("_");
    }
    // Removes the "_" added after the last piece. An empty format has no pieces and gives an empty
    // list.
    if (!tokens.empty())
        tokens.pop_back();
    return tokens;
}

// ---- writing ----

std::string compactDump(const json& document) { return document.dump(-1, ' ', false, json::error_handler_t::replace); }

// Always allows an existing file to be replaced.
SaveResult saveDocument(const std::string& path, const json& document, const std::string& recordFolder)
{
    return saveBytes(path, compactDump(document), false, recordFolder);
}

SaveResult saveBytes(const std::string& path, const std::string& text, bool keepExisting,
                     const std::string& recordFolder)
{
    const whole_file::FileOutcome saved = whole_file::writeWhole(
        path, text, keepExisting ? whole_file::Placing::KeepAny : whole_file::Placing::ReplaceOwn, recordFolder, 0644);
    if (saved.ok)
        return SaveResult {};
    // An EEXIST error is worded "cannot create" and any other "cannot write", each followed by the
    // path and the reason.
    return SaveResult {false,
                       (saved.error == EEXIST ? "cannot create " : "cannot write ") + path + ": " + saved.reason};
}

SaveResult saveDefaultProfiles(const std::string& path, const json& document, bool fileWasUnparsable)
{
    // The copy is made before any write. If the copy fails, the save stops and the unreadable file
    // stays where it was.
    if (fileWasUnparsable) {
        const std::string kept = path + ".bad";
        std::error_code ec;
        // The error_code form makes a failed copy return instead of throwing. An older ".bad" file
        // is replaced.
        fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return SaveResult {false, "cannot keep the unreadable file as " + kept + ": " + ec.message()};
    }
    return saveDocument(path, document);
}
