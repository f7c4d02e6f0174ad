#include "restore_preview_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "terminal_text.h"

namespace {

constexpr int DIALOG_WIDTH = 520;
constexpr int DIALOG_HEIGHT = 420;

} // namespace

RestorePreviewDialog::RestorePreviewDialog(const QList<settings_diff::Row> &rows, const QString &source,
                                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("restore_preview_dialog"));
    _init_ui(rows, source);
}

void RestorePreviewDialog::_init_ui(const QList<settings_diff::Row> &rows, const QString &source)
{
    //: Title of the dialog that shows what a restore would change before it writes anything
    setWindowTitle(tr("Restore Settings"));
    resize(DIALOG_WIDTH, DIALOG_HEIGHT);
    auto *layout = new QVBoxLayout(this);

    int changing = 0;
    for (const settings_diff::Row &row : rows)
        changing += row.changed ? 1 : 0;
    //: %1 is where the settings come from (a file's path), %2 how many settings change, %3 how many
    //: there are
    source_label = new QLabel(tr("Settings from %1: %2 of %3 change on the device.")
                                  .arg(terminal_text::printable(source))
                                  .arg(changing)
                                  .arg(rows.size()),
                              this);
    source_label->setObjectName(QStringLiteral("source_label"));
    source_label->setTextFormat(Qt::PlainText);
    source_label->setWordWrap(true);
    layout->addWidget(source_label);

    preview_table = new QTreeWidget(this);
    preview_table->setObjectName(QStringLiteral("preview_table"));
    preview_table->setRootIsDecorated(false);
    preview_table->setSelectionMode(QAbstractItemView::NoSelection);
    preview_table->setColumnCount(2);
    //: Column of the restore preview: the setting's key
    const QString setting_column = tr("Setting");
    //: Column of the restore preview: the device's value, an arrow, the value it would get
    const QString change_column = tr("On the device → restored");
    preview_table->setHeaderLabels({setting_column, change_column});
    for (const settings_diff::Row &row : rows) {
        auto *item = new QTreeWidgetItem(preview_table, {row.key, terminal_text::printable(row.text())});
        // Dimmed: what stays as it is.
        item->setDisabled(!row.changed);
    }
    preview_table->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(preview_table, 1);

    auto *buttons = new QDialogButtonBox(this);
    //: Writes the previewed settings to the device and saves them
    confirm_btn = buttons->addButton(tr("Restore"), QDialogButtonBox::AcceptRole);
    confirm_btn->setObjectName(QStringLiteral("confirm_btn"));
    cancel_btn = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
