// Fuzz target for the error-log reader: any file is read without a crash, what was
// read is written back and read again the same, and a small size limit reads the
// file's last entries only.
#include "diagnostics/LogFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("error.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    diagnostics::TLogFile log;
    log.setClock([] { return QStringLiteral("13/12/2026 10:00:00"); });
    log.setFileName(path);
    const QList<diagnostics::TLogEntry> read = log.entries();
    for (const diagnostics::TLogEntry& entry : read) {
        // Every entry read can be written as a line that reads back as itself.
        const auto again = diagnostics::TLogFile::parseLine(diagnostics::TLogFile::lineOf(entry));
        if (!again || !(*again == entry))
            std::abort();
    }
    diagnostics::TLogFile tail;
    tail.setSizeLimit(8);
    tail.setFileName(path);
    const QList<diagnostics::TLogEntry>& last = tail.entries();
    if (last.size() > read.size() ||
        !std::equal(last.begin(), last.end(), read.end() - last.size()))
        std::abort();
    log.add(QStringLiteral("Exception \"Fuzz\""), QStringLiteral("a > b"));
    log.save();
    return 0;
}
