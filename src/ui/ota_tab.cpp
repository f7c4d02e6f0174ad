#include "ota_tab.h"

#include "firmware_file.h"
#include "firmware_header.h"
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
} // namespace

OTATab::OTATab(QWidget *parent) : QWidget(parent)
{
    file_picker = [this]() {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Select Firmware File"), QString(),
                                            QStringLiteral("Binary Files (*.bin);;All Files (*)"));
    };
    _init_ui();
}

void OTATab::_init_ui()
{
    auto *layout = scrolling_layout(this);

    auto *selection_group = new QGroupBox(QStringLiteral("Firmware Selection"), this);
    auto *selection_layout = new QVBoxLayout(selection_group);

    auto *file_row = new QHBoxLayout();
    selection_layout->addLayout(file_row);
    file_label = new QLabel(QStringLiteral("No file selected"), selection_group);
    file_label->setObjectName(QStringLiteral("file_label"));
    file_row->addWidget(file_label);
    file_row->addStretch();
    select_btn = new QPushButton(QStringLiteral("📁 Select Firmware"), selection_group);
    select_btn->setObjectName(QStringLiteral("select_btn"));
    select_btn->setAccessibleName(QStringLiteral("Select Firmware"));
    file_row->addWidget(select_btn);
    connect(select_btn, &QPushButton::clicked, this, &OTATab::_select_firmware);

    auto *versions = new QFormLayout();
    selection_layout->addLayout(versions);
    current_version_label = new QLabel(QStringLiteral("Not connected"), selection_group);
    current_version_label->setObjectName(QStringLiteral("current_version_label"));
    versions->addRow(QStringLiteral("Current Version:"), current_version_label);
    new_version_label = new QLabel(QStringLiteral("N/A"), selection_group);
    new_version_label->setObjectName(QStringLiteral("new_version_label"));
    versions->addRow(QStringLiteral("New Version:"), new_version_label);

    layout->addWidget(selection_group);

    auto *upload_group = new QGroupBox(QStringLiteral("Firmware Upload"), this);
    auto *upload_layout = new QVBoxLayout(upload_group);
    status_label = new QLabel(QStringLiteral("Ready"), upload_group);
    status_label->setObjectName(QStringLiteral("status_label"));
    upload_layout->addWidget(status_label);
    upload_btn = new ProgressButton(QStringLiteral("⚡ Upload Firmware"), upload_group);
    upload_btn->setObjectName(QStringLiteral("upload_btn"));
    upload_btn->set_accessible_base_name(QStringLiteral("Upload Firmware"));
    upload_btn->setEnabled(false);
    upload_layout->addWidget(upload_btn);
    connect(upload_btn, &QPushButton::clicked, this, &OTATab::_start_upload);
    layout->addWidget(upload_group);

    auto *logs_group = new QGroupBox(QStringLiteral("Upload Logs"), this);
    auto *logs_layout = new QVBoxLayout(logs_group);
    logs = new QTextEdit(logs_group);
    logs->setObjectName(QStringLiteral("logs"));
    logs->setAccessibleName(QStringLiteral("Upload log"));
    logs->setReadOnly(true);
    logs->setMaximumHeight(LOGS_MAX_HEIGHT);
    logs_layout->addWidget(logs);
    layout->addWidget(logs_group);

    layout->addStretch();
}

void OTATab::_select_firmware()
{
    const QString file_path = file_picker ? file_picker() : QString();
    if (file_path.isEmpty())
        return;
    // Only a regular file of a size that can be sent is taken (a FIFO would block the reading of
    // its header for good); otherwise the earlier choice stays.
    const QString refusal = firmware_file::check(file_path);
    if (!refusal.isEmpty()) {
        append_log(QStringLiteral("ERROR: ") + refusal);
        return;
    }

    firmware_path = file_path;
    // Only the name is shown; a path without "/" is shown whole.
    file_label->setText(file_path.mid(file_path.lastIndexOf(QLatin1Char('/')) + 1));
    upload_btn->setEnabled(true);
    append_log(QStringLiteral("Selected: ") + file_path);
    new_version_label->setText(_extract_firmware_version(file_path));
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
    current_version_label->setText(version);
}

void OTATab::confirm_image_version(const QByteArray &image)
{
    const QString version = firmware_header::version_text(image.left(firmware_header::READ_SIZE));
    if (version == new_version_label->text())
        return;
    append_log(QStringLiteral("Firmware file changed since selection: version %1").arg(version));
    new_version_label->setText(version);
}

void OTATab::set_progress(int percent)
{
    upload_btn->set_progress(percent);
}

void OTATab::append_log(const QString &text)
{
    logs->append(text);
}

void OTATab::clear_logs()
{
    logs->clear();
}

void OTATab::reset_progress()
{
    upload_btn->reset_progress();
}

void OTATab::reset_upload_state()
{
    reset_progress();
    status_label->setText(QStringLiteral("Ready"));
}
