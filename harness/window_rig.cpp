/*
 * Drives a main window through its widgets and the event loop, and reports disagreements as
 * sentences, an empty string meaning that all held. The static methods look at whichever window
 * they are given through a temporary WindowParts; the others use the rig's own. A zero-interval
 * timer and an event filter both feed keep_shown_texts(), and output_holding() searches what they
 * gathered together with the console, the boxes and the Debug tab. The rig's device has to be
 * started before a connect to it, and recording has to begin before the texts it should catch.
 */
#include "window_rig.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include "config_tab.h"
#include "debug_tab.h"
#include "devices/no_device.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "ota_tab.h"
#include "widgets/wrapping_label.h"

namespace {

const QString PING = QStringLiteral("ping?");

QString joined(const QStringList &list)
{
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// Keeps a Hardware Test tab's log just before the tab is deleted (a disconnect removes it).
class WindowRig::TextKeeper : public QObject
{
public:
    explicit TextKeeper(WindowRig &rig) : rig_(rig) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the tab handles its deletion, so the log can still be read;
        // passing the event on lets the deletion go ahead.
        if (event->type() == QEvent::DeferredDelete)
            rig_.keep_shown_texts();
        return QObject::eventFilter(watched, event);
    }

private:
    WindowRig &rig_;
};

// The window is built after the bases: WindowParts only keeps it until then.
WindowRig::WindowRig() : WindowParts(window) {}

// Defaulted here, where TextKeeper and QTimer are complete types, as the unique_ptr members need.
// Those members are declared last, so the timers and the filter go before the window they read.
WindowRig::~WindowRig() = default;

bool WindowRig::start(bool show_window)
{
    if (!device.start())
        return false;
    if (show_window)
        window.show();
    return true;
}

void WindowRig::select_port(MainWindow &window, const QString &port)
{
    PortCombo *ports = WindowParts(window).port_combo();
    if (ports->findText(port) < 0)
        ports->addItem(port);
    // On a list that is not editable this selects a matching entry and does nothing without one,
    // so the path has to be in the list by now.
    ports->setCurrentText(port);
}

void WindowRig::click_connect(MainWindow &window, const QString &port)
{
    select_port(window, port);
    WindowParts(window).connect_btn()->click();
}

// The button's texts in the language the window speaks.
bool WindowRig::looks_connected(MainWindow &window)
{
    const WindowParts parts(window);
    return parts.link_open() && parts.connect_btn()->text() == MainWindow::tr("Disconnect")
           && parts.ping_timer()->isActive() && parts.form() != nullptr && parts.hardware_test_tab() != nullptr;
}

// Claims and disabled widgets come first, as they are wrong with the link open or closed; then the
// checks split by link state. Only the first failure is returned, so an upload in progress is
// named as such and not as the button it may have disabled.
QString WindowRig::state_mismatch(MainWindow &window)
{
    const WindowParts parts(window);
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return QStringLiteral("a modal dialog is still open: %1").arg(modal->windowTitle());
    if (window.ota_in_progress())
        return QStringLiteral("an upload still claims the link");
    if (window.test_in_progress())
        return QStringLiteral("a hardware test still claims the link");
    const QPushButton *connect_btn = parts.connect_btn();
    if (!connect_btn->isEnabled())
        return QStringLiteral("the connect button is disabled");
    const QTabWidget *tabs = parts.tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabEnabled(i))
            return QStringLiteral("tab %1 is disabled").arg(i);
    }
    if (!parts.config_tab()->isEnabled())
        return QStringLiteral("the Configuration tab is disabled");

    const HardwareTestTab *test_tab = parts.hardware_test_tab();
    if (parts.link_open()) {
        if (connect_btn->text() != MainWindow::tr("Disconnect"))
            return QStringLiteral("link open but the button reads %1").arg(connect_btn->text());
        if (!parts.ping_timer()->isActive())
            return QStringLiteral("link open but the watchdog is stopped");
        if (!parts.form())
            return QStringLiteral("link open but the Configuration tab shows no form");
        if (!test_tab)
            return QStringLiteral("link open but the Hardware Test tab is missing");
        if (!test_tab->isEnabled())
            return QStringLiteral("the Hardware Test tab is disabled");
        return {};
    }
    if (connect_btn->text() != MainWindow::tr("Connect"))
        return QStringLiteral("link closed but the button reads %1").arg(connect_btn->text());
    if (!parts.port_combo()->isEnabled() || !parts.refresh_btn()->isEnabled() || !parts.other_port_btn()->isEnabled())
        return QStringLiteral("link closed but the port list, refresh or other port button is disabled");
    if (parts.ping_timer()->isActive())
        return QStringLiteral("link closed but the watchdog runs");
    if (!qobject_cast<NoDeviceWidget *>(parts.config_page()))
        return QStringLiteral("link closed but the Configuration tab shows no placeholder");
    // Without a link three tabs remain, so any other count fails too, even when no Hardware Test
    // tab is found.
    if (test_tab || tabs->count() != 3)
        return QStringLiteral("link closed but the Hardware Test tab is still there");
    return {};
}

void WindowRig::choose_file(MainWindow &window, const QString &path)
{
    const WindowParts parts(window);
    // The path is captured by value: nothing here removes the picker after the click, so it may be
    // called again when the reference is gone.
    parts.ota_tab()->file_picker = [path] { return path; };
    parts.select_btn()->click();
}

bool WindowRig::choose_image(MainWindow &window, const QString &path, const QByteArray &image)
{
    if (!write_file(path, image))
        return false;
    choose_file(window, path);
    return true;
}

// Each byte is 7 more than the one before, wrapping at 256: seed 1 gives 1, 8, 15 and so on. As 7
// and 256 share no factor, the pattern repeats only after 256 bytes.
QByteArray WindowRig::pattern_image(int size, char seed)
{
    QByteArray image(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        image[i] = char(seed + i * 7);
    return image;
}

bool WindowRig::name_other_port(MainWindow &window, const QString &text)
{
    bool typed = false;
    QTimer poll;
    poll.setInterval(10);
    // The timer has to run before the click: a dialog with its own event loop keeps click() from
    // returning, and the answer then comes from inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        // With no dialog yet, or another one in front, the timer keeps running and looks again 10
        // ms later.
        if (!dialog || dialog->objectName() != QLatin1String("other_port_dialog"))
            return;
        poll.stop();
        dialog->setTextValue(text);
        typed = true;
        dialog->accept();
    });
    poll.start();
    window.findChild<QPushButton *>(QStringLiteral("other_port_btn"))->click();
    return typed;
}

QString WindowRig::debug_text() const
{
    return debug_console()->toPlainText();
}

void WindowRig::sample(std::function<void()> probe)
{
    // Replacing the timer deletes the earlier one and its connection, so one probe runs at a time.
    sampler_ = std::make_unique<QTimer>();
    QObject::connect(sampler_.get(), &QTimer::timeout, sampler_.get(), std::move(probe));
    sampler_->start(0);
}

void WindowRig::stop_sampling()
{
    sampler_.reset();
}

void WindowRig::record_shown_texts()
{
    // Made before the recorder, whose first pass already installs it on the tabs.
    keeper_ = std::make_unique<TextKeeper>(*this);
    recorder_ = std::make_unique<QTimer>();
    QObject::connect(recorder_.get(), &QTimer::timeout, recorder_.get(), [this] { keep_shown_texts(); });
    recorder_->start(0);
}

void WindowRig::disclose_and_record()
{
    device.set_config(QStringLiteral("mqtt_pass"), DUMP_PASSWORD);
    device.set_dump_password_masked(false);
    record_shown_texts();
}

void WindowRig::keep_shown_texts()
{
    // Each distinct text is kept whole: a log caught as "a" and later as "ab" gives two entries,
    // so what is cleared afterwards can still be found.
    QStringList now{connection_status_label()->text(), ota_logs()->toPlainText(), current_version_label()->text(),
                    ota_status_label()->text()};
    if (StationZelvoWidget *station = form())
        now.append(station->version_label->text());
    // Searched beneath the whole window and not in the tab bar, so a tab taken out but not yet
    // deleted is read as well.
    const QList<HardwareTestTab *> test_tabs = window.findChildren<HardwareTestTab *>();
    for (HardwareTestTab *tab : test_tabs) {
        // Repeated at every pass because a tab may be new. Qt moves a filter that is already
        // installed instead of adding it twice.
        tab->installEventFilter(keeper_.get());
        now.append(tab->log_text->toPlainText());
    }
    for (const QString &text : std::as_const(now)) {
        if (!text.isEmpty() && !shown_texts.contains(text))
            shown_texts.append(text);
    }
}

QString WindowRig::output_holding(const QStringList &pieces)
{
    // One more snapshot catches texts set since the timer last fired.
    if (recorder_)
        keep_shown_texts();
    QList<std::pair<QString, QString>> outputs;
    for (const QString &line : std::as_const(console.out))
        outputs.append({QStringLiteral("standard output"), line});
    for (const QString &line : std::as_const(console.err))
        outputs.append({QStringLiteral("standard error"), line});
    for (const ModalCloser::Box &box : std::as_const(closer.seen))
        outputs.append({QStringLiteral("a box"), box.title + QLatin1Char('\n') + box.text});
    for (const QString &text : std::as_const(shown_texts))
        outputs.append({QStringLiteral("the window"), text});
    outputs.append({QStringLiteral("the Debug tab"), debug_text()});
    for (const auto &[where, text] : std::as_const(outputs)) {
        for (const QString &piece : pieces) {
            // Every text contains the empty string, so an empty piece would always be reported.
            if (!piece.isEmpty() && text.contains(piece))
                return QStringLiteral("%1 holds \"%2\": %3").arg(where, piece, text);
        }
    }
    return {};
}

QString WindowRig::settles_after_fault(End end, const QStringList &boxes, std::function<bool()> pinged)
{
    if (!pinged) {
        // Pings already received do not count: with 3 so far, only a fourth ends the wait. A
        // caller that must count from an earlier moment passes its own `pinged`.
        const int pings_before = int(device.commands().count(PING));
        pinged = [this, pings_before] { return device.commands().count(PING) > pings_before; };
    }
    if (!wait_until([&] { return !link_open() || pinged(); }, SETTLE_WAIT_MS))
        return QStringLiteral("the watchdog neither pinged nor disconnected");
    QString mismatch;
    // The lambda stores each result, so when the time runs out the latest mismatch is left to
    // return.
    wait_until([&] { return (mismatch = state_mismatch()).isEmpty(); }, STATE_WAIT_MS);
    if (!mismatch.isEmpty())
        return mismatch;

    const bool connected = link_open();
    // The outcome as a line of the fault matrix.
    const QString last_text = closer.seen.isEmpty() ? QString() : closer.seen.last().text;
    // Line breaks are written as \n in a copy of the text, which keeps the outcome on one line.
    qInfo("outcome: boxes %s \"%s\", %s", qPrintable(joined(closer.titles())),
          qPrintable(QString(last_text).replace(QLatin1Char('\n'), QLatin1String("\\n"))),
          connected ? "connected" : "disconnected");
    // Compared with every box in `seen`, in order, so boxes from before the fault belong in
    // `boxes` too unless the test cleared them.
    if (closer.titles() != boxes)
        return QStringLiteral("boxes %1, expected %2").arg(joined(closer.titles()), joined(boxes));
    if (end == End::Connected && !connected)
        return QStringLiteral("disconnected, expected connected");
    if (end == End::Disconnected && connected)
        return QStringLiteral("connected, expected disconnected");
    return {};
}

QString WindowRig::connects_healthy(const std::function<QString(SimulatedDevice &)> &while_connected)
{
    // Counted before the old link is dropped, so a box shown by that disconnect fails the check as
    // well.
    const qsizetype boxes_before = closer.seen.size();
    if (link_open())
        connect_btn()->click();
    // Checked without a wait: the link has to be closed by the time click() returns.
    if (link_open())
        return QStringLiteral("the window did not let go of its link");
    SimulatedDevice healthy;
    if (!healthy.start())
        return QStringLiteral("the healthy device did not start");
    click_connect(healthy.port_path());
    if (!looks_connected())
        return QStringLiteral("the healthy device did not connect");
    // A failure from the callback takes precedence; the state and box checks run only while
    // nothing has failed.
    QString mismatch = while_connected ? while_connected(healthy) : QString();
    if (mismatch.isEmpty())
        mismatch = state_mismatch();
    if (mismatch.isEmpty() && closer.seen.size() != boxes_before)
        mismatch = QStringLiteral("a box showed with the healthy device: %1").arg(closer.seen.last().title);
    // Reached after a failed check too, so the window lets go of the link before the local device
    // is destroyed.
    connect_btn()->click();
    return mismatch;
}
