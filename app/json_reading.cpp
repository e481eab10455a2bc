#include "app/json_reading.h"

using nlohmann::json;

std::optional<json> parseOutsideJson(const std::string& text)
{
    // The parser is iterative; the callback stops it from building a value deeper than the limit.
    bool tooDeep = false;
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxJsonNesting) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    json document = json::parse(text, limitDepth, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (tooDeep || document.is_discarded())
        return std::nullopt;
    return document;
}

const json* findMember(const json& value, const std::string& key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}
