#pragma once
// Environment variables set for one test and put back afterwards.

#include <map>
#include <optional>
#include <string>

class ScopedEnvironment {
public:
    ~ScopedEnvironment();
    // Sets the variable, or removes it when value is nothing.
    void set(const std::string& name, const std::optional<std::string>& value);

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
