/*
 * Turns a raised exception into error-log entries and keeps that writer registered with the
 * exception notification. ExceptionClassLine and ExceptionLocationLine each give one text line.
 * WriteExceptionToLog puts both between empty entries in a single list add, so the log saves once
 * per exception.
 */
#include "diagnostics/CorDebug.h"

#include "diagnostics/LocationInfo.h"

namespace diagnostics {

QString ExceptionClassLine(const TThrownObject& exceptObj) {
    QString line = QStringLiteral("Exception ") + exceptObj.className();
    if (const std::exception* exception = exceptObj.exception())
        line += QStringLiteral(": ") + QString::fromUtf8(exception->what());
    return line;
}

QString ExceptionLocationLine(const TLocationInfo& location) {
    return QStringLiteral("  Exception occured at $%1 (Module \"%2\", Procedure \"%3\", Unit "
                          "\"%4\", Line %5)")
        .arg(
            QStringLiteral("%1").arg(quint64(location.Address), 16, 16, QLatin1Char('0')).toUpper(),
            location.UnitName, location.ProcedureName, location.SourceName,
            QString::number(location.LineNumber));
}

void WriteExceptionToLog(TLogFile& log, const TThrownObject& exceptObj, const void* exceptAddr,
                         bool) {
    log.add(QStringList{QString(), ExceptionClassLine(exceptObj),
                        ExceptionLocationLine(GetLocationInfo(exceptAddr)), QString()});
}

TErrorLogRegistration::TErrorLogRegistration(TLogFile& log)
    : m_registration(
          [&log](const TThrownObject& exceptObj, const void* exceptAddr, bool osException) {
              WriteExceptionToLog(log, exceptObj, exceptAddr, osException);
          },
          TNotifierPriority::npNormal) {}

} // namespace diagnostics
