#pragma once
// Functions that throw at a known place, for the location lookup.

namespace diagnostics::tests {

// Set by each function just before its throw: the line of the throw.
extern int lastThrowLine;

struct Token {
    int value;
};

[[noreturn]] void throwRuntimeError(const char* message);
[[noreturn]] void throwToken();
// vector::at: the C++ runtime throws for its caller.
int readPastTheEnd();
// Compiled without debug information (NoDebugInfo.cpp).
[[noreturn]] void throwWithoutDebugInfo();

} // namespace diagnostics::tests
