#pragma once
// The file version stored in an executable (see VersionNote.h).

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace twsp {

// Major, minor, release and build of `fileName`; none when the file is not there,
// not an executable of this platform, or has no version.
std::optional<std::array<std::uint32_t, 4>> ReadFileVersion(const QString& fileName);

// The full file name of the running executable.
QString RunningExecutableFile();

} // namespace twsp
