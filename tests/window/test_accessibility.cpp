/*
 * Drives the main window through a rig with a simulated device and checks that each page can be
 * used by ear and by keyboard. Each data row gives a connection state and a page; set_up brings a
 * fresh window there before anything is inspected. One check reads names through Qt's
 * accessibility interfaces, another compares a hand-written reading order with the focus chain
 * that Qt reports. Both rest on the same filters for what is a control, what is on screen and
 * where Tab stops. The last two tests need no rig: they build the form or the firmware tab alone.
 */
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "config_tab.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "ota_tab.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace {

// AfterDisconnect is kept apart from AtStart, though both expect the same names and tabs, because
// that window has already been through a connection and could have kept something of it.
enum class State { AtStart, Connected, AfterDisconnect };

// The focus chain is a ring; a walk longer than this never came back to its start.
constexpr int MAX_FOCUS_STEPS = 10000;

// Compared as whole lists with what the tab bar reports, so order and count matter as well as the
// titles.
const QStringList TABS_DISCONNECTED = {QStringLiteral("Configuration"), QStringLiteral("Firmware Update"),
                                       QStringLiteral("Debug")};
// Hardware Test stands before Debug, so connecting has to insert the tab there and not append it.
const QStringList TABS_CONNECTED = {QStringLiteral("Configuration"), QStringLiteral("Firmware Update"),
                                    QStringLiteral("Hardware Test"), QStringLiteral("Debug")};

// A missing interface gives an empty string, which then fails the comparison in the calling test
// instead of crashing it.
QString accessible_name(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// What tells a listener what the control is for. Qt on Linux names a combo box after its current
// entry and says what it is for through its label relation (a buddy label); every other control,
// and a combo box elsewhere, says it in its name.
QString purpose_of(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        return {};
    // Each relation is a pair whose first half is the interface of the labelling object. Without a
    // label relation the combo box falls through to its own name, like the other controls.
    if (qobject_cast<QComboBox *>(widget)) {
        const auto labels = iface->relations(QAccessible::Label);
        if (!labels.isEmpty() && labels.first().first)
            return labels.first().first->text(QAccessible::Name);
    }
    return iface->text(QAccessible::Name);
}

// Why a name does not tell a listener what the control does, or empty when it does.
QString name_problem(const QString &name)
{
    // This has to come first: at(0) below needs a name that is not empty.
    if (name.trimmed().isEmpty())
        return QStringLiteral("no name");
    // The test is on the untrimmed name, so a leading space is reported as well as a leading sign
    // such as "⚡".
    if (!name.at(0).isLetterOrNumber())
        return QStringLiteral("name starts with a symbol: ") + name;
    // One letter anywhere is enough. "42%" passes the check above because it starts with a digit,
    // but has no letter and is reported below; "3 ports" is accepted.
    for (const QChar c : name) {
        if (c.isLetter())
            return {};
    }
    return QStringLiteral("name holds no word: ") + name;
}

// The tab bar is not counted here although Tab stops at it; expected_order lists it by hand.
bool is_control(QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
           || qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
           || qobject_cast<QTextEdit *>(widget);
}

// isVisible() also needs the parents to be visible, so controls on pages behind the current tab
// drop out. That is why each row brings one page to the front.
bool on_screen(QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled();
}

// A stop of the Tab key, as Qt's own focus navigation picks them.
bool tab_stop(QWidget *widget)
{
    // A widget with a focus proxy hands its focus to another widget, so counting it too would list
    // one stop twice.
    return (widget->focusPolicy() & Qt::TabFocus) && on_screen(widget) && !widget->focusProxy();
}

// A read-only log may be left out of the Tab order; every other control must be in it.
bool may_skip_tab(QWidget *widget)
{
    auto *text = qobject_cast<QTextEdit *>(widget);
    return text && text->isReadOnly();
}

// findChildren follows the object tree and not the layout, so the result is fit for membership
// checks and says nothing about reading order.
QList<QWidget *> visible_controls(MainWindow &window)
{
    QList<QWidget *> result;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (is_control(widget) && on_screen(widget))
            result.append(widget);
    }
    return result;
}

// Used in failure messages; a widget without an object name is shown by its accessible name
// instead.
QString describe(QWidget *widget)
{
    const QString name = widget->objectName().isEmpty() ? accessible_name(widget) : widget->objectName();
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

QString describe(const QList<QWidget *> &widgets)
{
    QStringList parts;
    for (QWidget *widget : widgets)
        parts.append(describe(widget));
    return parts.join(QStringLiteral(", "));
}

// The controls of each page, top to bottom and left to right: the Tab order a user expects.
QList<QWidget *> page_order(MainWindow &window, QWidget *page)
{
    const WindowParts parts(window);
    if (page == parts.config_tab()) {
        auto *form = qobject_cast<StationZelvoWidget *>(parts.config_page());
        // An empty list does not hide the trouble: the form's controls on screen are then reported
        // as not being in the expected order.
        if (!form)
            return {};
        return {form->mode_combo,       form->transport_combo, form->dhcp_checkbox,  form->ip_edit,
                form->gateway_edit,     form->netmask_edit,    form->port_edit,      form->broker_edit,
                form->mqtt_client_edit, form->mqtt_user_edit,  form->mqtt_pass_edit, form->save_btn,
                form->reset_btn,        form->reboot_btn,      form->backup_btn,     form->restore_btn};
    }
    if (page == parts.ota_tab())
        return {parts.select_btn(), parts.upload_btn(), parts.ota_logs()};
    if (page == parts.hardware_test_tab())
        return {parts.walk_btn(), parts.step_btn(), parts.test_log()};
    if (page == parts.debug_tab())
        return {parts.debug_console(), parts.enable_logging(), parts.clear_btn()};
    return {};
}

// Toolbar, then the tab bar, then the page shown.
QList<QWidget *> expected_order(MainWindow &window, QWidget *page)
{
    const WindowParts parts(window);
    // Entries may be disabled or hidden in the current state, such as fields not in use. The
    // caller filters them out with tab_stop, so one list serves all states.
    QList<QWidget *> order = {parts.port_combo(), parts.refresh_btn(), parts.other_port_btn(), parts.connect_btn(),
                              parts.tabs()->tabBar()};
    order += page_order(window, page);
    return order;
}

// Reads the chain without sending key presses. The chain also holds labels, containers and hidden
// widgets, which tab_stop leaves out. The window is the start and the end mark and is not itself
// listed.
QList<QWidget *> focus_walk(MainWindow &window)
{
    QList<QWidget *> stops;
    QWidget *widget = &window;
    // The limit matters when the chain runs into a loop that does not contain the window, where
    // the walk would otherwise go on for ever.
    for (int step = 0; step < MAX_FOCUS_STEPS; ++step) {
        widget = widget->nextInFocusChain();
        if (widget == &window)
            return stops;
        if (tab_stop(widget))
            stops.append(widget);
    }
    // The empty result differs from the expected stops, so the calling test fails after this
    // warning.
    qWarning("the focus chain does not close");
    return {};
}

// A window in one of the states, with the given page in front.
bool set_up(WindowRig &rig, State state, const QString &page_name)
{
    // A fixed address, so that every field of the form is in use.
    rig.device.set_config(QStringLiteral("dhcp"), QStringLiteral("off"));
    // Exposure is awaited because the later checks depend on widgets being visible.
    if (!rig.start() || !QTest::qWaitForWindowExposed(&rig.window))
        return false;
    // Both remaining states connect first; AfterDisconnect then closes the link again from a
    // window that really was connected.
    if (state != State::AtStart) {
        rig.click_connect();
        if (!rig.looks_connected())
            return false;
    }
    if (state == State::AfterDisconnect) {
        rig.connect_btn()->click();
        if (rig.link_open())
            return false;
    }
    QWidget *page = rig.window.findChild<QWidget *>(page_name);
    // A page can exist as an object without being in the tab widget, so finding it is not enough.
    // Failing here stops a row from checking whichever page happened to be in front.
    if (!page || rig.tabs()->indexOf(page) < 0)
        return false;
    rig.tabs()->setCurrentWidget(page);
    // Lets events queued by the page change be handled before names and focus are read.
    QCoreApplication::processEvents();
    return true;
}

// Shared by two tests, whose QFETCH names must match these columns. It gives nine rows: three at
// start, four connected and two after a disconnect, with names such as "connected, ota_tab".
void add_state_rows()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("page");

    // hardware_test_tab is left out because set_up refuses a page that is not among the tabs.
    const QStringList disconnected_pages = {QStringLiteral("config_tab"), QStringLiteral("ota_tab"),
                                            QStringLiteral("debug_tab")};
    for (const QString &page : disconnected_pages)
        QTest::addRow("at start, %s", qPrintable(page)) << State::AtStart << page;
    const QStringList connected_pages = {QStringLiteral("config_tab"), QStringLiteral("ota_tab"),
                                         QStringLiteral("hardware_test_tab"), QStringLiteral("debug_tab")};
    for (const QString &page : connected_pages)
        QTest::addRow("connected, %s", qPrintable(page)) << State::Connected << page;
    QTest::addRow("after a disconnect, config_tab") << State::AfterDisconnect << QStringLiteral("config_tab");
    QTest::addRow("after a disconnect, debug_tab") << State::AfterDisconnect << QStringLiteral("debug_tab");
}

} // namespace

// Lets QTest carry a State in its data table. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(State)

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void controls_haveNamesThatSayWhatTheyDo_data() { add_state_rows(); }
    void controls_haveNamesThatSayWhatTheyDo()
    {
        QFETCH(State, state);
        QFETCH(QString, page);
        WindowRig rig;
        QVERIFY(set_up(rig, state, page));
        MainWindow &window = rig.window;

        const QList<QWidget *> controls = visible_controls(window);
        // Without this the loop would pass on a window that shows no controls at all.
        QVERIFY(!controls.isEmpty());
        for (QWidget *widget : controls) {
            const QString problem = name_problem(purpose_of(widget));
            QVERIFY2(problem.isEmpty(), qPrintable(describe(widget) + QStringLiteral(": ") + problem));
        }

        // The connect button's name changes with its label.
        QCOMPARE(accessible_name(rig.connect_btn()),
                 state == State::Connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));

        // Tab names stay right when the Hardware Test tab comes and goes.
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(rig.tabs()->tabBar());
        QVERIFY(bar);
        QStringList tab_names;
        for (int i = 0; i < bar->childCount(); ++i) {
            QAccessibleInterface *child = bar->child(i);
            // The bar may have accessible children that are not tabs, so they are picked by role.
            if (child && child->role() == QAccessible::PageTab)
                tab_names.append(child->text(QAccessible::Name));
        }
        QCOMPARE(tab_names, state == State::Connected ? TABS_CONNECTED : TABS_DISCONNECTED);

        // Fails the row if the rig's closer recorded anything during the run, and prints the
        // titles.
        QVERIFY2(rig.closer.seen.isEmpty(), qPrintable(rig.closer.titles().join(", ")));
    }

    void tabKey_visitsEveryControlOnceInReadingOrder_data() { add_state_rows(); }
    void tabKey_visitsEveryControlOnceInReadingOrder()
    {
        QFETCH(State, state);
        QFETCH(QString, page);
        WindowRig rig;
        QVERIFY(set_up(rig, state, page));
        MainWindow &window = rig.window;
        // Needs no null check: set_up has already found a page of this name.
        QWidget *shown = window.findChild<QWidget *>(page);

        const QList<QWidget *> expected_all = expected_order(window, shown);
        // The order list must know every control on screen, or the check below would miss one.
        for (QWidget *widget : visible_controls(window))
            QVERIFY2(expected_all.contains(widget), qPrintable(describe(widget) + " is not in the expected order"));
        // Checked before the walk, because the filter below would quietly drop a control that
        // cannot take Tab focus from the expected list.
        for (QWidget *widget : expected_all) {
            if (on_screen(widget) && !may_skip_tab(widget))
                QVERIFY2(tab_stop(widget), qPrintable(describe(widget) + " cannot be reached with Tab"));
        }

        // A read-only log that does accept Tab stays in the list and must be visited in its place;
        // one that does not is left out.
        QList<QWidget *> expected;
        for (QWidget *widget : expected_all) {
            if (tab_stop(widget))
                expected.append(widget);
        }
        const QList<QWidget *> visited = focus_walk(window);
        // Comparing whole lists catches a missed stop, a repeated one, a wrong order, and also a
        // stop at a widget that is_control does not know, such as a scroll area.
        QVERIFY2(visited == expected,
                 qPrintable(QStringLiteral("visited: %1\nexpected: %2").arg(describe(visited), describe(expected))));
    }

    void formLabels_areBuddiesOfTheirControls_data()
    {
        // The label is matched by its full visible text, colon included, and the field by its
        // object name. Changing either in the form means changing the row.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        QTest::newRow("mode") << "Mode:"
                              << "mode_combo";
        QTest::newRow("transport") << "MOAS Transport:"
                                   << "transport_combo";
        QTest::newRow("dhcp") << "DHCP:"
                              << "dhcp_checkbox";
        QTest::newRow("ip") << "IP Address:"
                            << "ip_edit";
        QTest::newRow("gateway") << "Gateway:"
                                 << "gateway_edit";
        QTest::newRow("netmask") << "Netmask:"
                                 << "netmask_edit";
        QTest::newRow("tcp port") << "TCP Port:"
                                  << "port_edit";
        QTest::newRow("broker") << "MQTT Broker:"
                                << "broker_edit";
        QTest::newRow("client id") << "Client ID:"
                                   << "mqtt_client_edit";
        QTest::newRow("username") << "Username:"
                                  << "mqtt_user_edit";
        QTest::newRow("password") << "Password:"
                                  << "mqtt_pass_edit";
    }
    void formLabels_areBuddiesOfTheirControls()
    {
        QFETCH(QString, label);
        QFETCH(QString, field);
        // The form is never shown; buddies and label relations can be read without a window or a
        // device.
        StationZelvoWidget form;

        QList<QLabel *> matches;
        for (QLabel *candidate : form.findChildren<QLabel *>()) {
            if (candidate->text() == label)
                matches.append(candidate);
        }
        // Exactly one match is required: two labels with the same text would leave it open which
        // is meant, and first() below needs a list that is not empty.
        QCOMPARE(matches.size(), 1);
        QWidget *control = form.findChild<QWidget *>(field);
        QVERIFY(control);
        QCOMPARE(matches.first()->buddy(), control);
        // The buddy is what assistive tools see as the control's label.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        QAccessibleInterface *label_iface = QAccessible::queryAccessibleInterface(matches.first());
        bool labelled = false;
        // Looks through all label relations, since the control may have more than one. Comparing
        // pointers works because Qt keeps one accessible interface per object and hands out the
        // same one again.
        for (const auto &relation : iface->relations(QAccessible::Label))
            labelled = labelled || relation.first == label_iface;
        QVERIFY(labelled);
    }

    void uploadButton_nameFollowsProgressWithoutSymbol()
    {
        OTATab tab;
        ProgressButton *button = tab.upload_btn;
        QCOMPARE(accessible_name(button), QStringLiteral("Upload Firmware"));
        tab.set_progress(42);
        QCOMPARE(accessible_name(button), QStringLiteral("Upload Firmware (42%)"));
        // The visible text is the window's own and keeps its sign.
        QCOMPARE(button->text(), QStringLiteral("⚡ Upload Firmware (42%)"));
        // 250 lies beyond the range and must show as 100%, not as it was given.
        tab.set_progress(250);
        QCOMPARE(accessible_name(button), QStringLiteral("Upload Firmware (100%)"));
        // The percentage must go from the name too, or a listener would hear the progress of an
        // upload that is over.
        tab.reset_progress();
        QCOMPARE(accessible_name(button), QStringLiteral("Upload Firmware"));
    }
};

// Widgets need a QApplication, which this main function creates.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
