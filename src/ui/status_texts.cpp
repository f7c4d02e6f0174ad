#include "status_texts.h"

#include <QCoreApplication>

#include "device_type.h"
#include "network_port.h"
#include "transfer_estimate.h"

namespace {

// The context of these texts in the translations; a class, so that lupdate finds them.
class StatusTexts
{
    Q_DECLARE_TR_FUNCTIONS(StatusTexts)
};

} // namespace

namespace status_texts {

QString disconnected()
{
    return StatusTexts::tr("Disconnected");
}

QString connected(const QString &port, const QString &device_type, const QString &version)
{
    if (version.isEmpty()) {
        //: %1 is the port, %2 the device type
        return StatusTexts::tr("Connected to %1: %2").arg(port, device_type);
    }
    //: %1 is the port, %2 the device type, %3 its firmware version
    return StatusTexts::tr("Connected to %1: %2, firmware %3").arg(port, device_type, version);
}

QString saved_leaving_unchanged(const QString &connected_text, const QStringList &labels)
{
    //: %1 is the connection's text ("Connected to ttyACM0: StationZelvo, firmware 2.4.1"), %2 the
    //: form's labels of the settings the save did not send, without colons ("Password")
    return StatusTexts::tr("%1 — saved to flash; left unchanged on the device: %2")
        .arg(connected_text, labels.join(QStringLiteral(", ")));
}

QString open_failed(const QString &port, OpenFailure cause, const QString &error_text)
{
    switch (cause) {
    case OpenFailure::Permission:
        //: %1 is the port; keep the command in brackets as it stands
        return StatusTexts::tr("No permission to open %1: add yourself to the dialout group "
                               "(sudo usermod -aG dialout $USER), then log out and back in")
            .arg(port);
    case OpenFailure::Busy:
    case OpenFailure::Locked:
        //: %1 is the port; Connect is the toolbar's button: use its translation
        return StatusTexts::tr("%1 is in use by another program (ModemManager, a terminal, a second Setup Zelvo): "
                               "close it, or wait a few seconds, then press Connect")
            .arg(port);
    case OpenFailure::Gone:
        //: %1 is the port; 🔄 is the toolbar's button that refreshes the port list
        return StatusTexts::tr("%1 is gone: plug the device in and press 🔄 to refresh the port list").arg(port);
    case OpenFailure::Other:
        break;
    }
    //: %1 is the port, %2 the system's reason
    return StatusTexts::tr("Cannot open %1: %2").arg(port, error_text);
}

QString network_failed(const QString &url, const NetworkError &error)
{
    // HOST:PORT, an IPv6 address in brackets, as the URL has it.
    const QString host =
        error.host().contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(error.host()) : error.host();
    const QString endpoint = QStringLiteral("%1:%2").arg(host).arg(error.port());
    switch (error.failure()) {
    case NetworkFailure::Refused:
        //: %1 is HOST:PORT of the URL; ser2net is the program that serves the station's port
        return StatusTexts::tr("%1 refused the connection: is ser2net running there, and is this its port?")
            .arg(endpoint);
    case NetworkFailure::Unresolved:
        //: %1 is the URL, %2 its host name
        return StatusTexts::tr("%1: cannot resolve %2: check the host's name, or give its address").arg(url, host);
    case NetworkFailure::Timeout:
        //: %1 is HOST:PORT, %2 the seconds waited; the tunnel or VPN is the way to the remote site
        return StatusTexts::tr("No connection to %1 within %2 s: is the host up, and the tunnel or VPN to it?")
            .arg(endpoint)
            .arg(NetworkPort::CONNECT_TIMEOUT_MS / 1000);
    case NetworkFailure::PortInUse:
        //: %1 is the URL; Connect is the toolbar's button: use its translation
        return StatusTexts::tr("%1: another client is using this ser2net port: close it, or wait a few seconds, "
                               "then press Connect")
            .arg(url);
    case NetworkFailure::DeviceOpenFailure:
        //: %1 is the URL, %2 ser2net's own line
        return StatusTexts::tr("%1: ser2net cannot open its device (%2): is the station plugged in there?")
            .arg(url, error.detail());
    case NetworkFailure::Unreachable:
    case NetworkFailure::LineSettings:
    case NetworkFailure::Lost:
        break;
    }
    //: %1 is the port, %2 the system's reason
    return StatusTexts::tr("Cannot open %1: %2").arg(url, error.text());
}

QString unsupported_device(const QString &port, const QString &device_type)
{
    if (device_type.isEmpty()) {
        //: %1 is the port; Connect is the toolbar's button: use its translation
        return StatusTexts::tr("No answer from %1: the wrong port, or a board still starting "
                               "(wait a few seconds, then press Connect)")
            .arg(port);
    }
    //: %1 is the port, %2 the expected device type, %3 the type the device reported
    return StatusTexts::tr("The device on %1 is not a %2: it reports '%3'")
        .arg(port, SUPPORTED_DEVICE_TYPE, device_type);
}

QString connect_link_failed(const QString &port, const QString &error)
{
    //: %1 is the port, %2 the system's reason
    return StatusTexts::tr("Lost %1 while connecting: %2").arg(port, error);
}

QString uploading()
{
    return StatusTexts::tr("Uploading firmware…");
}

QString uploading(qint64 sent_kib, qint64 total_kib, std::optional<qint64> seconds_left)
{
    if (!seconds_left) {
        //: %1 and %2 are the image's KiB sent so far and in all
        return StatusTexts::tr("Uploading firmware: %1 of %2 KiB").arg(sent_kib).arg(total_kib);
    }
    //: %1 and %2 are the image's KiB sent so far and in all, %3 the time the rest takes ("3 min 10 s")
    return StatusTexts::tr("Uploading firmware: %1 of %2 KiB, %3 left")
        .arg(sent_kib)
        .arg(total_kib)
        .arg(duration(*seconds_left));
}

QString duration(qint64 seconds)
{
    const DurationParts parts = split_duration(seconds);
    if (parts.hours > 0) {
        //: A time of hours and minutes: %1 hours, %2 minutes
        return StatusTexts::tr("%1 h %2 min").arg(parts.hours).arg(parts.minutes);
    }
    if (parts.minutes > 0) {
        //: A time of minutes and seconds: %1 minutes, %2 seconds
        return StatusTexts::tr("%1 min %2 s").arg(parts.minutes).arg(parts.seconds);
    }
    //: A time of seconds
    return StatusTexts::tr("%1 s").arg(parts.seconds);
}

QString running_test(const QString &test_name)
{
    //: %1 is the test's name ("Walk Test")
    return StatusTexts::tr("Running %1…").arg(test_name);
}

QString stopped_answering(const QString &error)
{
    if (error.isEmpty())
        return StatusTexts::tr("Device stopped answering");
    //: %1 is the system's reason
    return StatusTexts::tr("Device stopped answering (%1)").arg(error);
}

QString rebooting()
{
    //: Reconnect when back is the button beside this text: use its translation
    return StatusTexts::tr("Device rebooting: press Reconnect when back");
}

QString installing_firmware()
{
    //: Reconnect when back is the button beside this text: use its translation
    return StatusTexts::tr("Device installing the new firmware: press Reconnect when back");
}

QString gone_after_install(const QString &port)
{
    //: %1 is the port; Reconnect when back is the button beside this text, 🔄 the toolbar's button that
    //: refreshes the port list: use their translations
    return StatusTexts::tr("%1 is gone; after an install the device may come back under another name: "
                           "press Reconnect when back or 🔄")
        .arg(port);
}

QString waiting_for(const QString &port)
{
    //: %1 is the port the device had
    return StatusTexts::tr("Waiting for %1 to come back…").arg(port);
}

QString did_not_come_back(const QString &port, int seconds, const QString &reason)
{
    //: %1 is the port the device had, %2 how long the window waited, %3 why the last look failed
    return StatusTexts::tr("%1 did not come back within %2 s: %3").arg(port, QString::number(seconds), reason);
}

QString not_listed()
{
    //: Why a device did not come back: the system lists no port of it
    return StatusTexts::tr("the system does not list it");
}

QString no_type_answer()
{
    //: Why a device did not come back: its port is there, but nothing answered the type query
    return StatusTexts::tr("no answer to the type query");
}

QString reports_type(const QString &device_type)
{
    //: Why a device did not come back: another device answered on its port; %1 is its type
    return StatusTexts::tr("it reports '%1'").arg(device_type);
}

QString running_as_uploaded(const QString &version)
{
    //: %1 is the firmware version the device reports, the one in the uploaded image's header
    return StatusTexts::tr("Running %1, as uploaded").arg(version);
}

QString runs_other_version(const QString &running, const QString &uploaded)
{
    //: %1 is the version the device reports, %2 the version in the uploaded image's header
    return StatusTexts::tr("The device runs %1, not %2 from the image").arg(running, uploaded);
}

QString did_not_restart(const QString &version)
{
    //: %1 is the firmware version the device reports; it kept answering after the upload
    return StatusTexts::tr("The device did not restart after the upload; it still runs %1").arg(version);
}

QString drop_one_file()
{
    //: Several files or a folder were dropped on the Firmware Update tab
    return StatusTexts::tr("Drop one firmware file");
}

} // namespace status_texts
