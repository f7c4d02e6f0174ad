#include "test_progress_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/fitting_size.h"

namespace {
constexpr int DIALOG_WIDTH = 350;
constexpr int DIALOG_HEIGHT = 150;
constexpr int LAYOUT_SPACING = 15;
constexpr int TICK_INTERVAL_MS = 1000;
} // namespace

TestProgressDialog::TestProgressDialog(const QString &test_name, int timeout, QWidget *parent)
    : QDialog(parent), timeout_seconds(timeout)
{
    setWindowTitle(tr("Hardware Test"));
    setModal(true);
    // The run cannot be aborted, so the title bar offers no close button.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);

    _init_ui(test_name);
    // Not resizable by the user; larger than its set size only where the content needs it.
    fix_size_to_fit(this, QSize(DIALOG_WIDTH, DIALOG_HEIGHT));

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TestProgressDialog::_tick);
    timer->start(TICK_INTERVAL_MS);
}

void TestProgressDialog::_init_ui(const QString &test_name)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(LAYOUT_SPACING);

    //: %1 is the test's name ("Walk Test")
    auto *title_label = new QLabel(QStringLiteral("<h3>%1</h3>").arg(tr("Running %1...").arg(test_name)), this);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_label);

    status_label = new QLabel(tr("Please wait, testing hardware..."), this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_label);

    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    //: The progress bar's name for screen readers
    progress_bar->setAccessibleName(tr("Seconds elapsed"));
    progress_bar->setRange(0, timeout_seconds);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(true);
    //: The progress bar's text: keep %v (seconds elapsed) and %m (the test's time-out in seconds)
    progress_bar->setFormat(tr("%v / %m seconds"));
    layout->addWidget(progress_bar);

    layout->addStretch();
}

void TestProgressDialog::set_status(const QString &message)
{
    status_label->setText(message);
}

void TestProgressDialog::stop()
{
    if (timer)
        timer->stop();
}

void TestProgressDialog::close_dialog()
{
    stop();
    accept();
}

void TestProgressDialog::_tick()
{
    // Ticks, not wall-clock time: a tick missed while events were blocked is not made up.
    ++elapsed;
    progress_bar->setValue(elapsed);
}
