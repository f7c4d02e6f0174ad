#include "ota_tab.h"

#include "file_drop.h"
#include "firmware_file.h"
#include "firmware_header.h"
#include "log_save_as.h"
#include "plain_text.h"
#include "terminal_text.h"
#include "widgets/progress_button.h"
#include "widgets/scroll_page.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
constexpr int LOGS_MAX_HEIGHT = 150;

// The header reader's words for an image without a version, as firmware_header gives them in
// English (zelvo-cli prints them so), for the label in the user's language. A version number is
// shown as it comes, and so is the system's reason after "Error: ".
const QString NO_VERSION_TEXTS[] = {QStringLiteral(QT_TRANSLATE_NOOP("OTATab", "Unknown")),
                                    QStringLiteral(QT_TRANSLATE_NOOP("OTATab", "No metadata"))};
const QString ERROR_PREFIX = QStringLiteral("Error: ");

QString shown_version(const QString &version)
{
    for (const QString &text : NO_VERSION_TEXTS) {
        if (version == text)
            return OTATab::tr(text.toUtf8().constData());
    }
    if (version.startsWith(ERROR_PREFIX)) {
        //: The image's version could not be read; %1 is the system's reason
        return OTATab::tr("Error: %1").arg(version.mid(ERROR_PREFIX.size()));
    }
    return version;
}

} // namespace

OTATab::OTATab(QWidget *parent) : QWidget(parent)
{
    file_picker = [this]() {
        //: The file dialog's filters: keep the patterns in brackets and the ";;" between the two
        const QString filters = tr("Binary Files (*.bin);;All Files (*)");
        return QFileDialog::getOpenFileName(this, tr("Select Firmware File"), QString(), filters);
    };
    _init_ui();
}

void OTATab::_init_ui()
{
    auto *layout = scrolling_layout(this);

    auto *selection_group = new QGroupBox(tr("Firmware Selection"), this);
    auto *selection_layout = new QVBoxLayout(selection_group);

    auto *file_row = new QHBoxLayout();
    selection_layout->addLayout(file_row);
    file_label = new QLabel(tr("No file selected"), selection_group);
    file_label->setObjectName(QStringLiteral("file_label"));
    // These labels show file, device and system texts: never read as markup.
    file_label->setTextFormat(Qt::PlainText);
    file_row->addWidget(file_label);
    file_row->addStretch();
    //: Button that opens the file dialog: keep the leading emoji and its space
    select_btn = new QPushButton(tr("📁 Select Firmware"), selection_group);
    select_btn->setObjectName(QStringLiteral("select_btn"));
    //: The 📁 button's name for screen readers: its label without the emoji
    select_btn->setAccessibleName(tr("Select Firmware"));
    file_row->addWidget(select_btn);
    connect(select_btn, &QPushButton::clicked, this, &OTATab::_select_firmware);

    auto *versions = new QFormLayout();
    selection_layout->addLayout(versions);
    //: Shown for the device's firmware version until a device is connected
    current_version_label = new QLabel(tr("Not connected"), selection_group);
    current_version_label->setObjectName(QStringLiteral("current_version_label"));
    current_version_label->setTextFormat(Qt::PlainText);
    //: Form label: the firmware version the device runs
    versions->addRow(tr("Current Version:"), current_version_label);
    //: Shown for the chosen image's version until an image is chosen ("not available")
    new_version_label = new QLabel(tr("N/A"), selection_group);
    new_version_label->setObjectName(QStringLiteral("new_version_label"));
    new_version_label->setTextFormat(Qt::PlainText);
    //: Form label: the version of the chosen firmware image
    versions->addRow(tr("New Version:"), new_version_label);

    layout->addWidget(selection_group);

    auto *upload_group = new QGroupBox(tr("Firmware Upload"), this);
    auto *upload_layout = new QVBoxLayout(upload_group);
    status_label = new QLabel(ready_text(), upload_group);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setTextFormat(Qt::PlainText);
    upload_layout->addWidget(status_label);
    //: Starts the upload; its progress is shown after it, "(50%)": keep the leading emoji and its space
    upload_btn = new ProgressButton(tr("⚡ Upload Firmware"), upload_group);
    upload_btn->setObjectName(QStringLiteral("upload_btn"));
    //: The ⚡ button's name for screen readers: its label without the emoji
    upload_btn->set_accessible_base_name(tr("Upload Firmware"));
    upload_btn->setEnabled(false);
    upload_layout->addWidget(upload_btn);
    connect(upload_btn, &QPushButton::clicked, this, &OTATab::_start_upload);
    layout->addWidget(upload_group);

    auto *logs_group = new QGroupBox(tr("Upload Logs"), this);
    auto *logs_layout = new QVBoxLayout(logs_group);
    logs = new QTextEdit(logs_group);
    logs->setObjectName(QStringLiteral("logs"));
    //: The upload log's name for screen readers
    logs->setAccessibleName(tr("Upload log"));
    logs->setReadOnly(true);
    logs->setMaximumHeight(LOGS_MAX_HEIGHT);
    logs_layout->addWidget(logs);
    new LogSaveAs(logs, QStringLiteral("setup-zelvo-upload.txt"));
    layout->addWidget(logs_group);

    layout->addStretch();

    firmware_drop = new FileDrop(this);
    connect(firmware_drop, &FileDrop::dropped, this, &OTATab::choose_firmware);
}

void OTATab::_select_firmware()
{
    const QString file_path = file_picker ? file_picker() : QString();
    if (!file_path.isEmpty())
        choose_firmware(file_path);
}

void OTATab::choose_firmware(const QString &file_path)
{
    // Only a regular file of a size that can be sent is taken (a FIFO would block the reading of
    // its header for good); otherwise the earlier choice stays.
    const QString refusal = firmware_file::check(file_path);
    if (!refusal.isEmpty()) {
        append_log(QStringLiteral("ERROR: ") + refusal);
        return;
    }

    firmware_path = file_path;
    // Only the name is shown; a path without "/" is shown whole.
    file_label->setText(terminal_text::printable(file_path.mid(file_path.lastIndexOf(QLatin1Char('/')) + 1)));
    upload_btn->setEnabled(true);
    append_log(QStringLiteral("Selected: ") + file_path);
    _show_new_version(_extract_firmware_version(file_path));
}

void OTATab::_start_upload()
{
    append_log(QStringLiteral("Starting firmware upload..."));
    emit ota_started();
}

QString OTATab::_extract_firmware_version(const QString &file_path)
{
    return firmware_header::file_version(file_path);
}

void OTATab::set_current_version(const QString &version)
{
    current_version_label->setText(terminal_text::printable(version));
}

void OTATab::confirm_image_version(const QByteArray &image)
{
    const QString version = firmware_header::version_text(image.left(firmware_header::READ_SIZE));
    if (version == new_version)
        return;
    append_log(QStringLiteral("Firmware file changed since selection: version %1").arg(version));
    _show_new_version(version);
}

void OTATab::set_progress(int percent)
{
    upload_btn->set_progress(percent);
}

void OTATab::append_log(const QString &text)
{
    // Its lines quote file names and the system's reasons: plain, their controls visible.
    plain_text::append(logs, terminal_text::printable(text));
}

void OTATab::clear_logs()
{
    logs->clear();
}

void OTATab::reset_progress()
{
    upload_btn->reset_progress();
}

void OTATab::set_upload_running(bool running)
{
    // Told again while nothing changed, it leaves a choice made meanwhile as it is.
    if (running == upload_running_)
        return;
    upload_running_ = running;
    upload_btn->setEnabled(!running);
}

void OTATab::reset_upload_state()
{
    reset_progress();
    status_label->setText(ready_text());
}

QString OTATab::ready_text()
{
    //: The upload's state while none runs
    return tr("Ready");
}

void OTATab::_show_new_version(const QString &version)
{
    new_version = version;
    new_version_label->setText(terminal_text::printable(shown_version(version)));
}
