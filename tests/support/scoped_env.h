// One environment variable set or removed for a test's scope; what was there before comes back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace rxtest {

// Sets the variable, or removes it when `value` is null (environment_*.cpp, by system).
void SetVariable(const char* name, const char* value);

class ScopedEnv {
  public:
    // A null `value` removes the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(m_previous ? m_previous->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) { SetVariable(m_name.c_str(), value); }

  private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace rxtest
