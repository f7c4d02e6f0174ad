#pragma once

#include <QString>

// The system's own text for an error number (strerror), in the locale it reports it in, as Qt's
// serial port gives its errors too.
QString system_error_text(int error_number);
