// The version note read with elfutils' libelf.
#include "app/FileVersion.h"

#include "app/VersionNote.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

namespace twsp {

namespace {

// Walks the notes in one section's data and returns the four 32-bit words of the first note whose
// type, owner name (terminator included) and description size all match; none when no note
// matches.
std::optional<std::array<std::uint32_t, 4>> versionInNotes(Elf_Data* data) {
    size_t offset = 0;
    GElf_Nhdr header;
    size_t nameOffset = 0;
    size_t descriptionOffset = 0;
    // gelf_getnote returns the offset of the next note, or 0 at the end or at a malformed note,
    // and that ends the loop.
    while ((offset = gelf_getnote(data, offset, &header, &nameOffset, &descriptionOffset)) > 0) {
        const auto* bytes = static_cast<const char*>(data->d_buf);
        if (header.n_type != VersionNoteType || header.n_namesz != sizeof(VersionNoteOwner) ||
            std::memcmp(bytes + nameOffset, VersionNoteOwner, sizeof(VersionNoteOwner)) != 0 ||
            header.n_descsz != 4 * sizeof(std::uint32_t))
            continue;
        std::array<std::uint32_t, 4> version;
        // memcpy, because the description offset need not be aligned for uint32_t reads.
        std::memcpy(version.data(), bytes + descriptionOffset, sizeof(version));
        return version;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::array<std::uint32_t, 4>> ReadFileVersion(const QString& fileName) {
    // libelf must be told the ELF version before any other call; EV_NONE means it cannot work with
    // that version.
    if (elf_version(EV_CURRENT) == EV_NONE)
        return std::nullopt;
    const int descriptor = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<std::array<std::uint32_t, 4>> version;
    if (Elf* elf = elf_begin(descriptor, ELF_C_READ_MMAP, nullptr)) {
        size_t names = 0;
        if (elf_kind(elf) == ELF_K_ELF && elf_getshdrstrndx(elf, &names) == 0) {
            // Stops at the first note section with that name that yields a version; other section
            // types are skipped.
            for (Elf_Scn* section = nullptr; !version && (section = elf_nextscn(elf, section));) {
                GElf_Shdr header;
                if (!gelf_getshdr(section, &header) || header.sh_type != SHT_NOTE)
                    continue;
                const char* name = elf_strptr(elf, names, header.sh_name);
                if (name && std::strcmp(name, VersionNoteSection) == 0)
                    version = versionInNotes(elf_getdata(section, nullptr));
            }
        }
        // elf_end runs before the descriptor is closed, because the mapped image belongs to that
        // descriptor.
        elf_end(elf);
    }
    ::close(descriptor);
    return version;
}

QString RunningExecutableFile() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before a QCoreApplication exists, the kernel's link to the running image gives the path.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace twsp
