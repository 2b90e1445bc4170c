// One environment variable set or removed for a test's scope; what was there before comes back.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace rxtest {

class ScopedEnv {
  public:
    // A null `value` removes the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* previous = getenv(name)) {
            m_previous = previous;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(m_previous ? m_previous->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) {
        if (value != nullptr) {
            setenv(m_name.c_str(), value, 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

  private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace rxtest
