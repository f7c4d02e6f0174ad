#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>

#include "firmware_proof.h"
#include "transfer_estimate.h"

class DebugTab;
class LinkClaim;
class LinkClaimHost;
class OTAManager;
class OTATab;
class QTimer;
class QWidget;
class SerialManager;
struct PortInfo;

// The window's side of a firmware upload, from the Firmware Update tab's request to the upload's
// end: it holds the link meanwhile (a LinkClaim), so a second request, a test run and a connect are
// refused. It works on the parts it is given (Parts); the events of an upload go out as the
// signals below, which the window routes to its handlers, and those call the operations here.
class UploadOrchestrator : public QObject
{
    Q_OBJECT
public:
    // Delay between an upload request and its start.
    static constexpr int START_DELAY_MS = 100;
    // Delay after a successful upload before the tab's button and status are reset.
    static constexpr int RESET_DELAY_MS = 5000;

    // What an upload works on, all of it the window's.
    struct Parts
    {
        OTATab &tab;
        DebugTab &debug_tab;
        SerialManager &link;
        // The window's ota_manager: a new client for every request that finds the link open.
        std::unique_ptr<OTAManager> &manager;
        // Told of every image that went in full, for the next connect to prove.
        FirmwareProof &proof;
        // The device of the last connect attempt: the one an upload goes to.
        const PortInfo &device;
        // The parent of its question.
        QWidget &window;
    };

    UploadOrchestrator(const Parts &parts, LinkClaimHost &host);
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

    // Asks whether to quit during the upload and, if so, calls the upload off; true when the
    // window may close once the link is free. No question once the device is installing.
    bool confirm_quit();

signals:
    void start_due(const QByteArray &firmware);
    void progress_reported(int percent);
    void log_reported(const QString &text);
    // The image is on its way, from the start of its first step to the end of its last: the tab's
    // button starts no other meanwhile.
    void transfer_running(bool running);

private:
    // After each chunk's exchange: the status bar says how much is out and, once the rate is
    // known, the time the rest takes; the first chunk, then once a second, and the last.
    void _show_chunk_sent();

    // A new status text costs the window a few milliseconds of layout and painting, on the
    // upload's own thread: once per chunk that slowed the upload itself by about 1 %, and
    // five counts a second are more than anybody reads.
    static constexpr qint64 STATUS_REFRESH_MS = 1000;

    const Parts parts_;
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
