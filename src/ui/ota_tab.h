#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class FileDrop;
class QLabel;
class QPushButton;
class QTextEdit;
class ProgressButton;

// The Firmware Update page: image choice, versions, the upload button and its log. The window
// runs the upload itself (ota_started), writes status_label directly and says when an upload runs
// (set_upload_running).
class OTATab : public QWidget
{
    Q_OBJECT
public:
    explicit OTATab(QWidget *parent = nullptr);

    // The version in the image's metadata header, or why there is none. Never fails.
    static QString _extract_firmware_version(const QString &file_path);

    void set_current_version(const QString &version);
    void set_progress(int percent);
    void append_log(const QString &text);
    void clear_logs();
    void reset_progress();
    void reset_upload_state();
    // An upload's transfer starts or ends: the upload button is disabled for it and enabled at its
    // end. A new image chosen meanwhile enables it again, as a choice always does; it stays so
    // until the next start.
    void set_upload_running(bool running);
    // The upload reads the header again from the image it sends: when the file was rewritten
    // since it was chosen, the log says so and the new version is shown, so the log always names
    // what was sent.
    void confirm_image_version(const QByteArray &image);
    // What status_label says while no upload runs.
    static QString ready_text();

    std::optional<QString> firmware_path;
    QLabel *file_label = nullptr;
    QPushButton *select_btn = nullptr;
    QLabel *current_version_label = nullptr;
    QLabel *new_version_label = nullptr;
    // The chosen image's version as the header reader gave it; the label shows it translated.
    QString new_version;
    QLabel *status_label = nullptr;
    ProgressButton *upload_btn = nullptr;
    QTextEdit *logs = nullptr;
    // A file dropped on the page: taken as a choice in the file dialog is.
    FileDrop *firmware_drop = nullptr;
    // Asks the user for an image file; an empty text means cancelled. The standard open dialog by
    // default; tests put their own picker here.
    std::function<QString()> file_picker;

signals:
    void ota_started();
    void ota_finished(bool success);

public slots:
    void _select_firmware();
    // A file the user chose, in the dialog or by dropping it: the same checks and outcomes.
    void choose_firmware(const QString &file_path);
    void _start_upload();

private:
    void _init_ui();
    void _show_new_version(const QString &version);

    bool upload_running_ = false;
};
