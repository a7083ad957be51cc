#pragma once
// The error log's writer: WriteExceptionToLog puts every exception raised while the
// main window exists into the window's log store, at the moment it is raised.

#include "diagnostics/ExceptNotify.h"
#include "diagnostics/LogFile.h"

#include <QString>

namespace diagnostics {

struct TLocationInfo;

// Adds the four entries of one raised exception to `log` and saves once: an empty
// entry, "Exception <class>[: <message>]", the location line, an empty entry.
void WriteExceptionToLog(TLogFile& log, const TThrownObject& exceptObj, const void* exceptAddr,
                         bool osException);

// The class line and the location line of one exception.
QString ExceptionClassLine(const TThrownObject& exceptObj);
QString ExceptionLocationLine(const TLocationInfo& location);

// Keeps WriteExceptionToLog registered for `log` at priority npNormal for its own
// lifetime; the main window holds one from FormCreate to the end of FormDestroy.
class TErrorLogRegistration {
public:
    explicit TErrorLogRegistration(TLogFile& log);

private:
    TExceptNotifierRegistration m_registration;
};

} // namespace diagnostics
