/*
 * Functions that throw from a known line: each one sets lastThrowLine to the line just below,
 * where its throw or throwing call is.
 */
#include "diagnostics/tests/Throwers.h"

#include <stdexcept>
#include <vector>

namespace diagnostics::tests {

int lastThrowLine = 0;

void throwRuntimeError(const char* message) {
    lastThrowLine = __LINE__ + 1;
    throw std::runtime_error(message);
}

void throwToken() {
    lastThrowLine = __LINE__ + 1;
    throw Token{7};
}

int readPastTheEnd() {
    static volatile int size = 2;
    const std::vector<int> values(static_cast<size_t>(size));
    lastThrowLine = __LINE__ + 1;
    // Index 2 of a two-element vector is past the end, so at() throws std::out_of_range.
    return values.at(static_cast<size_t>(size));
}

} // namespace diagnostics::tests
