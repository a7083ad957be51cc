#pragma once
// "--help" (or "-h") anywhere on a benchmark's command line prints what it measures
// and its options, and runs nothing.

#include <cstdio>
#include <cstring>

inline bool answeredBenchHelp(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
    }
    return false;
}

