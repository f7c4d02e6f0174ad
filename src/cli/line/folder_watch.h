#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Tells when an entry appears in or leaves one of a few folders (/dev, a by-id folder), so that
// a watcher looks again only then. A blocking wait rather than QFileSystemWatcher: the tool runs
// no event loop, and the wait must end at once at Ctrl-C (wake(), from any thread).
class FolderWatch
{
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Whether the system gave what the watch needs; without it wait() only times out or wakes.
    bool ok() const { return inotify_ >= 0 && wake_ >= 0; }
    // Watches these folders from now on (and no others): one that does not exist is skipped, so
    // callers pass the nearest folder that does and call this again after each look.
    void watch(const QStringList &folders);
    // Blocks until something changed in a watched folder, wake() was called, or timeout_ms
    // passed (-1: no time-out). True unless it timed out.
    bool wait(int timeout_ms);
    // Ends a wait() under way, or makes the next one return at once.
    void wake();

private:
    int inotify_ = -1;
    int wake_ = -1;
    // Watch descriptor of each folder watched.
    QHash<QString, int> watched_;
};
