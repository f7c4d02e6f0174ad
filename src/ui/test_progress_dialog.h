/*
 * Keeps a diagnostic's time limit and elapsed seconds beside the label, bar and timer of its
 * dialog, all public, so that code outside the class can read and change them directly.
 */
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

// Modal, button-less dialog that counts seconds while a diagnostic runs.
class TestProgressDialog : public QDialog
{
    Q_OBJECT
public:
    TestProgressDialog(const QString &test_name, int timeout, QWidget *parent = nullptr);

    void set_status(const QString &message);
    void stop();
    void close_dialog();

    int timeout_seconds = 0;
    int elapsed = 0;
    QLabel *status_label = nullptr;
    QProgressBar *progress_bar = nullptr;
    QTimer *timer = nullptr;

private:
    void _init_ui(const QString &test_name);
    void _tick();
};
