#include "hardware_test_tab.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <iterator>

#include "device_vocabulary.h"
#include "log_save_as.h"
#include "plain_text.h"
#include "terminal_text.h"
#include "widgets/scroll_page.h"

namespace {
constexpr int RUN_BUTTON_MIN_WIDTH = 150;
constexpr int LOG_MAX_HEIGHT = 150;
constexpr int LOG_FONT_SIZE = 10;

// The catalogue's texts are kept in English, as the log lines use them; the page shows them
// translated (HardwareTestTab::translated), in this context.
const char *const CONTEXT = "HardwareTestTab";

const QString GPIO_RESTORED =
    QStringLiteral(QT_TRANSLATE_NOOP("HardwareTestTab", "GPIO state is saved before and restored after the test."));

// What the page says of each scenario of the core's catalogue.
struct ScenarioTexts
{
    QLatin1String name;
    const char *title;
    const char *description;
};

const ScenarioTexts SCENARIO_TEXTS[] = {
    {device_vocabulary::WALK,
     //: Name of a diagnostic scenario: all outputs switched on one after the other, then off
     QT_TRANSLATE_NOOP("HardwareTestTab", "Walk Test"),
     QT_TRANSLATE_NOOP("HardwareTestTab",
                       "Sequentially activate all relays (1-72) and inhibits (1-6) with 100ms delay, "
                       "pause 2s, then sequentially deactivate all.")},
    {device_vocabulary::STEP,
     //: Name of a diagnostic scenario: one output on at a time
     QT_TRANSLATE_NOOP("HardwareTestTab", "Step Test"),
     QT_TRANSLATE_NOOP("HardwareTestTab", "Activate each GPIO one at a time (only one active at any moment). Sequence: "
                                          "relays 1-72, then inhibits 1-6, with 100ms delay per GPIO.")},
};

static_assert(std::size(SCENARIO_TEXTS) == device_vocabulary::DIAGNOSTICS.size(),
              "every scenario of the core's catalogue has its texts here");

// The core's scenarios, each with its time-out from there and its texts from above.
QMap<QString, TestInfo> catalogue()
{
    QMap<QString, TestInfo> tests;
    for (const device_vocabulary::Diagnostic &diagnostic : device_vocabulary::DIAGNOSTICS) {
        for (const ScenarioTexts &texts : SCENARIO_TEXTS) {
            if (texts.name == diagnostic.name)
                tests.insert(diagnostic.name, {diagnostic.timeout, QString::fromUtf8(texts.title),
                                               QString::fromUtf8(texts.description), GPIO_RESTORED});
        }
    }
    return tests;
}

} // namespace

const QMap<QString, TestInfo> HardwareTestTab::TESTS = catalogue();

const QStringList HardwareTestTab::SCENARIOS = device_vocabulary::diagnostic_names();

HardwareTestTab::HardwareTestTab(QWidget *parent) : QWidget(parent)
{
    _init_ui();
}

QString HardwareTestTab::translated(const QString &catalogue_text)
{
    return QCoreApplication::translate(CONTEXT, catalogue_text.toUtf8().constData());
}

void HardwareTestTab::_init_ui()
{
    auto *layout = scrolling_layout(this);

    for (const QString &scenario : SCENARIOS)
        layout->addWidget(_create_test_group(scenario));

    auto *log_group = new QGroupBox(tr("Test Log"), this);
    auto *log_layout = new QVBoxLayout(log_group);
    log_text = new QTextEdit(log_group);
    log_text->setObjectName(QStringLiteral("log_text"));
    //: The test log's name for screen readers
    log_text->setAccessibleName(tr("Test log"));
    log_text->setReadOnly(true);
    log_text->setFont(QFont(QStringLiteral("Courier"), LOG_FONT_SIZE));
    log_text->setMaximumHeight(LOG_MAX_HEIGHT);
    new LogSaveAs(log_text, QStringLiteral("setup-zelvo-tests.txt"));
    log_layout->addWidget(log_text);
    layout->addWidget(log_group);

    layout->addStretch();
}

QGroupBox *HardwareTestTab::_create_test_group(const QString &scenario)
{
    const TestInfo info = TESTS.value(scenario);

    const QString title = translated(info.title);
    auto *group = new QGroupBox(title, this);
    auto *group_layout = new QVBoxLayout(group);

    auto *description = new QLabel(translated(info.description), group);
    description->setWordWrap(true);
    group_layout->addWidget(description);

    auto *details = new QLabel(QStringLiteral("<i>%1</i>").arg(translated(info.details)), group);
    details->setWordWrap(true);
    group_layout->addWidget(details);

    auto *button_row = new QHBoxLayout();
    group_layout->addLayout(button_row);
    button_row->addStretch();
    //: %1 is the test's name ("Walk Test")
    auto *button = new QPushButton(tr("Run %1").arg(title), group);
    button->setObjectName(scenario + QStringLiteral("_btn"));
    button->setMinimumWidth(RUN_BUTTON_MIN_WIDTH);
    button_row->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, scenario]() { _on_test_clicked(scenario); });

    if (scenario == device_vocabulary::WALK)
        walk_btn = button;
    else if (scenario == device_vocabulary::STEP)
        step_btn = button;

    return group;
}

void HardwareTestTab::_on_test_clicked(const QString &scenario)
{
    const TestInfo info = TESTS.value(scenario);
    // The start line goes first so it stands ahead of everything the run logs. Log lines stay
    // English, as zelvo-cli prints them.
    append_log(QStringLiteral("Starting %1...").arg(info.title));
    emit test_requested(scenario, info.timeout);
}

void HardwareTestTab::append_log(const QString &message)
{
    // Its lines quote the device's answers: plain, their controls visible.
    plain_text::append(log_text, terminal_text::printable(message));
}

void HardwareTestTab::clear_log()
{
    log_text->clear();
}

void HardwareTestTab::set_buttons_enabled(bool enabled)
{
    walk_btn->setEnabled(enabled);
    step_btn->setEnabled(enabled);
}
