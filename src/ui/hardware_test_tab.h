#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QPushButton;
class QTextEdit;
class QGroupBox;

// One scenario of the catalogue. The texts are English, as the log lines use them; the page shows
// them through HardwareTestTab::translated.
struct TestInfo
{
    int timeout = 0; // seconds
    QString title;
    QString description;
    QString details;
};

// The diagnostic scenarios and their Run buttons. The window runs them (test_requested).
class HardwareTestTab : public QWidget
{
    Q_OBJECT
public:
    // The catalogue, keyed by scenario name; the order of SCENARIOS is the order on the page.
    static const QMap<QString, TestInfo> TESTS;
    static const QStringList SCENARIOS;

    explicit HardwareTestTab(QWidget *parent = nullptr);

    // A text of the catalogue in the user's language.
    static QString translated(const QString &catalogue_text);

    void append_log(const QString &message);
    void clear_log();
    void set_buttons_enabled(bool enabled);

    QTextEdit *log_text = nullptr;
    QPushButton *walk_btn = nullptr;
    QPushButton *step_btn = nullptr;

signals:
    void test_requested(const QString &scenario, int timeout);

private:
    void _init_ui();
    QGroupBox *_create_test_group(const QString &scenario);
    void _on_test_clicked(const QString &scenario);
};
