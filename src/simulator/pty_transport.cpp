#include "pty_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A partial request that sees no further byte for this long is dropped as junk, so a host that
// sends half a frame cannot wedge the device.
constexpr int STALE_INPUT_MS = 1000;
constexpr int READ_BLOCK = 4096;
// How often held output checks whether the host has opened the port.
constexpr int HOST_RECHECK_MS = 10;
// How long hang_up() waits for the thread to close the line.
constexpr auto HANG_UP_WAIT = std::chrono::seconds(2);

// The highest priority of an ordinary thread: it cannot starve the machine as a real-time one could.
constexpr int RAISED_NICE = -20;
std::atomic<bool> raise_lines{false};

int wait_until(int timeout, int other)
{
    return timeout < 0 ? other : std::min(timeout, other);
}

} // namespace

PtyTransport::PtyTransport(Handler handler) : handler_(std::move(handler)) {}

PtyTransport::~PtyTransport()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stopping_ = true;
        poke();
    }
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

bool PtyTransport::start()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (thread_.joinable())
        return true;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return false;
    const char *name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    if (!name) {
        ::close(master);
        return false;
    }
    const QString path = QString::fromLocal8Bit(name);
    // Our own hold on the slave: without it the master reports a hang-up while the host has the
    // port closed, and the thread would spin on it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0 || ::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_ = slave;
    path_ = path;
    // Decided here, at the start, whatever the setting is by the time the thread runs.
    const bool raise = raise_lines;
    thread_ = std::thread([this, raise] {
        // On Linux a thread's nice value is its own, set by its thread id.
        if (raise)
            priority_raised_ = ::setpriority(PRIO_PROCESS, id_t(::gettid()), RAISED_NICE) == 0;
        run();
    });
    return true;
}

QString PtyTransport::port_path() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return path_;
}

void PtyTransport::send(const Reply &steps)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queue(steps, Clock::now());
    poke();
}

void PtyTransport::hang_up()
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (!thread_.joinable()) {
        close_master();
        return;
    }
    // The thread closes the master itself: a close from here while that thread sits in poll()
    // on it takes effect only when the poll returns, so the host could still find the line alive
    // right after this call.
    queue(reply::hang_up(), Clock::now());
    poke();
    hung_up_changed_.wait_for(lock, HANG_UP_WAIT, [this] { return hung_up_; });
}

bool PtyTransport::is_hung_up() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return hung_up_;
}

void PtyTransport::poke()
{
    if (wake_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
}

void PtyTransport::queue(const Reply &steps, Clock::time_point from)
{
    Clock::time_point at = from;
    for (const ReplyStep &step : steps) {
        at += std::chrono::milliseconds(std::max(0, step.delay_ms));
        outputs_.push_back(Output{at, output_order_++, step.bytes, step.hang_up});
    }
}

void PtyTransport::take_input(Clock::time_point now, bool flush_stale)
{
    while (!input_.isEmpty()) {
        const qsizetype used = read_request(input_.unread(), flush_stale, request_);
        if (used == 0)
            break;
        queue(handler_(request_, now), now);
        input_.take(used);
    }
}

void PtyTransport::close_master()
{
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    hung_up_ = true;
    pending_write_.clear();
    input_.clear();
    hung_up_changed_.notify_all();
}

// While nobody holds the port in raw mode (closed, or Qt has restored the cooked settings on
// close), the line echoes: the device would read its own answers back as requests. Output waits
// for the host instead, as it would in the input queue of a raw line.
bool PtyTransport::host_listening() const
{
    termios tio{};
    return slave_ >= 0 && ::tcgetattr(slave_, &tio) == 0 && !(tio.c_lflag & ECHO);
}

void PtyTransport::write_pending()
{
    if (!host_listening())
        return;
    while (master_ >= 0 && !pending_write_.isEmpty()) {
        const QByteArrayView pending = pending_write_.unread();
        const ssize_t n = ::write(master_, pending.data(), size_t(pending.size()));
        if (n > 0) {
            pending_write_.take(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EAGAIN: the line is full, try again when poll says so
        }
    }
}

// Moves the outputs that are due to the line; returns the wait until the next one (-1: none).
int PtyTransport::release_due(Clock::time_point now)
{
    std::sort(outputs_.begin(), outputs_.end(),
              [](const Output &a, const Output &b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    size_t done = 0;
    for (; done < outputs_.size() && outputs_[done].due <= now; ++done) {
        if (hung_up_)
            continue;
        if (outputs_[done].hang_up) {
            write_pending(); // what was sent before the hang-up still goes out
            close_master();
        } else {
            pending_write_.append(outputs_[done].bytes);
        }
    }
    outputs_.erase(outputs_.begin(), outputs_.begin() + long(done));
    write_pending();
    if (outputs_.empty())
        return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(outputs_.front().due - now).count();
    return int(std::max<long long>(1, wait + 1));
}

void PtyTransport::raise_line_priority(bool raised)
{
    raise_lines = raised;
}

void PtyTransport::run()
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        int timeout = release_due(now);
        if (!input_.isEmpty()) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_input_).count();
            timeout = wait_until(timeout, int(std::max<long long>(1, STALE_INPUT_MS - since)));
        }
        bool want_out = false;
        if (!pending_write_.isEmpty() && master_ >= 0) {
            want_out = host_listening();
            if (!want_out)
                timeout = wait_until(timeout, HOST_RECHECK_MS);
        }
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, short(POLLIN | (want_out ? POLLOUT : 0)), 0}};
        const nfds_t count = master_ >= 0 ? 2 : 1;
        lock.unlock();
        const int ready = ::poll(fds, count, timeout);
        lock.lock();
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {}
        }
        if (count == 2 && master_ >= 0 && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(master_, input_.tail(READ_BLOCK), READ_BLOCK);
            if (n > 0) {
                input_.commit(n);
                last_input_ = Clock::now();
                take_input(last_input_, false);
            }
        }
        if (!input_.isEmpty() && Clock::now() - last_input_ >= std::chrono::milliseconds(STALE_INPUT_MS))
            take_input(Clock::now(), true);
    }
}
