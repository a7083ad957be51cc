#pragma once
// The log store kept by the main window (aLogFile): an ordered list of entries,
// oldest first, kept in a text file of one line per entry and capped in size.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace diagnostics {

enum class TLogSeverity { Error, Warning, Information };

struct TLogEntry {
    QString time;
    QString title;
    TLogSeverity severity = TLogSeverity::Error;
    QString description;

    bool operator==(const TLogEntry&) const = default;
};

class TLogFile {
public:
    // Characters (with the line ends) that the newest entries may fill before older
    // ones are dropped.
    static constexpr qsizetype DefaultSizeLimit = 1048576;

    // Names the file. When it exists, the list is emptied and loaded from it: from a
    // regular file only (a FIFO or a device is not opened for waiting, nor read), and
    // only the lines that begin in its last three bytes per character of the size
    // limit, which hold the lines that trimming keeps (but for an oldest one that
    // begins further back).
    void setFileName(const QString& fileName);
    QString fileName() const { return m_fileName; }
    // Saves the whole list after every change (but see Burst); never while the file name
    // is empty.
    void setAutoSave(bool on) { m_autoSave = on; }
    bool autoSave() const { return m_autoSave && !m_fileName.isEmpty(); }
    // Set before the file name, as it also bounds what is read of the file.
    void setSizeLimit(qsizetype limit) { m_sizeLimit = limit; }
    qsizetype sizeLimit() const { return m_sizeLimit; }
    // The time text of new entries; the user's short date and long time of now unless
    // set.
    void setClock(std::function<QString()> clock) { m_clock = std::move(clock); }

    // Adds an entry of severity error stamped with the current time, trims and saves.
    void add(const QString& title, const QString& description = {});
    // Adds an entry for each title, then saves once.
    void add(const QStringList& titles);
    const QList<TLogEntry>& entries() const { return m_entries; }

    // Replaces the file with the list; false (and the former file kept whole) when it
    // cannot be written.
    bool save() const;

    // A burst of entries, such as the failures of a run that fails item after item: while
    // one lives, the automatic save waits, and the entries added meanwhile are saved once,
    // when the outermost burst ends. The file is the whole log, so saving it for every
    // entry would rewrite up to the size limit each time.
    class Burst {
    public:
        explicit Burst(TLogFile& log) : m_log(log) { ++m_log.m_bursts; }
        ~Burst();
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;

    private:
        TLogFile& m_log;
    };

    // The file's line of an entry, without its line end.
    static QString lineOf(const TLogEntry& entry);
    // The entry of a file line; none for a line that holds no "[...]".
    static std::optional<TLogEntry> parseLine(const QString& line);
    static QString severityName(TLogSeverity severity);
    // The current local time as the user's short date and long time.
    static QString currentTimeText();

private:
    void append(const QString& title, const QString& description);
    void trim();
    void load();
    // Saves now, or when the burst ends.
    void autoSaveNow();
    static qsizetype charsOf(const TLogEntry& entry);

    QList<TLogEntry> m_entries;
    QString m_fileName;
    bool m_autoSave = false;
    qsizetype m_sizeLimit = DefaultSizeLimit;
    std::function<QString()> m_clock;
    // The characters of all entries' lines with their line ends, kept as entries come and
    // go, so that trimming after an entry costs only the entries it drops.
    qsizetype m_chars = 0;
    int m_bursts = 0;
    bool m_savePending = false;
};

} // namespace diagnostics
