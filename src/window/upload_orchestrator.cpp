#include "upload_orchestrator.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <utility>

#include "debug_tab.h"
#include "firmware_file.h"
#include "link_claim.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "plain_text.h"
#include "serial_manager.h"
#include "status_texts.h"

UploadOrchestrator::UploadOrchestrator(const Parts &parts, LinkClaimHost &host) : parts_(parts), host_(host)
{
    start_timer_ = new QTimer(this);
    start_timer_->setSingleShot(true);
    start_timer_->setInterval(START_DELAY_MS);
    connect(start_timer_, &QTimer::timeout, this, [this] { emit start_due(std::exchange(image_, {})); });
    reset_timer_ = new QTimer(this);
    reset_timer_->setSingleShot(true);
    reset_timer_->setInterval(RESET_DELAY_MS);
    connect(reset_timer_, &QTimer::timeout, &parts_.tab, &OTATab::reset_upload_state);
}

// Defined here, where LinkClaim is complete.
UploadOrchestrator::~UploadOrchestrator() = default;

void UploadOrchestrator::request()
{
    OTATab *tab = &parts_.tab;
    if (host_.link_holder() == LinkHolder::Upload) {
        tab->append_log(QStringLiteral("ERROR: Upload already in progress"));
        return;
    }
    if (host_.link_holder() == LinkHolder::Test) {
        tab->append_log(QStringLiteral("ERROR: Hardware test in progress"));
        return;
    }
    if (!parts_.link.is_connected()) {
        tab->append_log(QStringLiteral("ERROR: Not connected to device"));
        emit tab->ota_finished(false);
        return;
    }

    claim_ = std::make_unique<LinkClaim>(host_, LinkHolder::Upload, status_texts::uploading());
    tab->append_log(QStringLiteral("Preparing OTA upload..."));
    parts_.debug_tab.append_info(QStringLiteral("OTA upload started"));

    parts_.manager = std::make_unique<OTAManager>(parts_.link);
    parts_.manager->set_callbacks([this](int percent) { emit progress_reported(percent); },
                                  [this](const QString &line) { emit log_reported(line); });
    // A device that acknowledges chunks with OK sends no progress report: without this the
    // window would not answer (Disconnect included) until every chunk had gone.
    parts_.manager->chunk_callback = [this] {
        _show_chunk_sent();
        QApplication::processEvents();
    };

    // Judged again here, from the opened file: it may have been replaced since it was chosen.
    firmware_file::Loaded loaded = firmware_file::load(tab->firmware_path.value_or(QString()));
    if (!loaded.ok()) {
        tab->append_log(QStringLiteral("ERROR: ") + loaded.error);
        // Not through the tab's ota_finished, which this path does not emit.
        finish(false);
        return;
    }
    tab->confirm_image_version(loaded.image);
    image_ = std::move(loaded.image);
    host_.show_status(status_texts::uploading(0, kib_started(image_.size()), std::nullopt));
    start_timer_->start();
}

void UploadOrchestrator::run(const QByteArray &firmware)
{
    OTATab *tab = &parts_.tab;
    // A reset still due from the previous upload would hit this one. Stopped only here, where an
    // upload really starts: a request that fails before (a file removed since its choice) leaves
    // the previous success to be reset as due.
    reset_timer_->stop();
    emit transfer_running(true);
    tab->reset_progress();
    tab->status_label->setText(tr("Uploading..."));
    transfer_ = TransferEstimate(firmware.size());
    chunks_sent_ = 0;
    status_shown_ms_.reset();
    transfer_clock_.start();

    const bool success = parts_.manager && parts_.manager->upload_firmware(firmware);

    emit transfer_running(false);
    if (success) {
        // The next connect to this device says whether it runs the image.
        parts_.proof.uploaded(parts_.device, firmware);
        tab->set_progress(100);
        tab->status_label->setText(tr("Upload successful!"));
        // Log lines: English, as zelvo-cli prints the upload's lines.
        static const char *const closing_lines[] = {
            "✅ Firmware upload completed",
            "",
            "📋 Next steps:",
            "  1. StationZelvo is rebooting (~2 seconds)",
            "  2. Bootloader will copy Slot B → Slot A (~8 seconds)",
            "  3. Bootloader validates the new firmware",
            "  4. Application starts with new firmware",
            "",
            "⏱️ Total time: ~10-12 seconds",
            "💡 The device will disconnect automatically",
        };
        for (const char *line : closing_lines)
            tab->append_log(QString::fromUtf8(line));
        reset_timer_->start();
    } else {
        tab->reset_progress();
        tab->status_label->setText(tr("Upload failed"));
        tab->append_log(QStringLiteral("❌ Firmware upload failed"));
    }

    emit tab->ota_finished(success);
}

void UploadOrchestrator::log_proof(const FirmwareProof::Proof &proof)
{
    QString line;
    if (!proof.restarted)
        line =
            QStringLiteral("⚠️ The device did not restart after the upload; it still runs %1").arg(proof.running);
    else if (!proof.checkable())
        line = QStringLiteral("ℹ️ The device runs %1; the image had no metadata header to check it against")
                   .arg(proof.running);
    else if (proof.as_uploaded())
        line = QStringLiteral("✅ The device runs %1, as uploaded").arg(proof.running);
    else
        line = QStringLiteral("❌ The device runs %1, not %2 from the image").arg(proof.running, proof.uploaded);
    parts_.tab.append_log(line);
}

void UploadOrchestrator::_show_chunk_sent()
{
    ++chunks_sent_;
    const qint64 total = transfer_.total_bytes();
    const qint64 now_ms = transfer_clock_.elapsed();
    transfer_.add_sample(qMin(chunks_sent_ * CHUNK_SIZE, total), now_ms);
    const bool all_out = transfer_.sent_bytes() >= total;
    if (status_shown_ms_ && now_ms - *status_shown_ms_ < STATUS_REFRESH_MS && !all_out)
        return;
    status_shown_ms_ = now_ms;
    host_.show_status(
        status_texts::uploading(kib_started(transfer_.sent_bytes()), kib_started(total), transfer_.seconds_left()));
}

void UploadOrchestrator::show_progress(int percent)
{
    parts_.tab.set_progress(percent);
    // The device's value as received; only the button clamps it.
    //: %1 is the percentage the device reported
    parts_.tab.status_label->setText(tr("Uploading... %1%").arg(percent));
    QApplication::processEvents();
}

void UploadOrchestrator::show_log(const QString &text)
{
    parts_.tab.append_log(text);
    QApplication::processEvents();
}

void UploadOrchestrator::finish(bool success)
{
    // The first to hear of the end: the link is free again before anyone else does.
    claim_.reset();
    device_installing_ = success && parts_.link.is_connected();
    parts_.debug_tab.append_info(success ? QStringLiteral("OTA completed successfully - device rebooting")
                                         : QStringLiteral("OTA failed"));
}

bool UploadOrchestrator::confirm_quit()
{
    // The device is installing already; the upload only reports it. Nothing to ask.
    if (parts_.manager && parts_.manager->apply_written())
        return true;
    // An upload not started yet must not start while the user decides.
    const bool start_pending = start_timer_->isActive();
    start_timer_->stop();
    //: Title of a box that asks Yes or No
    const bool quit = plain_text::question(&parts_.window, tr("Confirm"),
                                           tr("A firmware upload is in progress. Quit anyway? "
                                              "The device keeps its old firmware."))
                      == QMessageBox::Yes;
    // Stops at its next step, never after APPLY.
    if (quit && parts_.manager)
        parts_.manager->cancel();
    if (start_pending)
        start_timer_->start();
    return quit;
}
