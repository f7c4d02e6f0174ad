/*
 * Updates the firmware of one or more devices from a single image. load() checks the file and
 * fills a Plan once, and each device's job then reads that plan without changing it. A job asks
 * for the running version and uploads; when a wait was requested it looks for the device again,
 * compares the version it reports with the image's header, and puts back the settings read
 * beforehand if asked to. A JSON object is handed from step to step and grows on the way, so a
 * failure reports what was known by then.
 */
#include "flash_command.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <new>
#include <optional>

#include "cli_environment.h"
#include "command_run.h"
#include "device_link.h"
#include "device_return.h"
#include "elapsed.h"
#include "firmware_file.h"
#include "firmware_header.h"
#include "image_commands.h"
#include "kept_settings.h"
#include "ota_manager.h"
#include "progress_view.h"
#include "terminal_text.h"
#include "transfer_estimate.h"

namespace flash_command {

namespace {

// Marks the OTA log lines whose remainder upload() keeps as the reason for a failed upload.
const QString ERROR_PREFIX = QStringLiteral("ERROR: ");

// Padded to eight digits, so 0x1A2B reads "0x00001A2B"; the prefix stays outside toUpper().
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

DeviceResult flash_device(DeviceContext &context, DeviceLink &link, const Plan &plan)
{
    QJsonObject data = plan.image_data;
    data.insert(QStringLiteral("version_before"), link.shown(link.config.query_text(device_vocabulary::VERSION_KEY)));
    kept_settings::Kept kept;
    if (plan.keep_settings) {
        // Read before anything is uploaded: if the settings cannot be read, the device keeps its
        // old firmware.
        const DeviceResult read = kept_settings::read(context, link, &kept, data);
        if (!read.ok())
            return read;
    }
    ProgressView progress(context, plan.image.size());
    const Uploaded uploaded = upload(context, link, plan,
                                     {[&progress](int percent, qint64 sent) { progress.report(percent, sent); },
                                      [&context](const QString &line) { context.note(line); }},
                                     data);
    context.note(rate_text(uploaded));
    // From here on a failure passes through not_restored() when settings were to be kept, since
    // the restore at the end will not run.
    if (!uploaded.result.ok())
        return plan.keep_settings ? kept_settings::not_restored(context, uploaded.result) : uploaded.result;
    // Without a wait, success means only that the upload finished and APPLY went out; the new
    // version is not checked.
    if (!plan.wait_seconds) {
        context.print(QStringLiteral("applied; the device is rebooting"));
        return DeviceResult::success(data);
    }
    context.note(QStringLiteral("waiting up to %1 s for the device to come back").arg(*plan.wait_seconds));
    DeviceResult back = await_return(context, plan, data);
    if (!back.ok())
        return plan.keep_settings ? kept_settings::not_restored(context, back) : back;
    const QString port = back.data.value(QStringLiteral("port_after")).toString();
    context.print(QStringLiteral("came back%1 running %2")
                      .arg(port == context.target.port ? QString() : QStringLiteral(" on ") + port,
                           back.data.value(QStringLiteral("version_after")).toString()));
    if (!plan.keep_settings)
        return back;
    // upload() closed the link, and the device may have come back under another name, so the
    // restore is given the port it was found on.
    return kept_settings::restore(context, kept, port, plan.fast, back.data);
}

} // namespace

// plan->wait_seconds must be set before the call, because it decides whether an image without a
// version is refused. On a refusal the description is left untouched.
QString load(const QString &path, Plan *plan, QString *description)
{
    // The same checks as the window: a regular, bounded, non-empty file.
    firmware_file::Loaded loaded;
    try {
        loaded = firmware_file::load(path);
    } catch (const std::bad_alloc &) {
        return QStringLiteral("%1: the image does not fit in memory").arg(path);
    }
    if (!loaded.ok())
        return QStringLiteral("%1: %2").arg(path, loaded.error);
    plan->image = loaded.image;
    const firmware_header::Version header = firmware_header::parse(plan->image.left(firmware_header::READ_SIZE));
    plan->header_version = header.text;
    // await_return() compares the device's version with this text, so an image without one could
    // never pass the wait.
    if (plan->wait_seconds && plan->header_version.isEmpty())
        return QStringLiteral("%1 has %2: --wait has no version to check; %3")
            .arg(path, header_text(header), image_commands::header_remedy(path));
    plan->crc32 = OTAManager::_calculate_crc32(plan->image);
    const quint32 crc = plan->crc32;
    plan->image_data = {{QStringLiteral("image"), path},
                        {QStringLiteral("size"), plan->image.size()},
                        {QStringLiteral("crc32"), crc_text(crc)},
                        {QStringLiteral("header_version"), plan->header_version.isEmpty()
                                                               ? QJsonValue(QJsonValue::Null)
                                                               : QJsonValue(plan->header_version)}};
    *description = QStringLiteral("%1: %2 bytes, CRC-32 %3, %4")
                       .arg(path, QString::number(plan->image.size()), crc_text(crc), header_text(header));
    return {};
}

Uploaded upload(DeviceContext &context, DeviceLink &link, const Plan &plan, const UploadView &view, QJsonObject &data)
{
    Uploaded uploaded;
    // Set first, so a failed upload reports that it was not applied; it turns true only once
    // upload_firmware() has succeeded.
    data.insert(QStringLiteral("applied"), false);
    OTAManager ota(link.serial);
    ota.pace = plan.fast ? OTAManager::FAST_PACE : OTAManager::PROTOCOL_PACE;
    QString failure;
    int chunks = 0;
    int percent = 0;
    // Caps the byte count below, as the last chunk may be short: after 3 chunks of an image 2.5
    // chunks long the count is the image size, not 3 * CHUNK_SIZE.
    const qint64 size = plan.image.size();
    // The device's reports move the percentage; the bytes sent move with every chunk.
    const auto sent = [&] { return std::min<qint64>(qint64(chunks) * CHUNK_SIZE, size); };
    ota.set_callbacks(
        [&](int reported) {
            percent = reported;
            if (view.progress)
                view.progress(percent, sent());
        },
        [&](const QString &line) {
            if (view.log)
                view.log(line);
            // A later error line replaces an earlier one, so the last one is reported.
            if (line.startsWith(ERROR_PREFIX))
                failure = line.mid(ERROR_PREFIX.size());
        });
    ota.chunk_callback = [&] {
        ++chunks;
        if (view.progress)
            view.progress(percent, sent());
    };
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    {
        // Registered inside its own block so that an interrupt can cancel the upload while it
        // runs, but cannot call into ota once it has returned.
        const InterruptHub::Registered cancellable(context.environment.interrupts, [&ota] { ota.cancel(); });
        done = ota.upload_firmware(plan.image, plan.crc32);
    }
    context.end_status();
    uploaded.seconds = elapsed_seconds(clock);
    uploaded.bytes = sent();
    data.insert(QStringLiteral("bytes"), uploaded.bytes);
    data.insert(QStringLiteral("seconds"), uploaded.seconds);
    if (!done) {
        // The order matters: an interrupt also makes the upload end unfinished, so it is asked
        // about first; next comes a lost link, and the log's last error is used only when neither
        // applies.
        if (context.environment.interrupts.fired())
            uploaded.result = DeviceResult::interrupted(QStringLiteral("cancelled before APPLY"), data);
        else if (const std::optional<DeviceResult> lost =
                     link.lost(QStringLiteral("link lost during the upload: "), data))
            uploaded.result = *lost;
        else
            uploaded.result =
                DeviceResult::failure(exit_status::FAILED, QStringLiteral("upload failed: ") + failure, data);
        return uploaded;
    }
    data.insert(QStringLiteral("applied"), true);
    // The device reboots now; its port is looked for afresh.
    link.serial.disconnect();
    uploaded.result = DeviceResult::success(data);
    return uploaded;
}

QString rate_text(const Uploaded &uploaded)
{
    // An upload too short for the millisecond clock has 0 seconds and shows a rate of 0 instead of
    // dividing by it. 524288 bytes in 4 s is 512 KiB / 4, shown as 128.0 KiB/s.
    const double rate = uploaded.seconds > 0 ? double(uploaded.bytes) / double(BYTES_PER_KIB) / uploaded.seconds : 0;
    return QStringLiteral("%1 bytes in %2 s (%3 KiB/s)")
        .arg(uploaded.bytes)
        .arg(uploaded.seconds, 0, 'f', 1)
        .arg(rate, 0, 'f', 1);
}

DeviceResult await_return(DeviceContext &context, const Plan &plan, QJsonObject data)
{
    InterruptHub &interrupts = context.environment.interrupts;
    const DeviceReturn back =
        wait_for_return(context.target, context.environment.port_source, *plan.wait_seconds, interrupts);
    if (!back.came_back) {
        if (interrupts.fired())
            return DeviceResult::interrupted(QStringLiteral("interrupted while waiting for the device to come back"),
                                             data);
        // turned_away tells about the last round only, so it is the explanation here only if no
        // round saw the device gone or answering.
        if (!back.went_away && back.still_running.isEmpty() && back.turned_away)
            return DeviceResult::failure(
                exit_status::NO_LINK,
                QStringLiteral("another client is using this ser2net port: the device was never seen after APPLY"),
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
    // The wait only proves that some version answered after the device was gone; success needs an
    // exact match with the header. On a mismatch data still holds the port and version found.
    if (back.version != plan.header_version)
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("the device came back%1 running %2, not the image's %3")
                                         .arg(where, back.version, plan.header_version),
                                     data);
    return DeviceResult::success(data);
}

int run(CommandRun &run)
{
    // The jobs hold this plan by reference, so it must outlive them.
    Plan plan;
    plan.fast = run.invocation.fast;
    plan.wait_seconds = run.invocation.wait_seconds;
    plan.keep_settings = run.invocation.keep_settings;
    QString description;
    const QString refused = load(run.invocation.arguments.first(), &plan, &description);
    if (!refused.isEmpty())
        return run.refuse(exit_status::FAILED, refused);
    if (!run.invocation.json)
        run.output.out_line(terminal_text::printable(description));

    // --wait finds a device that re-enumerated by its USB serial number.
    return run.on_stations(
        [&plan](DeviceContext &context, DeviceLink &link) { return flash_device(context, link, plan); },
        plan.wait_seconds ? CommandRun::PortDetails::Used : CommandRun::PortDetails::Unused);
}

} // namespace flash_command
