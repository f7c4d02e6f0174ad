#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "port_info.h"
#include "settings_diff.h"
#include "text_codec.h"

class ConfigManager;
class StatusLine;
class QWidget;

// The window's "Back up…" and "Restore…", and the station's settings kept across an update: the
// core's backup file, diff and apply, with a preview before anything is written. The kept settings
// live here in memory for one upload only, never on disk: read before the upload, compared when the
// device is back and offered for a restore when they differ. They go after a restore (theirs or a
// file's), a connect to another device, or KEEP_FOR.
class SettingsKeeper : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // Longer than any install takes; a connect much later says nothing about that update.
    static constexpr std::chrono::minutes KEEP_FOR{10};

    // What it works on, all of it the window's.
    struct Parts
    {
        // The parent of its dialogs.
        QWidget &window;
        // The connected device's client; none while disconnected.
        const std::unique_ptr<ConfigManager> &config;
        // The device of the last connect attempt.
        const PortInfo &device;
        StatusLine &line;
        // Whether the link is open and no upload or test holds it.
        std::function<bool()> link_free;
        // Loads the form again from the device, after a restore wrote to it: a later save would
        // otherwise put the form's old values back.
        std::function<void()> reload_form;
        // The link failed in the middle of a restore: the window closes it now with `why`, which
        // says what the device was left with, so that the watchdog's text does not replace it.
        std::function<void(const QString &why)> link_lost;
    };

    SettingsKeeper(const Parts &parts, QObject *parent);

    // The file to write, the suggested name given; and the file to read. Empty when cancelled. The
    // standard dialogs by default; tests put their own pickers here.
    std::function<QString(const QString &suggested)> save_picker;
    std::function<QString()> open_picker;

    // "{serial or port}-{date}.json", as the save dialog suggests it.
    static QString suggested_name(const PortInfo &device, const QDate &date);

    void back_up();
    void restore_from_file();

    // The device's settings as of now, kept for the upload that follows. `note` gets why they are
    // not (a dump cut), for the upload's log.
    void keep_for_upload(const std::function<void(const QString &)> &note, Clock::time_point now = Clock::now());
    // The form saved to flash or reset the device: what it loaded at connect is no longer what
    // the device has.
    void form_saved() { form_saved_ = true; }
    // A connect took a device, whose form has just loaded its dump; `status` is what the status bar
    // says of it. Offers the kept settings when the device's differ.
    void device_connected(const QString &status, Clock::time_point now = Clock::now());
    // The upload went wrong before the device took the image: nothing to keep across.
    void drop() { kept_.reset(); }
    bool keeps() const { return kept_.has_value(); }

private:
    struct Kept
    {
        PortInfo device;
        ConfigMap settings;
        Clock::time_point at;
    };

    // Gone: the device left while the preview was open; the window has said so.
    enum class Result { Cancelled, Done, Failed, Gone };

    void _offer_kept();
    void _restore_kept();
    // The preview of `wanted` against the device's settings now, then the write on confirm. `all`
    // writes every setting of `wanted`, not only those that change.
    Result _preview_and_apply(const ConfigMap &wanted, const QString &source, bool all);
    void _show(const QString &text);

    Parts parts_;
    std::optional<Kept> kept_;
    // Since the last connect's load, the form saved: its dump is old.
    bool form_saved_ = false;
    // What the status bar said with "Restore them", to offer it again after a cancel.
    QString offered_text_;
};
