/*
 * Keeps the error text twice: UTF-8 for what(), QString for text().
 */
#include "serial_error.h"

SerialError::SerialError(const QString &text) : std::runtime_error(text.toUtf8().toStdString()), text_(text) {}
