#pragma once
// The error log: the log store `TLogFile` kept by the main window, and the writer
// `WriteExceptionToLog` that the window registers with the exception notification
// while it exists. The writer and the notification are placeholders for now:
// registering and removing them does nothing yet.

#include <QString>

namespace diagnostics {

// The main window's log store (aLogFile): entries are kept in "error.log".
class TLogFile {
public:
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    // Writes each entry to disk as it is added.
    void setAutoSave(bool on) { m_autoSave = on; }
    bool autoSave() const { return m_autoSave; }

private:
    QString m_fileName;
    bool m_autoSave = false;
};

enum class TNotifierPriority { npFirstChain, npNormal };

// Writes one raised exception to `log`.
void WriteExceptionToLog(TLogFile& log, const char* exceptionClass, const QString& message,
                         const void* raiseAddress);

// Offers every exception raised from now on to WriteExceptionToLog with `log`.
void AddExceptNotifier(TLogFile& log, TNotifierPriority priority);
// Takes out every registration made for `log`.
void RemoveExceptNotifier(TLogFile& log);

} // namespace diagnostics
