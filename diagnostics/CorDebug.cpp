#include "diagnostics/CorDebug.h"

namespace diagnostics {

void WriteExceptionToLog(TLogFile&, const char*, const QString&, const void*) {}

void AddExceptNotifier(TLogFile&, TNotifierPriority) {}

void RemoveExceptNotifier(TLogFile&) {}

} // namespace diagnostics
