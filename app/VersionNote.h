#pragma once
// The program's file version, stored in the executable as an ELF note that
// GetVersionText reads back from the file: major, minor, release and build.

#include <cstdint>

namespace twsp {

inline constexpr const char* VersionNoteSection = ".note.twinsweep.version";
inline constexpr char VersionNoteOwner[] = "Twinsweep";
inline constexpr std::uint32_t VersionNoteType = 1;

struct TVersionNote {
    std::uint32_t nameSize = sizeof(VersionNoteOwner);
    std::uint32_t descriptionSize = 4 * sizeof(std::uint32_t);
    std::uint32_t type = VersionNoteType;
    char name[(sizeof(VersionNoteOwner) + 3) / 4 * 4] = "Twinsweep";
    std::uint32_t version[4];
};

} // namespace twsp

// Places the note in the executable that links the object defining it.
#define TWSP_DEFINE_VERSION_NOTE(major, minor, release, build)                                     \
    extern "C" __attribute__((section(".note.twinsweep.version"), used, aligned(4)))               \
    const twsp::TVersionNote twspVersionNote = {.version = {major, minor, release, build}}
