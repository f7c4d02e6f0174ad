#include "flash_command.h"

#include <QJsonObject>

#include <new>
#include <optional>

#include "cli_environment.h"
#include "command_run.h"
#include "device_link.h"
#include "device_return.h"
#include "firmware_file.h"
#include "firmware_header.h"
#include "ota_manager.h"
#include "progress_view.h"

namespace flash_command {

namespace {

const QString ERROR_PREFIX = QStringLiteral("ERROR: ");

// What every device's upload shares: the image and how to send it.
struct Plan
{
    QByteArray image;
    // Computed once, whatever the number of devices.
    quint32 crc32 = 0;
    QString header_version; // empty when the image has no metadata header
    bool fast = false;
    std::optional<int> wait_seconds;
    QJsonObject image_data;
};

QString crc_text(quint32 crc)
{
    return QStringLiteral("0x") + QString::number(crc, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString header_text(const firmware_header::Version &version)
{
    switch (version.status) {
    case firmware_header::Version::Found:
        return QStringLiteral("header version ") + version.text;
    case firmware_header::Version::TooShort:
        return QStringLiteral("too short for a metadata header");
    case firmware_header::Version::NoMagic:
        break;
    }
    return QStringLiteral("no metadata header");
}

DeviceResult await_return(DeviceContext &context, const Plan &plan, QJsonObject data)
{
    context.note(QStringLiteral("waiting up to %1 s for the device to come back").arg(*plan.wait_seconds));
    InterruptHub &interrupts = context.environment.interrupts;
    const DeviceReturn back =
        wait_for_return(context.target, context.environment.port_source, *plan.wait_seconds, interrupts);
    if (!back.came_back) {
        if (interrupts.fired())
            return DeviceResult::interrupted(QStringLiteral("interrupted while waiting for the device to come back"),
                                             data);
        if (!back.went_away)
            return DeviceResult::failure(
                exit_status::FAILED,
                QStringLiteral("the device never went away after APPLY (still running %1)").arg(back.still_running),
                data);
        return DeviceResult::failure(exit_status::NO_LINK,
                                     QStringLiteral("the device did not come back within %1 s").arg(*plan.wait_seconds),
                                     data);
    }
    data.insert(QStringLiteral("port_after"), back.port);
    data.insert(QStringLiteral("version_after"), back.version);
    const QString where = back.port == context.target.port ? QString() : QStringLiteral(" on ") + back.port;
    if (back.version != plan.header_version)
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("the device came back%1 running %2, not the image's %3")
                                         .arg(where, back.version, plan.header_version),
                                     data);
    context.print(QStringLiteral("came back%1 running %2").arg(where, back.version));
    return DeviceResult::success(data);
}

DeviceResult flash_device(DeviceContext &context, DeviceLink &link, const Plan &plan)
{
    QJsonObject data = plan.image_data;
    data.insert(QStringLiteral("version_before"), link.shown(link.config.get_version()));
    data.insert(QStringLiteral("applied"), false);

    OTAManager upload(link.serial);
    upload.pace = plan.fast ? OTAManager::FAST_PACE : OTAManager::PROTOCOL_PACE;
    ProgressView progress(context);
    QString failure;
    upload.set_callbacks([&progress](int percent) { progress.report(percent); },
                         [&](const QString &line) {
                             context.note(line);
                             if (line.startsWith(ERROR_PREFIX))
                                 failure = line.mid(ERROR_PREFIX.size());
                         });
    bool uploaded = false;
    {
        const InterruptHub::Registered cancellable(context.environment.interrupts, [&upload] { upload.cancel(); });
        uploaded = upload.upload_firmware(plan.image, plan.crc32);
    }
    context.end_status();
    if (!uploaded) {
        if (context.environment.interrupts.fired())
            return DeviceResult::interrupted(QStringLiteral("cancelled before APPLY"), data);
        if (const std::optional<QString> lost = link.lost())
            return DeviceResult::failure(exit_status::NO_LINK, QStringLiteral("link lost during the upload: ") + *lost,
                                         data);
        return DeviceResult::failure(exit_status::FAILED, QStringLiteral("upload failed: ") + failure, data);
    }
    data.insert(QStringLiteral("applied"), true);
    // The device reboots now; its port is looked for afresh.
    link.serial.disconnect();
    if (!plan.wait_seconds) {
        context.print(QStringLiteral("applied; the device is rebooting"));
        return DeviceResult::success(data);
    }
    return await_return(context, plan, data);
}

} // namespace

int run(CommandRun &run)
{
    const QString path = run.invocation.arguments.first();
    // The same checks as the window: a regular, bounded, non-empty file.
    firmware_file::Loaded loaded;
    try {
        loaded = firmware_file::load(path);
    } catch (const std::bad_alloc &) {
        return run.refuse(exit_status::FAILED, QStringLiteral("%1: the image does not fit in memory").arg(path));
    }
    if (!loaded.ok())
        return run.refuse(exit_status::FAILED, QStringLiteral("%1: %2").arg(path, loaded.error));

    Plan plan;
    plan.image = loaded.image;
    plan.fast = run.invocation.fast;
    plan.wait_seconds = run.invocation.wait_seconds;
    const firmware_header::Version header = firmware_header::parse(plan.image.left(firmware_header::READ_SIZE));
    plan.header_version = header.text;
    if (plan.wait_seconds && plan.header_version.isEmpty())
        return run.refuse(exit_status::FAILED,
                          QStringLiteral("%1 has %2: --wait has no version to check").arg(path, header_text(header)));
    plan.crc32 = OTAManager::_calculate_crc32(plan.image);
    plan.image_data = {{QStringLiteral("image"), path},
                       {QStringLiteral("size"), plan.image.size()},
                       {QStringLiteral("crc32"), crc_text(plan.crc32)},
                       {QStringLiteral("header_version"), plan.header_version.isEmpty()
                                                              ? QJsonValue(QJsonValue::Null)
                                                              : QJsonValue(plan.header_version)}};
    if (!run.invocation.json)
        run.output.out_line(QStringLiteral("%1: %2 bytes, CRC-32 %3, %4")
                                .arg(path)
                                .arg(plan.image.size())
                                .arg(crc_text(plan.crc32), header_text(header)));

    // --wait finds a device that re-enumerated by its USB serial number.
    return run.on_stations(
        [&plan](DeviceContext &context, DeviceLink &link) { return flash_device(context, link, plan); },
        plan.wait_seconds ? CommandRun::PortDetails::Used : CommandRun::PortDetails::Unused);
}

} // namespace flash_command
