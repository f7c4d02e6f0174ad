#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "console_capture.h"
#include "fault_kit.h"
#include "link_rig.h"
#include "main_window.h"
#include "modal_closer.h"
#include "simulated_device.h"
#include "window_parts.h"

class QTimer;
class StationZelvoWidget;

// The world of a window test: the link rig's simulated device, console capture, the main window
// and a box closer, made in that order and gone in the reverse one. The window brings its own
// link and clients; of the link rig it takes the device and the ways to answer for it. Its
// widgets are found by name (WindowParts). Drives the window the way a user does and says, as a
// sentence, where it does not match its link. Needs no Qt Test, so the tools build their world
// with it too.
class WindowRig : private LinkRig, public WindowParts
{
public:
    // How long the watchdog takes to have its say after a fault: its first ping (2 s after it is
    // started again), its answer time, and a slow save in between.
    static constexpr int SETTLE_WAIT_MS = 6000;
    // How long a window may take to settle into a consistent state once the link is quiet.
    static constexpr int STATE_WAIT_MS = 5000;

    WindowRig();
    ~WindowRig();
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    // Starts the device and, unless told not to, shows the window.
    bool start(bool show_window = true);

    using LinkRig::answer_commands;
    using LinkRig::answer_frame;
    using LinkRig::device;
    ConsoleCapture console;
    MainWindow window;
    ModalCloser closer;

    // The port list is not editable: the path is added as an entry, as a refresh would.
    static void select_port(MainWindow &window, const QString &port);
    // Selects the port and clicks Connect; returns when the connect sequence has ended.
    static void click_connect(MainWindow &window, const QString &port);
    // Whether the window is in its Connected state (link open, toolbar, watchdog, form, tabs).
    static bool looks_connected(MainWindow &window);
    // Empty when the window is settled and consistent: either fully Connected or fully
    // Disconnected, no upload or test claiming the link, no modal dialog open. Otherwise a
    // sentence naming the first mismatch, for the test's failure message.
    static QString state_mismatch(MainWindow &window);

    void select_port(const QString &port) { select_port(window, port); }
    // Connects to this rig's device, or to the port given.
    void click_connect() { click_connect(window, device.port_path()); }
    void click_connect(const QString &port) { click_connect(window, port); }
    bool looks_connected() { return looks_connected(window); }
    QString state_mismatch() { return state_mismatch(window); }
    // Picks the file at `path` on the Firmware Update tab as the user does, in its file dialog.
    static void choose_file(MainWindow &window, const QString &path);
    // Writes `image` to `path` and picks that file; false when the file could not be written.
    static bool choose_image(MainWindow &window, const QString &path, const QByteArray &image);
    // `size` bytes of a pattern set by `seed`: an image whose every chunk differs.
    static QByteArray pattern_image(int size, char seed);
    // Clicks "Other port…", types `text` into its dialog and presses OK, as the user does; false
    // when the dialog never showed.
    static bool name_other_port(MainWindow &window, const QString &text);
    void choose_file(const QString &path) { choose_file(window, path); }
    bool choose_image(const QString &path, const QByteArray &image) { return choose_image(window, path, image); }
    // What the Debug tab shows.
    QString debug_text() const;

    // Runs the event loop, deferred deletes included, until `done` holds or the time is up.
    using LinkRig::wait_until;
    // Runs `probe` at every pass of the event loop, which during an upload or a hardware test
    // means at every pumping point, until stop_sampling() or the rig's end.
    void sample(std::function<void()> probe);
    void stop_sampling();

    // From now on keeps what the window shows besides its consoles, boxes and Debug tab (which
    // are kept anyway): the status bar, the log panes and the version labels, at every pass of
    // the event loop and before a Hardware Test tab goes.
    void record_shown_texts();
    QStringList shown_texts;
    // The fault matrices' world: the device discloses DUMP_PASSWORD in its dump and the window's
    // outputs are recorded, so that a row can show that the password is nowhere in them.
    void disclose_and_record();
    // Where an output of the window holds one of `pieces`: its standard output and error (the
    // console lines), its boxes, status bar, log panes, labels and Debug tab. A sentence naming
    // the output and the piece; empty when none holds any.
    QString output_holding(const QStringList &pieces);

    // The end of a fault row. The watchdog has its say (its next ping, by default counted from
    // now, or the disconnect it caused), the window settles consistent with its link, it shows
    // exactly `boxes` and ends as `end` says. Empty when all that held, else what did not.
    QString settles_after_fault(End end, const QStringList &boxes, std::function<bool()> pinged = {});
    // The window is usable again: it lets go of its link, connects to a fresh, healthy device,
    // runs `while_connected` on it (a sentence when that fails) and disconnects. No box may show.
    QString connects_healthy(const std::function<QString(SimulatedDevice &)> &while_connected = {});

private:
    class TextKeeper;
    void keep_shown_texts();

    std::unique_ptr<QTimer> sampler_;
    std::unique_ptr<QTimer> recorder_;
    std::unique_ptr<TextKeeper> keeper_;
};
