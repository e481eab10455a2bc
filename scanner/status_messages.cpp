/*
 * Maps an HTTP status to the operator's text slot, and for 405 picks the text by searching the
 * refused body for known phrases. Both functions return references to global or static strings, so
 * the result stays valid after the call.
 */
#include "scanner/status_messages.h"

#include "app/globals.h"

const wxString& message405(const std::string& body)
{
    struct PhraseText
    {
        const char* phrase;
        const wxString* text;
    };
    // The order decides when a body holds more than one phrase.
    static const PhraseText phrases[] = {
        {"Invalid setting", &ss_invalid_setting},
        {"Session must", &ss_session_create},
        {"Scanning already Active", &ss_Scanning_Active},
        {"Fix error", &ss_fix_error},
    };
    // Matching is by substring, and the first entry wins: a body holding both "Fix error" and
    // "Invalid setting" gives ss_invalid_setting.
    for (const auto& entry : phrases)
        if (body.find(entry.phrase) != std::string::npos)
            return *entry.text;
    return ss_method_not_allow;
}

const wxString& httpStatusMessage(long status, const std::string& refusedConfigurationBody)
{
    // Statuses without a text, 200 included, return this static empty string.
    static const wxString none;
    switch (status) {
    case 400:
        return ss_bad_request;
    case 403:
        return ss_forbidden;
    case 404:
    case 420:
        return ss_image_deleted;
    case 405:
        return message405(refusedConfigurationBody);
    case 406:
        return ss_parameter_invalid;
    case 408:
        return ss_scanner_wakeup;
    case 423:
        return ss_locked;
    case 520:
        return ss_unknown_error;
    default:
        return none;
    }
}
