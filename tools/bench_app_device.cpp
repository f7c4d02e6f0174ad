/*
 * Runs a simulated device in a forked child and talks to it over two pipes. One carries text lines
 * from child to parent: first the port path, later a report of what arrived. The other carries no
 * data; closing the parent's end is the signal to finish. A successful fork_device therefore needs
 * one stop_device, which closes that end, reads the report and reaps the child, in that order.
 */
#include "bench_app_device.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "ota_manager.h"
#include "simulated_device.h"

namespace bench_app {

namespace {

[[noreturn]] void serve_device(int path_fd, int alive_fd)
{
    {
        SimulatedDevice device;
        // Nothing reads the requests back: the device as zelvo-sim runs it.
        device.set_request_log(false);
        // A failed start sends a bare newline, which fork_device turns into no device.
        const QByteArray path = device.start() ? device.port_path().toLocal8Bit() : QByteArray();
        const QByteArray line = path + '\n';
        if (::write(path_fd, line.constData(), size_t(line.size())) < 0)
            ::_exit(1);
        char byte = 0;
        // Blocks until end of file, which comes once no process holds the write end; hence the
        // child closes its inherited copy after the fork. Only an interrupting signal repeats the
        // read.
        while (::read(alive_fd, &byte, 1) < 0 && errno == EINTR) {}
        const QByteArray image = device.received_image();
        const QByteArray report = QByteArray::number(image.size()) + ' '
                                  + QByteArray::number(OTAManager::_calculate_crc32(image)) + ' '
                                  + (device.applied() ? "1" : "0") + '\n';
        if (::write(path_fd, report.constData(), size_t(report.size())) < 0)
            ::_exit(1);
        ::close(path_fd);
        // The device's destructor joins its thread and closes the pty.
    }
    ::_exit(0);
}

QByteArray read_line(int fd)
{
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

std::optional<DeviceProcess> fork_device()
{
    int path_pipe[2];
    int alive_pipe[2];
    if (::pipe(path_pipe) != 0 || ::pipe(alive_pipe) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(path_pipe[0]);
        ::close(alive_pipe[1]);
        serve_device(path_pipe[1], alive_pipe[0]);
    }
    ::close(path_pipe[1]);
    ::close(alive_pipe[0]);
    DeviceProcess device{pid, alive_pipe[1], path_pipe[0], QString::fromLocal8Bit(read_line(path_pipe[0]))};
    if (device.port.isEmpty())
        return std::nullopt;
    return device;
}

DeviceReport stop_device(DeviceProcess &device)
{
    ::close(device.keep_alive_fd);
    const QList<QByteArray> fields = read_line(device.report_fd).split(' ');
    ::close(device.report_fd);
    int status = 0;
    ::waitpid(device.pid, &status, 0);
    DeviceReport report;
    // A child that died before reporting yields an empty line, which splits into one field, so the
    // defaults stay, size -1 included.
    if (fields.size() == 3) {
        report.image_size = fields[0].toLongLong();
        report.image_crc32 = fields[1].toUInt();
        report.applied = fields[2] == "1";
    }
    return report;
}

} // namespace bench_app
