/*
 * Answers the requests that the pseudo-terminal transport delivers, and lets other threads set up
 * and inspect the device meanwhile. The transport calls Impl::handle(), which counts and logs the
 * request, takes the answer from the script, the hook or the model, and returns it to be sent. The
 * methods that touch the model, the script, the hook or the log take the same mutex as handle(),
 * so they fall between two requests, not into the middle of one. Those that reach the transport
 * leave that mutex alone, as the lock order demands.
 */
#include "simulated_device.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "device_model.h"
#include "pty_transport.h"

using Clock = std::chrono::steady_clock;

// Lock order: the transport's lock (held while it calls handle()) before this one; nothing here
// calls the transport while holding this lock.
struct SimulatedDevice::Impl
{
    // Recursive because a hook runs inside handle() with the mutex held: it may call the device's
    // own methods, such as config() or set_config(), on the same thread without a deadlock.
    mutable std::recursive_mutex mutex;
    // The _any variant, since std::condition_variable waits only on a
    // std::unique_lock<std::mutex>.
    mutable std::condition_variable_any arrived;

    DeviceModel model;
    int answer_delay_ms = 0;
    Hook hook;
    QList<Reply> script_queue;
    bool model_enabled = true;
    bool log_requests = true;
    QList<Request> requests;
    // Requests since the start or the last clear_requests(), logged or not.
    int request_count = 0;

    // Declared last, so it is destroyed first, while the mutex, the model and the hook that its
    // callback uses still exist.
    PtyTransport transport{[this](const Request &request, Clock::time_point at) { return handle(request, at); }};

    // The model's run for one request, at most once.
    struct ModelRun
    {
        Impl &device;
        const Request &request;
        Clock::time_point at;
        bool ran = false;
        Reply reply;

        // The first call stores the reply and later ones return that copy, so a hook that calls
        // twice does not make the model act twice. With the model off the default Reply is
        // returned.
        Reply operator()()
        {
            if (!ran && device.model_enabled)
                reply = device.model.answer(request, at);
            ran = true;
            return reply;
        }
    };

    Reply handle(const Request &request, Clock::time_point at)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Counted even with the log off. The first request after the start or a clear_requests()
        // gets index 0.
        const int index = request_count++;
        // The request's bytes belong to the line and are valid only during this call, so the log
        // stores kept().
        if (log_requests)
            requests.append(request.kept());
        ModelRun run{*this, request, at, false, {}};
        // One pointer captured: the call is held in place, with no allocation.
        const ModelCall run_model = [&run] { return run(); };
        Reply answer;
        // The script comes first, then the hook, then the model. With two scripted replies and a
        // hook set, requests 0 and 1 use up the script and the hook is first called with index 2.
        if (!script_queue.isEmpty())
            answer = script_queue.takeFirst();
        else if (hook)
            answer = hook(request, index, run_model);
        else
            answer = run_model();
        // A waiter needs the mutex to go on, so it wakes to find this request's effects on the
        // model complete. The answer itself is sent only after the return.
        arrived.notify_all();
        return answer_delay_ms > 0 ? reply::delayed(answer, answer_delay_ms) : answer;
    }
};

SimulatedDevice::SimulatedDevice() : d(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete: the unique_ptr could not delete it from the header.
SimulatedDevice::~SimulatedDevice() = default;

bool SimulatedDevice::start()
{
    // The mutex is not taken: the transport calls handle() with its own lock held, so holding ours
    // across a call into it could deadlock.
    return d->transport.start();
}

void SimulatedDevice::raise_line_priority(bool raised)
{
    PtyTransport::raise_line_priority(raised);
}

bool SimulatedDevice::line_priority_raised() const
{
    return d->transport.line_priority_raised();
}

QString SimulatedDevice::port_path() const
{
    return d->transport.port_path();
}

void SimulatedDevice::set_device_type(const QString &type)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_device_type(type);
}

void SimulatedDevice::set_version(const QString &version)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_version(version);
}

void SimulatedDevice::set_config(const QString &key, const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_config(key, value);
}

void SimulatedDevice::set_saved_config(const QString &key, const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_saved_config(key, value);
}

QString SimulatedDevice::config(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // The model is asked as of a given time. No request supplies one here, so the present moment
    // is used.
    return d->model.config(key, Clock::now());
}

QString SimulatedDevice::saved_config(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->model.saved_config(key);
}

void SimulatedDevice::set_dump_password_masked(bool masked)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_dump_password_masked(masked);
}

void SimulatedDevice::set_diag_duration_ms(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_diag_duration_ms(ms);
}

void SimulatedDevice::set_diag_duration_ms(const QString &scenario, int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_diag_duration_ms(scenario, ms);
}

void SimulatedDevice::refuse_setting(const QString &key)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.refuse_setting(key);
}

QStringList SimulatedDevice::setting_keys()
{
    return DeviceModel::setting_keys();
}

void SimulatedDevice::set_reboot_silence_ms(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_reboot_silence_ms(ms);
}

void SimulatedDevice::set_reset_on_update(bool reset)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model.set_reset_on_update(reset);
}

QString SimulatedDevice::update_default(const QString &key)
{
    return DeviceModel::update_defaults().value(key);
}

void SimulatedDevice::set_answer_delay_ms(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // A negative delay counts as none.
    d->answer_delay_ms = std::max(0, ms);
}

QByteArray SimulatedDevice::received_image() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->model.received_image();
}

bool SimulatedDevice::applied() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->model.applied();
}

QString SimulatedDevice::version_after_reboot() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->model.version_after_reboot();
}

int SimulatedDevice::reboots() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->model.reboots();
}

void SimulatedDevice::set_hook(Hook hook)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // An empty Hook removes the current one, and requests go to the model again.
    d->hook = std::move(hook);
}

void SimulatedDevice::script(const QList<Reply> &replies)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Appended behind replies not yet used, so several calls add up to one longer script.
    d->script_queue.append(replies);
}

void SimulatedDevice::set_model_enabled(bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model_enabled = enabled;
}

void SimulatedDevice::inject(const QByteArray &data)
{
    // Goes past handle(): nothing is counted or logged, no scripted reply is used up and the
    // answer delay does not apply.
    d->transport.send(reply::bytes(data));
}

void SimulatedDevice::inject(const Reply &steps)
{
    d->transport.send(steps);
}

void SimulatedDevice::hang_up()
{
    d->transport.hang_up();
}

bool SimulatedDevice::is_hung_up() const
{
    return d->transport.is_hung_up();
}

QList<Request> SimulatedDevice::requests() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // The caller gets its own list, which does not change as more requests arrive.
    return d->requests;
}

QStringList SimulatedDevice::commands() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    QStringList out;
    // Built from the log, so requests that came while it was off are missing, as are those of
    // other kinds than Text.
    for (const Request &request : d->requests)
        if (request.kind == Request::Text)
            out.append(request.command);
    return out;
}

bool SimulatedDevice::wait_for_requests(int count, int timeout_ms) const
{
    std::unique_lock<std::recursive_mutex> lock(d->mutex);
    // The wait releases the mutex, which lets handle() run. The count is a total since the last
    // clear, not a number of new requests: after 3 requests, waiting for two more takes a count of
    // 5. Returns at once if it is already reached, and false if the time runs out first.
    return d->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [this, count] { return d->request_count >= count; });
}

void SimulatedDevice::clear_requests()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->requests.clear();
    // Reset together with the list, so that an index again matches its place in requests().
    d->request_count = 0;
}

void SimulatedDevice::set_request_log(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Entries already logged stay. Requests that come while the log is off still advance the
    // index, so it runs ahead of the list's positions until clear_requests().
    d->log_requests = on;
}
