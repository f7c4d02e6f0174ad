#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "line_buffer.h"
#include "reply.h"
#include "request.h"

// The line of a simulated device: the master side of a pseudo-terminal, served from a thread of
// its own. It cuts what the host writes into requests, hands each to the handler, and sends the
// handler's reply step by step at its times; a hang-up step closes the master side, which the
// host sees like an unplug. In the steady state (requests and answers no larger than ones seen
// before) it allocates nothing per request: both directions are line buffers, and each request is
// handed over as views of the input.
class PtyTransport
{
public:
    using Clock = std::chrono::steady_clock;
    // Called on the transport's thread, one request at a time, with the moment it was cut. The
    // request's bytes are views of the line's buffer, valid for the call (Request::kept()).
    using Handler = std::function<Reply(const Request &request, Clock::time_point at)>;

    explicit PtyTransport(Handler handler);
    ~PtyTransport();
    PtyTransport(const PtyTransport &) = delete;
    PtyTransport &operator=(const PtyTransport &) = delete;

    // Opens the pseudo-terminal and starts the thread.
    bool start();
    QString port_path() const;

    // Sends a reply unasked, timed from now.
    void send(const Reply &steps);

    // Whether the lines started from now on are served at the highest priority an ordinary thread
    // can have (nice -20, where the process may raise it: root or CAP_SYS_NICE). Off by default.
    // The host waits fixed times for some answers (the dump's 0.3 s), as the protocol says; a
    // thread of normal priority among many busy ones can be kept from answering for longer.
    static void raise_line_priority(bool raised);
    // Whether this line's thread runs at that priority: it takes it as it starts.
    bool line_priority_raised() const { return priority_raised_; }
    // Closes the master side now; returns once the thread has done it.
    void hang_up();
    bool is_hung_up() const;

private:
    struct Output
    {
        Clock::time_point due;
        quint64 order = 0; // keeps steps due at the same moment in the order they were queued
        QByteArray bytes;
        bool hang_up = false;
    };

    void run();
    void poke();
    void queue(const Reply &steps, Clock::time_point from);
    void take_input(Clock::time_point now, bool flush_stale);
    void close_master();
    bool host_listening() const;
    void write_pending();
    int release_due(Clock::time_point now);

    const Handler handler_;
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any hung_up_changed_;
    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    QString path_;
    std::thread thread_;
    bool stopping_ = false;
    bool hung_up_ = false;
    std::atomic<bool> priority_raised_{false};

    LineBuffer input_;
    Clock::time_point last_input_;
    // The request being handed over; reused, so its command's text keeps its storage.
    Request request_;
    std::vector<Output> outputs_;
    quint64 output_order_ = 0;
    LineBuffer pending_write_;
};
