/*
 * Turns core lists into CPU sets and back, and times one run of a program as a child process.
 * run_child pins itself just long enough to spawn the child, then reads the child's standard error
 * to its end, noting when the two chunk lines arrive, and reaps it for its status and CPU time. A
 * run that went well says nothing of the device, so took_image is asked afterwards, while the
 * device still lives.
 */
#include "bench_cli.h"

#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "process_stats.h"
#include "simulated_device.h"
#include "tool_process.h"

namespace bench_cli {

namespace {

// How long a device may take to read the APPLY the tool wrote just before it ended.
constexpr int APPLY_READ_MS = 2000;

// "0-3,8", the way taskset -c takes it.
QString cores_text(const cpu_set_t &set)
{
    QStringList parts;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        // Stretches the run to its last set core: 0, 1, 2, 3 and 8 give "0-3", then the scan
        // resumes at 4 and finds "8".
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        parts << (last == cpu ? QString::number(cpu) : QString("%1-%2").arg(cpu).arg(last));
        cpu = last;
    }
    return parts.join(',');
}

} // namespace

cpu_set_t usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 is the calling thread, so under a HeldTo this gives the held cores.
    sched_getaffinity(0, sizeof set, &set);
    return set;
}

std::optional<cpu_set_t> parse_cores(const QString &text)
{
    const cpu_set_t usable = usable_cores();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString &part : text.split(',')) {
        const QStringList ends = part.split('-');
        bool ok_low = false;
        bool ok_high = false;
        const int low = ends.first().toInt(&ok_low);
        const int high = ends.size() == 2 ? ends.last().toInt(&ok_high) : low;
        // "5" is the range 5 to 5; "3-1", "1-2-3", "-2" and an empty part all refuse the whole
        // list.
        if (!ok_low || (ends.size() == 2 && !ok_high) || ends.size() > 2 || low < 0 || high < low
            || high >= CPU_SETSIZE)
            return std::nullopt;
        // Unusable cores are dropped quietly: "0-7" where only 0 to 3 are usable gives 0 to 3.
        for (int cpu = low; cpu <= high; ++cpu)
            if (CPU_ISSET(cpu, &usable))
                CPU_SET(cpu, &set);
    }
    if (CPU_COUNT(&set) == 0)
        return std::nullopt;
    return set;
}

cpu_set_t cores_without(const cpu_set_t &from, const cpu_set_t &taken)
{
    cpu_set_t rest;
    CPU_ZERO(&rest);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &from) && !CPU_ISSET(cpu, &taken))
            CPU_SET(cpu, &rest);
    return rest;
}

QString cores_phrase(const cpu_set_t &set)
{
    const int count = CPU_COUNT(&set);
    return QString("%1 core%2, %3").arg(count).arg(count == 1 ? "" : "s").arg(cores_text(set));
}

Run run_child(const char *program, const QStringList &arguments, const cpu_set_t &cores)
{
    Run run;
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        return run;
    const double own_cpu_before = process_stats::cpu_seconds(RUSAGE_SELF);
    const long long start = process_stats::monotonic_ns();
    pid_t pid = -1;
    {
        // The block ends right after the spawn, so the child keeps these cores while this thread
        // gets its own back.
        const HeldTo on(cores);
        pid = tool_process::spawn(program, arguments, err_pipe[1]);
    }
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(err_pipe[0]);
        return run;
    }
    QByteArray pending;
    long long chunks_begin = -1;
    long long chunks_end = -1;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const long long now = process_stats::monotonic_ns();
        pending.append(buffer, int(n));
        // A line split between two reads waits in `pending` for its newline.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (chunks_begin < 0 && line.endsWith(CHUNKS_BEGIN))
                chunks_begin = now;
            else if (chunks_end < 0 && line.endsWith(CHUNKS_END))
                chunks_end = now;
        }
    }
    ::close(err_pipe[0]);
    run.ok = tool_process::reap(pid, &run.cpu_s);
    run.wall_s = double(process_stats::monotonic_ns() - start) / 1e9;
    run.device_cpu_s = process_stats::cpu_seconds(RUSAGE_SELF) - own_cpu_before;
    // Lines that came in one read share one time; such a pair leaves chunks_s at -1.
    if (chunks_begin >= 0 && chunks_end > chunks_begin)
        run.chunks_s = double(chunks_end - chunks_begin) / 1e9;
    return run;
}

bool took_image(const SimulatedDevice &device, const QByteArray &image)
{
    // Looks every 10 ms, so a device that has already applied costs no wait.
    for (int waited = 0; !device.applied() && waited < APPLY_READ_MS; waited += 10)
        QThread::msleep(10);
    return device.applied() && device.received_image() == image;
}

} // namespace bench_cli
