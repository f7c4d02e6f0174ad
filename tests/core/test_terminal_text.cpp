#include <QtTest>

#include "terminal_text.h"

// What the window and zelvo-cli show of a text: everything that would act on a terminal, or read
// as something it is not, in a visible form that reads back to the text.
class TestTerminalText : public QObject
{
    Q_OBJECT

private slots:
    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right-to-left override spoofs a file name")
            << QStringLiteral("1.0\u202Egnp.exe") << QStringLiteral("1.0\\u202Egnp.exe");
        QTest::newRow("isolates and marks") << QStringLiteral("a\u2066b\u2067c\u2068d\u2069e\u200Ff\u200Eg")
                                            << QStringLiteral("a\\u2066b\\u2067c\\u2068d\\u2069e\\u200Ff\\u200Eg");
        QTest::newRow("embeddings and pop")
            << QStringLiteral("\u202A\u202B\u202C\u202D") << QStringLiteral("\\u202A\\u202B\\u202C\\u202D");
        QTest::newRow("zero-width space, joiners, word joiner")
            << QStringLiteral("Station\u200BZelvo\u200C\u200D\u2060")
            << QStringLiteral("Station\\u200BZelvo\\u200C\\u200D\\u2060");
        QTest::newRow("byte order mark and soft hyphen")
            << QStringLiteral("\uFEFF1.2\u00AD3") << QStringLiteral("\\uFEFF1.2\\u00AD3");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
        QTest::newRow("Hangul filler") << QStringLiteral("x\u3164y") << QStringLiteral("x\\u3164y");
        QTest::newRow("a tag beyond the first plane")
            << QString::fromUcs4(U"ok\U000E0041") << QStringLiteral("ok\\U000E0041");
        QTest::newRow("half a surrogate pair, alone")
            << QString(QChar(0xD800)) + QStringLiteral("x") << QStringLiteral("\\uD800x");
        QTest::newRow("ESC next to an override")
            << QStringLiteral("\x1b[2J\u202E") << QStringLiteral("\\x1B[2J\\u202E");
        // What stays: a visible character beyond the first plane, an emoji with its variation
        // selector, accents, and an escape's backslash doubled so that it reads back.
        QTest::newRow("emoji and variation selector") << QString::fromUcs4(U"\U0001F4E6 \u2699\uFE0F caf\u00E9")
                                                      << QString::fromUcs4(U"\U0001F4E6 \u2699\uFE0F caf\u00E9");
        QTest::newRow("a typed \\u202E stays readable") << QStringLiteral("\\u202E") << QStringLiteral("\\\\u202E");
    }

    void printable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(terminal_text::printable(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
