#pragma once

// bench-cli's two groups, each in a file of its own: bench_cli.cpp, zelvo-cli against simulated
// devices that answer at once and the fleet against bare pairs; bench_cli_ser2net.cpp, the same
// upload through a ser2net of its own. And what they share (bench_cli_runs.cpp): the cores a run is
// held to, and a run of the tool as a child process.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>
#include <sched.h>

class SimulatedDevice;

namespace bench_cli {

// How long an answer of a simulated device on a raw line is waited for.
constexpr int ANSWER_TIMEOUT_MS = 2000;
// The lines of the tool's upload log that open and close its chunks (the bare client writes them
// too).
inline const QByteArray CHUNKS_BEGIN = "Step 2/4: Uploading firmware";
inline const QByteArray CHUNKS_END = "All chunks uploaded";

// --- Cores ---------------------------------------------------------------------------------------

// The cores this process may run on.
cpu_set_t usable_cores();
// "0-3,8" (as taskset -c takes it) as a set; none when it is no such list or names no usable core.
std::optional<cpu_set_t> parse_cores(const QString &text);
cpu_set_t cores_without(const cpu_set_t &from, const cpu_set_t &taken);
// "4 cores, 0-3".
QString cores_phrase(const cpu_set_t &set);

// Holds the calling thread to `cores` while it lives, and what it starts: the threads it creates
// and the processes it spawns inherit them.
class HeldTo
{
public:
    explicit HeldTo(const cpu_set_t &cores)
    {
        sched_getaffinity(0, sizeof before_, &before_);
        sched_setaffinity(0, sizeof cores, &cores);
    }
    ~HeldTo() { sched_setaffinity(0, sizeof before_, &before_); }
    HeldTo(const HeldTo &) = delete;
    HeldTo &operator=(const HeldTo &) = delete;

private:
    cpu_set_t before_;
};

// --- Runs ----------------------------------------------------------------------------------------

struct Run
{
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0;        // the tool's (or the bare client's) user and system time
    double device_cpu_s = 0; // the devices': this process's for the simulated ones (a little of it
                             // the benchmark's own), the bare device's process for the bare ones
    double chunks_s = -1;    // from the first chunk's log line to the last's (one device), or -1
};

// Runs `program` with these arguments on `cores`, its output thrown away but for the two chunk
// lines of its standard error, timed as they come; its wall and CPU time, and this process's CPU
// time meanwhile.
Run run_child(const char *program, const QStringList &arguments, const cpu_set_t &cores);
// Whether the device assembled the image and took the APPLY that the tool wrote just before it
// ended (the device reads it on its own thread).
bool took_image(const SimulatedDevice &device, const QByteArray &image);

// --- The groups ----------------------------------------------------------------------------------

// The ser2net group's rows (bench_cli_ser2net.cpp): whether every run went right.
bool ser2net_rows(QTextStream &out, int runs, const QString &big_path, const QByteArray &big, const QString &on_cores);

} // namespace bench_cli
