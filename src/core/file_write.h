#pragma once

#include <QByteArray>

namespace file_write {

// Writes all of `bytes` to `fd`, through interrupted and partial writes; false (errno set) on a
// failed write. For the files forced to the disk (backups, line reports).
bool write_all(int fd, const QByteArray &bytes);

} // namespace file_write
