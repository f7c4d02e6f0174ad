#pragma once

#include <QDialog>
#include <QList>

#include "settings_diff.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// What a restore would write, shown before anything is: one row per setting in save order, the
// device's value beside the one it would get, the rows that stay as they are dimmed. The password's
// row says only whether it changes. Accepted with "Restore", rejected with Cancel.
class RestorePreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // `source` names where the settings come from (a file's path, or the settings kept before an
    // update), as the dialog's text shows it.
    RestorePreviewDialog(const QList<settings_diff::Row> &rows, const QString &source, QWidget *parent = nullptr);

    QLabel *source_label = nullptr;
    QTreeWidget *preview_table = nullptr;
    QPushButton *confirm_btn = nullptr;
    QPushButton *cancel_btn = nullptr;

private:
    void _init_ui(const QList<settings_diff::Row> &rows, const QString &source);
};
