// Sets (or, with nullopt, removes) an environment variable for one scope, then puts the old value back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    // A null value removes the variable.
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name, optionalOf(value)) {}
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Sets (null: removes) the variable for the rest of the scope; the old value still comes back.
    void set(const char* value) { set(optionalOf(value)); }

private:
    static std::optional<std::string> optionalOf(const char* value)
    {
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};
