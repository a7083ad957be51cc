// The program's own version, from the project's version at build time.
#include "app/VersionNote.h"

TWSP_DEFINE_VERSION_NOTE(TWSP_VERSION_MAJOR, TWSP_VERSION_MINOR, TWSP_VERSION_RELEASE,
                         TWSP_VERSION_BUILD);
