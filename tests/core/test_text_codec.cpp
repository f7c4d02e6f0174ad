/*
 * Table-driven tests for the text handling between a device and what is shown of it: lenient UTF-8
 * and Base64 decoding, hiding the mqtt_pass= value, reading answers and dumps, and sorting answers
 * into outcomes. Most tests feed one literal row to one function and compare the result. The
 * masker and history tests instead replay a stream: each text goes through one PasswordMasker in
 * reading order, and the runs it reports go with the text into ReadHistory, which later decides
 * what is shown. Both objects keep state between texts, so a fresh pair is built for each row or
 * cut, and texts must be fed in the order they were read.
 */
#include <QtTest>

#include "device_vocabulary.h"
#include "password_masker.h"
#include "read_history.h"
#include "text_codec.h"

using device_vocabulary::Answer;
using device_vocabulary::DiagnosticOutcome;

// addColumn and QFETCH carry these enums through Qt's meta-type system. The macro has to stand at
// global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(DiagnosticOutcome)

namespace {

// A dump as the device sends it, with the password as Base64 (of "Qx7!vK#2zW"). The value shares
// no run of four characters with the rest of the dump, so any such run in a trace is a leak.
const QString PASSWORD_BASE64 = QStringLiteral("UXe3KXSOZxS0Lg==");
// The dump is 240 bytes long. The marker mqtt_pass= starts at byte 200, the value fills bytes 210
// to 225 and its closing ; is byte 226, which helps in reading the cut positions of a failure
// message.
const QByteArray DUMP = QByteArrayLiteral("version=1.2.3;device=StationZelvo;mode=MQTT;transport=TCP;dhcp=off;"
                                          "ip=10.20.30.40;gateway=10.20.30.1;netmask=255.255.255.0;port=28050;"
                                          "broker=10.20.30.2:1883;mqtt_client=antenna_box;mqtt_user=operator;"
                                          "mqtt_pass=UXe3KXSOZxS0Lg==;config_end;\r\n");
// The shortest piece of the Base64 that counts as a leak. A smaller number would make chance
// matches with ordinary dump text likely, and the tests below rely on there being none.
constexpr int LEAK_RUN = 4;

// Slides a window of LEAK_RUN characters over the Base64. Its 16 characters give 13 overlapping
// runs, from "UXg3" at 0 to "Vw==" at 12, so a leaked stretch of four or more characters contains
// at least one of them, wherever it starts.
QStringList runs_of_password()
{
    QStringList runs;
    for (qsizetype i = 0; i + LEAK_RUN <= PASSWORD_BASE64.size(); ++i)
        runs.append(PASSWORD_BASE64.mid(i, LEAK_RUN));
    return runs;
}

// The traces of the dump cut at these byte positions, each burst decoded and stripped as the
// client does and masked by one masker, joined as the Debug console shows them on one line.
QString traced(const QList<qsizetype> &cuts)
{
    // One masker for all bursts of a call, since it has to remember a marker or value left open by
    // the burst before. A new call starts with no such memory.
    PasswordMasker masker;
    QString joined;
    qsizetype from = 0;
    // The dump's size is added as a last cut so that the rest after the final cut is traced too.
    // The cuts must be in ascending order, because each burst runs from the previous cut up to
    // this one.
    for (qsizetype cut : cuts + QList<qsizetype>{DUMP.size()}) {
        joined += masker.mask(text_codec::decode_answer(DUMP.mid(from, cut - from)));
        from = cut;
    }
    return joined;
}

// The first run of the password found in the text, or the empty text.
QString leak_in(const QString &text, const QStringList &runs)
{
    for (const QString &run : runs) {
        if (text.contains(run))
            return run;
    }
    // Empty means no leak. This cannot be confused with a hit, since every run holds LEAK_RUN
    // characters.
    return {};
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. A new test therefore needs its table slot named exactly after it.
class TestTextCodec : public QObject
{
    Q_OBJECT

private slots:
    void decodeUtf8Lenient_data();
    void decodeUtf8Lenient();
    void maskPassword_data();
    void maskPassword();
    void masker_followsStreamAcrossTexts_data();
    void masker_followsStreamAcrossTexts();
    void masker_dumpCutAtEveryByte_neverShowsPassword_data();
    void masker_dumpCutAtEveryByte_neverShowsPassword();
    void readHistory_showsByWhereItWasRead_data();
    void readHistory_showsByWhereItWasRead();
    void readHistory_traceMasksKnownPassword_data();
    void readHistory_traceMasksKnownPassword();
    void readHistory_dumpCutAtEveryByte_valuesNeverShowPassword();
    void queryValue_data();
    void queryValue();
    void parseConfigDump_data();
    void parseConfigDump();
    void decodeBase64Lenient_data();
    void decodeBase64Lenient();
    void decodePassword_data();
    void decodePassword();
    void answerTo_data();
    void answerTo();
    void diagnosticOutcome_data();
    void diagnosticOutcome();
};

void TestTextCodec::decodeUtf8Lenient_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The explicit QByteArray is needed in the bytes column: Qt Test stores a bare string literal
    // in a row as a QString, which would not match the column's type.
    QTest::newRow("ASCII and two-byte") << QByteArray("ok \xc3\xa4;") << "ok \u00e4;";
    QTest::newRow("stray continuation byte dropped") << QByteArray("o\x80k;") << "ok;";
    QTest::newRow("truncated sequence at the end dropped") << QByteArray("ok;\xe2\x82") << "ok;";
    // The literal is split because a hex escape takes every hex digit that follows, so "\xe2A"
    // would be read as one escape. The lead byte e2 expects a continuation byte; the A breaks the
    // sequence and must itself survive.
    QTest::newRow("breaking byte starts the next character") << QByteArray("\xe2"
                                                                           "A;")
                                                             << "A;";
    // The bytes c0 af spell U+002F, the slash, in two bytes where one is enough. No slash may come
    // out of them.
    QTest::newRow("overlong form dropped") << QByteArray("\xc0\xaf;") << ";";
    QTest::newRow("encoded surrogate dropped") << QByteArray("\xed\xa0\x80;") << ";";
    // The bytes f4 90 80 80 work out to U+110000, one past the last code point, whereas the
    // four-byte form in the next row is U+1F527 and valid.
    QTest::newRow("above U+10FFFF dropped") << QByteArray("\xf4\x90\x80\x80;") << ";";
    QTest::newRow("four-byte kept") << QByteArray("\xf0\x9f\x94\xa7") << "\U0001F527";
}

void TestTextCodec::decodeUtf8Lenient()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(text_codec::decode_utf8_lenient(bytes), text);
}

void TestTextCodec::maskPassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("no password") << "#ip=1.2.3.4;"
                                 << "#ip=1.2.3.4;";
    QTest::newRow("sent frame") << "#mqtt_pass=c2VjcmV0;"
                                << "#mqtt_pass=****;";
    QTest::newRow("inside dump") << "a=1;mqtt_pass=c2VjcmV0;b=2"
                                 << "a=1;mqtt_pass=****;b=2";
    QTest::newRow("no closing semicolon") << "mqtt_pass=abc"
                                          << "mqtt_pass=****";
    // The mask appears for an empty value as well, so a masked text does not tell whether a
    // password is set.
    QTest::newRow("empty value masked too") << "mqtt_pass=;x=1"
                                            << "mqtt_pass=****;x=1";
    QTest::newRow("every occurrence") << "mqtt_pass=a;mqtt_pass=bb;"
                                      << "mqtt_pass=****;mqtt_pass=****;";
    // Once the marker is complete, everything up to the ; is value, including a second marker.
    // Starting over at the inner one would show the first as if it were a value.
    QTest::newRow("value holding the marker") << "mqtt_pass=mqtt_pass=x;y"
                                              << "mqtt_pass=****;y";
    // After the first m the matcher expects q and gets another m. That second m has to count as a
    // new start of the marker; dropping it would miss the marker and show x.
    QTest::newRow("marker after a false start") << "mmqtt_pass=x;"
                                                << "mmqtt_pass=****;";
}

void TestTextCodec::maskPassword()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(text_codec::mask_password(text), masked);
}

void TestTextCodec::masker_followsStreamAcrossTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("traced");
    QTest::newRow("value cut, rest in the next text") << QStringList{"a=1;mqtt_pass=UXg3", "IXZL;config_end;"}
                                                      << QStringList{"a=1;mqtt_pass=****", "****;config_end;"};
    // Each non-empty text that lies inside the value gets a mask of its own, so the trace shows
    // that something arrived. The masking stops only at the ; in the third text.
    QTest::newRow("text wholly inside the value") << QStringList{"mqtt_pass=UX", "g3IX", "ZL;", "pong;"}
                                                  << QStringList{"mqtt_pass=****", "****", "****;", "pong;"};
    // The first text has already been handed out unchanged when the second arrives, so only the
    // masker's memory of the seven matched characters "mqtt_pa" lets "ss=" complete the marker.
    QTest::newRow("marker cut across two texts") << QStringList{"mqtt_user=u;mqtt_pa", "ss=UXg3;config_end;"}
                                                 << QStringList{"mqtt_user=u;mqtt_pa", "ss=****;config_end;"};
    QTest::newRow("marker cut before its =")
        << QStringList{"mqtt_pass", "=UXg3;"} << QStringList{"mqtt_pass", "=****;"};
    // No second mask here: the next text begins with the ; and brings no further character of the
    // value.
    QTest::newRow("value ends where the next text starts")
        << QStringList{"mqtt_pass=UXg3", ";config_end;"} << QStringList{"mqtt_pass=****", ";config_end;"};
    // An empty text yields no mask, but it must not end the value either, or "g3" would be shown.
    QTest::newRow("empty text inside the value stays empty")
        << QStringList{"mqtt_pass=UX", "", "g3;"} << QStringList{"mqtt_pass=****", "", "****;"};
    QTest::newRow("masking ends at the ; and starts again at the next marker")
        << QStringList{"mqtt_pass=a;b=1;mqtt_", "pass=c", ";d=2"}
        << QStringList{"mqtt_pass=****;b=1;mqtt_", "pass=****", ";d=2"};
    // The x breaks the match, so the later "ss=" must not be joined to the remembered "mqtt_pa".
    // Otherwise the 1 would be masked as a password.
    QTest::newRow("broken marker prefix is not carried on")
        << QStringList{"mqtt_pa", "x;ss=1;"} << QStringList{"mqtt_pa", "x;ss=1;"};
}

void TestTextCodec::masker_followsStreamAcrossTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, traced);
    PasswordMasker masker;
    QStringList result;
    for (const QString &text : std::as_const(texts))
        result.append(masker.mask(text));
    QCOMPARE(result, traced);
}

void TestTextCodec::masker_dumpCutAtEveryByte_neverShowsPassword_data()
{
    QTest::addColumn<int>("pieces");
    QTest::newRow("two bursts") << 2;
    QTest::newRow("three bursts") << 3;
}

void TestTextCodec::masker_dumpCutAtEveryByte_neverShowsPassword()
{
    QFETCH(int, pieces);
    const QStringList runs = runs_of_password();
    // The fixture's promise: only the password itself holds these runs.
    QString rest = QString::fromLatin1(DUMP);
    // The value is taken out whole before looking for its runs, so what is left is the text a
    // trace may show in the clear.
    rest.remove(PASSWORD_BASE64);
    QCOMPARE(leak_in(rest, runs), QString());
    // The Base64 is spelled out both in the constant and in the dump. If the two drifted apart, no
    // run could ever be found and the loops below would pass without testing anything.
    QVERIFY(QString::fromLatin1(DUMP).contains(PASSWORD_BASE64));

    const qsizetype n = DUMP.size();
    // Cuts run from 1 to n - 1, so no burst is cut empty. Cuts at 201 to 209 split the marker and
    // cuts at 211 to 225 split the value; the others check that a whole value stays masked.
    for (qsizetype first = 1; first < n; ++first) {
        if (pieces == 2) {
            const QString text = traced({first});
            QVERIFY2(leak_in(text, runs).isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(first).arg(text)));
            continue;
        }
        // The second cut always lies after the first, which gives 239 * 238 / 2 = 28441 pairs for
        // the 240 bytes. Among them are bursts lying wholly inside the marker or the value.
        for (qsizetype second = first + 1; second < n; ++second) {
            const QString text = traced({first, second});
            QVERIFY2(leak_in(text, runs).isEmpty(),
                     qPrintable(QStringLiteral("cuts at %1 and %2: %3").arg(first).arg(second).arg(text)));
        }
    }
}

void TestTextCodec::readHistory_showsByWhereItWasRead_data()
{
    // The texts as the client read them, one masker over all, after the passwords it sent ("finish"
    // ends the stream); then
    // one output made of pieces: "N:text" is text where it first occurs in the N-th read,
    // "own:text" the program's own, "dumpN:key" the key's value in the N-th read parsed as a
    // dump, joined by "+".
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("shown");
    // "secretb*a", whose Base64 holds "ip", "2" and "V0Yi".
    const QString dump = "ip=10.1.2.3;mqtt_pass=c2VjcmV0Yiph;config_end;";
    QTest::newRow("key that occurs inside the Base64") << QStringList() << QStringList{dump} << "0:ip"
                                                       << "ip";
    QTest::newRow("version that occurs inside the Base64")
        << QStringList() << QStringList{dump, "version=2;"} << "1:version=2;"
        << "version=2;";
    // The head of the password is shown because the ; after it proves that the rest does not
    // follow. Compare the row below where the stream stops right after such a head.
    QTest::newRow("prefix of the Base64") << QStringList() << QStringList{dump, "version=c2VjcmV0;"} << "1:c2VjcmV0"
                                          << "c2VjcmV0";
    QTest::newRow("suffix of the Base64") << QStringList() << QStringList{dump, "version=V0Yiph;"} << "1:V0Yiph"
                                          << "V0Yiph";
    QTest::newRow("the whole Base64 in a later answer")
        << QStringList() << QStringList{dump, "version=c2VjcmV0Yiph;"} << "1:version=c2VjcmV0Yiph;"
        << "version=****;";
    // Neither answer holds the whole Base64. It is found only by searching across the border
    // between the two reads, and each read then gets its own mask.
    QTest::newRow("the Base64 split over two answers, its head")
        << QStringList() << QStringList{dump, "version=c2VjcmV0", "Yiph;"} << "1:version=c2VjcmV0"
        << "version=****";
    QTest::newRow("the Base64 split over two answers, its tail")
        << QStringList() << QStringList{dump, "version=c2VjcmV0", "Yiph;"} << "2:Yiph;"
        << "****;";
    // The two halves arrive before the password is known. They are masked all the same, because
    // the history is asked after all reads and judges old text by what it knows by then.
    QTest::newRow("split before the dump told it, masked once it did")
        << QStringList() << QStringList{"version=c2VjcmV0", "Yiph;" + dump} << "0:c2VjcmV0"
        << "****";
    QTest::newRow("the decoded password inside a later answer")
        << QStringList() << QStringList{dump, "version=1-secretb*a-2;"} << "1:1-secretb*a-2"
        << "1-****-2";
    // The value is known only once the ; has closed it, joined from both reads: "c2VjcmV0" and
    // "Yiph" make the text that the third read repeats.
    QTest::newRow("a value cut across answers is learned when it closes")
        << QStringList() << QStringList{"mqtt_pass=c2VjcmV0", "Yiph;", "version=c2VjcmV0Yiph;"} << "2:c2VjcmV0Yiph"
        << "****";
    // The Base64 b2Zm stands for "off". Looking for so short a password would mask ordinary
    // settings such as dhcp=off.
    QTest::newRow("a 3-character password is not looked for")
        << QStringList() << QStringList{"mqtt_pass=b2Zm;", "dhcp=off;"} << "1:off"
        << "off";
    QTest::newRow("its Base64 is") << QStringList() << QStringList{"mqtt_pass=b2Zm;", "mqtt_user=b2Zm;"} << "1:b2Zm"
                                   << "****";
    QTest::newRow("a dump's value parsed out of it") << QStringList() << QStringList{dump} << "dump0:ip"
                                                     << "10.1.2.3";
    QTest::newRow("a dump's password parsed out of it, decoded")
        << QStringList() << QStringList{dump} << "dump0:mqtt_pass"
        << "****";
    QTest::newRow("a password the client sent")
        << QStringList{"secretb*a"} << QStringList{"version=secretb*a;"} << "0:version=secretb*a;"
        << "version=****;";
    QTest::newRow("its Base64") << QStringList{"secretb*a"} << QStringList{"mqtt_user=c2VjcmV0Yiph;"}
                                << "0:c2VjcmV0Yiph"
                                << "****";
    // "c2Vj" is the first four characters of the known Base64 and nothing has been read after it,
    // so the next read could still complete the password. The two rows that follow lift the mask,
    // by ending the stream and by an x that does not fit.
    QTest::newRow("the end of what was read begins the password: masked until the next read")
        << QStringList() << QStringList{dump, "version=c2Vj"} << "1:c2Vj"
        << "****";
    QTest::newRow("the stream finished: nothing more can follow")
        << QStringList() << QStringList{dump, "version=c2Vj", "finish"} << "1:c2Vj"
        << "c2Vj";
    QTest::newRow("the next read shows it ends there")
        << QStringList() << QStringList{dump, "version=c2Vj", "x;"} << "1:c2Vj"
        << "c2Vj";
    // The output puts a space between the halves, so the Base64 no longer stands in it in one
    // piece. The masks must come from where each piece was read, not from searching the joined
    // text.
    QTest::newRow("pieces joined otherwise than read keep where each came from")
        << QStringList() << QStringList{"mqtt_pass=UXg3I", "XZLIzJ6Vw==;"} << "0:UXg3I+own: +1:XZLIzJ6Vw=="
        << "**** ****";
    // The hidden value here is "UXg3=RA", cut after "UX". The same two letters also stand in the
    // clear as the user, so the letters alone cannot decide; this row and the next differ only in
    // which read they come from.
    QTest::newRow("read in the clear, hidden elsewhere: the clear one")
        << QStringList() << QStringList{"mqtt_user=RA;", "mqtt_pass=UX", "g3=RA;"} << "0:RA"
        << "RA";
    QTest::newRow("read in the clear, hidden elsewhere: the hidden one")
        << QStringList() << QStringList{"mqtt_user=RA;", "mqtt_pass=UX", "g3=RA;"} << "2:RA"
        << "****";
    // The program's own text is not compared with known passwords, so the Base64 stays. Only a
    // value after its own marker is hidden.
    QTest::newRow("own text: only its own mqtt_pass= masked")
        << QStringList() << QStringList{dump} << "own:a;mqtt_pass=abc;c2VjcmV0Yiph"
        << "a;mqtt_pass=****;c2VjcmV0Yiph";
    QTest::newRow("empty text") << QStringList() << QStringList{dump} << "own:"
                                << "";
}

void TestTextCodec::readHistory_showsByWhereItWasRead()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, read);
    QFETCH(QString, output);
    QFETCH(QString, shown);
    PasswordMasker masker;
    ReadHistory history;
    for (const QString &password : std::as_const(sent)) {
        // A password the client sent may come back plain or encoded, so both spellings are made
        // known before the first read.
        history.know(password);
        history.know(QString::fromLatin1(password.toUtf8().toBase64()));
    }
    QList<DeviceText> reads;
    for (const QString &answer : std::as_const(read)) {
        // "finish" adds nothing to reads, so the N in a row's output counts texts only.
        if (answer == "finish") {
            history.finish();
            continue;
        }
        QList<PasswordMasker::Run> runs;
        // The masked text is not used here. The masker runs for the list of hidden stretches,
        // which the history needs beside the raw answer.
        masker.mask(answer, &runs);
        reads.append(history.add(answer, runs));
        // The history hands back the answer unmasked, with its origin attached. Hiding happens
        // only in shown, which is what lets later knowledge apply to earlier reads.
        QCOMPARE(reads.last().text(), answer);
    }
    DeviceText text;
    // A + always separates pieces, so no row may use one inside its text. The first colon ends the
    // source; later colons belong to the text.
    for (const QString &piece : output.split('+')) {
        const qsizetype colon = piece.indexOf(':');
        const QString source = piece.left(colon);
        const QString letters = piece.mid(colon + 1);
        if (source == "own") {
            text += DeviceText(letters);
            continue;
        }
        if (source.startsWith("dump")) {
            text += text_codec::parse_dump_items(reads.at(source.mid(4).toInt())).value(letters).value;
            continue;
        }
        const DeviceText &from = reads.at(source.toInt());
        const qsizetype at = from.text().indexOf(letters);
        // Stops at a row whose text does not occur in the named read, instead of going on with
        // position -1.
        QVERIFY2(at >= 0, qPrintable(piece));
        text += from.mid(at, letters.size());
    }
    // Asked after every read has been added, so the answer depends on the whole stream and not
    // just on the read a piece came from.
    QCOMPARE(history.shown(text), shown);
}

void TestTextCodec::readHistory_traceMasksKnownPassword_data()
{
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("traced");
    const QString dump = "ip=10.1.2.3;mqtt_pass=c2VjcmV0Yiph;";
    const QString masked = "ip=10.1.2.3;mqtt_pass=****;";
    QTest::newRow("clean answer") << QStringList{dump, "version=2;"} << QStringList{masked, "version=2;"};
    QTest::newRow("the Base64 in a later answer")
        << QStringList{dump, "version=c2VjcmV0Yiph;"} << QStringList{masked, "version=****;"};
    QTest::newRow("the Base64 split over two answers")
        << QStringList{dump, "version=c2VjcmV0", "Yiph;"} << QStringList{masked, "version=****", "****;"};
    QTest::newRow("the decoded password")
        << QStringList{dump, "version=secretb*a;"} << QStringList{masked, "version=****;"};
    // An empty value has no character to hide, yet the trace still shows the mask, as the masker
    // does on its own.
    QTest::newRow("an empty value still shows its mask")
        << QStringList{"mqtt_pass=;x=1;"} << QStringList{"mqtt_pass=****;x=1;"};
}

void TestTextCodec::readHistory_traceMasksKnownPassword()
{
    QFETCH(QStringList, read);
    QFETCH(QStringList, traced);
    PasswordMasker masker;
    ReadHistory history;
    QStringList got;
    for (const QString &answer : std::as_const(read)) {
        QList<PasswordMasker::Run> runs;
        masker.mask(answer, &runs);
        // Each answer is traced right after it is added, before the next one is known. That is why
        // a text ending in a possible head of the password, like "version=c2VjcmV0" above, has to
        // be masked at once.
        got.append(history.traced(history.add(answer, runs), runs));
    }
    QCOMPARE(got, traced);
}

void TestTextCodec::readHistory_dumpCutAtEveryByte_valuesNeverShowPassword()
{
    // Every item of every burst, parsed as a dump would be, and every burst whole: none shows a
    // run of the password, wherever the dump was cut.
    const QStringList runs = runs_of_password();
    for (qsizetype cut = 1; cut < DUMP.size(); ++cut) {
        PasswordMasker masker;
        // Built anew for each cut. A history kept from an earlier cut would already know the
        // password and could hide a miss.
        ReadHistory history;
        QList<DeviceText> outputs;
        for (const QByteArray &burst : {DUMP.left(cut), DUMP.mid(cut)}) {
            const QString answer = text_codec::decode_answer(burst);
            QList<PasswordMasker::Run> hidden;
            masker.mask(answer, &hidden);
            const DeviceText read = history.add(answer, hidden);
            outputs.append(read);
            // The plain split by hand also tries pieces that lack a closing ; or an =, which
            // parsing as a dump may leave out. Slices of a DeviceText must keep their origin for
            // the mask to hold.
            for (const DeviceText &item : read.split(u';')) {
                const qsizetype equals = item.text().indexOf(u'=');
                outputs.append(item);
                if (equals >= 0)
                    outputs << item.left(equals) << item.mid(equals + 1);
            }
            for (const text_codec::DumpItem &item : text_codec::parse_dump_items(read))
                outputs << item.key << item.value;
        }
        // The outputs are checked only after both bursts are in, so a half taken from the first
        // burst is judged with the complete value known.
        for (const DeviceText &output : std::as_const(outputs)) {
            const QString shown = history.shown(output);
            QVERIFY2(
                leak_in(shown, runs).isEmpty(),
                qPrintable(QStringLiteral("cut at %1: \"%2\" shown as \"%3\"").arg(cut).arg(output.text(), shown)));
        }
    }
}

void TestTextCodec::queryValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("value");
    QTest::newRow("closed answer") << "version"
                                   << "version=1.2.3;"
                                   << "1.2.3";
    // Unlike a dump item, a single answer without its ; is accepted as complete.
    QTest::newRow("unclosed answer keeps its whole value") << "version"
                                                           << "version=1.2.3"
                                                           << "1.2.3";
    QTest::newRow("prefix only") << "version"
                                 << "version=;"
                                 << "";
    QTest::newRow("other key") << "version"
                               << "verzion=1;"
                               << "";
    QTest::newRow("key without =") << "mode"
                                   << "mode;"
                                   << "";
    QTest::newRow("error answer") << "mode"
                                  << "error;"
                                  << "";
    QTest::newRow("empty answer") << "device"
                                  << ""
                                  << "";
    QTest::newRow("value ends at the first ;") << "device"
                                               << "device=Station;Zelvo;"
                                               << "Station";
    // A whole dump may arrive in place of the short answer. The value still ends at the first ;,
    // so nothing of the rest, the password included, gets into the version.
    QTest::newRow("version answered by a late dump")
        << "version"
        << "version=1.2.3;device=StationZelvo;mode=MOAS;mqtt_pass=UXe3KXSOZxS0Lg==;config_end;"
        << "1.2.3";
}

void TestTextCodec::queryValue()
{
    QFETCH(QString, key);
    QFETCH(QString, answer);
    QFETCH(QString, value);
    QCOMPARE(text_codec::query_value(key, answer), value);
}

void TestTextCodec::parseConfigDump_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConfigMap>("expected");
    QTest::newRow("empty") << "" << ConfigMap{};
    QTest::newRow("config_end stops") << "mode=MQTT;config_end;ip=1.2.3.4;" << ConfigMap{{"mode", "MQTT"}};
    QTest::newRow("no config_end parsed to the end")
        << "mode=MQTT;ip=1.2.3.4;" << ConfigMap{{"mode", "MQTT"}, {"ip", "1.2.3.4"}};
    // Without its ; an item may be incomplete: "192.16" could be the start of a longer address. It
    // is left out rather than stored as a wrong value.
    QTest::newRow("item cut by the wait dropped") << "version=1.2.3;broker=192.16" << ConfigMap{{"version", "1.2.3"}};
    QTest::newRow("cut password dropped, not decoded") << "mode=MQTT;mqtt_pass=UXg3IX" << ConfigMap{{"mode", "MQTT"}};
    // The end mark is the exception to the rule that an item needs its ;, and it does not become
    // an entry.
    QTest::newRow("unclosed config_end still ends it") << "a=1;config_end" << ConfigMap{{"a", "1"}};
    QTest::newRow("later duplicate wins") << "ip=1;ip=2;config_end;" << ConfigMap{{"ip", "2"}};
    // Only the first = separates key from value. Base64 padding depends on this too, since it ends
    // in = itself.
    QTest::newRow("value keeps further =") << "broker=a=b=c;" << ConfigMap{{"broker", "a=b=c"}};
    QTest::newRow("untrimmed items kept as they are")
        << "mode=MQTT; ip=1.2.3.4 ;\nport=1;" << ConfigMap{{"mode", "MQTT"}, {" ip", "1.2.3.4 "}, {"\nport", "1"}};
    QTest::newRow("items without = skipped") << "junk;;mode=MOAS;config_end" << ConfigMap{{"mode", "MOAS"}};
    QTest::newRow("empty value and unknown key kept")
        << "gateway=;colour=blue;" << ConfigMap{{"gateway", ""}, {"colour", "blue"}};
    // The asterisks are outside the Base64 alphabet and are skipped, which leaves nothing to
    // decode. A masked dump read back thus gives an empty password and not four asterisks.
    QTest::newRow("masked password empties") << "mqtt_pass=****;" << ConfigMap{{"mqtt_pass", ""}};
    QTest::newRow("empty password stays empty") << "mqtt_pass=;" << ConfigMap{{"mqtt_pass", ""}};
    QTest::newRow("Base64 password decoded") << "mqtt_pass=c2VjcmV0;" << ConfigMap{{"mqtt_pass", "secret"}};
    QTest::newRow("undecodable password raw") << "mqtt_pass=abc;" << ConfigMap{{"mqtt_pass", "abc"}};
    QTest::newRow("only mqtt_pass is decoded") << "mqtt_user=c2VjcmV0;" << ConfigMap{{"mqtt_user", "c2VjcmV0"}};
}

void TestTextCodec::parseConfigDump()
{
    QFETCH(QString, text);
    QFETCH(ConfigMap, expected);
    QCOMPARE(text_codec::parse_config_dump(text), expected);
}

void TestTextCodec::decodeBase64Lenient_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("decodable");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain group") << "c2VjcmV0" << true << QByteArray("secret");
    // Decodable with no bytes is a different result from not decodable: here every character is
    // skipped and no data is left over, while a lone "Y" leaves six bits that make no byte.
    QTest::newRow("nothing in the alphabet") << "****" << true << QByteArray();
    QTest::newRow("not UTF-8 yet decodable") << "/w==" << true << QByteArray("\xff");
    QTest::newRow("three data characters") << "abc" << false << QByteArray();
    // Decoding ends at the complete padding, so the Y after it is not a leftover that would make
    // the value fail.
    QTest::newRow("one data character over") << "YQ==Y" << true << QByteArray("a");
    QTest::newRow("lone data character") << "Y" << false << QByteArray();
    QTest::newRow("non-ASCII after padding") << "YQ==\u00e9" << false << QByteArray();
}

void TestTextCodec::decodeBase64Lenient()
{
    QFETCH(QString, value);
    QFETCH(bool, decodable);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> decoded = text_codec::decode_base64_lenient(value);
    QCOMPARE(decoded.has_value(), decodable);
    // Bytes exist only for a decodable value; reading an empty optional would be undefined
    // behaviour.
    if (decodable)
        QCOMPARE(*decoded, bytes);
}

void TestTextCodec::decodePassword_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("password");
    QTest::newRow("whole groups") << "c2VjcmV0"
                                  << "secret";
    QTest::newRow("two pads") << "c2VjcmV0YQ=="
                              << "secreta";
    QTest::newRow("one pad") << "Zm9vYmE="
                             << "fooba";
    QTest::newRow("multi-byte UTF-8") << "cMOkc3N3w7ZyZA=="
                                      << "p\u00e4ssw\u00f6rd";
    QTest::newRow("mask of asterisks") << "****"
                                       << "";
    QTest::newRow("three data characters raw") << "abc"
                                               << "abc";
    QTest::newRow("unpadded pair raw") << "YQ"
                                       << "YQ";
    QTest::newRow("padded pair") << "YQ=="
                                 << "a";
    // A single = after two data characters does not complete the padding and is skipped. The pair
    // YQ is then left over, so the whole value comes back as it was, its = included.
    QTest::newRow("half padding skipped, leftover raw") << "YQ="
                                                        << "YQ=";
    QTest::newRow("leading = skipped") << "=YQ=="
                                       << "a";
    // The skipped spaces do not break up the group or its padding: what counts is YQ==, which is
    // "a".
    QTest::newRow("spaces skipped") << "Y Q = ="
                                    << "a";
    QTest::newRow("ends at padding") << "YQ==Zm9v"
                                     << "a";
    // The character stands after the padding, where "Zm9v" in the row before was ignored, yet it
    // makes the whole value raw. Non-ASCII anywhere means this is not Base64.
    QTest::newRow("non-ASCII raw") << "YQ==\u00e9"
                                   << "YQ==\u00e9";
    QTest::newRow("bytes not UTF-8 raw") << "/w=="
                                         << "/w==";
    // The value decodes to ed a0 80, which would be the surrogate U+D800. Here bad UTF-8 returns
    // the value raw, whereas decode_utf8_lenient drops such bytes; a password must not lose
    // characters silently.
    QTest::newRow("encoded surrogate raw") << "7aCA"
                                           << "7aCA";
}

void TestTextCodec::decodePassword()
{
    QFETCH(QString, value);
    QFETCH(QString, password);
    QCOMPARE(text_codec::decode_password(value), password);
}

// Only the exact answer counts as done; a device that said anything else refused, one that said
// nothing did not answer.
void TestTextCodec::answerTo_data()
{
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Answer>("expected");
    QTest::newRow("a setter's ok") << "ok;"
                                   << "ok;" << Answer::Done;
    QTest::newRow("ok without its ;") << "ok;"
                                      << "ok" << Answer::Refused;
    // Further text in the same burst makes the answer a refusal even though it begins with the
    // expected one: the comparison is with the whole answer, not its start.
    QTest::newRow("ok with more in the same burst") << "ok;"
                                                    << "ok;mode=MQTT;" << Answer::Refused;
    QTest::newRow("another letter case") << "saved;"
                                         << "SAVED;" << Answer::Refused;
    QTest::newRow("an error answer") << "saved;"
                                     << "error;" << Answer::Refused;
    QTest::newRow("another action's done") << "reset;"
                                           << "rebooting;" << Answer::Refused;
    QTest::newRow("nothing came") << "rebooting;"
                                  << "" << Answer::Unanswered;
}

void TestTextCodec::answerTo()
{
    QFETCH(QString, done);
    QFETCH(QString, answer);
    QFETCH(Answer, expected);
    // Keeps the bytes alive in a variable, since QLatin1String only points at them and does not
    // own them.
    const QByteArray done_text = done.toLatin1();
    QCOMPARE(device_vocabulary::answer_to(QLatin1String(done_text), answer), expected);
}

// The pair run_diagnostic returns, as the window and zelvo-cli both read it.
void TestTextCodec::diagnosticOutcome_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("final_answer");
    QTest::addColumn<DiagnosticOutcome>("expected");
    QTest::newRow("started and finished") << "running;"
                                          << "ok;" << DiagnosticOutcome::Finished;
    QTest::newRow("no acknowledgement") << ""
                                        << "" << DiagnosticOutcome::NotStarted;
    // The first answer must be exactly "running;". With both in one burst it is "running;ok;", so
    // the outcome is NotStarted although an ok came.
    QTest::newRow("both answers in one burst") << "running;ok;"
                                               << "" << DiagnosticOutcome::NotStarted;
    QTest::newRow("refused at once") << "error;"
                                     << "" << DiagnosticOutcome::NotStarted;
    // The empty final answer is the same as in the rows above; only the exact acknowledgement
    // before it turns NotStarted into NotFinished.
    QTest::newRow("started, then silent") << "running;"
                                          << "" << DiagnosticOutcome::NotFinished;
    QTest::newRow("started, last burst not ok") << "running;"
                                                << "relay 12;" << DiagnosticOutcome::NotFinished;
    QTest::newRow("started, ok without its ;") << "running;"
                                               << "ok" << DiagnosticOutcome::NotFinished;
}

void TestTextCodec::diagnosticOutcome()
{
    QFETCH(QString, initial);
    QFETCH(QString, final_answer);
    QFETCH(DiagnosticOutcome, expected);
    QCOMPARE(device_vocabulary::diagnostic_outcome(initial, final_answer), expected);
}

// Provides main with a QCoreApplication, so the tests need no display. The .moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTextCodec)
#include "test_text_codec.moc"
