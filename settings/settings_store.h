// Reading and writing the two settings documents, lastsetting.json and JSONprofiles.json, on plain values.
// Nothing in a settings file may end the program: every reader here is non-throwing and every save
// reports why it wrote nothing.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/profile_options.h"
#include "settings/save_report.h"

// ---- the two documents, read at start-up and written whole by every save ----

extern nlohmann::json j_lastsetting;  // lastsetting.json as last read or written
extern nlohmann::json j_profiles;     // JSONprofiles.json as last read or written

// ---- reading a file ----

enum class SettingsFileState
{
    missing,
    unparsable,
    parsed
};

struct SettingsFile
{
    SettingsFileState state = SettingsFileState::missing;
    nlohmann::json document;  // null unless parsed
};

// One JSON document taking the whole text: whitespace around it is allowed, comments, anything after
// it and nesting deeper than kMaxJsonNesting are errors. Returns false (and leaves document null) on any
// error.
bool parseSettingsText(const std::string& text, nlohmann::json& document);

// Missing: the file does not open or cannot be read; unparsable: it was read but is no JSON document.
SettingsFile readSettingsFile(const std::string& path);

// ---- typed member readers ----
// Each sets target and returns true only when document is an object holding key with a value of a
// fitting type; otherwise target keeps its value.

// Any JSON number, a fraction cut toward zero, or true/false as 1/0. A number beyond the int range does
// not fit.
bool readIntMember(const nlohmann::json& document, const std::string& key, int& target);
// A string only.
bool readTextMember(const nlohmann::json& document, const std::string& key, std::string& target);
// A boolean only.
bool readBoolMember(const nlohmann::json& document, const std::string& key, bool& target);

// value when it is 0 or more, otherwise 0.
int noZero(int value);

// ---- lastsetting.json ----

// The ten members. Texts are the stored bytes: prefix and location UTF-8, the others in the locale's
// multibyte encoding.
struct LastSettings
{
    std::string scannerIP;
    int autoStart = 0;
    int maxDocumentLength = 0;
    std::string filenamePrefix;
    std::string outputLocation;
    std::string fileFormat;
    int language = 0;
    int profile = 0;
    std::string seqNumber;
    bool mergeImage = false;
};

// Takes every present, well-typed member into values; "AutoStart" and "Language" pass through NoZero.
void readLastSettings(const nlohmann::json& document, LastSettings& values);
// Sets the ten members; anything else in the document stays. A document that is not an object becomes one.
void writeLastSettings(nlohmann::json& document, const LastSettings& values);

// ---- JSONprofiles.json ----

// The profile's values and the options table: settings/profile_options.h.

// "profile1".."profile8" for the profile choice's index 0..7; empty for any other index.
std::string profileKeyForIndex(int index);

enum class ChoiceIndexRule
{
    asStored,
    throughNoZero
};

// The profile object document["profiles"][profileKey], or nullptr when the document, "profiles" or the
// profile is absent or not an object.
const nlohmann::json* findProfile(const nlohmann::json& document, const std::string& profileKey);
// Takes every present, well-typed member of the profile into values; false when there is no such profile.
bool readProfile(const nlohmann::json& document, const std::string& profileKey, ProfileValues& values,
                 ChoiceIndexRule rule);
// Sets the 19 members of the profile, creating "profiles" and the profile as needed; a document, "profiles"
// or profile that is not an object is replaced by an object. Other members stay.
void writeProfile(nlohmann::json& document, const std::string& profileKey, const ProfileValues& values);
// A document holding "profile1".."profile8", each with values.
nlohmann::json defaultProfilesDocument(const ProfileValues& values);

// ---- the file-name token list ----

// Splits a saved "FileFormat" into the token list: pieces at "_" (a trailing "_" ends the last piece, empty
// pieces at the start and between two "_" count), each piece's "><" joints split apart, "_" between pieces.
std::vector<std::string> splitFileFormat(const std::string& format);

// ---- writing ----

// The compact dump: no whitespace, members in byte order, non-ASCII as UTF-8 bytes. Bytes that are not
// valid UTF-8 are written as U+FFFD, so one bad text never stops the rest of the settings being saved.
std::string compactDump(const nlohmann::json& document);

// Replaces the file at path by the compact dump: a hidden file beside it (app/whole_file.h), noted in
// recordFolder when one is given, is written, flushed to disk and put in place of the old one. On any
// failure the hidden file is removed and the old file is left as it was; the error names the file and why.
SaveResult saveDocument(const std::string& path, const nlohmann::json& document,
                        const std::string& recordFolder = std::string());
// The same for any bytes. With keepExisting, a file already at path is never replaced: the save then
// fails and the hidden file is removed.
SaveResult saveBytes(const std::string& path, const std::string& bytes, bool keepExisting = false,
                     const std::string& recordFolder = std::string());

// Writes the default profiles document to path. When the file there was unparsable, it is first kept as
// path + ".bad"; if that copy cannot be made, the file is not replaced.
SaveResult saveDefaultProfiles(const std::string& path, const nlohmann::json& document, bool fileWasUnparsable);
