// A log target for the window tests: keeps every record instead of printing it.
#pragma once

#include <string>
#include <vector>

#include <wx/log.h>

class CapturedLog : public wxLog
{
public:
    struct Record
    {
        wxLogLevel level;
        wxString message;
        std::string function;
    };
    std::vector<Record> records;

    // The records at message level, the level the program logs its failures at.
    std::vector<Record> messages() const
    {
        std::vector<Record> out;
        for (const auto& r : records)
            if (r.level == wxLOG_Message)
                out.push_back(r);
        return out;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override
    {
        records.push_back({level, message, info.func ? info.func : ""});
    }
};
