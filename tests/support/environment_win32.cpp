#include <cstdlib>
#include <string>

#include "tests/support/scoped_env.h"

namespace rxtest {

// The C runtime's own copy of the environment is what getenv reads; "NAME=" removes NAME.
void SetVariable(const char* name, const char* value) {
    const std::string entry = std::string(name) + "=" + (value != nullptr ? value : "");
    ::_putenv(entry.c_str());
}

}  // namespace rxtest
