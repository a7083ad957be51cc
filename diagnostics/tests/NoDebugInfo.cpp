// Compiled with -g0: no debug information covers this code.
#include "diagnostics/tests/Throwers.h"

#include <stdexcept>

namespace diagnostics::tests {

void throwWithoutDebugInfo() {
    throw std::logic_error("no debug information here");
}

} // namespace diagnostics::tests
