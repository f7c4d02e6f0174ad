// The Debug tab's console under a stream of entries, clicks, selections and toggles: every entry
// lands at the end, as plain text, only while logging is ticked.
#include "debug_tab.h"
#include "fuzz_check.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdint>

namespace {

enum Op { Tx, Rx, Info, PlaceCursor, Select, ToggleLogging, Clear, OP_COUNT };
DebugTab *tab = nullptr;

// What QTextDocument::toPlainText gives back for inserted text: a "\r\n" pair is one block
// break, block and line separators read as line feeds, a no-break space as a blank.
QString as_plain(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        switch (c.unicode()) {
        case '\r':
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
            c = QLatin1Char('\n');
            break;
        case 0xA0:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

void check_entry(Op op, const QString &text)
{
    const QString before = tab->console->toPlainText();
    QString entry;
    QColor colour;
    switch (op) {
    case Tx:
        tab->append_tx(text);
        entry = QString(text).replace(QLatin1Char(';'), QStringLiteral(";\n"));
        colour = QColor(QStringLiteral("#4EC9B0"));
        break;
    case Rx:
        tab->append_rx(text);
        entry = QString(text).replace(QLatin1Char(';'), QStringLiteral(";\n"));
        colour = QColor(QStringLiteral("#569CD6"));
        break;
    default:
        tab->append_info(text);
        entry = QStringLiteral("--- ") + text + QStringLiteral(" ---\n");
        colour = QColor(QStringLiteral("#808080"));
        break;
    }
    const QString after = tab->console->toPlainText();
    if (!tab->enable_logging->isChecked()) {
        FUZZ_CHECK(after == before, QStringLiteral("recorded while not ticked: %1").arg(fuzz_show(text.left(100))));
        return;
    }
    FUZZ_CHECK(after == before + as_plain(entry),
               QStringLiteral("entry %1 (op %2) after %3 chars gave a document of %4 chars, tail %5")
                   .arg(fuzz_show(text.left(100)))
                   .arg(int(op))
                   .arg(before.size())
                   .arg(after.size())
                   .arg(fuzz_show(after.right(100))));
    const QTextCursor cursor = tab->console->textCursor();
    FUZZ_CHECK(cursor.atEnd() && !cursor.hasSelection(), QStringLiteral("cursor left inside the console"));
    // The character just inserted carries the entry's colour (a line feed ends its block instead).
    if (!entry.isEmpty() && !as_plain(entry).endsWith(QLatin1Char('\n'))) {
        const QColor shown = cursor.charFormat().foreground().color();
        FUZZ_CHECK(shown == colour, QStringLiteral("colour %1 for op %2").arg(shown.name()).arg(int(op)));
    }
}

// The user clicks somewhere in the console, or drags a selection over part of it.
void place_cursor(uint8_t where, uint8_t length, bool select)
{
    QTextCursor cursor(tab->console->document());
    const int end = tab->console->document()->characterCount() - 1;
    const int at = end > 0 ? where % (end + 1) : 0;
    cursor.setPosition(at);
    if (select)
        cursor.setPosition(qMin(end, at + length), QTextCursor::KeepAnchor);
    tab->console->setTextCursor(cursor);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    // Qt's own arguments, not libFuzzer's: QApplication keeps a reference to them.
    static int argc = 1;
    static char name[] = "fuzz_debug_console";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    tab = new DebugTab();
    tab->enable_logging->setChecked(true);
    return 0;
}

// Input: records of an operation byte, a length byte and that many bytes of UTF-8 text (or, for
// the cursor operations, a position and a length).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each input starts from an empty, ticked console: a saved input then replays alone, and
    // memory stays flat however long the run.
    tab->clear_btn->click();
    tab->enable_logging->setChecked(true);
    for (size_t i = 0; i + 1 < size;) {
        const Op op = Op(data[i] % OP_COUNT);
        const size_t length = qMin<size_t>(data[i + 1], size - i - 2);
        const uint8_t *body = data + i + 2;
        i += 2 + length;
        switch (op) {
        case Tx:
        case Rx:
        case Info:
            check_entry(op, QString::fromUtf8(reinterpret_cast<const char *>(body), qsizetype(length)));
            break;
        case PlaceCursor:
        case Select:
            place_cursor(length > 0 ? body[0] : 0, uint8_t(length), op == Select);
            break;
        case ToggleLogging:
            tab->enable_logging->toggle();
            break;
        case Clear: {
            const bool ticked = tab->enable_logging->isChecked();
            tab->clear_btn->click();
            FUZZ_CHECK(tab->console->toPlainText().isEmpty(), QStringLiteral("Clear left text behind"));
            FUZZ_CHECK(tab->enable_logging->isChecked() == ticked, QStringLiteral("Clear changed the box"));
            break;
        }
        case OP_COUNT:
            break;
        }
    }
    return 0;
}
