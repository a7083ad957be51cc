// A program whose file carries the version 2.5.7.9, for GetVersionText's tests.
#include "app/VersionNote.h"

TWSP_DEFINE_VERSION_NOTE(2, 5, 7, 9);

int main() {
    return 0;
}
