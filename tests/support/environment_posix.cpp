/*
 * Sets a variable through setenv, overwriting any value, or removes it when value is null.
 */
#include <cstdlib>

#include "tests/support/scoped_env.h"

namespace rxtest {

void SetVariable(const char* name, const char* value) {
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace rxtest
