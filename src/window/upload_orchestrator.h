#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>

#include "firmware_proof.h"
#include "transfer_estimate.h"

class LinkClaim;
class LinkClaimHost;
class MainWindow;
class QTimer;

// The window's side of a firmware upload, from the Firmware Update tab's request to the upload's
// end: it holds the link meanwhile (a LinkClaim), so a second request, a test run and a connect are
// refused. It works on the window's public fields (ota_tab, ota_manager, the link); the events of
// an upload go out as the signals below, which the window routes to its handlers, and those call
// the operations here.
class UploadOrchestrator : public QObject
{
    Q_OBJECT
public:
    UploadOrchestrator(MainWindow &window, LinkClaimHost &host);
    ~UploadOrchestrator() override;

    // The tab's request: claims the link, makes the upload's client and reads the image, whose
    // upload starts from the event loop a moment later (start_due).
    void request();
    void run(const QByteArray &firmware);
    void show_progress(int percent);
    void show_log(const QString &text);
    // Every end of a request, the tab's ota_finished included: the link is free again.
    void finish(bool success);
    // The device took the last image and has not answered since: its silence is the install, not
    // a fault. Forgotten once it answers again or a new connect opens a port.
    bool device_installing() const { return device_installing_; }
    void forget_install() { device_installing_ = false; }
    // The upload log's last word on the last upload, once a connect has found out: whether the
    // device runs the image, or only what it runs when the image had no header.
    void log_proof(const FirmwareProof::Proof &proof);

    // The lock of an upload: the rest of the window stays live, only the form's actions and the
    // test runs would write to the link.
    void set_link_actions_locked(bool locked);

    // Asks whether to quit during the upload and, if so, calls the upload off; true when the
    // window may close once the link is free. No question once the device is installing.
    bool confirm_quit();

signals:
    void start_due(const QByteArray &firmware);
    void progress_reported(int percent);
    void log_reported(const QString &text);

private:
    // After each chunk's exchange: the status bar says how much is out and, once the rate is
    // known, the time the rest takes; the first chunk, then once a second, and the last.
    void _show_chunk_sent();

    // A new status text costs the window a few milliseconds of layout and painting, on the
    // upload's own thread: once per chunk that slowed the upload itself by about 1 %, and
    // five counts a second are more than anybody reads.
    static constexpr qint64 STATUS_REFRESH_MS = 1000;

    MainWindow &window_;
    LinkClaimHost &host_;
    // Starts a requested upload from the event loop, with the image read at the request.
    QTimer *start_timer_ = nullptr;
    QByteArray image_;
    // One timer for every upload, so that a new one can stop a reset still due from the last.
    QTimer *reset_timer_ = nullptr;
    bool device_installing_ = false;
    // The running upload's pace, from its first chunk on; the button's percentage stays the device's.
    TransferEstimate transfer_;
    QElapsedTimer transfer_clock_;
    qint64 chunks_sent_ = 0;
    // When the status bar last showed the count, on transfer_clock_; none yet this upload.
    std::optional<qint64> status_shown_ms_;
    // From the request to the upload's end.
    std::unique_ptr<LinkClaim> claim_;
};
