#pragma once
// AddressSanitizer takes over __cxa_throw: in a checked build the error log's hook sees
// no place for a throw, so the tests of that place skip themselves there.

#include <gtest/gtest.h>

#ifdef TWSP_SANITIZED_BUILD
#define TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED()                                                \
    GTEST_SKIP() << "a sanitizer build does not place throws"
#else
#define TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED() (void)0
#endif
