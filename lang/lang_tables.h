// The three compiled-in language sets and the filling of the current-language slots from them.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

// Language numbers, as stored in g_language and as item indexes of the language choice.
enum LanguageId
{
    kEnglish = 0,
    kTraditionalChinese = 1,
    kSimplifiedChinese = 2,
    kLanguageCount = 3
};

// One text slot with its text in each language (UTF-8).
struct LangTextRow
{
    wxString* slot;
    const char* name;  // the slot's name, for messages
    const char* text[kLanguageCount];
};

// One picture slot. Either a picture name that the language path rule turns into a path, or a
// relative path that is the same in every language.
struct LangPictureRow
{
    wxString* slot;
    const char* name;
    const char* picture;
    bool sameInEveryLanguage;
};

// Every text slot, in the order of the slot list.
const std::vector<LangTextRow>& languageTextRows();
// Every picture slot, in the order of the slot list.
const std::vector<LangPictureRow>& languagePictureRows();

// The picture path of a row relative to the picture folder: "EN/name.png", "TC/name_TC.png",
// "SC/name_SC.png", or the row's fixed path. Empty for a language that does not exist.
std::string languagePicturePath(int language, const LangPictureRow& row);

// Fills every text and picture slot from the set of the given language; picture slots become
// imagepath + relative path. For a language that does not exist no slot changes and false is returned.
bool applyLanguage(int language, const std::string& imagepath);

// A configuration word as the scanner spells it: the slot that shows it, and the output type it
// records (nullptr: the word is no output type and leaves the recorded type alone).
struct ConfigWordDisplay
{
    const wxString* slot;
    const char* outputFormat;
};

// Whole-word, case-sensitive lookup; any word not known (including "Multiple") shows as sl_l_multiple.
ConfigWordDisplay configWordDisplay(const std::string& word);

// The current-language text of a configuration word; records the output type in g_scanneroutputformat.
wxString convertConfigWord(const std::string& word);
