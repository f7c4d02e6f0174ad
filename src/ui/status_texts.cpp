#include "status_texts.h"

#include <QCoreApplication>

#include "device_type.h"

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

QString open_failed(const QString &port, const QString &error_text)
{
    return open_failed(port, classify_open_failure(error_text), error_text);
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
    //: Connect is the toolbar's button: use its translation
    return StatusTexts::tr("Device rebooting: press Connect when it is back");
}

QString installing_firmware()
{
    //: Connect is the toolbar's button: use its translation
    return StatusTexts::tr("Device installing the new firmware: press Connect when it is back");
}

} // namespace status_texts
