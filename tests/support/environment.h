// Environment variables set by tests, the same way on POSIX and Windows.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lilan::testing {

// The variable the home folder comes from.
#ifdef _WIN32
inline constexpr const char* kHomeVariable = "USERPROFILE";
#else
inline constexpr const char* kHomeVariable = "HOME";
#endif

// Sets `name`, or removes it when `value` is empty (nullopt).
inline void setVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The wide call, so that a UTF-8 value is read as UTF-8; an empty value removes the variable.
    auto wide = [](const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
    };
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

inline std::optional<std::string> variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Sets a variable for its scope.
class ScopedVariable {
public:
    ScopedVariable(const std::string& name, const std::optional<std::string>& value)
        : name_(name), saved_(variable(name)) {
        setVariable(name_, value);
    }
    ~ScopedVariable() { setVariable(name_, saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

} // namespace lilan::testing
