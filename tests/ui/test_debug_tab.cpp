#include "debug_tab.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {
const QColor TEAL(QStringLiteral("#4EC9B0"));
const QColor BLUE(QStringLiteral("#569CD6"));
const QColor GREY(QStringLiteral("#808080"));

// One call on the tab: "tx", "rx" or "info" and its text.
struct Entry
{
    QString kind;
    QString text;
};

// A stretch of the console's text in one colour; line feeds count with the text before them.
struct Run
{
    QString text;
    QString colour;
    bool operator==(const Run &other) const { return text == other.text && colour == other.colour; }
};

void feed(DebugTab &tab, const QList<Entry> &entries)
{
    for (const Entry &e : entries) {
        if (e.kind == QLatin1String("tx"))
            tab.append_tx(e.text);
        else if (e.kind == QLatin1String("rx"))
            tab.append_rx(e.text);
        else
            tab.append_info(e.text);
    }
}

// Reads the document back as coloured runs, from the fragments' own formats.
QList<Run> coloured_runs(const QTextDocument *doc)
{
    QList<Run> runs;
    const auto add = [&runs](const QString &text, const QString &colour) {
        if (!runs.isEmpty() && runs.last().colour == colour)
            runs.last().text += text;
        else
            runs.append({text, colour});
    };
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin() && !runs.isEmpty())
            runs.last().text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                add(fragment.text(), fragment.charFormat().foreground().color().name());
        }
    }
    return runs;
}

QString dump(const QList<Run> &runs)
{
    QStringList parts;
    for (const Run &r : runs)
        parts << QStringLiteral("[%1|%2]").arg(r.colour, QString(r.text).replace('\n', "\\n"));
    return parts.join(' ');
}
} // namespace

Q_DECLARE_METATYPE(QList<Entry>)
Q_DECLARE_METATYPE(QList<Run>)

class TestDebugTab : public QObject
{
    Q_OBJECT
private slots:
    void initialState_emptyAndNotRecording();
    void unticked_dropsEveryKind();
    void entries_landInTheirColoursAndLines_data();
    void entries_landInTheirColoursAndLines();
    void clickOrSelection_doesNotMoveInsertionPoint();
    void clear_emptiesAndNextEntryStartsAtTop();
};

void TestDebugTab::initialState_emptyAndNotRecording()
{
    DebugTab tab;
    QVERIFY(tab.console->toPlainText().isEmpty());
    QVERIFY(tab.console->isReadOnly());
    QVERIFY(!tab.enable_logging->isChecked());
    QCOMPARE(tab.enable_logging->text(), QStringLiteral("Enable Debug Logging"));
    QCOMPARE(tab.clear_btn->text(), QStringLiteral("🗑️ Clear"));
    QCOMPARE(tab.console->styleSheet(), QStringLiteral("QTextEdit { background-color: #1e1e1e; color: #d4d4d4; "
                                                       "font-family: 'Courier New', monospace; font-size: 11pt; }"));
    QCOMPARE(tab.findChild<QTextEdit *>(QStringLiteral("console")), tab.console);
    QCOMPARE(tab.findChild<QCheckBox *>(QStringLiteral("enable_logging")), tab.enable_logging);
    QCOMPARE(tab.findChild<QPushButton *>(QStringLiteral("clear_btn")), tab.clear_btn);
}

void TestDebugTab::unticked_dropsEveryKind()
{
    DebugTab tab;
    tab.append_tx(QStringLiteral("#device?;"));
    tab.append_rx(QStringLiteral("device=StationZelvo;"));
    tab.append_info(QStringLiteral("Connected to /dev/ttyACM0"));
    QVERIFY(tab.console->toPlainText().isEmpty());

    // Ticking later shows only what comes after; earlier entries were not kept anywhere.
    tab.enable_logging->setChecked(true);
    tab.append_rx(QStringLiteral("pong;"));
    QCOMPARE(tab.console->toPlainText(), QStringLiteral("pong;\n"));

    tab.enable_logging->setChecked(false);
    tab.append_info(QStringLiteral("Disconnected"));
    QCOMPARE(tab.console->toPlainText(), QStringLiteral("pong;\n"));
}

void TestDebugTab::entries_landInTheirColoursAndLines_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QList<Run>>("runs");

    const QString teal = TEAL.name(), blue = BLUE.name(), grey = GREY.name();

    QTest::newRow("answer of three items gives three blue lines")
        << QList<Entry>{{"rx", "ip=10.0.0.5;gw=10.0.0.1;mask=255.255.255.0;"}}
        << "ip=10.0.0.5;\ngw=10.0.0.1;\nmask=255.255.255.0;\n"
        << QList<Run>{{"ip=10.0.0.5;\ngw=10.0.0.1;\nmask=255.255.255.0;\n", blue}};
    QTest::newRow("sent command is one teal line ending after its semicolon")
        << QList<Entry>{{"tx", "#config?;"}, {"rx", "pong;"}} << "#config?;\npong;\n"
        << QList<Run>{{"#config?;\n", teal}, {"pong;\n", blue}};
    QTest::newRow("text without semicolon is continued by the next entry")
        << QList<Entry>{{"rx", "partial"}, {"tx", "#ping;"}} << "partial#ping;\n"
        << QList<Run>{{"partial", blue}, {"#ping;\n", teal}};
    QTest::newRow("info line follows an unfinished line and ends its own")
        << QList<Entry>{{"rx", "half"}, {"info", "Disconnected"}, {"tx", "#ping;"}}
        << "half--- Disconnected ---\n#ping;\n"
        << QList<Run>{{"half", blue}, {"--- Disconnected ---\n", grey}, {"#ping;\n", teal}};
    QTest::newRow("info line keeps its semicolons") << QList<Entry>{{"info", "a;b;"}} << "--- a;b; ---\n"
                                                    << QList<Run>{{"--- a;b; ---\n", grey}};
    QTest::newRow("empty texts add nothing") << QList<Entry>{{"rx", "ok;"}, {"tx", ""}, {"rx", ""}} << "ok;\n"
                                             << QList<Run>{{"ok;\n", blue}};
    QTest::newRow("markup characters are shown literally")
        << QList<Entry>{{"rx", "<i>x</i> & <b>&amp"}, {"rx", ";"}} << "<i>x</i> & <b>&amp;\n"
        << QList<Run>{{"<i>x</i> & <b>&amp;\n", blue}};
    QTest::newRow("consecutive semicolons give an empty-looking line each") << QList<Entry>{{"rx", ";;"}} << ";\n;\n"
                                                                            << QList<Run>{{";\n;\n", blue}};
}

void TestDebugTab::entries_landInTheirColoursAndLines()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, plain);
    QFETCH(QList<Run>, runs);

    DebugTab tab;
    tab.enable_logging->setChecked(true);
    feed(tab, entries);

    QCOMPARE(tab.console->toPlainText(), plain);
    const QList<Run> actual = coloured_runs(tab.console->document());
    QVERIFY2(actual == runs, qPrintable(dump(actual) + " != " + dump(runs)));
    // Nothing in the text was taken for formatting (e.g. "<b>" making bold text).
    for (QTextBlock b = tab.console->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(it.fragment().charFormat().fontWeight() <= QFont::Normal);
}

void TestDebugTab::clickOrSelection_doesNotMoveInsertionPoint()
{
    DebugTab tab;
    tab.enable_logging->setChecked(true);
    tab.append_rx(QStringLiteral("first;second;"));

    // The user selects "first" at the very start of the console.
    QTextCursor selection(tab.console->document());
    selection.movePosition(QTextCursor::Start);
    selection.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 5);
    tab.console->setTextCursor(selection);
    QVERIFY(tab.console->textCursor().hasSelection());

    tab.append_tx(QStringLiteral("#ping;"));
    QCOMPARE(tab.console->toPlainText(), QStringLiteral("first;\nsecond;\n#ping;\n"));
    QVERIFY(!tab.console->textCursor().hasSelection());
    QVERIFY(tab.console->textCursor().atEnd());

    // A plain click (cursor moved without a selection) in the middle.
    QTextCursor click(tab.console->document());
    click.setPosition(3);
    tab.console->setTextCursor(click);
    tab.append_info(QStringLiteral("Disconnected"));
    QCOMPARE(tab.console->toPlainText(), QStringLiteral("first;\nsecond;\n#ping;\n--- Disconnected ---\n"));
}

void TestDebugTab::clear_emptiesAndNextEntryStartsAtTop()
{
    DebugTab tab;
    tab.enable_logging->setChecked(true);
    tab.append_tx(QStringLiteral("#device?;"));
    tab.append_rx(QStringLiteral("device=StationZelvo;"));

    tab.clear_btn->click();
    QVERIFY(tab.console->toPlainText().isEmpty());
    QVERIFY(tab.enable_logging->isChecked());

    tab.append_info(QStringLiteral("Connected to /dev/ttyACM0"));
    QCOMPARE(tab.console->toPlainText(), QStringLiteral("--- Connected to /dev/ttyACM0 ---\n"));
    QCOMPARE(tab.console->document()->begin().text(), QStringLiteral("--- Connected to /dev/ttyACM0 ---"));
    QCOMPARE(coloured_runs(tab.console->document()).first().colour, GREY.name());
}

QTEST_MAIN(TestDebugTab)
#include "test_debug_tab.moc"
