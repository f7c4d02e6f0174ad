#include "folder_watch.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// An entry made, removed or renamed, or the folder itself gone.
constexpr uint32_t CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr size_t EVENT_BUFFER = 4096;

// Reads whatever is pending on a non-blocking descriptor.
void drain(int fd)
{
    char buffer[EVENT_BUFFER];
    while (::read(fd, buffer, sizeof buffer) > 0) {}
}

} // namespace

FolderWatch::FolderWatch()
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

FolderWatch::~FolderWatch()
{
    if (inotify_ >= 0)
        ::close(inotify_);
    if (wake_ >= 0)
        ::close(wake_);
}

void FolderWatch::watch(const QStringList &folders)
{
    if (inotify_ < 0)
        return;
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (folders.contains(it.key())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(inotify_, it.value());
        it = watched_.erase(it);
    }
    for (const QString &folder : folders) {
        // Adding again is harmless and re-arms a watch whose folder was made anew.
        const int descriptor =
            ::inotify_add_watch(inotify_, QFile::encodeName(folder).constData(), CHANGES | IN_ONLYDIR);
        if (descriptor >= 0)
            watched_.insert(folder, descriptor);
        else
            watched_.remove(folder);
    }
}

bool FolderWatch::wait(int timeout_ms)
{
    pollfd descriptors[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(descriptors, 2, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    if (inotify_ >= 0)
        drain(inotify_);
    if (wake_ >= 0)
        drain(wake_);
    return true;
}

void FolderWatch::wake()
{
    if (wake_ < 0)
        return;
    const uint64_t one = 1;
    // A full counter already wakes the waiter; nothing to do about a failed write.
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}
