/*
 * Drives the station settings form as a user would and checks what reaches a simulated device,
 * what the message boxes say and what goes to the console. Rig joins the form to the device over
 * the link, and its start() must succeed before the form has a manager to talk through. A save
 * depends on the load before it, so the save tests first load a dump, then change controls, click
 * and compare the recorded commands with an expected list. ModalCloser must exist before a click
 * that opens a modal box, while BoxWatch adds the order in which boxes appear and go.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

#include "console_capture.h"
#include "devices/station_zelvo.h"
#include "link_rig.h"
#include "modal_closer.h"

namespace {

// How long a test waits to be sure the device received nothing.
constexpr int NOTHING_SENT_WAIT_MS = 100;

// Adds the line end to a scripted device answer so that the test rows can leave it out: "error;"
// goes out as "error;" followed by CR LF.
Reply answer(const QByteArray &text)
{
    return reply::bytes(text + "\r\n");
}

// Records every message box shown and hidden, in order, as "show[buttons] title|text" and
// "hide title|text". This sees the button-less progress box too, which ModalCloser leaves alone.
class BoxWatch : public QObject
{
public:
    // The filter sits on the application object, so it sees boxes the form creates inside its own
    // methods, to which a test has no pointer. A QApplication must therefore exist before a
    // BoxWatch is made.
    BoxWatch() { qApp->installEventFilter(this); }
    ~BoxWatch() override { qApp->removeEventFilter(this); }

    // Oldest first. The save tests rely on positions: 0 is the progress box appearing, 1 is it
    // going away, 2 is the result box appearing.
    QStringList events;

protected:
    // The text is read at the moment of the event, so one box can be recorded with different
    // texts: the progress box shows with "Sending configuration to device..." and hides with
    // "Saving to flash...".
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        // The button count tells the kinds of box apart: 0 for the progress box, 1 for a result
        // box. Title and text go into one arg() call, which fills both places at once, so a
        // percent sign in the title is not taken for a placeholder.
        if (box && event->type() == QEvent::Show)
            events.append(
                QStringLiteral("show[%1] %2|%3").arg(box->buttons().size()).arg(box->windowTitle(), box->text()));
        else if (box && event->type() == QEvent::Hide)
            events.append(QStringLiteral("hide %1|%2").arg(box->windowTitle(), box->text()));
        // False lets the event go on to the box. True would swallow it, and the watch would change
        // the behaviour it records.
        return false;
    }
};

// Flattens the boxes to "title|text" in the order the closer saw them, so a test checks number,
// order and wording in one comparison. Icons are not part of the string and are compared
// separately through closer.seen.
QStringList boxes(const ModalCloser &closer)
{
    QStringList result;
    for (const ModalCloser::Box &box : closer.seen)
        result.append(box.title + QLatin1Char('|') + box.text);
    return result;
}

// A form on the link rig's client, with boxes closed as a user would.
struct Rig : LinkRig
{
    // As a member of the derived struct, the form is destroyed before the members of LinkRig, so
    // the manager it was given outlives it.
    StationZelvoWidget form;
    ModalCloser closer;

    // Brings up the link first and then connects the form to it. On false the form has no manager,
    // and its buttons would only warn, so tests must verify the result.
    bool start()
    {
        if (!LinkRig::start())
            return false;
        form.set_config_manager(&config);
        return true;
    }

    // Started, and loaded from a dump that gives every setting (the password unmasked), so that
    // a save sends all eleven; the load's request is forgotten.
    bool start_loaded()
    {
        // Must come before the load. With a masked password the load would not count mqtt_pass as
        // given, and a save would send ten settings instead of eleven.
        device.set_dump_password_masked(false);
        if (!start())
            return false;
        form.load_all_config();
        // Without this, "config?" would stand at the head of commands() and shift the lists and
        // counts that the save tests compare.
        device.clear_requests();
        // A box here means the load complained. Returning false makes the test stop at its setup
        // instead of at a later, less clear comparison.
        return closer.seen.isEmpty();
    }
};

// Values the save tests type into the form, and the commands they must produce.
void fill_form(StationZelvoWidget &form)
{
    // These are changes made by the program, which the form does not count as the user's. They are
    // sent only because start_loaded() ran before and its dump gave all the settings, so call this
    // after it. In a combo box that is not editable, setCurrentText selects the item with that
    // exact text and does nothing if there is none.
    form.mode_combo->setCurrentText(QStringLiteral("MQTT"));
    form.transport_combo->setCurrentText(QStringLiteral("TCP"));
    form.dhcp_checkbox->setChecked(true);
    form.ip_edit->setText(QStringLiteral("10.0.0.5"));
    form.gateway_edit->setText(QStringLiteral("10.0.0.1"));
    form.netmask_edit->setText(QStringLiteral("255.255.0.0"));
    form.port_edit->setText(QStringLiteral("4000"));
    form.broker_edit->setText(QStringLiteral("10.0.0.9:1883"));
    form.mqtt_client_edit->setText(QStringLiteral("roof_box"));
    form.mqtt_user_edit->setText(QStringLiteral("admin"));
    form.mqtt_pass_edit->setText(QStringLiteral("secret"));
}

// The order is the order in which a save sends the settings, and tests cut it by count: mid(0, 5)
// ends with the gateway. The password is the UTF-8 text in base64, so "secret" becomes c2VjcmV0.
const QStringList FILLED_SETTINGS = {
    QStringLiteral("mode=MQTT"),       QStringLiteral("transport=TCP"),        QStringLiteral("dhcp=on"),
    QStringLiteral("ip=10.0.0.5"),     QStringLiteral("gateway=10.0.0.1"),     QStringLiteral("netmask=255.255.0.0"),
    QStringLiteral("port=4000"),       QStringLiteral("broker=10.0.0.9:1883"), QStringLiteral("mqtt_client=roof_box"),
    QStringLiteral("mqtt_user=admin"), QStringLiteral("mqtt_pass=c2VjcmV0"),
};

// Written in the "title|text" form that boxes() gives. The reason follows directly after the line
// break, so tests append it to this string or cut this many characters off.
const QString SAVE_FAILED = QStringLiteral("Error|Failed to save configuration:\n");
const QString SAVE_DONE = QStringLiteral("Success|Configuration saved to flash successfully");

// A dump that gives every setting, and the commands a save sends for it, in the save's order.
const QStringList FULL_DUMP_ITEMS = {
    QStringLiteral("version=2.0.0"),        QStringLiteral("mode=MQTT"),
    QStringLiteral("transport=TCP"),        QStringLiteral("dhcp=off"),
    QStringLiteral("ip=10.0.0.5"),          QStringLiteral("gateway=10.0.0.1"),
    QStringLiteral("netmask=255.0.0.0"),    QStringLiteral("port=4000"),
    QStringLiteral("broker=10.0.0.9:1883"), QStringLiteral("mqtt_client=roof_box"),
    QStringLiteral("mqtt_user=admin"),      QStringLiteral("mqtt_pass=c2VjcmV0"),
};
// Drops the version, which a dump reports but a save does not send. The eleven entries left have
// the same order as FILLED_SETTINGS, so index 10 is the password here too.
const QStringList FULL_DUMP_SETTINGS = FULL_DUMP_ITEMS.mid(1);

// The full dump with items replaced ("key=value") or dropped ("key" alone), closed as the device
// closes it.
QByteArray dump_with(const QStringList &changes = {})
{
    // Works on a copy, so the shared list stays complete for the other rows.
    QStringList items = FULL_DUMP_ITEMS;
    for (const QString &change : changes) {
        // Only the first '=' separates key and value. "mqtt_pass====" therefore has the key
        // mqtt_pass and the value "===".
        const QString key = change.section(QLatin1Char('='), 0, 0);
        // The '=' is part of the match, so a key finds only its own item and not a longer key that
        // begins the same way. The key must be one of those in FULL_DUMP_ITEMS.
        const auto at = std::find_if(items.begin(), items.end(),
                                     [&](const QString &item) { return item.startsWith(key + QLatin1Char('=')); });
        // The '=' decides between the two cases: "mqtt_pass=" puts in an empty value, while "mode"
        // alone removes the item from the dump.
        if (change.contains(QLatin1Char('=')))
            *at = change;
        else
            items.erase(at);
    }
    // Joining puts a ';' between items and the suffix closes the last one, so the dump has the
    // shape "version=2.0.0;...;mqtt_pass=c2VjcmV0;config_end;".
    return (items.join(QLatin1Char(';')) + QStringLiteral(";config_end;")).toUtf8();
}

// The full dump up to (without) the item of this key: what a wait that ended there read.
QByteArray dump_cut_before(const QString &key)
{
    const QByteArray full = dump_with();
    // Searching for the ';' together with the key finds the start of an item, and the + 1 keeps
    // that ';', so the last item left is complete: for "broker" the result ends in "port=4000;".
    // There is no config_end. The version has no ';' before it, so for that key the search gives
    // -1 and the result is empty.
    return full.left(full.indexOf(";" + key.toUtf8() + '=') + 1);
}

// Does what a user does to one control: "type:field=text" replaces a line edit's text key by key,
// "erase:field" deletes its text with the backspace key, "pick:field" picks a combo box's next item with the arrow key,
// "click:field" clicks the check box; "set:field=text" changes a line edit from the program.
bool act(StationZelvoWidget &form, const QString &action)
{
    const QString verb = action.section(QLatin1Char(':'), 0, 0);
    const QString rest = action.section(QLatin1Char(':'), 1);
    const QString name = rest.section(QLatin1Char('='), 0, 0);
    const QString text = rest.section(QLatin1Char('='), 1);
    // The lookup goes by object name and class together, so the name decides which kind of control
    // is meant and the verb must then fit it. The object names are checked in
    // newForm_hasGroupsRowsAndInitialContents.
    if (auto *edit = form.findChild<QLineEdit *>(name)) {
        if (verb == QLatin1String("set")) {
            // setText emits textChanged but not textEdited, which Qt keeps for edits by the user.
            // That makes this the counterpart of "type" for rows where a change must not count.
            edit->setText(text);
            return true;
        }
        if (verb == QLatin1String("erase")) {
            // Puts the cursor behind the last character with nothing selected, so each backspace
            // removes one character until the text is empty. The edit must be enabled, since the
            // loop ends only when the keys take effect.
            edit->end(false);
            while (!edit->text().isEmpty())
                QTest::keyClick(edit, Qt::Key_Backspace);
            return true;
        }
        if (verb != QLatin1String("type"))
            return false;
        // Clearing is a change by the program; only the key events after it count as the user's.
        // "type" with an empty text would send no key at all, which is why emptying a field as a
        // user has its own verb.
        edit->clear();
        // Key by key with its text: keyClicks takes Latin-1 characters only as ASCII.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        return true;
    }
    if (auto *combo = form.findChild<QComboBox *>(name); combo && verb == QLatin1String("pick")) {
        // On a closed combo box the down key moves one item on and counts as a choice by the user,
        // unlike setCurrentIndex. From the initial USB one press gives TCP; on the last item it
        // would change nothing.
        QTest::keyClick(combo, Qt::Key_Down);
        return true;
    }
    if (auto *check = form.findChild<QCheckBox *>(name); check && verb == QLatin1String("click")) {
        // click() toggles the box and emits clicked, which setChecked does not. The result depends
        // on the state before: an unchecked box ends up checked.
        check->click();
        return true;
    }
    // Reached when no control has the name or the verb does not fit its kind. The caller verifies
    // the result, so a misspelt action fails the row instead of passing as "the user did nothing".
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. The tests build their own form or Rig, so no settings or
// recorded commands carry over from one row to the next.
class TestStationForm : public QObject
{
    Q_OBJECT

private slots:
    void newForm_hasGroupsRowsAndInitialContents();
    void dhcpSwitch_disablesOnlyAddressEdits();

    void load_appliesDumpRules_data();
    void load_appliesDumpRules();
    void load_modelDump_fillsEveryControl();
    void load_nothingReceived_warnsAndKeepsControls();

    void noManager_actionsWarnAndLoadIsSilent_data();
    void noManager_actionsWarnAndLoadIsSilent();

    void save_sendsEverySettingInOrderThenFlash();
    void save_writesOnlyWhatItKnows_data();
    void save_writesOnlyWhatItKnows();
    void save_passwordWithAnyCharacter_arrivesIntact_data();
    void save_passwordWithAnyCharacter_arrivesIntact();
    void save_stopsAtFirstFailure_data();
    void save_stopsAtFirstFailure();
    void save_linkHangsUp_showsLinkError();
    void save_framingCharacter_sendsNothing_data();
    void save_framingCharacter_sendsNothing();

    void confirmedActions_data();
    void confirmedActions();
};

// Checks the form as constructed, before it has a manager: structure first, then initial contents,
// then the geometry of the button row.
void TestStationForm::newForm_hasGroupsRowsAndInitialContents()
{
    StationZelvoWidget form;

    QStringList titles;
    for (const QGroupBox *group : form.findChildren<QGroupBox *>())
        titles.append(group->title());
    // One list comparison covers the number of groups, their titles and their order.
    QCOMPARE(titles,
             (QStringList{"Device Information", "Interface Mode", "Network Configuration", "MQTT Configuration"}));

    struct Row
    {
        const char *group;
        const char *label;
        // Taken straight from the form's member, so the test can check that the member and the
        // object name refer to the same control.
        QWidget *field;
        const char *name;
        // Null for the controls that are not line edits; the loop then skips the placeholder and
        // empty-text checks.
        const char *placeholder;
    };
    const Row rows[] = {
        {"Device Information", "Firmware Version:", form.version_label, "version_label", nullptr},
        {"Interface Mode", "Mode:", form.mode_combo, "mode_combo", nullptr},
        {"Interface Mode", "MOAS Transport:", form.transport_combo, "transport_combo", nullptr},
        {"Network Configuration", "DHCP:", form.dhcp_checkbox, "dhcp_checkbox", nullptr},
        {"Network Configuration", "IP Address:", form.ip_edit, "ip_edit", "192.168.1.100"},
        {"Network Configuration", "Gateway:", form.gateway_edit, "gateway_edit", "192.168.1.1"},
        {"Network Configuration", "Netmask:", form.netmask_edit, "netmask_edit", "255.255.255.0"},
        {"Network Configuration", "TCP Port:", form.port_edit, "port_edit", "28050"},
        {"MQTT Configuration", "MQTT Broker:", form.broker_edit, "broker_edit", "192.168.1.50:1883"},
        {"MQTT Configuration", "Client ID:", form.mqtt_client_edit, "mqtt_client_edit", "antenna_box"},
        {"MQTT Configuration", "Username:", form.mqtt_user_edit, "mqtt_user_edit", "username"},
        {"MQTT Configuration", "Password:", form.mqtt_pass_edit, "mqtt_pass_edit", "password"},
    };
    for (const Row &row : rows) {
        QVERIFY2(row.field, row.name);
        QCOMPARE(row.field->objectName(), QString::fromLatin1(row.name));
        // Walks from the field outwards: its parent must be the group box, the group must hold a
        // form layout, and the layout must pair the field with its label. A control placed in the
        // wrong group fails at the title comparison.
        const auto *group = qobject_cast<QGroupBox *>(row.field->parentWidget());
        QVERIFY2(group, row.name);
        QCOMPARE(group->title(), QString::fromLatin1(row.group));
        const QFormLayout *form_layout = group->findChild<QFormLayout *>();
        QVERIFY2(form_layout, row.group);
        const auto *label = qobject_cast<QLabel *>(form_layout->labelForField(row.field));
        QVERIFY2(label, row.name);
        QCOMPARE(label->text(), QString::fromUtf8(row.label));
        if (row.placeholder) {
            const auto *edit = qobject_cast<QLineEdit *>(row.field);
            QCOMPARE(edit->placeholderText(), QString::fromLatin1(row.placeholder));
            // A line edit shows its placeholder only while it has no text, so a new form must
            // leave it empty.
            QVERIFY(edit->text().isEmpty());
        }
    }

    QCOMPARE(form.version_label->text(), QStringLiteral("Not connected"));
    QCOMPARE(form.mode_combo->count(), 2);
    QCOMPARE(form.mode_combo->itemText(0), QStringLiteral("MOAS"));
    QCOMPARE(form.mode_combo->itemText(1), QStringLiteral("MQTT"));
    // The first items, MOAS and USB, are the starting choice. The load tests select index 1
    // beforehand so that a control that was kept can be told from one that was never touched.
    QCOMPARE(form.mode_combo->currentIndex(), 0);
    QCOMPARE(form.transport_combo->count(), 2);
    QCOMPARE(form.transport_combo->itemText(0), QStringLiteral("USB"));
    QCOMPARE(form.transport_combo->itemText(1), QStringLiteral("TCP"));
    QCOMPARE(form.transport_combo->currentIndex(), 0);
    QVERIFY(!form.dhcp_checkbox->isChecked());
    QVERIFY(form.dhcp_checkbox->text().isEmpty());
    QCOMPARE(form.mqtt_pass_edit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.mqtt_user_edit->echoMode(), QLineEdit::Normal);

    // The three buttons, left to right, below the groups.
    QCOMPARE(form.save_btn->objectName(), QStringLiteral("save_btn"));
    QCOMPARE(form.reset_btn->objectName(), QStringLiteral("reset_btn"));
    QCOMPARE(form.reboot_btn->objectName(), QStringLiteral("reboot_btn"));
    QCOMPARE(form.save_btn->text(), QStringLiteral("💾 Save to Flash"));
    QCOMPARE(form.reset_btn->text(), QStringLiteral("🔄 Reset to Defaults"));
    QCOMPARE(form.reboot_btn->text(), QStringLiteral("⚡ Reboot Device"));
    // Three times the preferred height leaves spare room, without which the last check, that the
    // buttons stay near the top, would prove little.
    form.resize(600, 3 * form.sizeHint().height());
    form.show();
    // The positions compared below are settled only once the layout has been applied to the shown
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.save_btn->x() < form.reset_btn->x());
    QVERIFY(form.reset_btn->x() < form.reboot_btn->x());
    QCOMPARE(form.save_btn->y(), form.reboot_btn->y());
    const QGroupBox *mqtt_group = qobject_cast<QGroupBox *>(form.broker_edit->parentWidget());
    QVERIFY(form.save_btn->y() > mqtt_group->geometry().bottom());
    // The stretch below keeps the form at the top of a tall page.
    QVERIFY(form.save_btn->geometry().bottom() <= form.sizeHint().height());
}

// Switches DHCP on and off again, so it also proves that the address edits come back. The port
// edit is checked in between because it sits in the same group and must stay enabled.
void TestStationForm::dhcpSwitch_disablesOnlyAddressEdits()
{
    StationZelvoWidget form;
    const QList<QLineEdit *> address = {form.ip_edit, form.gateway_edit, form.netmask_edit};
    for (QLineEdit *edit : address)
        QVERIFY(edit->isEnabled());

    // A change by the program is enough to switch the edits, which matters because a load also
    // sets this box without a click.
    form.dhcp_checkbox->setChecked(true);
    for (QLineEdit *edit : address)
        QVERIFY2(!edit->isEnabled(), qPrintable(edit->objectName()));
    QVERIFY(form.port_edit->isEnabled());

    form.dhcp_checkbox->setChecked(false);
    for (QLineEdit *edit : address)
        QVERIFY2(edit->isEnabled(), qPrintable(edit->objectName()));
}

void TestStationForm::load_appliesDumpRules_data()
{
    // Every row starts from the same filled form: mode MQTT, transport TCP, DHCP as given,
    // ip "10.9.9.9", password "typed", version "Not connected".
    QTest::addColumn<QByteArray>("dump");
    // Chosen so that an effect is visible: rows that expect the box to be unchecked start with it
    // checked, and so does the row that expects it to be left alone.
    QTest::addColumn<bool>("dhcp_before");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("version");
    // Counts the items received, not those applied. Unknown keys and values that change nothing
    // are included, config_end is not.
    QTest::addColumn<int>("count");

    QTest::newRow("exact mode and transport are selected")
        << QByteArray("version=2.0.1;mode=MOAS;transport=USB;config_end;") << false << "MOAS"
        << "USB" << false << "10.9.9.9"
        << "typed"
        << "2.0.1" << 3;
    // Values are matched with exact letter case, so neither combo box moves, yet both items are
    // counted, giving 2.
    QTest::newRow("mode in other letter case leaves the combos")
        << QByteArray("mode=moas;transport=usb;config_end;") << false << "MQTT"
        << "TCP" << false << "10.9.9.9"
        << "typed"
        << "Not connected" << 2;
    QTest::newRow("unknown mode value leaves the combo") << QByteArray("mode=LORA;config_end;") << false << "MQTT"
                                                         << "TCP" << false << "10.9.9.9"
                                                         << "typed"
                                                         << "Not connected" << 1;
    QTest::newRow("dhcp on checks the box") << QByteArray("dhcp=on;config_end;") << false << "MQTT"
                                            << "TCP" << true << "10.9.9.9"
                                            << "typed"
                                            << "Not connected" << 1;
    // Only the exact "on" checks the box. Any other spelling shown here unchecks it, in contrast
    // to the combo boxes, which ignore a value they do not know.
    QTest::newRow("dhcp ON in capitals unchecks") << QByteArray("dhcp=ON;config_end;") << true << "MQTT"
                                                  << "TCP" << false << "10.9.9.9"
                                                  << "typed"
                                                  << "Not connected" << 1;
    QTest::newRow("dhcp off unchecks") << QByteArray("dhcp=off;config_end;") << true << "MQTT"
                                       << "TCP" << false << "10.9.9.9"
                                       << "typed"
                                       << "Not connected" << 1;
    // For an address an empty value is a real value and clears the edit; for the password, three
    // rows on, it means "not told" and keeps the typed text.
    QTest::newRow("empty ip clears the edit") << QByteArray("ip=;config_end;") << false << "MQTT"
                                              << "TCP" << false << ""
                                              << "typed"
                                              << "Not connected" << 1;
    QTest::newRow("masked password keeps the edit") << QByteArray("mqtt_pass=****;config_end;") << false << "MQTT"
                                                    << "TCP" << false << "10.9.9.9"
                                                    << "typed"
                                                    << "Not connected" << 1;
    QTest::newRow("empty password keeps the edit") << QByteArray("mqtt_pass=;config_end;") << false << "MQTT"
                                                   << "TCP" << false << "10.9.9.9"
                                                   << "typed"
                                                   << "Not connected" << 1;
    // The dump carries the password in base64: bmV3cGFzcw== decodes to "newpass". The padding also
    // shows that '=' may occur inside a value.
    QTest::newRow("real password replaces the edit")
        << QByteArray("mqtt_pass=bmV3cGFzcw==;config_end;") << false << "MQTT"
        << "TCP" << false << "10.9.9.9"
        << "newpass"
        << "Not connected" << 1;
    QTest::newRow("only unknown keys change nothing but are counted")
        << QByteArray("uptime=42;serial=A1;device=StationZelvo;config_end;") << true << "MQTT"
        << "TCP" << true << "10.9.9.9"
        << "typed"
        << "Not connected" << 3;
}

// Presets the controls, scripts the dump, loads, and then checks each control named by the row.
// Values that the dump leaves out must still be the preset ones.
void TestStationForm::load_appliesDumpRules()
{
    QFETCH(QByteArray, dump);
    QFETCH(bool, dhcp_before);
    QFETCH(QString, mode);
    QFETCH(QString, transport);
    QFETCH(bool, dhcp);
    QFETCH(QString, ip);
    QFETCH(QString, password);
    QFETCH(QString, version);
    QFETCH(int, count);

    Rig rig;
    QVERIFY(rig.start());
    StationZelvoWidget &form = rig.form;
    form.mode_combo->setCurrentIndex(1);
    form.transport_combo->setCurrentIndex(1);
    form.dhcp_checkbox->setChecked(dhcp_before);
    form.ip_edit->setText(QStringLiteral("10.9.9.9"));
    form.mqtt_pass_edit->setText(QStringLiteral("typed"));
    // Replaces the model's own dump with the row's text. It must be in place before the load,
    // which asks for it with "config?".
    rig.answer_commands(QStringLiteral("config?"), answer(dump));

    ConsoleCapture console;
    form.load_all_config();

    QCOMPARE(boxes(rig.closer), QStringList());
    // The load must take exactly one request; it may not write anything to the device.
    QCOMPARE(rig.device.commands(), QStringList{QStringLiteral("config?")});
    QCOMPARE(form.mode_combo->currentText(), mode);
    QCOMPARE(form.transport_combo->currentText(), transport);
    QCOMPARE(form.dhcp_checkbox->isChecked(), dhcp);
    // The address edits follow the DHCP state after the load, whether the dump changed that state
    // or left it as it was.
    QCOMPARE(form.ip_edit->isEnabled(), !dhcp);
    QCOMPARE(form.gateway_edit->isEnabled(), !dhcp);
    QCOMPARE(form.ip_edit->text(), ip);
    QCOMPARE(form.mqtt_pass_edit->text(), password);
    QCOMPARE(form.version_label->text(), version);
    QVERIFY2(console.out.contains(QStringLiteral("Configuration loaded: %1 parameters").arg(count)),
             qPrintable(console.out.join(QLatin1Char('\n'))));
}

// Here the dump is put together by the device model from its settings, not written out in the
// test, so form and model must agree on keys and encoding. Apart from DHCP, the values differ from
// what a new form shows, so a control that was not filled is noticed.
void TestStationForm::load_modelDump_fillsEveryControl()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.device.set_version(QStringLiteral("3.1.4"));
    rig.device.set_config(QStringLiteral("mode"), QStringLiteral("MQTT"));
    rig.device.set_config(QStringLiteral("transport"), QStringLiteral("TCP"));
    rig.device.set_config(QStringLiteral("dhcp"), QStringLiteral("off"));
    rig.device.set_config(QStringLiteral("ip"), QStringLiteral("172.16.0.7"));
    rig.device.set_config(QStringLiteral("gateway"), QStringLiteral("172.16.0.1"));
    rig.device.set_config(QStringLiteral("netmask"), QStringLiteral("255.255.0.0"));
    rig.device.set_config(QStringLiteral("port"), QStringLiteral("5000"));
    rig.device.set_config(QStringLiteral("broker"), QStringLiteral("mq.local:8883"));
    rig.device.set_config(QStringLiteral("mqtt_client"), QStringLiteral("mast_2"));
    rig.device.set_config(QStringLiteral("mqtt_user"), QStringLiteral("op"));
    // Holds both characters that separate items and values in a dump. It reaches the edit whole
    // only because the password travels encoded.
    rig.device.set_config(QStringLiteral("mqtt_pass"), QStringLiteral("pa=ss;word"));
    rig.device.set_dump_password_masked(false);

    ConsoleCapture console;
    rig.form.load_all_config();

    const StationZelvoWidget &form = rig.form;
    QCOMPARE(boxes(rig.closer), QStringList());
    QCOMPARE(form.version_label->text(), QStringLiteral("3.1.4"));
    QCOMPARE(form.mode_combo->currentText(), QStringLiteral("MQTT"));
    QCOMPARE(form.transport_combo->currentText(), QStringLiteral("TCP"));
    QVERIFY(!form.dhcp_checkbox->isChecked());
    QCOMPARE(form.ip_edit->text(), QStringLiteral("172.16.0.7"));
    QCOMPARE(form.gateway_edit->text(), QStringLiteral("172.16.0.1"));
    QCOMPARE(form.netmask_edit->text(), QStringLiteral("255.255.0.0"));
    QCOMPARE(form.port_edit->text(), QStringLiteral("5000"));
    QCOMPARE(form.broker_edit->text(), QStringLiteral("mq.local:8883"));
    QCOMPARE(form.mqtt_client_edit->text(), QStringLiteral("mast_2"));
    QCOMPARE(form.mqtt_user_edit->text(), QStringLiteral("op"));
    QCOMPARE(form.mqtt_pass_edit->text(), QStringLiteral("pa=ss;word"));
    // version, device and the eleven settings.
    QVERIFY2(console.out.contains(QStringLiteral("Configuration loaded: 13 parameters")),
             qPrintable(console.out.join(QLatin1Char('\n'))));
}

// A load that gets no answer must warn and leave the form as it was. The edit and the combo box
// are changed beforehand, so a reset to the initial contents would show up as well as a wrong
// value.
void TestStationForm::load_nothingReceived_warnsAndKeepsControls()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.answer_commands(QStringLiteral("config?"), reply::silence());
    rig.form.ip_edit->setText(QStringLiteral("10.9.9.9"));
    rig.form.mode_combo->setCurrentIndex(1);

    ConsoleCapture console;
    rig.form.load_all_config();

    QCOMPARE(boxes(rig.closer), QStringList{QStringLiteral("Error|Failed to read configuration")});
    // A failed load is only a warning, as nothing on the device has changed; a failed save shows
    // the critical icon.
    QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Warning);
    QCOMPARE(rig.form.ip_edit->text(), QStringLiteral("10.9.9.9"));
    QCOMPARE(rig.form.mode_combo->currentIndex(), 1);
    QCOMPARE(rig.form.version_label->text(), QStringLiteral("Not connected"));
    // The summary line must not appear either, since a count of 0 parameters would read like a
    // load that worked.
    for (const QString &line : console.out)
        QVERIFY2(!line.startsWith(QLatin1String("Configuration loaded")), qPrintable(line));
}

void TestStationForm::noManager_actionsWarnAndLoadIsSilent_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("save") << "save_btn";
    QTest::newRow("reset") << "reset_btn";
    QTest::newRow("reboot") << "reboot_btn";
}

// Uses a bare form instead of a Rig, so set_config_manager is never called. Loading then does
// nothing visible, while a button pressed by the user must get an answer.
void TestStationForm::noManager_actionsWarnAndLoadIsSilent()
{
    QFETCH(QString, button);
    StationZelvoWidget form;
    // Has to exist before the click: the warning is modal and the click would not return until
    // something closes it.
    ModalCloser closer;
    QSignalSpy reboots(&form, &StationZelvoWidget::reboot_requested);
    QVERIFY(reboots.isValid());

    ConsoleCapture console;
    form.load_all_config();
    QCOMPARE(boxes(closer), QStringList());
    QCOMPARE(console.out, QStringList());

    form.findChild<QPushButton *>(button)->click();
    QCOMPARE(boxes(closer), QStringList{QStringLiteral("Error|Not connected to device")});
    QCOMPARE(closer.seen.first().icon, QMessageBox::Warning);
    // The signal announces a reboot that the device accepted, so a warning about the missing
    // connection must not come with it.
    QCOMPARE(reboots.count(), 0);
}

void TestStationForm::save_sendsEverySettingInOrderThenFlash()
{
    Rig rig;
    QVERIFY(rig.start_loaded());
    ConsoleCapture console;
    fill_form(rig.form);
    // DHCP is on, so the address edits are disabled; their texts still go out.
    QVERIFY(!rig.form.ip_edit->isEnabled());

    // Created after the load, so the events begin with the progress box of this save and the
    // positions below hold.
    BoxWatch watch;
    rig.form.save_btn->click();

    // The settings come first and "save" last, so the flash is written only after all of them have
    // been accepted.
    QCOMPARE(rig.device.commands(), FILLED_SETTINGS + QStringList{QStringLiteral("save")});
    QCOMPARE(boxes(rig.closer), QStringList{QStringLiteral("Success|Configuration saved to flash successfully")});
    QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Information);
    // The progress box, without buttons, is gone before the result box shows.
    QCOMPARE(watch.events.mid(0, 3),
             (QStringList{QStringLiteral("show[0] Saving Configuration|Sending configuration to device..."),
                          QStringLiteral("hide Saving Configuration|Saving to flash..."),
                          QStringLiteral("show[1] Success|Configuration saved to flash successfully")}));
    // Reads what the model holds in flash, not just what was sent. The password is compared in
    // plain text, which shows that the device side decoded it.
    QCOMPARE(rig.device.saved_config(QStringLiteral("gateway")), QStringLiteral("10.0.0.1"));
    QCOMPARE(rig.device.saved_config(QStringLiteral("mqtt_pass")), QStringLiteral("secret"));
    // The load gave every setting, so nothing was left alone.
    for (const QString &line : std::as_const(console.out))
        QVERIFY2(!line.startsWith(QLatin1String("Left unchanged")), qPrintable(line));
}

// The load decides what a save may write: a setting it did not give (the password hidden, the
// dump cut by its wait, its cut last item dropped, no dump at all) keeps the device's own value
// unless the user has changed it since, even to an empty text.
void TestStationForm::save_writesOnlyWhatItKnows_data()
{
    QTest::addColumn<QByteArray>("dump"); // empty: the device stays silent
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("left_alone"); // the console line's list; empty for no line

    const QStringList all = FULL_DUMP_SETTINGS;
    // The first seven settings, mode to port, are what a dump cut before the broker still gives;
    // the next line names the four it lacks.
    const QStringList up_to_port = all.mid(0, 7);
    const QString after_port = QStringLiteral("broker, mqtt_client, mqtt_user, mqtt_pass");

    QTest::newRow("every setting given: all sent") << dump_with() << QStringList() << all << QString();
    // mid(0, 10) is the full list without its last entry, the password. Sending the mask back
    // would overwrite the real password with asterisks.
    QTest::newRow("masked password") << dump_with({"mqtt_pass=****"}) << QStringList() << all.mid(0, 10) << "mqtt_pass";
    QTest::newRow("empty password") << dump_with({"mqtt_pass="}) << QStringList() << all.mid(0, 10) << "mqtt_pass";
    // The value "===" has no base64 data in it, only padding, so it yields no password and is
    // treated like an empty one.
    QTest::newRow("password of padding alone")
        << dump_with({"mqtt_pass===="}) << QStringList() << all.mid(0, 10) << "mqtt_pass";
    QTest::newRow("masked password typed anew")
        << dump_with({"mqtt_pass=****"}) << QStringList{"type:mqtt_pass_edit=n3w#pw"}
        << all.mid(0, 10) + QStringList{"mqtt_pass=bjN3I3B3"} << QString();
    QTest::newRow("dump cut by its wait") << dump_cut_before("broker") << QStringList() << up_to_port << after_port;
    QTest::newRow("cut last item dropped")
        << dump_cut_before("broker") + "broker=10.0" << QStringList() << up_to_port << after_port;
    // The user name ends as empty as it began, but the user has edited it, so "mqtt_user=" is sent
    // to clear it on the device. The untouched broker and password stay out.
    QTest::newRow("missing fields changed by the user, one typed and erased")
        << dump_cut_before("broker")
        << QStringList{"type:mqtt_client_edit=mast_2", "type:mqtt_user_edit=op", "erase:mqtt_user_edit"}
        << up_to_port + QStringList{"mqtt_client=mast_2", "mqtt_user="} << "broker, mqtt_pass";
    QTest::newRow("a field set by the program is no change")
        << dump_cut_before("broker") << QStringList{"set:broker_edit=10.1.1.1:1883"} << up_to_port << after_port;
    // The check for framing characters covers only what is about to be sent. A text that is not
    // sent cannot break a command, so it must not block the save.
    QTest::newRow("a framing character left alone is not checked")
        << dump_cut_before("broker") << QStringList{"set:broker_edit=a;reboot"} << up_to_port << after_port;
    // The dump lacks all three settings, but only two are operated by the user. The pick moves
    // transport from USB to TCP and the click turns DHCP on; mode still shows MOAS but is not
    // sent. mid(3) continues with the ip.
    QTest::newRow("combo and check box count only when the user picks")
        << dump_with({"mode", "transport", "dhcp"}) << QStringList{"pick:transport_combo", "click:dhcp_checkbox"}
        << QStringList{"transport=TCP", "dhcp=on"} + all.mid(3) << "mode";
    QTest::newRow("no dump at all") << QByteArray() << QStringList() << QStringList()
                                    << "mode, transport, dhcp, ip, gateway, netmask, port, broker, mqtt_client, "
                                       "mqtt_user, mqtt_pass";
}

// Loads the row's dump, performs the user's actions, saves, and compares three things: the
// commands sent, the console line naming what was skipped, and the password left in flash.
void TestStationForm::save_writesOnlyWhatItKnows()
{
    QFETCH(QByteArray, dump);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, sent);
    QFETCH(QString, left_alone);

    Rig rig;
    QVERIFY(rig.start());
    // An empty dump stands for a device that does not answer, which is different from one that
    // answers with no items.
    rig.answer_commands(QStringLiteral("config?"), dump.isEmpty() ? reply::silence() : answer(dump));
    rig.form.load_all_config();
    rig.device.clear_requests();
    for (const QString &action : std::as_const(actions))
        QVERIFY2(act(rig.form, action), qPrintable(action));

    ConsoleCapture console;
    rig.form.save_btn->click();

    // "save" is expected even when no setting was sent, as in the row without any dump.
    QCOMPARE(rig.device.commands(), sent + QStringList{QStringLiteral("save")});
    // Only the last box is compared because the silent row has already shown the warning about the
    // failed load.
    QCOMPARE(boxes(rig.closer).last(), SAVE_DONE);
    QStringList lines;
    for (const QString &line : std::as_const(console.out)) {
        if (line.startsWith(QLatin1String("Left unchanged")))
            lines.append(line);
    }
    // Comparing a list also proves that there is at most one such line, and none when the row
    // leaves nothing alone.
    QCOMPARE(lines, left_alone.isEmpty() ? QStringList()
                                         : QStringList{QStringLiteral("Left unchanged on the device: ") + left_alone});
    // What was left alone keeps the device's value, in use and in flash.
    if (left_alone.contains(QLatin1String("mqtt_pass")))
        QCOMPARE(rig.device.saved_config(QStringLiteral("mqtt_pass")), QStringLiteral("secret"));
}

// Base64 carries the password, so framing characters and any other text are saved as typed.
void TestStationForm::save_passwordWithAnyCharacter_arrivesIntact_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("semicolon") << QStringLiteral("p;w");
    QTest::newRow("hash and semicolon as a command") << QStringLiteral("#reboot;");
    QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb");
    QTest::newRow("non-ASCII") << QStringLiteral("gr\u00fc\u00dfe-\u20ac");
}

void TestStationForm::save_passwordWithAnyCharacter_arrivesIntact()
{
    QFETCH(QString, password);

    Rig rig;
    QVERIFY(rig.start_loaded());
    // Set by the program, yet sent, because the load in start_loaded() gave the password.
    rig.form.mqtt_pass_edit->setText(password);

    rig.form.save_btn->click();

    QCOMPARE(boxes(rig.closer), QStringList{SAVE_DONE});
    const QStringList commands = rig.device.commands();
    // Eleven settings and the final "save". That puts the password at index 10, the last before
    // "save".
    QCOMPARE(commands.size(), 12);
    // The text is encoded as UTF-8 first and then as base64, so "p;w" goes out as cDt3. Its
    // alphabet has no ';' or line break, so no password can end the command early.
    QCOMPARE(commands.at(10), QStringLiteral("mqtt_pass=") + QString::fromLatin1(password.toUtf8().toBase64()));
    QCOMPARE(rig.device.saved_config(QStringLiteral("mqtt_pass")), password);
}

void TestStationForm::save_stopsAtFirstFailure_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("silent");
    // The number of commands sent, with the failing one included: the gateway is the fifth
    // setting, so a refusal there gives 5, and a refused "save" gives 12.
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("failure");

    QTest::newRow("mode refused") << "mode=" << false << 1 << "Failed to set mode";
    // A device that gives no answer is reported with the same text as one that refuses.
    QTest::newRow("silent device at mode") << "mode=" << true << 1 << "Failed to set mode";
    QTest::newRow("DHCP refused") << "dhcp=" << false << 3 << "Failed to set DHCP";
    QTest::newRow("gateway refused") << "gateway=" << false << 5 << "Failed to set gateway";
    QTest::newRow("broker refused") << "broker=" << false << 8 << "Failed to set MQTT broker";
    QTest::newRow("password refused") << "mqtt_pass=" << false << 11 << "Failed to set MQTT password";
    QTest::newRow("flash refused") << "save" << false << 12 << "Failed to save to flash";
}

void TestStationForm::save_stopsAtFirstFailure()
{
    QFETCH(QString, prefix);
    QFETCH(bool, silent);
    QFETCH(int, sent);
    QFETCH(QString, failure);

    Rig rig;
    QVERIFY(rig.start_loaded());
    fill_form(rig.form);
    // Scripted after the load, so only the save meets the failing answer. The other commands still
    // get the model's normal reply.
    rig.answer_commands(prefix, silent ? reply::silence() : answer("error;"));

    BoxWatch watch;
    rig.form.save_btn->click();

    const QStringList all = FILLED_SETTINGS + QStringList{QStringLiteral("save")};
    QCOMPARE(rig.device.commands(), all.mid(0, sent));
    QCOMPARE(boxes(rig.closer), QStringList{SAVE_FAILED + failure});
    QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Critical);
    // Guards the two index accesses below; with fewer events at() would abort the run instead of
    // failing the test.
    QVERIFY(watch.events.size() >= 3);
    QVERIFY(watch.events.at(1).startsWith(QLatin1String("hide Saving Configuration|")));
    QVERIFY(watch.events.at(2).startsWith(QLatin1String("show[1] Error|")));
    // Nothing reached the flash.
    QCOMPARE(rig.device.saved_config(QStringLiteral("mode")), QStringLiteral("MOAS"));
}

// Losing the link in the middle of a save differs from a refusal: the save stops just as early, at
// the fifth command, but the user sees the reason the link gives.
void TestStationForm::save_linkHangsUp_showsLinkError()
{
    Rig rig;
    QVERIFY(rig.start_loaded());
    fill_form(rig.form);
    rig.answer_commands(QStringLiteral("gateway="), reply::hang_up());

    rig.form.save_btn->click();

    QCOMPARE(rig.device.commands(), FILLED_SETTINGS.mid(0, 5));
    QCOMPARE(rig.closer.seen.size(), 1);
    const QString text = boxes(rig.closer).first();
    QVERIFY2(text.startsWith(SAVE_FAILED), qPrintable(text));
    // The link's own message, not a refusal's text.
    const QString reason = text.mid(SAVE_FAILED.size());
    // The link's wording is not fixed here. It must only be present and must not be one of the
    // "Failed to set ..." texts that stand for a refusal.
    QVERIFY2(!reason.isEmpty() && !reason.startsWith(QLatin1String("Failed to")), qPrintable(reason));
    QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Critical);
}

void TestStationForm::save_framingCharacter_sendsNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // The name the user reads beside the field, without the colon, and the start of the error
    // message. DHCP and the password have no rows: a check box holds no text, and the password is
    // sent in base64.
    QTest::addColumn<QString>("label");

    QTest::newRow("semicolon in mode") << "mode_combo"
                                       << "MOAS;reboot"
                                       << "Mode";
    QTest::newRow("line feed in transport") << "transport_combo"
                                            << "TCP\n"
                                            << "MOAS Transport";
    QTest::newRow("semicolon in ip") << "ip_edit"
                                     << "10.0.0.5;reboot"
                                     << "IP Address";
    QTest::newRow("line feed in gateway") << "gateway_edit"
                                          << "10.0.0.1\n#reset"
                                          << "Gateway";
    QTest::newRow("carriage return in netmask") << "netmask_edit"
                                                << "255.0.0.0\r"
                                                << "Netmask";
    QTest::newRow("semicolon in port") << "port_edit"
                                       << "4000;"
                                       << "TCP Port";
    QTest::newRow("semicolon in broker") << "broker_edit"
                                         << "a;b:1883"
                                         << "MQTT Broker";
    QTest::newRow("semicolon in client id") << "mqtt_client_edit"
                                            << "box;save"
                                            << "Client ID";
    QTest::newRow("line break in user") << "mqtt_user_edit"
                                        << "admin\r\n"
                                        << "Username";
}

void TestStationForm::save_framingCharacter_sendsNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, label);

    Rig rig;
    QVERIFY(rig.start_loaded());
    fill_form(rig.form);
    if (auto *combo = rig.form.findChild<QComboBox *>(field)) {
        // The combos are not editable; an odd item stands for whatever text they may hold.
        combo->addItem(value);
        // addItem appends, so the new item is the last one.
        combo->setCurrentIndex(combo->count() - 1);
    } else {
        QLineEdit *edit = rig.form.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(value);
    }

    BoxWatch watch;
    rig.form.save_btn->click();

    QCOMPARE(boxes(rig.closer),
             QStringList{SAVE_FAILED + label + QStringLiteral(" must not contain ';' or line breaks")});
    QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Critical);
    // That nothing was sent can be shown only by waiting a while; false means that no request
    // arrived in that time.
    QVERIFY(!rig.device.wait_for_requests(1, NOTHING_SENT_WAIT_MS));
    // The check comes before the progress box, so the user sees the error alone.
    for (const QString &event : watch.events)
        QVERIFY2(!event.contains(QLatin1String("Saving Configuration")), qPrintable(event));
}

void TestStationForm::confirmedActions_data()
{
    QTest::addColumn<QString>("button");
    // The value of a QMessageBox button held as an int. The column type must match the data
    // exactly, hence the int constants for yes and no below.
    QTest::addColumn<int>("choice");
    // How the device answers the action: "model", "error", "hang up"; or "closed" when the link
    // is closed while the question is open, as the watchdog would.
    QTest::addColumn<QString>("device");
    // Empty when the action must not reach the device: after a "no", or when the link has already
    // gone.
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("reboots");
    // The start of the one line expected on stderr; empty means that stderr must stay silent.
    QTest::addColumn<QString>("stderr_prefix");

    const QString reset_q = QStringLiteral("Confirm|Reset configuration to defaults?");
    const QString reboot_q = QStringLiteral("Confirm|Reboot device?");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;

    QTest::newRow("reset confirmed") << "reset_btn" << yes << "model" << QStringList{"reset"}
                                     << QStringList{reset_q, "Success|Configuration reset"} << 0 << "";
    QTest::newRow("reset declined") << "reset_btn" << no << "model" << QStringList{} << QStringList{reset_q} << 0 << "";
    QTest::newRow("reset refused") << "reset_btn" << yes << "error" << QStringList{"reset"}
                                   << QStringList{reset_q, "Error|Failed to reset configuration"} << 0 << "";
    // The link is gone before the command can be sent, so nothing arrives and the user gets the
    // error box.
    QTest::newRow("reset after link closed") << "reset_btn" << yes << "closed" << QStringList{}
                                             << QStringList{reset_q, "Error|Failed to reset configuration"} << 0 << "";
    // Here the command does arrive and the link fails while waiting for the answer. The reason
    // goes to stderr and no second box opens.
    QTest::newRow("reset link hangs up") << "reset_btn" << yes << "hang up" << QStringList{"reset"}
                                         << QStringList{reset_q} << 0 << "Reset failed: ";

    // The only row with the signal: it is sent only after the user agreed and the device accepted
    // the command.
    QTest::newRow("reboot confirmed") << "reboot_btn" << yes << "model" << QStringList{"reboot"}
                                      << QStringList{reboot_q, "Success|Device rebooting..."} << 1 << "";
    QTest::newRow("reboot declined") << "reboot_btn" << no << "model" << QStringList{} << QStringList{reboot_q} << 0
                                     << "";
    QTest::newRow("reboot refused") << "reboot_btn" << yes << "error" << QStringList{"reboot"}
                                    << QStringList{reboot_q, "Error|Failed to reboot device"} << 0 << "";
    QTest::newRow("reboot after link closed") << "reboot_btn" << yes << "closed" << QStringList{}
                                              << QStringList{reboot_q, "Error|Failed to reboot device"} << 0 << "";
    QTest::newRow("reboot link hangs up")
        << "reboot_btn" << yes << "hang up" << QStringList{"reboot"} << QStringList{reboot_q} << 0 << "Reboot failed: ";
}

// Clicks Reset or Reboot with the answer to the question prepared, then checks the boxes, the
// commands, the signal and stderr. "model" and "closed" need no scripted reply, as the device
// either behaves normally or is never asked.
void TestStationForm::confirmedActions()
{
    QFETCH(QString, button);
    QFETCH(int, choice);
    QFETCH(QString, device);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, shown);
    QFETCH(int, reboots);
    QFETCH(QString, stderr_prefix);

    Rig rig;
    QVERIFY(rig.start());
    const QString command = button == QLatin1String("reset_btn") ? QStringLiteral("reset") : QStringLiteral("reboot");
    if (device == QLatin1String("error"))
        rig.answer_commands(command, answer("error;"));
    else if (device == QLatin1String("hang up"))
        rig.answer_commands(command, reply::hang_up());

    // Closing the link the moment the question shows, before it can be answered.
    struct CloseOnQuestion : QObject
    {
        // Empty unless the row is "closed"; the event filter does nothing without it.
        std::function<void()> action;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched) && action) {
                action();
                // Runs once only. The error box that follows is a message box too and would
                // otherwise trigger the action again.
                action = nullptr;
            }
            return false;
        }
    } closer_of_link;
    if (device == QLatin1String("closed")) {
        closer_of_link.action = [&rig] { rig.serial.disconnect(); };
        qApp->installEventFilter(&closer_of_link);
    }

    QSignalSpy reboot_spy(&rig.form, &StationZelvoWidget::reboot_requested);
    QVERIFY(reboot_spy.isValid());
    // Must be set before the click, because the click returns only after the question has been
    // answered and the action is over.
    rig.closer.answer_next(QMessageBox::StandardButton(choice));
    ConsoleCapture console;

    rig.form.findChild<QPushButton *>(button)->click();
    // The filter object is local to this test, so it is taken off here. Removing it when it was
    // not installed does nothing.
    qApp->removeEventFilter(&closer_of_link);

    QCOMPARE(boxes(rig.closer), shown);
    // Commands that were sent have arrived by the time the click returns. Only for an expected
    // silence is it worth waiting for a late one.
    if (sent.isEmpty())
        QVERIFY(!rig.device.wait_for_requests(1, NOTHING_SENT_WAIT_MS));
    QCOMPARE(rig.device.commands(), sent);
    QCOMPARE(reboot_spy.count(), reboots);
    if (stderr_prefix.isEmpty()) {
        QCOMPARE(console.err, QStringList());
    } else {
        QCOMPARE(console.err.size(), 1);
        // The line must be longer than the prefix, so that an actual reason follows "Reset failed:
        // " or "Reboot failed: ".
        QVERIFY2(console.err.first().startsWith(stderr_prefix) && console.err.first().size() > stderr_prefix.size(),
                 qPrintable(console.err.first()));
        // The form stays usable: the next action runs (and is declined here).
        rig.closer.answer_next(QMessageBox::No);
        rig.form.findChild<QPushButton *>(button)->click();
        // The declined second attempt adds just its question, so the count grows by one.
        QCOMPARE(rig.closer.seen.size(), shown.size() + 1);
    }
}

// Creates the QApplication that the widgets and the filters on qApp need, then runs the tests. The
// moc file is included below because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_MAIN(TestStationForm)
#include "test_station_form.moc"
