/*
 * Converts strerror's bytes with the locale's encoding, so that translated messages stay readable.
 */
#include "system_error.h"

#include <cstring>

QString system_error_text(int error_number)
{
    return QString::fromLocal8Bit(std::strerror(error_number));
}
