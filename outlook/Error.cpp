/*
 * Keeps the Qt message as UTF-8 text, which message() reads back.
 */
#include "outlook/Outlook.h"

namespace outlook {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()) {}

} // namespace outlook
