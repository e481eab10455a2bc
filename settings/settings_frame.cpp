// The two settings files on the main window: start-up read, the savers and the profile switch.
#include <algorithm>
#include <filesystem>
#include <utility>

#include <wx/image.h>
#include <wx/log.h>

#include "app/PlenorMain.h"
#include "forms/choice_select.h"
#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "settings/option_rules.h"
#include "settings/profile_options_frame.h"
#include "settings/settings_store.h"

using namespace option_items;

namespace {

void setSliderWithin(wxSlider* slider, int value)
{
    slider->SetValue(std::clamp(value, slider->GetMin(), slider->GetMax()));
}

LastSettings lastSettingsFromGlobals()
{
    LastSettings values;
    values.scannerIP = g_scannerip;
    values.autoStart = g_autostart;
    values.maxDocumentLength = g_maxdoclength;
    values.filenamePrefix = g_filenameprefix;
    values.outputLocation = g_filelocation;
    values.fileFormat = g_filenameformat;
    values.language = g_language;
    values.profile = g_lastprofile;
    values.seqNumber = g_seqnumber;
    values.mergeImage = g_mergeimage;
    return values;
}

void lastSettingsToGlobals(const LastSettings& values)
{
    g_scannerip = values.scannerIP;
    g_autostart = values.autoStart;
    g_maxdoclength = values.maxDocumentLength;
    g_filenameprefix = values.filenamePrefix;
    g_filelocation = values.outputLocation;
    g_filenameformat = values.fileFormat;
    g_language = values.language;
    g_lastprofile = values.profile;
    g_seqnumber = values.seqNumber;
    g_mergeimage = values.mergeImage;
}

// A save of a settings file, noted in the private folder while it is under way. A save that fails in the
// installed folder also tells why the user's own folder is not used.
SaveResult reported(SaveResult result)
{
    if (!result.ok && !s_ownsettingsproblem.empty())
        result.error += "\n" + s_ownsettingsproblem;
    return result;
}

SaveResult saveSettings(const std::string& path, const nlohmann::json& document)
{
    return reported(saveDocument(path, document, s_tmppath));
}

void showSaveFailure(const std::string& reason)
{
    showMessage(ss_save_failed + wxString::FromUTF8(reason), ss_error, wxOK | wxICON_ERROR);
}

// The profile key of the profile choice's selection; another selection keeps the current key.
void takeProfileKeyFromChoice(const wxChoice* choice)
{
    const std::string key = profileKeyForIndex(choice->GetSelection());
    if (!key.empty())
        g_profile = key;
}

}  // namespace

void PlenorFrame::InitSetting()
{
    // 1. Host and login names for the file-name tokens and the session owner.
    // The names live for the program; a second frame (the tests make many) replaces the first's.
    delete[] c_hostname;
    delete[] c_logonname;
    c_hostname = fetchHostname();
    c_logonname = fetchUsername();

    // 2. Last settings: a missing or unparsable file leaves every control as the form made it.
    SettingsFile last = readSettingsFile(s_lastsetting);
    if (last.state == SettingsFileState::parsed) {
        j_lastsetting = std::move(last.document);
        LastSettings values = lastSettingsFromGlobals();
        readLastSettings(j_lastsetting, values);
        lastSettingsToGlobals(values);

        // The Scan page's controls; the other pages' follow once they are made (InitPageSettings).
        m_lastSettingsRead = true;
        selectIfPresent(m_ChLang, g_language);
        m_SIPAdd->ChangeValue(fromLocaleText(g_scannerip));
        selectIfPresent(m_pdAutoStart, g_autostart);
        setSliderWithin(m_slMaxDocLength, g_maxdoclength);
        m_chkMergePDF->SetValue(g_mergeimage);

        if (!g_filenameformat.empty())
            v_fileformat = splitFileFormat(g_filenameformat);
    }

    // 3. The image handlers; a second frame (the window tests make many) finds them registered, with no
    // note about it.
    {
        wxLogNull quiet;
        wxInitAllImageHandlers();
    }
}

// The part of the start-up settings that goes to the pages completeWindow makes.
void PlenorFrame::InitPageSettings()
{
    // 1. The last settings, where InitSetting found them.
    if (m_lastSettingsRead) {
        m_CIpAdd->ChangeValue(fromLocaleText(g_scannerip));
        m_txtPrefix->ChangeValue(wxString::FromUTF8(g_filenameprefix));
        m_dpDestination->SetPath(wxString::FromUTF8(g_filelocation));
        m_txtFormat->ChangeValue(fromLocaleText(g_filenameformat));
        m_mtxtsqno->ChangeValue(fromLocaleText(g_seqnumber));
    }

    // 2. Profiles: the saved profile's values, or eight default profiles from the form's initial values.
    SettingsFile profiles = readSettingsFile(s_jsonprofiles);
    if (profiles.state == SettingsFileState::parsed) {
        j_profiles = std::move(profiles.document);
        g_profile = profileKeyForIndex(g_lastprofile);
        if (g_profile.empty()) {
            g_profile = "profile1";
            g_lastprofile = 0;
        }
        ProfileValues values = profileFromGlobals();
        readProfile(j_profiles, g_profile, values, ChoiceIndexRule::throughNoZero);
        profileToGlobals(values);
        showProfileOn(*this, values);
    } else {
        // Written once with all eight; a failure here keeps the defaults in memory for the next Apply. It
        // is reported once the window runs, when the texts of its language are there.
        j_profiles = defaultProfilesDocument(profileShownOn(*this));
        const SaveResult saved =
            reported(saveDefaultProfiles(s_jsonprofiles, j_profiles, profiles.state == SettingsFileState::unparsable));
        if (!saved.ok)
            CallAfter([reason = saved.error] { showSaveFailure(reason); });
    }
    // The profile the page shows; the option rules follow when the page's texts are in place.
    selectOrNone(m_pdProfile, g_lastprofile);
}

void PlenorFrame::SaveLastSetting() { saveLastSettings(*this); }

SaveResult saveLastSettings(PlenorFrame& frame)
{
    g_filenameprefix = std::string(frame.m_txtPrefix->GetValue().utf8_str());

    LastSettings values;
    values.scannerIP = localeText(frame.m_SIPAdd->GetValue());
    values.autoStart = frame.m_pdAutoStart->GetSelection();
    values.maxDocumentLength = frame.m_slMaxDocLength->GetValue();
    values.filenamePrefix = g_filenameprefix;
    values.outputLocation = g_filelocation;
    values.fileFormat = localeText(frame.m_txtFormat->GetValue());
    values.language = frame.m_ChLang->GetSelection();
    values.profile = frame.m_pdProfile->GetSelection();
    values.seqNumber = localeText(frame.m_mtxtsqno->GetValue());
    values.mergeImage = frame.m_chkMergePDF->GetValue();
    writeLastSettings(j_lastsetting, values);

    // The callers report a failure: Output OK in place of its confirmation, the close in an error box.
    return saveSettings(s_lastsetting, j_lastsetting);
}

void PlenorFrame::SaveJSON()
{
    takeProfileKeyFromChoice(m_pdProfile);
    writeProfile(j_profiles, g_profile, profileShownOn(*this));
    const SaveResult saved = saveSettings(s_jsonprofiles, j_profiles);
    if (!saved.ok)
        showSaveFailure(saved.error);
}

void PlenorFrame::On_pdProfile_Change(wxCommandEvent&)
{
    // 1, 2. The chosen profile's stored values; an absent or wrong-typed member keeps its global.
    takeProfileKeyFromChoice(m_pdProfile);
    ProfileValues values = profileFromGlobals();
    readProfile(j_profiles, g_profile, values, ChoiceIndexRule::asStored);
    profileToGlobals(values);

    // 3. Onto the controls.
    showProfileOn(*this, values);

    // 4. Single-page colour PDF allows none of the image options; the globals keep the stored values.
    if (isPdfOutput(m_pdOutputFormat->GetSelection())) {
        m_pdBS->SetSelection(kNone);
        m_stBSAgg->Hide();
        m_slBSAgg->Hide();
        m_pdFB->SetSelection(kNone);
        m_stFBAgg->Hide();
        m_slFBAgg->Hide();
        m_pdBalMode->SetSelection(kNone);
        for (wxWindow* w : std::initializer_list<wxWindow*> {m_stBalRed, m_slBalRed, m_stBalBlue, m_slBalBlue,
                                                             m_stBalGreen, m_slBalGreen, m_stBalAgg, m_slBalAgg})
            w->Hide();
        m_pdColor->SetSelection(kColorBW);
        m_pdColor->Disable();
        m_pdBlankPage->SetSelection(kNoSkip);
        m_pdBlankPage->Disable();
    } else {
        m_pdColor->Enable();
        m_pdBlankPage->Enable();
    }

    // 5.
    HideShowControl();
}

int PlenorFrame::NoZero(int value) { return noZero(value); }
