// Reading JSON that comes from outside the program: scanner replies and the settings files.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Deepest nesting accepted, counting the outermost object or array as level 1. The documents of the
// scanner and of the settings files need a few levels; copying and dumping a value recurse, so a
// deeper one could exhaust the stack.
constexpr int kMaxJsonNesting = 64;

// One JSON document taking the whole text: whitespace around it is allowed, comments, anything after
// it and nesting beyond kMaxJsonNesting are errors. Nothing on any error; never throws.
std::optional<nlohmann::json> parseOutsideJson(const std::string& text);

// The member key of value, or nullptr when value is not an object or does not hold key.
const nlohmann::json* findMember(const nlohmann::json& value, const std::string& key);
