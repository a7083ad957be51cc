// Test helper: opens the store file named on the command line, says "open", and keeps
// it open until its standard input ends, then closes it and exits; or until it is
// killed, as a crashed program would leave it.
#include "corre/StoreFile.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: corre_hold_store STORE-FILE\n", stderr);
        return 2;
    }
    try {
        auto store = corre::StoreFile::open(QString::fromLocal8Bit(argv[1]));
        store->root();
        std::puts("open");
        std::fflush(stdout);
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
