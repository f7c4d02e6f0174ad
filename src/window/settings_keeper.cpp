#include "settings_keeper.h"

#include <QDir>
#include <QFileDialog>
#include <utility>

#include "backup_file.h"
#include "config_manager.h"
#include "device_type.h"
#include "device_vocabulary.h"
#include "dump_reader.h"
#include "keeping_texts.h"
#include "port_identity.h"
#include "restore_preview_dialog.h"
#include "serial_error.h"
#include "settings_apply.h"
#include "status_line.h"

namespace {

QString backup_filter()
{
    //: The file dialogs' filter for backup files
    return SettingsKeeper::tr("Backup files (*.json);;All files (*)");
}

} // namespace

SettingsKeeper::SettingsKeeper(const Parts &parts, QObject *parent) : QObject(parent), parts_(parts)
{
    setObjectName(QStringLiteral("settings_keeper"));
    save_picker = [this](const QString &suggested) {
        //: Title of the file dialog of "Back up…"
        return QFileDialog::getSaveFileName(&parts_.window, tr("Back Up Settings"), suggested, backup_filter());
    };
    open_picker = [this] {
        //: Title of the file dialog of "Restore…"
        return QFileDialog::getOpenFileName(&parts_.window, tr("Restore Settings"), QString(), backup_filter());
    };
}

QString SettingsKeeper::suggested_name(const PortInfo &device, const QDate &date)
{
    // As zelvo-cli names a device's backup in a folder.
    return QStringLiteral("%1-%2.json")
        .arg(backup_file::file_stem(device.name, device.serial_number), date.toString(Qt::ISODate));
}

void SettingsKeeper::back_up()
{
    ConfigManager *config = parts_.config.get();
    if (!config || !parts_.link_free())
        return;
    // Read before the file is asked for: a dump that makes no backup asks for none.
    backup_file::Made made;
    try {
        const DeviceText version = config->query_text(device_vocabulary::VERSION_KEY);
        made = backup_file::from_dump(SUPPORTED_DEVICE_TYPE, version.text(), dump_reader::read(*config));
    } catch (const SerialError &e) {
        _show(keeping_texts::backup_refused(e.text()));
        return;
    }
    if (!made.ok()) {
        _show(keeping_texts::backup_refused(made.error));
        return;
    }
    const QString path = save_picker(suggested_name(parts_.device, QDate::currentDate()));
    if (path.isEmpty())
        return;
    const QString error = backup_file::write(path, made.backup);
    if (!error.isEmpty()) {
        _show(keeping_texts::backup_refused(error));
        return;
    }
    _show(keeping_texts::backup_written(path, made.password_included ? QString() : backup_file::NO_PASSWORD));
}

void SettingsKeeper::restore_from_file()
{
    if (!parts_.config || !parts_.link_free())
        return;
    const QString path = open_picker();
    if (path.isEmpty())
        return;
    // The whole file is judged before anything is read from the device or written to it.
    const backup_file::Parsed parsed = backup_file::load(path);
    if (!parsed.ok()) {
        _show(keeping_texts::restore_refused(parsed.error));
        return;
    }
    // After an update, a restore from a file takes the place of the kept settings' restore: what it
    // wrote is the user's choice, not a change the update made.
    if (_preview_and_apply(parsed.backup.settings, path, true) == Result::Done)
        kept_.reset();
}

void SettingsKeeper::keep_for_upload(const std::function<void(const QString &)> &note, Clock::time_point now)
{
    kept_.reset();
    ConfigManager *config = parts_.config.get();
    if (!config)
        return;
    dump_reader::Dump dump;
    try {
        // The form's load at connect, unless a save changed the device since.
        dump = form_saved_ ? dump_reader::read(*config) : dump_reader::last(*config);
    } catch (const SerialError &e) {
        note(QStringLiteral("Settings not kept across this update: ") + e.text());
        return;
    }
    // Log lines: English, as the upload's own lines.
    if (!dump.complete()) {
        note(QStringLiteral("Settings not kept across this update: ")
             + (dump.answered() ? backup_file::DUMP_CUT : backup_file::NO_DUMP));
        return;
    }
    // Every setting, and the password where the device discloses it (a hidden one has no row in
    // the preview, and is left as the update leaves it).
    const backup_file::Made made = backup_file::from_dump(SUPPORTED_DEVICE_TYPE, QString(), dump);
    kept_ = Kept{parts_.device, made.backup.settings, now};
}

void SettingsKeeper::device_connected(const QString &status, Clock::time_point now)
{
    form_saved_ = false;
    if (!kept_)
        return;
    if (now - kept_->at > KEEP_FOR || !port_identity::same_device(kept_->device, parts_.device)) {
        kept_.reset();
        return;
    }
    if (!parts_.config)
        return;
    // What the form loaded just now.
    const dump_reader::Dump dump = dump_reader::last(*parts_.config);
    if (!dump.answered())
        return;
    const qsizetype changed = settings_diff::changed_keys(settings_diff::compare(dump.values, kept_->settings)).size();
    if (changed == 0)
        return;
    offered_text_ = QStringLiteral("%1 — %2").arg(status, keeping_texts::update_changed(changed));
    _offer_kept();
}

void SettingsKeeper::_offer_kept()
{
    parts_.line.offer(offered_text_, keeping_texts::restore_them(), [this] { _restore_kept(); });
}

void SettingsKeeper::_restore_kept()
{
    if (!kept_ || !parts_.config || !parts_.link_free())
        return;
    const ConfigMap wanted = kept_->settings;
    switch (_preview_and_apply(wanted, keeping_texts::kept_source(), false)) {
    case Result::Done:
        kept_.reset();
        break;
    case Result::Cancelled:
        _offer_kept();
        break;
    case Result::Failed:
    case Result::Gone:
        // Kept for when the device is back; the status bar says why it is not now.
        break;
    }
}

SettingsKeeper::Result SettingsKeeper::_preview_and_apply(const ConfigMap &wanted, const QString &source, bool all)
{
    ConfigManager *config = parts_.config.get();
    dump_reader::Dump now;
    try {
        now = dump_reader::read(*config);
    } catch (const SerialError &e) {
        _show(keeping_texts::restore_refused(e.text()));
        return Result::Failed;
    }
    if (!now.answered()) {
        _show(keeping_texts::restore_refused(backup_file::NO_DUMP));
        return Result::Failed;
    }
    const QList<settings_diff::Row> rows = settings_diff::compare(now.values, wanted);
    RestorePreviewDialog dialog(rows, source, &parts_.window);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // The dialog ran the event loop: the watchdog may have lost the device, or a new connect made
    // another client, meanwhile. Cancelled or not, nothing is offered for a device that is gone.
    if (parts_.config.get() != config || !parts_.link_free())
        return Result::Gone;
    if (!confirmed)
        return Result::Cancelled;

    ConfigMap to_write;
    QStringList asked;
    for (const settings_diff::Row &row : rows) {
        if (all || row.changed) {
            to_write.insert(row.key, wanted.value(row.key));
            asked.append(row.key);
        }
    }
    // No pumping in between: the exchanges run one after the other, as the connect's do.
    settings_apply::Outcome progress;
    settings_apply::Outcome outcome;
    QString link_error;
    try {
        outcome = settings_apply::apply(*config, to_write, true, {}, &progress);
    } catch (const SerialError &e) {
        link_error = e.text();
        outcome = progress;
    }
    const QString result = keeping_texts::restore_outcome(source, outcome, asked, link_error);
    if (!link_error.isEmpty()) {
        parts_.link_lost(result);
        return Result::Failed;
    }
    if (!outcome.written.isEmpty())
        parts_.reload_form();
    _show(result);
    return outcome.ok() ? Result::Done : Result::Failed;
}

void SettingsKeeper::_show(const QString &text)
{
    parts_.line.show_text(text);
}
