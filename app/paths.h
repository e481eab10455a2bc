// Where the program's data folder, its settings files and the user's own folders are.
#pragma once

#include <string>

// The installed data folder, "/opt/apps/<application id>/files/", or the folder named by the environment
// variable OSTRELSCAN_DATA_DIR when it is set (tests and development runs); always ends in "/".
std::string dataFolder();

// The names of the two settings files inside the settings folder.
extern const char* const kLastSettingsFileName;  // "lastsetting.json"
extern const char* const kProfilesFileName;      // "JSONprofiles.json"

// The user's own settings folder, "$XDG_CONFIG_HOME/<application id>/", or "~/.config/<application id>/"
// when that variable is unset or not an absolute path (the home folder from HOME, else from the user
// database). Empty when there is no home folder. Ends in "/"; the folder may not exist yet.
std::string userSettingsFolder();

// The user's own state folder (saved scanner logs when the shared log folder cannot be written),
// "$XDG_STATE_HOME/<application id>/", or "~/.local/state/<application id>/" when that variable is unset or
// not an absolute path (the home folder as for the settings). Empty when there is no home folder. Ends in
// "/"; the folder may not exist yet.
std::string userStateFolder();

// Makes folder and every missing folder above it with mode 0700 (the user's own); true when folder is a
// folder then, otherwise false with the reason in error.
bool makeUserFolder(const std::string& folder, std::string& error);

// The folder of the two settings files, ending in "/". It is the data folder's "JSON/" when the program
// can create files there. Otherwise it is the user's own folder, made on first use (mode 0700) and, while
// it holds neither settings file, given a copy of each installed one that exists; the installed files
// are never changed. When the user's folder cannot be made, the installed folder is used: its files are
// read and every save reports why it fails. `whyNotOwn` then tells which folder of the user's own was
// tried and why it could not be made; it is empty otherwise.
std::string settingsFolder(std::string& whyNotOwn);
std::string settingsFolder();
