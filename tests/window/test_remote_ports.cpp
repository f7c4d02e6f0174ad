// Ports the system does not list, named with "Other port…": a pseudo-terminal's path, a by-id
// style link, and a station behind a real ser2net of the test's own as tcp:// and rfc2217://.
// The window connects, saves, runs a diagnostic, uploads and waits for a station that went over
// them as over a listed port.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "config_tab.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "loopback_faults.h"
#include "ota_tab.h"
#include "reconnect_watch.h"
#include "ser2net_rig.h"
#include "status_line.h"
#include "terminal_text.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace {

constexpr int CONNECT_WAIT_MS = 10000;
constexpr int UPLOAD_WAIT_MS = 20000;
// Three chunks.
constexpr int IMAGE_SIZE = 2500;

QPushButton *other_port_btn(MainWindow &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("other_port_btn"));
}

QStringList items(const QComboBox *combo)
{
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names.append(combo->itemText(i));
    return names;
}

// A station behind the test's own ser2net.
struct RemoteStation
{
    WindowRig rig;
    std::unique_ptr<Ser2netRig> ser2net;

    // Empty, or why there is no ser2net to test with here.
    QString start()
    {
        if (!rig.start())
            return QStringLiteral("the simulated device did not start");
        ser2net = std::make_unique<Ser2netRig>(rig.device.port_path());
        return ser2net->start() ? QString() : ser2net->error();
    }
    QString url(const QString &scheme) const
    {
        return scheme == QLatin1String("tcp") ? ser2net->tcp_url() : ser2net->rfc2217_url();
    }
    // Names the URL and connects to it; whether the window ends Connected.
    bool connect_to(const QString &url)
    {
        if (!WindowRig::name_other_port(rig.window, url))
            return false;
        rig.connect_btn()->click();
        return QTest::qWaitFor([&] { return rig.looks_connected(); }, CONNECT_WAIT_MS);
    }
};

// A peer that says one line to the first client and closes, on a thread of its own: the window's
// connect blocks the event loop it would otherwise need. A line in pieces goes out a piece at a
// time, each in a segment of its own.
class NoticePeer
{
public:
    explicit NoticePeer(const QByteArray &line) : NoticePeer(QList<QByteArray>{line}) {}
    explicit NoticePeer(const QList<QByteArray> &pieces)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(listener_, 1) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, pieces] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            for (const QByteArray &piece : pieces) {
                if (&piece != &pieces.first())
                    std::this_thread::sleep_for(std::chrono::milliseconds(PIECE_GAP_MS));
                (void)!::write(client, piece.constData(), size_t(piece.size()));
            }
            ::shutdown(client, SHUT_WR);
            char rest[256];
            while (::read(client, rest, sizeof(rest)) > 0) {}
            ::close(client);
        });
    }
    ~NoticePeer()
    {
        if (listener_ >= 0)
            ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    NoticePeer(const NoticePeer &) = delete;
    NoticePeer &operator=(const NoticePeer &) = delete;
    quint16 port() const { return port_; }

private:
    // Long enough for the reader to take each piece in a read of its own.
    static constexpr int PIECE_GAP_MS = 100;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

} // namespace

class TestRemotePorts : public QObject
{
    Q_OBJECT

private slots:
    // The port list at start is the system's, as ever, and not editable; the button sits right
    // after 🔄 in the toolbar and is locked with it.
    void start_portListAsBefore_buttonAfterRefresh()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        QVERIFY(!rig.port_combo()->isEditable());
        QStringList expected = SerialManager().get_available_ports();
        if (expected.isEmpty())
            expected = QStringList{PortCombo::no_device_found()};
        QCOMPARE(items(rig.port_combo()), expected);

        QPushButton *button = other_port_btn(rig.window);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Other port…"));
        QWidget *toolbar = button->parentWidget();
        QVERIFY(toolbar == rig.refresh_btn()->parentWidget());
        QCOMPARE(button->y(), rig.refresh_btn()->y());
        QVERIFY(button->x() > rig.refresh_btn()->x());
        QVERIFY(button->x() < rig.connect_btn()->x());

        rig.click_connect();
        QVERIFY(rig.looks_connected());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->isEnabled(), rig.refresh_btn()->isEnabled());
        rig.connect_btn()->click();
        QVERIFY(button->isEnabled());
    }

    // What the dialog takes joins the list with what it is as its tool tip and becomes current;
    // what it refuses is said in the status bar, in zelvo-cli's words, and changes nothing.
    void otherPort_takesPathsAndUrls_refusesTheRest_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("error");
        QTest::newRow("tcp URL") << "tcp://127.0.0.1:3001"
                                 << "ser2net, raw TCP"
                                 << "";
        QTest::newRow("rfc2217 URL, IPv6") << "rfc2217://[::1]:3002"
                                           << "ser2net, RFC 2217"
                                           << "";
        QTest::newRow("surrounding blanks trimmed") << "  tcp://station.example:4001 "
                                                    << "ser2net, raw TCP"
                                                    << "";
        QTest::newRow("pty path") << "<pty>"
                                  << "The system gives no details of this port"
                                  << "";
        QTest::newRow("by-id style link") << "<link>"
                                          << "Link to <pty>"
                                          << "";
        QTest::newRow("IPv6 without its bracket") << "tcp://[::1"
                                                  << ""
                                                  << "tcp://[::1: no \"]\" after the IPv6 address";
        QTest::newRow("unknown scheme") << "ftp://host:21"
                                        << ""
                                        << "ftp://host:21: unknown scheme \"ftp\": use "
                                           "tcp:// or rfc2217://";
        QTest::newRow("no port") << "rfc2217://host"
                                 << ""
                                 << "rfc2217://host: no port after the host (HOST:PORT)";
        QTest::newRow("port out of range")
            << "tcp://host:70000"
            << ""
            << "tcp://host:70000: the port must be a number from 1 to 65535, not \"70000\"";
        QTest::newRow("no such path") << "/dev/zelvo-no-such-port"
                                      << ""
                                      << "/dev/zelvo-no-such-port: no such device";
        QTest::newRow("a file, not a device") << "<file>"
                                              << ""
                                              << "<file> is not a serial device";
    }

    void otherPort_takesPathsAndUrls_refusesTheRest()
    {
        QFETCH(QString, typed);
        QFETCH(QString, tooltip);
        QFETCH(QString, error);
        WindowRig rig;
        QVERIFY(rig.start());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("usb-Zelvo_StationZelvo_0001-if00"));
        QVERIFY(QFile::link(rig.device.port_path(), link));
        const QString file = dir.filePath(QStringLiteral("notes.txt"));
        QFile notes(file);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        for (QString *text : {&typed, &tooltip, &error}) {
            text->replace(QStringLiteral("<pty>"), rig.device.port_path());
            text->replace(QStringLiteral("<link>"), link);
            text->replace(QStringLiteral("<file>"), file);
        }

        const QStringList before = items(rig.port_combo());
        const QString status_before = rig.connection_status_label()->text();
        QVERIFY(WindowRig::name_other_port(rig.window, typed));
        if (!error.isEmpty()) {
            QCOMPARE(rig.connection_status_label()->text(), error);
            QCOMPARE(items(rig.port_combo()), before);
            QCOMPARE(rig.port_combo()->currentIndex(), 0);
            QVERIFY(!rig.link_open());
            return;
        }
        const QString name = typed.trimmed();
        QCOMPARE(rig.connection_status_label()->text(), status_before);
        QCOMPARE(rig.port_combo()->currentText(), name);
        QCOMPARE(rig.port_combo()->toolTip(), tooltip);
        QVERIFY(!rig.port_combo()->isEditable());
        // "No device found" makes way for it; the system's ports stay ahead of it.
        QStringList expected = before;
        expected.removeAll(PortCombo::no_device_found());
        expected.append(name);
        QCOMPARE(items(rig.port_combo()), expected);

        // Named again: selected, not listed twice. A refresh keeps it, with its tool tip.
        rig.port_combo()->setCurrentIndex(0);
        QVERIFY(WindowRig::name_other_port(rig.window, typed));
        QCOMPARE(items(rig.port_combo()), expected);
        QCOMPARE(rig.port_combo()->currentText(), name);
        rig.refresh_btn()->click();
        QCOMPARE(items(rig.port_combo()), expected);
        rig.port_combo()->setCurrentText(name);
        QCOMPARE(rig.port_combo()->toolTip(), tooltip);
    }

    void otherPort_hostileName_shownAsText_data()
    {
        QTest::addColumn<QString>("leaf"); // the link's name in a folder of the test's own
        QTest::newRow("an escape sequence") << QString("usb-\x1b[2J\x1b[31mred-if00");
        QTest::newRow("a line break") << QString("usb-one\n--- Disconnected ---\nif00");
        QTest::newRow("a right-to-left override") << QString::fromUtf8("usb-\u202e00fi-if00");
        QTest::newRow("a place marker") << QString("usb-%1-%2-if00");
    }

    // A name the user gave (a link whose name holds what no name should) is the port that opens,
    // and is shown as visible text wherever it is shown: the list, the status bar, the Debug tab.
    void otherPort_hostileName_shownAsText()
    {
        QFETCH(QString, leaf);
        WindowRig rig;
        QVERIFY(rig.start());
        QTemporaryDir dir;
        const QString link = dir.filePath(leaf);
        QVERIFY(QFile::link(rig.device.port_path(), link));
        const QString shown = terminal_text::printable(link);

        QVERIFY(WindowRig::name_other_port(rig.window, link));
        QCOMPARE(rig.port_combo()->currentText(), shown);
        QCOMPARE(rig.port_combo()->current_port(), link);
        QCOMPARE(rig.port_combo()->toolTip(), QStringLiteral("Link to %1").arg(rig.device.port_path()));
        // Named again, by the same name: chosen, not listed twice.
        const int count = rig.port_combo()->count();
        QVERIFY(WindowRig::name_other_port(rig.window, link));
        QCOMPARE(rig.port_combo()->count(), count);

        rig.enable_logging()->setChecked(true);
        rig.connect_btn()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.looks_connected(), CONNECT_WAIT_MS);
        QVERIFY2(rig.connection_status_label()->text().startsWith(QStringLiteral("Connected to %1: ").arg(shown)),
                 qPrintable(rig.connection_status_label()->text()));
        const QString console = rig.debug_console()->toPlainText();
        QVERIFY2(console.contains(QStringLiteral("--- Connected to %1 ---").arg(shown)), qPrintable(console));
        if (shown != link)
            QVERIFY(!console.contains(link));
    }

    // A port the system lists, named again, is only selected: no second entry, no check of the
    // name (the list has it).
    void otherPort_listedPort_selectedNotAdded()
    {
        PortInfo first;
        first.name = QStringLiteral("ttyZELVO8");
        PortInfo second;
        second.name = QStringLiteral("ttyZELVO9");
        MainWindow window(nullptr, [=] { return QList<PortInfo>{first, second}; });
        PortCombo *combo = WindowParts(window).port_combo();
        QCOMPARE(combo->currentText(), QStringLiteral("ttyZELVO8"));
        QVERIFY(WindowRig::name_other_port(window, QStringLiteral("ttyZELVO9")));
        QCOMPARE(items(combo), (QStringList{"ttyZELVO8", "ttyZELVO9"}));
        QCOMPARE(combo->currentText(), QStringLiteral("ttyZELVO9"));
    }

    // The connect sequence over every kind of named port, to the same simulated station.
    void connect_overNamedPort_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pty path") << "pty";
        QTest::newRow("by-id style link") << "link";
        QTest::newRow("tcp://") << "tcp";
        QTest::newRow("rfc2217://") << "rfc2217";
    }

    void connect_overNamedPort()
    {
        QFETCH(QString, kind);
        RemoteStation station;
        QString name;
        QTemporaryDir dir;
        if (kind == QLatin1String("pty") || kind == QLatin1String("link")) {
            QVERIFY(station.rig.start());
            name = station.rig.device.port_path();
            if (kind == QLatin1String("link")) {
                name = dir.filePath(QStringLiteral("usb-Zelvo_StationZelvo_0001-if00"));
                QVERIFY(QFile::link(station.rig.device.port_path(), name));
            }
        } else {
            LOOPBACK_FAULTS_SKIP(station.start());
            name = station.url(kind);
        }
        station.rig.enable_logging()->setChecked(true);
        QVERIFY2(station.connect_to(name), qPrintable(station.rig.state_mismatch()));
        QCOMPARE(station.rig.connection_status_label()->text(),
                 QStringLiteral("Connected to %1: StationZelvo, firmware 1.2.3").arg(name));
        QVERIFY(station.rig.debug_text().contains(QStringLiteral("Connected to ") + name));
        QCOMPARE(station.rig.form()->mqtt_client_edit->text(), QStringLiteral("antenna_box"));
        // The watchdog pings over it too.
        station.rig.device.clear_requests();
        QTRY_VERIFY_WITH_TIMEOUT(station.rig.device.commands().contains(QStringLiteral("ping?")), 5000);
        QVERIFY(station.rig.looks_connected());
        station.rig.connect_btn()->click();
        QVERIFY(!station.rig.link_open());
        QCOMPARE(station.rig.state_mismatch(), QString());
    }

    // A save, a diagnostic and an upload over a URL, each as over a listed port.
    void saveDiagnosticUpload_overUrl_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("tcp://") << "tcp";
        QTest::newRow("rfc2217://") << "rfc2217";
    }

    void saveDiagnosticUpload_overUrl()
    {
        QFETCH(QString, scheme);
        RemoteStation station;
        LOOPBACK_FAULTS_SKIP(station.start());
        WindowRig &rig = station.rig;
        rig.device.set_reboot_silence_ms(300);
        QVERIFY2(station.connect_to(station.url(scheme)), qPrintable(rig.state_mismatch()));

        rig.form()->mqtt_client_edit->setText(QStringLiteral("remote_site"));
        rig.form()->save_btn->click();
        QTRY_VERIFY(!rig.closer.seen.isEmpty());
        QCOMPARE(rig.closer.seen.last().text, QStringLiteral("Configuration saved to flash successfully"));
        QCOMPARE(rig.device.saved_config(QStringLiteral("mqtt_client")), QStringLiteral("remote_site"));
        rig.closer.seen.clear();

        // Locked as 🔄 is while a run or an upload holds the link (a run's end frees both).
        int held_samples = 0;
        bool other_port_unlike_refresh = false;
        rig.sample([&] {
            if (!rig.window.ota_in_progress() && !rig.window.test_in_progress())
                return;
            ++held_samples;
            other_port_unlike_refresh |= other_port_btn(rig.window)->isEnabled() != rig.refresh_btn()->isEnabled();
        });
        rig.device.set_diag_duration_ms(300);
        rig.tabs()->setCurrentWidget(rig.hardware_test_tab());
        rig.walk_btn()->click();
        QCOMPARE(rig.test_log()->toPlainText(),
                 QStringLiteral("Starting Walk Test...\nWalk Test completed successfully"));
        QVERIFY(rig.closer.seen.isEmpty());
        QVERIFY(rig.looks_connected());

        QTemporaryDir dir;
        const QByteArray image = WindowRig::pattern_image(IMAGE_SIZE, 3);
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("fw.bin")), image));
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(rig.device.applied());
        QCOMPARE(rig.device.received_image(), image);
        QTRY_VERIFY(!rig.window.ota_in_progress());
        rig.stop_sampling();
        QVERIFY(held_samples > 0);
        QVERIFY(!other_port_unlike_refresh);
    }

    // A station gone from its URL (its ser2net killed): the watchdog's disconnect, then "Reconnect
    // when back" dials the URL again every 2 s, and after its limit says the last reason.
    void reconnectWhenBack_redialsUrlEvery2s_thenSaysWhy()
    {
        RemoteStation station;
        LOOPBACK_FAULTS_SKIP(station.start());
        WindowRig &rig = station.rig;
        const QString url = station.url(QStringLiteral("tcp"));
        const quint16 port = station.ser2net->tcp_port();
        QVERIFY2(station.connect_to(url), qPrintable(rig.state_mismatch()));

        station.ser2net->kill();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WindowRig::SETTLE_WAIT_MS);
        QCOMPARE(rig.state_mismatch(), QString());
        QVERIFY2(rig.connection_status_label()->text().startsWith(QStringLiteral("Device stopped answering")),
                 qPrintable(rig.connection_status_label()->text()));

        // Dials are counted on the port ser2net had: each is closed at once, as a station away.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, port));
        QList<qint64> dials;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                dials.append(clock.elapsed());
                socket->abort();
                socket->deleteLater();
            }
        });
        auto *watch = rig.window.findChild<ReconnectWatch *>(QStringLiteral("reconnect_watch"));
        QVERIFY(watch);
        watch->timeout_ms = 7000;
        auto *action = rig.window.findChild<QPushButton *>(QStringLiteral("status_action_btn"));
        QVERIFY(action && action->isVisible());
        action->click();
        QCOMPARE(rig.connection_status_label()->text(), QStringLiteral("Waiting for %1 to come back…").arg(url));
        QTRY_VERIFY_WITH_TIMEOUT(!watch->running(), 15000);
        QVERIFY2(
            rig.connection_status_label()->text().startsWith(url + QStringLiteral(" did not come back within 7 s: ")),
            qPrintable(rig.connection_status_label()->text()));
        QVERIFY2(dials.size() >= 2, qPrintable(QString::number(dials.size())));
        // Every 2 s, not at a path's pace: a watch on a URL has no /dev to wake it. A dial is timed
        // when this thread gets to it, and the watch's timer may fire a little early, so a gap may
        // come out somewhat short of 2 s; far shorter would be the 0.5 s of a path.
        for (int i = 1; i < dials.size(); ++i)
            QVERIFY2(dials.at(i) - dials.at(i - 1) >= ReconnectWatch::URL_LOOK_INTERVAL_MS * 3 / 4,
                     qPrintable(QStringLiteral("dials at %1 ms and %2 ms").arg(dials.at(i - 1)).arg(dials.at(i))));
        QVERIFY(!rig.link_open());
        QCOMPARE(rig.state_mismatch(), QString());
    }

    // ser2net's notice, quoting what its device sent before (a dump with the password): the status
    // bar and the box show it with the password masked, as zelvo-cli does.
    void notice_quotingThePassword_isMaskedInTheStatusBar_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        const QByteArray line("Device open failure: mqtt_pass=c2VjcmV0Yiph;config_end\r\n");
        QTest::newRow("in one read") << QList<QByteArray>{line};
        QTest::newRow("split inside the Base64") << QList<QByteArray>{line.left(34), line.mid(34)};
        QTest::newRow("split after the key") << QList<QByteArray>{line.left(31), line.mid(31)};
    }

    void notice_quotingThePassword_isMaskedInTheStatusBar()
    {
        QFETCH(QList<QByteArray>, pieces);
        NoticePeer peer(pieces);
        QVERIFY(peer.port() != 0);
        WindowRig rig;
        QVERIFY(rig.start());
        rig.record_shown_texts();
        rig.enable_logging()->setChecked(true);
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(peer.port());
        QVERIFY(WindowRig::name_other_port(rig.window, url));
        rig.connect_btn()->click();
        QTRY_VERIFY(!rig.link_open());
        QTRY_COMPARE(rig.state_mismatch(), QString());
        QCOMPARE(rig.connection_status_label()->text(),
                 url
                     + QStringLiteral(": ser2net cannot open its device (Device open failure: mqtt_pass=****;"
                                      "config_end): is the station plugged in there?"));
        const QString shown = rig.output_holding({QStringLiteral("c2Vj"), QStringLiteral("secret")});
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }

    // Failures of a URL at connect, as the status bar says them; nothing changes but the text.
    void connect_urlFailures_sayWhatToDo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("refused") << "refused"
                                 << "127.0.0.1:<port> refused the connection: is ser2net running there, and is this "
                                    "its port?";
        QTest::newRow("unresolved host")
            << "unresolved"
            << "tcp://zelvo-no-such-host.invalid:3001: cannot resolve zelvo-no-such-host.invalid: "
               "check the host's name, or give its address";
        QTest::newRow("another client holds the port")
            << "busy"
            << "<url>: another client is using this ser2net port: close it, or wait a few seconds, then "
               "press Connect";
    }

    void connect_urlFailures_sayWhatToDo()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        RemoteStation station;
        QString url;
        std::unique_ptr<QTcpSocket> holder;
        if (kind == QLatin1String("refused")) {
            QVERIFY(station.rig.start());
            // A port nothing listens on: one a listener had and gave back.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            url = QStringLiteral("tcp://127.0.0.1:%1").arg(gone.serverPort());
            status.replace(QStringLiteral("<port>"), QString::number(gone.serverPort()));
        } else if (kind == QLatin1String("unresolved")) {
            QVERIFY(station.rig.start());
            url = QStringLiteral("tcp://zelvo-no-such-host.invalid:3001");
        } else {
            LOOPBACK_FAULTS_SKIP(station.start());
            url = station.url(QStringLiteral("tcp"));
            // Another client holds the station: ser2net turns the window away with its notice.
            holder = std::make_unique<QTcpSocket>();
            holder->connectToHost(QHostAddress::LocalHost, station.ser2net->tcp_port());
            QVERIFY(holder->waitForConnected(5000));
        }
        status.replace(QStringLiteral("<url>"), url);
        QVERIFY(WindowRig::name_other_port(station.rig.window, url));
        station.rig.connect_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(station.rig.connection_status_label()->text(), status, CONNECT_WAIT_MS);
        QVERIFY(!station.rig.link_open());
        QTRY_COMPARE(station.rig.state_mismatch(), QString());
        // The connect sends nothing to a station it could not reach.
        QVERIFY(!station.rig.device.commands().contains(QStringLiteral("config?")));
    }
};

QTEST_MAIN(TestRemotePorts)
#include "test_remote_ports.moc"
