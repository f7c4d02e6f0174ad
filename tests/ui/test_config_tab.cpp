#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "config_tab.h"
#include "devices/no_device.h"
#include "devices/station_zelvo.h"
#include "link_rig.h"
#include "modal_closer.h"
#include "page_layout.h"

namespace {

QString placeholder_text(const ConfigTab &tab)
{
    const auto *placeholder = qobject_cast<NoDeviceWidget *>(tab.current_widget);
    return placeholder ? placeholder->message_label->text() : QStringLiteral("<no placeholder>");
}

// The tab's layout holds exactly its current widget.
bool shows_only_current(ConfigTab &tab)
{
    QLayout *layout = page_layout(&tab);
    return layout && layout->count() == 1 && layout->itemAt(0)->widget() == tab.current_widget;
}

void run_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs `action` once, when the first message box with this title shows.
class OnBoxShown : public QObject
{
public:
    OnBoxShown(const QString &title, std::function<void(QMessageBox *)> action)
        : title_(title), action_(std::move(action))
    {
        qApp->installEventFilter(this);
    }
    ~OnBoxShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show && box->windowTitle() == title_ && action_) {
            auto action = std::move(action_);
            action_ = nullptr;
            action(box);
        }
        return false;
    }

private:
    QString title_;
    std::function<void(QMessageBox *)> action_;
};

// The station form in a tab on a connected link, with boxes closed as a user would.
struct FormOnLink
{
    LinkRig link;
    ModalCloser closer;
    ConfigTab tab;
    QPointer<StationZelvoWidget> form;

    bool start()
    {
        if (!link.start())
            return false;
        tab.set_config_manager(&link.config);
        tab.load_device(QStringLiteral("StationZelvo"));
        form = qobject_cast<StationZelvoWidget *>(tab.current_widget);
        return !form.isNull();
    }
};

} // namespace

class TestConfigTab : public QObject
{
    Q_OBJECT

private slots:
    void newTab_showsPlaceholder();
    void loadDevice_picksWidgetByType_data();
    void loadDevice_picksWidgetByType();
    void replacedWidget_isDeletedOnlyLater();
    void disconnect_bringsFreshPlaceholder();
    void loadAllConfig_fillsFormOnlyWhenShown();
    void reconnect_makesNewEmptyForm();
    void disconnectFromRebootHandler_formOutlivesHandler();
    void disconnectWhileQuestionOpen_formOutlivesHandler();
    void disconnectDuringSave_formFinishesWithFailure();
};

void TestConfigTab::newTab_showsPlaceholder()
{
    ConfigTab tab;
    QVERIFY(qobject_cast<NoDeviceWidget *>(tab.current_widget));
    QCOMPARE(placeholder_text(tab), QStringLiteral("Please connect a device"));
    QVERIFY(tab.config_manager == nullptr);
    QVERIFY(shows_only_current(tab));
}

void TestConfigTab::loadDevice_picksWidgetByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("form");
    QTest::addColumn<QString>("text");

    QTest::newRow("station") << "StationZelvo" << true << "";
    QTest::newRow("other letter case") << "stationzelvo" << false << "Unsupported device: stationzelvo";
    QTest::newRow("other device") << "RotorBox" << false << "Unsupported device: RotorBox";
    QTest::newRow("empty type") << "" << false << "Unsupported device: ";
}

void TestConfigTab::loadDevice_picksWidgetByType()
{
    QFETCH(QString, type);
    QFETCH(bool, form);
    QFETCH(QString, text);

    SerialManager serial;
    ConfigManager manager(serial);
    ConfigTab tab;
    tab.set_config_manager(&manager);
    tab.load_device(type);

    QVERIFY(shows_only_current(tab));
    QCOMPARE(tab.config_manager, &manager);
    if (form) {
        auto *station = qobject_cast<StationZelvoWidget *>(tab.current_widget);
        QVERIFY(station);
        QCOMPARE(station->config_manager, &manager);
        // Filling is the caller's next step, not part of loading the device.
        QCOMPARE(station->version_label->text(), QStringLiteral("Not connected"));
    } else {
        QCOMPARE(placeholder_text(tab), text);
    }
}

void TestConfigTab::replacedWidget_isDeletedOnlyLater()
{
    SerialManager serial;
    ConfigManager manager(serial);
    ConfigTab tab;
    tab.show();
    QPointer<QWidget> first = tab.current_widget;

    tab.set_config_manager(&manager);
    tab.load_device(QStringLiteral("StationZelvo"));
    QPointer<QWidget> form = tab.current_widget;
    QVERIFY(form != first);
    QVERIFY(shows_only_current(tab));
    QVERIFY(first);
    QVERIFY(!first->isVisible());
    // Waiting runs the event loop, which shows the new widget and deletes the old one.
    QTRY_VERIFY(form->isVisible());
    QVERIFY(!first);

    tab.disconnect();
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QVERIFY(shows_only_current(tab));

    run_deferred_deletes();
    QVERIFY(!form);
    QVERIFY(tab.current_widget);
}

void TestConfigTab::disconnect_bringsFreshPlaceholder()
{
    SerialManager serial;
    ConfigManager manager(serial);
    ConfigTab tab;
    QPointer<QWidget> before = tab.current_widget;

    tab.disconnect();
    QVERIFY(tab.current_widget != before);
    QCOMPARE(placeholder_text(tab), QStringLiteral("Please connect a device"));

    tab.set_config_manager(&manager);
    tab.load_device(QStringLiteral("Unknown"));
    QCOMPARE(tab.config_manager, &manager);
    tab.disconnect();
    QVERIFY(tab.config_manager == nullptr);
    QCOMPARE(placeholder_text(tab), QStringLiteral("Please connect a device"));
    QVERIFY(shows_only_current(tab));
}

void TestConfigTab::loadAllConfig_fillsFormOnlyWhenShown()
{
    LinkRig link;
    QVERIFY(link.start());
    ModalCloser closer;
    ConfigTab tab;
    tab.set_config_manager(&link.config);

    tab.load_device(QStringLiteral("Unknown"));
    tab.load_all_config();
    QVERIFY(!link.device.wait_for_requests(1, 200));
    QCOMPARE(placeholder_text(tab), QStringLiteral("Unsupported device: Unknown"));

    tab.load_device(QStringLiteral("StationZelvo"));
    tab.load_all_config();
    QCOMPARE(link.device.commands(), QStringList{QStringLiteral("config?")});
    auto *form = qobject_cast<StationZelvoWidget *>(tab.current_widget);
    QVERIFY(form);
    QCOMPARE(form->version_label->text(), QStringLiteral("1.2.3"));
    QCOMPARE(closer.seen.size(), 0);
}

void TestConfigTab::reconnect_makesNewEmptyForm()
{
    LinkRig link;
    QVERIFY(link.start());
    ConfigTab tab;
    tab.set_config_manager(&link.config);
    tab.load_device(QStringLiteral("StationZelvo"));
    tab.load_all_config();
    QPointer<StationZelvoWidget> old_form = qobject_cast<StationZelvoWidget *>(tab.current_widget);
    QVERIFY(old_form);
    QCOMPARE(old_form->ip_edit->text(), QStringLiteral("192.168.1.100"));

    tab.disconnect();
    run_deferred_deletes();
    QVERIFY(!old_form);

    SerialManager other_serial;
    ConfigManager other(other_serial);
    tab.set_config_manager(&other);
    tab.load_device(QStringLiteral("StationZelvo"));
    auto *form = qobject_cast<StationZelvoWidget *>(tab.current_widget);
    QVERIFY(form);
    QCOMPARE(form->config_manager, &other);
    QVERIFY(form->ip_edit->text().isEmpty());
    QCOMPARE(form->version_label->text(), QStringLiteral("Not connected"));
    QVERIFY(form->dhcp_checkbox->isEnabled() && !form->dhcp_checkbox->isChecked());
}

void TestConfigTab::disconnectFromRebootHandler_formOutlivesHandler()
{
    FormOnLink rig;
    QVERIFY(rig.start());
    ConfigTab &tab = rig.tab;
    const QPointer<StationZelvoWidget> &form = rig.form;

    bool alive_after_disconnect = false;
    // As the window does: the reboot handler disconnects, and a box may follow in the handler.
    connect(form.data(), &StationZelvoWidget::reboot_requested, &tab, [&] {
        tab.disconnect();
        QMessageBox::information(&tab, QStringLiteral("Rebooted"), QStringLiteral("Reconnect later"));
        alive_after_disconnect = !form.isNull();
    });
    rig.closer.answer_next(QMessageBox::Yes);
    form->reboot_btn->click();

    QCOMPARE(rig.closer.titles(), (QStringList{"Confirm", "Success", "Rebooted"}));
    QVERIFY(alive_after_disconnect);
    QCOMPARE(placeholder_text(tab), QStringLiteral("Please connect a device"));
    QVERIFY(form);
    run_deferred_deletes();
    QVERIFY(!form);
}

void TestConfigTab::disconnectWhileQuestionOpen_formOutlivesHandler()
{
    // The watchdog fires from a timer inside the form's question box; a deferred delete posted
    // there would be carried out by that very box's event loop.
    SerialManager serial;
    ConfigManager manager(serial);
    ConfigTab tab;
    tab.set_config_manager(&manager);
    tab.load_device(QStringLiteral("StationZelvo"));
    QPointer<StationZelvoWidget> form = qobject_cast<StationZelvoWidget *>(tab.current_widget);
    QVERIFY(form);

    bool alive_when_answered = false;
    QPointer<QMessageBox> question;
    OnBoxShown on_question(QStringLiteral("Confirm"), [&](QMessageBox *box) {
        question = box;
        QTimer::singleShot(0, &tab, [&] {
            tab.disconnect();
            QTimer::singleShot(100, &tab, [&] {
                alive_when_answered = !form.isNull();
                if (question)
                    question->button(QMessageBox::No)->click();
            });
        });
    });
    form->reset_btn->click();

    QVERIFY(alive_when_answered);
    QCOMPARE(placeholder_text(tab), QStringLiteral("Please connect a device"));
    QVERIFY(form);
    run_deferred_deletes();
    QVERIFY(!form);
}

void TestConfigTab::disconnectDuringSave_formFinishesWithFailure()
{
    // The watchdog disconnects at the first pumping point of a save: the link closes and the
    // tab replaces the form, which still has to finish and report.
    FormOnLink rig;
    QVERIFY(rig.start());
    ConfigTab &tab = rig.tab;
    const QPointer<StationZelvoWidget> &form = rig.form;
    // Loaded first, so that the save has the mode to send.
    tab.load_all_config();
    rig.link.device.clear_requests();

    OnBoxShown on_progress(QStringLiteral("Saving Configuration"), [&](QMessageBox *) {
        QTimer::singleShot(0, &tab, [&] {
            rig.link.serial.disconnect();
            tab.disconnect();
        });
    });
    form->save_btn->click();

    QCOMPARE(rig.closer.seen.size(), 1);
    QCOMPARE(rig.closer.seen.first().title, QStringLiteral("Error"));
    QCOMPARE(rig.closer.seen.first().text, QStringLiteral("Failed to save configuration:\nFailed to set mode"));
    QCOMPARE(rig.link.device.commands(), QStringList());
    QVERIFY(form);
    run_deferred_deletes();
    QVERIFY(!form);
}

QTEST_MAIN(TestConfigTab)
#include "test_config_tab.moc"
