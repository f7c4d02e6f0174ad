#include "port_probe.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "device_link.h"
#include "device_type.h"
#include "port_selection.h"
#include "port_url.h"

namespace {

// The device file of a port name: a bare name such as ttyACM0 lives under /dev.
QString device_path(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

ProbeResult probe(const PortInfo &info, InterruptHub &interrupts)
{
    ProbeResult result;
    result.info = info;
    DeviceLink link({}, &interrupts);
    try {
        const DeviceResult opened = link.open_port(info.name);
        if (!opened.ok()) {
            result.failure = opened.error;
            return result;
        }
        result.opened = true;
        result.device_type = link.shown(link.config.query_text(device_vocabulary::DEVICE_KEY));
    } catch (const SerialError &error) {
        result.failure = QStringLiteral("link lost: ") + error.text();
    } catch (...) {
        // Nothing may escape a probe's thread.
        result.failure = QStringLiteral("unexpected failure");
    }
    return result;
}

} // namespace

bool ProbeResult::is_station() const
{
    return device_type == SUPPORTED_DEVICE_TYPE;
}

QList<ProbeResult> probe_ports(const QList<PortInfo> &ports, InterruptHub &interrupts)
{
    std::vector<ProbeResult> results(size_t(ports.size()));
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        threads.emplace_back(QThread::create([&, i] { results[size_t(i)] = probe(ports[i], interrupts); }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();
    return QList<ProbeResult>(results.begin(), results.end());
}

QString device_node(const QString &name)
{
    // A port on another machine is told apart by its text: no file to look at.
    if (PortUrl::is_url(name))
        return name;
    const QString path = device_path(name);
    struct stat status
    {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISCHR(status.st_mode))
        return QStringLiteral("char %1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

DeviceTarget describe_target(const QList<PortInfo> &ports, const QString &name)
{
    // The system lists no port URL, nor any serial number for one.
    if (PortUrl::is_url(name)) {
        DeviceTarget remote;
        remote.port = name;
        remote.info.name = name;
        return remote;
    }
    const QString path = device_path(name);
    // A link such as /dev/serial/by-id/... names the same device as the port it points to.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    for (const PortInfo &info : ports) {
        const QString info_path = device_path(info.name);
        if (info.name == name || info_path == path || (!resolved.isEmpty() && info_path == resolved))
            return DeviceTarget{name, info, true};
    }
    DeviceTarget unlisted;
    unlisted.port = name;
    unlisted.info.name = name;
    unlisted.info.serial_number = port_selection::serial_from_link_name(name);
    return unlisted;
}
