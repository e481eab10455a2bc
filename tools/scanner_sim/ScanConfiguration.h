// The scanner's stored scan configuration: its 21 keys, their defaults and the checks a PUT must pass.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace scanner_sim {

// A full set of every key with the value a freshly opened session starts with.
nlohmann::json defaultConfiguration();

struct ConfigurationCheck
{
    bool wellFormed = false;  // the body is an object whose "Configuration" member is an object
    std::string invalidKey;   // first key (in key order) that is unknown, of the wrong type or out of range
};

ConfigurationCheck checkConfigurationDocument(const std::string& body);

}  // namespace scanner_sim
