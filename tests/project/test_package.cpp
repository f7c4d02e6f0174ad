/*
 * Builds the Debian package once, unpacks it into a scratch directory, and then tests the result
 * from outside, by running programs and reading files. initTestCase does the building and leaves
 * the package's path and the unpacked root in two members, which the tests after it only read.
 * Nearly every outside program goes through run(), which waits for it and hands back its exit code
 * and both outputs, so that a failed check can print them. The tests run the unpacked programs by
 * full path, so the package need not be installed. The Windows icon is the exception: it is read
 * from the source tree.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

// The Debian package built from this build tree by CPack, taken apart as dpkg would: its name and
// control fields, what it holds, whether the program, manual page and desktop entry in it work, and
// what lintian says of it.
class TestPackage : public QObject
{
    Q_OBJECT

private:
    // CPack strips and compresses the program; the sanitizer build's is several times larger.
    static constexpr int CPACK_TIMEOUT_MS = 120000;
    // The limit run() uses when its caller names none; only CPack and lintian ask for more.
    static constexpr int TOOL_TIMEOUT_MS = 60000;
    // lintian unpacks and checks the whole package; it takes seconds, more on a loaded machine.
    static constexpr int LINTIAN_TIMEOUT_MS = 120000;

    // What is left of a finished or abandoned process: run() fills it, and the tests check ok()
    // and print describe() when that fails.
    struct Run
    {
        // False when the program could not be started, ran past its limit or crashed; exit_code
        // says nothing reliable then, which is why ok() asks for both.
        bool finished = false;
        int exit_code = -1;
        QString out;
        QString err;
        QString describe() const
        {
            // The two texts go in through one arg() call, which replaces %2 and %3 in a single
            // pass. In separate calls, a "%3" within the program's standard output would be taken
            // for a placeholder.
            return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(exit_code).arg(out, err);
        }
        bool ok() const { return finished && exit_code == 0; }
    };

    // Starts the program directly, without a shell, so arguments need no quoting and wildcards are
    // not expanded. It blocks until the program ends or the limit passes, and reports failure only
    // through the returned Run, leaving the verdict to the caller.
    static Run run(const QString &program, const QStringList &arguments, int timeout_ms = TOOL_TIMEOUT_MS)
    {
        QProcess process;
        process.start(program, arguments);
        Run result;
        // waitForFinished is also false for a program that never started. A crash counts as
        // finished for it, hence the second condition.
        result.finished = process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit;
        if (!result.finished)
            process.kill();
        result.exit_code = process.exitCode();
        // Read even after a timeout: what the program had written by then often shows where it
        // hung.
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The package names of a Depends-style field, alternatives included, versions dropped.
    static QStringList package_names(const QString &field)
    {
        // Both the comma between dependencies and the bar between alternatives separate names.
        // "liba (>= 1.2), libb | libc" splits into three items, loses the bracketed version and
        // the spaces around each, and becomes liba, libb, libc. Callers compare whole names, so
        // "libtelnet2-dev" would not pass for "libtelnet2".
        QStringList names;
        static const QRegularExpression separator(QStringLiteral("[,|]"));
        static const QRegularExpression version(QStringLiteral("\\(.*\\)"));
        for (QString item : field.split(separator, Qt::SkipEmptyParts))
            names.append(item.remove(version).trimmed());
        return names;
    }

    // The value of the first line that starts with the key and an equals sign. Because the sign
    // must follow at once, a translated "Name[de]=" is not taken for "Name". A key that is absent
    // gives an empty string, the same as a key with nothing after the sign.
    static QString desktop_value(const QString &entry, const QString &key)
    {
        // Multiline mode lets ^ and $ match at each line of the entry instead of only at its two
        // ends; the dot stops at the line break, so the capture stays within one line.
        const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(entry);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // glibc fortifies the printf family through a GCC builtin that clang lacks, so a clang-built C++
    // program calls no fortified function that lintian could see, whatever the flags.
    static bool unfortified_by_compiler(const QString &line)
    {
#ifdef __clang__
        // The colon before and the space after tie the match to the whole tag name, so other
        // hardening tags still count under clang.
        return line.contains(QStringLiteral(": hardening-no-fortify-functions "));
#else
        Q_UNUSED(line);
        return false;
#endif
    }

    // Holds CPack's output, the unpacked tree and the simulator's links; QTemporaryDir deletes it
    // all when the test object goes.
    QTemporaryDir scratch;
    // Set by initTestCase, together with root, before any test runs.
    QString deb_path;
    QString root; // where the package was unpacked
    // The package's two window programs: the program and the demo beside it.
    static void add_program_column()
    {
        // Fills the data table Qt Test is currently building, so it may be called only from a
        // _data function. The column must be declared before the first row.
        QTest::addColumn<QString>("program");
        QTest::newRow("setup-zelvo") << "setup-zelvo";
        QTest::newRow("setup-zelvo-demo") << "setup-zelvo-demo";
    }
    // The programs of one usage line, each with an option its help must list.
    static void add_usage_program_columns()
    {
        // As in add_program_column, the columns come first, and each row must supply its values in
        // their order. Qt Test stores a streamed string literal as a QString, which is what QFETCH
        // asks for.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("own_option");
        QTest::newRow("setup-zelvo") << "setup-zelvo"
                                     << "--debug";
        QTest::newRow("setup-zelvo-demo") << "setup-zelvo-demo"
                                          << "--debug";
        QTest::newRow("zelvo-sim") << "zelvo-sim"
                                   << "--by-id";
    }
    // Empty when the file cannot be opened; desktopEntry_hasValue checks for that first, so that a
    // missing file is not reported as a wrong value.
    QString desktop_entry(const QString &program) const
    {
        QFile entry(root + QStringLiteral("/usr/share/applications/%1.desktop").arg(program));
        return entry.open(QIODevice::ReadOnly) ? QString::fromUtf8(entry.readAll()) : QString();
    }

    // Looks the program up in PATH. For a missing one it warns with the way to install it and
    // returns an empty path, which the caller must turn into a failure.
    static QString tool(const char *name)
    {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty())
            qWarning("%s is missing; scripts/install-deps installs it", name);
        return path;
    }

private slots:
    // Qt Test calls this before the first test and runs none of them if it fails, so each test may
    // take deb_path and root as valid without checking.
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        // Only its presence matters here; the later calls start it by name.
        const QString dpkg_deb = tool("dpkg-deb");
        QVERIFY(!dpkg_deb.isEmpty());

        // -B keeps the package and CPack's staging tree inside the scratch directory.
        const QString out_dir = scratch.filePath(QStringLiteral("out"));
        // The path of CPack and the build directory are macros set by the build. They must be
        // string literals, since the second is joined to "/CPackConfig.cmake" at compile time. The
        // DEB generator is named outright, so whatever other generators the configuration lists
        // are not run.
        const Run cpack = run(QStringLiteral(ZELVO_CPACK),
                              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                               QStringLiteral(ZELVO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out_dir},
                              CPACK_TIMEOUT_MS);
        QVERIFY2(cpack.ok(), qPrintable(cpack.describe()));

        // Exactly one package is expected: none means that CPack put it elsewhere, and two would
        // leave open which one the tests describe. entryList returns bare names, so the directory
        // is put back in front below.
        const QStringList debs = QDir(out_dir).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QVERIFY2(debs.size() == 1, qPrintable(debs.join(QLatin1Char(' '))));
        deb_path = QDir(out_dir).filePath(debs.constFirst());

        root = scratch.filePath(QStringLiteral("root"));
        // Extracts the files only: nothing is registered with dpkg, no maintainer script runs, and
        // no root rights are needed.
        const Run unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb_path, root});
        QVERIFY2(unpack.ok(), qPrintable(unpack.describe()));
    }

    void fileName_isPackageVersionArchitecture()
    {
        // Asked of dpkg, not written down, so that the test holds on each architecture it is built
        // on. The answer ends in a line break, which trimmed() takes off below.
        const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QVERIFY2(arch.ok(), qPrintable(arch.describe()));
        // With version 1.2.3 on amd64 the name must be setup-zelvo_1.2.3_amd64.deb. There is no
        // Debian revision after the version, so adding one to the package means changing this
        // line.
        QCOMPARE(QFileInfo(deb_path).fileName(),
                 QStringLiteral("setup-zelvo_%1_%2.deb").arg(QStringLiteral(ZELVO_VERSION), arch.out.trimmed()));
    }

    // Qt Test pairs a function with the one of the same name plus _data: this one runs first, and
    // the test then runs once for each row, with the row's name in any failure message.
    void controlField_namesRuntimePackage_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("package");
        QTest::newRow("Qt Core") << "Depends"
                                 << "libqt6core6";
        QTest::newRow("Qt Gui") << "Depends"
                                << "libqt6gui6";
        QTest::newRow("Qt Widgets") << "Depends"
                                    << "libqt6widgets6";
        QTest::newRow("Qt SerialPort") << "Depends"
                                       << "libqt6serialport6";
        // Ports on other machines: their sockets, and the telnet codec beneath RFC 2217.
        QTest::newRow("Qt Network") << "Depends"
                                    << "libqt6network6";
        QTest::newRow("libtelnet") << "Depends"
                                   << "libtelnet2";
        // A plugin is not linked into the program, so a scan of its linked libraries cannot find
        // this package; the dependency has to be stated, and this row notices if it is lost.
        QTest::newRow("platform plugins, loaded at run time") << "Depends"
                                                              << "qt6-qpa-plugins";
        // Recommends, not Depends: apt installs such packages by default, but the program can be
        // installed without them.
        QTest::newRow("emoji font for tabs and buttons") << "Recommends"
                                                         << "fonts-noto-color-emoji";
        QTest::newRow("Qt's own translations, for its buttons and dialogs") << "Recommends"
                                                                            << "qt6-translations-l10n";
        QTest::newRow("bash-completion, which loads zelvo-cli's completion") << "Recommends"
                                                                             << "bash-completion";
    }

    void controlField_namesRuntimePackage()
    {
        QFETCH(QString, field);
        QFETCH(QString, package);
        // Asked for a single field, dpkg-deb prints its value without the "Depends:" in front, so
        // the output can go straight to package_names.
        const Run control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb_path, field});
        QVERIFY2(control.ok(), qPrintable(control.describe()));
        QVERIFY2(package_names(control.out).contains(package), qPrintable(field + QStringLiteral(": ") + control.out));
    }

    void contents_areTheProgramAndItsDemo()
    {
        // Compared as a whole with the sorted list of files found, so an extra file fails the test
        // just as a missing one does. A new entry must go in its sorted place, by character code:
        // "128x128" comes before "16x16", and "setup-zelvo-demo.desktop" before
        // "setup-zelvo.desktop", because the hyphen sorts ahead of the dot.
        const QStringList expected = {
            QStringLiteral("usr/bin/setup-zelvo"),
            QStringLiteral("usr/bin/setup-zelvo-demo"),
            QStringLiteral("usr/bin/zelvo-cli"),
            QStringLiteral("usr/bin/zelvo-sim"),
            QStringLiteral("usr/share/applications/setup-zelvo-demo.desktop"),
            QStringLiteral("usr/share/applications/setup-zelvo.desktop"),
            QStringLiteral("usr/share/bash-completion/completions/zelvo-cli"),
            QStringLiteral("usr/share/doc/setup-zelvo/changelog.gz"),
            QStringLiteral("usr/share/doc/setup-zelvo/copyright"),
            QStringLiteral("usr/share/icons/hicolor/128x128/apps/setup-zelvo.png"),
            QStringLiteral("usr/share/icons/hicolor/16x16/apps/setup-zelvo.png"),
            QStringLiteral("usr/share/icons/hicolor/256x256/apps/setup-zelvo.png"),
            QStringLiteral("usr/share/icons/hicolor/32x32/apps/setup-zelvo.png"),
            QStringLiteral("usr/share/icons/hicolor/48x48/apps/setup-zelvo.png"),
            QStringLiteral("usr/share/icons/hicolor/64x64/apps/setup-zelvo.png"),
            QStringLiteral("usr/share/icons/hicolor/scalable/apps/setup-zelvo.svg"),
            QStringLiteral("usr/share/lintian/overrides/setup-zelvo"),
            QStringLiteral("usr/share/man/man1/setup-zelvo-demo.1.gz"),
            QStringLiteral("usr/share/man/man1/setup-zelvo.1.gz"),
            QStringLiteral("usr/share/man/man1/zelvo-cli.1.gz"),
            QStringLiteral("usr/share/man/man1/zelvo-sim.1.gz"),
        };
        QStringList found;
        const QDir base(root);
        // Hidden and System bring in dot files and broken symbolic links, which would otherwise
        // slip into the package unseen. Directories are walked but not listed, so an empty one
        // does not show up.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(base.relativeFilePath(it.next()));
        // The iterator promises no order; the comparison needs one.
        found.sort();
        QVERIFY2(found == expected,
                 qPrintable(QStringLiteral("package holds:\n  ") + found.join(QStringLiteral("\n  "))));
        // The list above compares names only; a program installed without its execute permission
        // would pass it.
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/setup-zelvo")).isExecutable());
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/setup-zelvo-demo")).isExecutable());
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/zelvo-cli")).isExecutable());
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/zelvo-sim")).isExecutable());
    }

    void themeIcon_hasTheSizeOfItsDirectory_data()
    {
        QTest::addColumn<int>("size");
        // The same six sizes as the PNG directories in the list of contents; a size added there
        // needs adding here to be measured.
        for (int size : {16, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void themeIcon_hasTheSizeOfItsDirectory()
    {
        QFETCH(int, size);
        // One arg() call replaces both places of %1: 48 gives 48x48.
        QFile png(root + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/setup-zelvo.png").arg(size));
        QVERIFY2(png.open(QIODevice::ReadOnly), qPrintable(png.fileName()));
        // Signature, then the IHDR chunk: length, type, big-endian width and height.
        constexpr int IHDR_END = 24;
        // The 24 bytes are 8 of signature, 4 of chunk length, 4 of type, then 4 each of width and
        // height, which puts the width at offset 16 and the height at 20. A shorter file returns
        // fewer bytes, and the size check stops the test before those offsets are read.
        const QByteArray head = png.read(IHDR_END);
        QCOMPARE(head.size(), IHDR_END);
        QCOMPARE(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(qFromBigEndian<quint32>(head.constData() + 16), quint32(size));
        QCOMPARE(qFromBigEndian<quint32>(head.constData() + 20), quint32(size));
    }

    // Not packaged for Debian, but kept in the repository for a Windows package.
    void windowsIcon_holdsTheFourSizes()
    {
        QFile ico(QStringLiteral(ZELVO_SOURCE_DIR "/resources/icons/app_icon.ico"));
        QVERIFY(ico.open(QIODevice::ReadOnly));
        const QByteArray data = ico.readAll();
        // ICONDIR: reserved 0, type 1, count; then 16-byte entries whose width byte 0 means 256.
        constexpr int HEADER_SIZE = 6;
        constexpr int ENTRY_SIZE = 16;
        // Must come before the count is read at offset 4; the check after it then covers the
        // entries. For four icons that is 6 + 4 * 16 = 70 bytes.
        QVERIFY(data.size() >= HEADER_SIZE);
        QCOMPARE(qFromLittleEndian<quint16>(data.constData() + 2), quint16(1));
        const int count = qFromLittleEndian<quint16>(data.constData() + 4);
        QVERIFY(data.size() >= HEADER_SIZE + count * ENTRY_SIZE);
        QList<int> sizes;
        for (int i = 0; i < count; ++i) {
            // Through quint8 because char may be signed: a width of 128 or more would otherwise
            // come out negative.
            const int width = static_cast<quint8>(data.at(HEADER_SIZE + i * ENTRY_SIZE));
            sizes.append(width == 0 ? 256 : width);
        }
        // The order of the images within the file does not matter, but a size held twice fails the
        // comparison.
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, QList<int>({16, 32, 48, 256}));
    }

    void unpackedProgram_help_printsUsage_exitsZero_data()
    {
        // zelvo-cli is not among these rows: its usage line takes a command instead of options
        // alone, and it has a test of its own further down.
        add_usage_program_columns();
    }

    void unpackedProgram_help_printsUsage_exitsZero()
    {
        QFETCH(QString, program);
        QFETCH(QString, own_option);
        const Run help = run(root + QStringLiteral("/usr/bin/") + program, {QStringLiteral("--help")});
        QVERIFY2(help.ok(), qPrintable(help.describe()));
        // The usage line must be the very first output and carry the program's own name, so a
        // packaged demo that called itself setup-zelvo would fail.
        QVERIFY2(help.out.startsWith(QStringLiteral("Usage: %1 [options]\n").arg(program)), qPrintable(help.out));
        QVERIFY2(help.out.contains(own_option), qPrintable(help.out));
    }

    // The packaged simulator serves its boards, each behind a link named after its serial
    // number, and takes them away again: the README's examples run from the package alone.
    void unpackedSim_servesBoardsBehindLinks_thenEnds()
    {
        // Only named here, not created: the simulator has to make the directory, and the last
        // check wants it gone again.
        const QString links = scratch.filePath(QStringLiteral("by-id"));
        // Unplugging after half a second is what lets this run end by itself; a simulator that
        // kept serving would be killed at run()'s limit and fail ok().
        const Run sim = run(root + QStringLiteral("/usr/bin/zelvo-sim"),
                            {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--by-id"), links,
                             QStringLiteral("--unplug-after"), QStringLiteral("0.5")});
        QVERIFY2(sim.ok(), qPrintable(sim.describe()));
        const QStringList lines = sim.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two boards give one line each when plugged in and one each when unplugged.
        QCOMPARE(lines.size(), 4);
        for (int board = 1; board <= 2; ++board) {
            const QString serial = QStringLiteral("SIM000%1").arg(board);
            // The link's path is escaped because the scratch directory's name may hold characters
            // with a meaning in a pattern, such as a dot. For board 1 the line must end in
            // usb-Zelvo_StationZelvo_SIM0001-if00, and the boards must be announced in order.
            const QRegularExpression plugged(
                QStringLiteral("^Simulated StationZelvo on /dev/pts/\\d+, serial number %1, link %2$")
                    .arg(serial, QRegularExpression::escape(
                                     links + QStringLiteral("/usb-Zelvo_StationZelvo_%1-if00").arg(serial))));
            QVERIFY2(plugged.match(lines.at(board - 1)).hasMatch(), qPrintable(sim.out));
        }
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("Unplugged /dev/pts/")), qPrintable(sim.out));
        // The directory itself must be gone, not just the links in it.
        QVERIFY(!QFileInfo::exists(links));
    }

    // The package as Debian's own checker sees it, its info tags shown too for the hardening checks.
    void lintian_reportsNoErrorOrWarning()
    {
        const QString lintian = tool("lintian");
        QVERIFY(!lintian.isEmpty());
        const Run check = run(lintian, {QStringLiteral("--display-info"), deb_path}, LINTIAN_TIMEOUT_MS);
        QVERIFY2(check.ok(), qPrintable(check.describe()));
        // Findings are collected and judged together at the end, so that one run shows all of
        // them.
        QStringList findings;
        for (const QString &line : check.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // An error or warning counts whatever its tag is, even one that
            // unfortified_by_compiler knows; that exception applies only to the info lines a
            // hardened build looks at below.
            if (line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: ")))
                findings.append(line);
#if ZELVO_HARDENED
            // Missing stack protection, fortified calls or an immediately bound, read-only
            // relocation table: info level for lintian, a fault for this build.
            else if (line.contains(QStringLiteral(": hardening-")) && !unfortified_by_compiler(line))
                findings.append(line);
#endif
        }
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    }

    void manualPage_describesEveryOption_data()
    {
        add_usage_program_columns();
    }

    // Every option the program's help lists is described on its manual page.
    void manualPage_describesEveryOption()
    {
        QFETCH(QString, program);
        QFETCH(QString, own_option);
        // With -c the text goes to standard output and the packaged file stays as it is.
        const Run page =
            run(QStringLiteral("gzip"),
                {QStringLiteral("-dc"), root + QStringLiteral("/usr/share/man/man1/%1.1.gz").arg(program)});
        QVERIFY2(page.ok(), qPrintable(page.describe()));
        QString text = page.out;
        // Manual page source writes a literal minus as "\-". Turned back, "\-\-debug" reads
        // "--debug", as the help prints it; without this no option written that way would be
        // found.
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        QVERIFY2(text.contains(QStringLiteral(".TH %1 1 ").arg(program.toUpper())), qPrintable(text.left(200)));

        const Run help = run(root + QStringLiteral("/usr/bin/") + program, {QStringLiteral("--help")});
        QVERIFY2(help.ok(), qPrintable(help.describe()));
        // One or two hyphens and a lowercase name, not preceded by a letter, digit, underscore or
        // hyphen. "-h, --help" gives -h and --help, "--by-id" is taken whole, and the hyphen in
        // "read-only" starts no match.
        static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
        const QString options = help.out.mid(help.out.indexOf(QStringLiteral("Options:")));
        QStringList listed;
        for (auto it = option.globalMatch(options); it.hasNext();)
            listed.append(it.next().captured());
        // Guards the loop below: if the help changed its layout and no option were recognised, the
        // loop would have nothing to check and the test would pass.
        QVERIFY2(listed.contains(own_option), qPrintable(help.out));
        for (const QString &name : listed)
            QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" is not on the manual page")));
    }

    // The command-line tool has commands, each with its own options: every command the
    // overview lists and every option of its help are on the manual page.
    void unpackedCli_helpAndManualPage_coverEveryCommandAndOption()
    {
        const QString cli = root + QStringLiteral("/usr/bin/zelvo-cli");
        const Run overview = run(cli, {QStringLiteral("--help")});
        QVERIFY2(overview.ok(), qPrintable(overview.describe()));
        QVERIFY2(overview.out.startsWith(QStringLiteral("Usage: zelvo-cli COMMAND")), qPrintable(overview.out));
        const Run page = run(QStringLiteral("gzip"),
                             {QStringLiteral("-dc"), root + QStringLiteral("/usr/share/man/man1/zelvo-cli.1.gz")});
        QVERIFY2(page.ok(), qPrintable(page.describe()));
        QString text = page.out;
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        QVERIFY(text.contains(QStringLiteral(".TH ZELVO-CLI 1 ")));

        // A group's commands ("image info") with their second word.
        static const QRegularExpression command_line(QStringLiteral("^  ([a-z]+(?: [a-z]+)?)  "),
                                                     QRegularExpression::MultilineOption);
        static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
        // Cuts out what stands between the first "Commands:" and the "Options:" after it, so that
        // indented lines elsewhere in the overview are not taken for commands.
        const QString commands_part =
            overview.out.section(QStringLiteral("Commands:"), 1).section(QStringLiteral("Options:"), 0, 0);
        QStringList commands;
        // A command line is indented by two spaces and has at least two more before its
        // description. "  image info  ..." therefore gives "image info", while "  flash  ..."
        // gives "flash", since a single space must join the second word.
        for (auto it = command_line.globalMatch(commands_part); it.hasNext();)
            commands.append(it.next().captured(1));
        // As with own_option above, one command known to exist shows that the list was parsed at
        // all.
        QVERIFY2(commands.contains(QStringLiteral("flash")), qPrintable(overview.out));
        for (const QString &command : commands) {
            // A macro splits its arguments at spaces, so a two-word command stands in quotes on
            // the page, as in .BR "image info", and a single word may stand without.
            QVERIFY2(text.contains(QStringLiteral(".BR ") + command)
                         || text.contains(QStringLiteral(".BR \"") + command),
                     qPrintable(command + " is not on the manual page"));
            // The words go in as separate arguments: "image info" is asked for as help, image,
            // info.
            const Run help = run(cli, QStringList{QStringLiteral("help")} + command.split(QLatin1Char(' ')));
            QVERIFY2(help.ok(), qPrintable(help.describe()));
            const QString options = help.out.mid(help.out.indexOf(QStringLiteral("Options:")));
            for (auto it = option.globalMatch(options); it.hasNext();) {
                const QString name = it.next().captured();
                QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" is not on the manual page")));
            }
        }
    }

    void manualPage_rendersInTheCLocale_seeAlsoNamesTheOtherPrograms_data()
    {
        QTest::addColumn<QString>("program");
        for (const char *program : {"setup-zelvo", "setup-zelvo-demo", "zelvo-cli", "zelvo-sim"})
            QTest::newRow(program) << QString::fromLatin1(program);
    }

    // A page must render without a warning where no UTF-8 locale is set (a character that only
    // UTF-8 output has, such as an ellipsis, is one), and lead to each of the other programs.
    void manualPage_rendersInTheCLocale_seeAlsoNamesTheOtherPrograms()
    {
        QFETCH(QString, program);
        const QString man = tool("man");
        QVERIFY(!man.isEmpty());
        // Not through run(), which has no way to pass an environment.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the other LC_ variables, so setting it to C decides the locale;
        // these are removed so that no trace of the user's language is left to the tools man
        // starts.
        for (const char *name : {"LANG", "LANGUAGE", "LC_MESSAGES", "LC_CTYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // Wide enough that no name of SEE ALSO is broken across two lines.
        environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
        process.setProcessEnvironment(environment);
        // -l takes a file instead of searching by name, so a page already installed on the machine
        // cannot be tested by mistake. --warnings has the formatter report its complaints, which
        // arrive on standard error.
        process.start(man, {QStringLiteral("--warnings"), QStringLiteral("-l"),
                            root + QStringLiteral("/usr/share/man/man1/%1.1.gz").arg(program)});
        QVERIFY(process.waitForFinished(TOOL_TIMEOUT_MS));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // Warnings need not change the exit code, so standard error must be empty as well.
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
        QCOMPARE(process.exitCode(), 0);

        // With a line break on both sides, only the heading itself matches, not a mention within a
        // sentence.
        const qsizetype see_also = out.indexOf(QStringLiteral("\nSEE ALSO\n"));
        QVERIFY2(see_also >= 0, qPrintable(out.right(300)));
        const QString references = out.mid(see_also);
        for (const char *other : {"setup-zelvo", "setup-zelvo-demo", "zelvo-cli", "zelvo-sim"}) {
            const QString name = QString::fromLatin1(other);
            // A page need not refer to itself. The "(1)" also keeps the names apart:
            // "setup-zelvo(1)" does not occur within "setup-zelvo-demo(1)".
            if (name != program)
                QVERIFY2(references.contains(name + QStringLiteral("(1)")), qPrintable(name + ": " + references));
        }
    }

    void desktopEntry_passesValidator_data()
    {
        add_program_column();
    }

    void desktopEntry_passesValidator()
    {
        QFETCH(QString, program);
        const QString validator = tool("desktop-file-validate");
        QVERIFY(!validator.isEmpty());
        const Run check = run(validator, {root + QStringLiteral("/usr/share/applications/%1.desktop").arg(program)});
        // Hints too: a second main category, for one, files the program in two menus.
        QVERIFY2(check.ok(), qPrintable(check.describe()));
        // The validator can exit with zero and still print hints, so its output has to be empty
        // too.
        QVERIFY2(check.out.trimmed().isEmpty(), qPrintable(check.out));
    }

    void desktopEntry_hasValue_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("menu name") << "setup-zelvo"
                                   << "Name"
                                   << "Setup Zelvo";
        QTest::newRow("started by the program's name") << "setup-zelvo"
                                                       << "Exec"
                                                       << "setup-zelvo";
        // A bare name, without path or extension, is looked up in the icon theme; that is what the
        // files under hicolor in the package serve.
        QTest::newRow("icon from the theme") << "setup-zelvo"
                                             << "Icon"
                                             << "setup-zelvo";
        QTest::newRow("window program, no terminal") << "setup-zelvo"
                                                     << "Terminal"
                                                     << "false";
        QTest::newRow("application") << "setup-zelvo"
                                     << "Type"
                                     << "Application";
        // The closing semicolon belongs to the value: desktop entries end each item of a list with
        // one, and the comparison is exact.
        QTest::newRow("one main menu section, one more") << "setup-zelvo"
                                                         << "Categories"
                                                         << "Utility;Electronics;";
        QTest::newRow("demo: menu name") << "setup-zelvo-demo"
                                         << "Name"
                                         << "Setup Zelvo Demo";
        QTest::newRow("demo: started by its name") << "setup-zelvo-demo"
                                                   << "Exec"
                                                   << "setup-zelvo-demo";
        // The demo has no icon files of its own in the package, so its entry must name the
        // program's.
        QTest::newRow("demo: the program's icon") << "setup-zelvo-demo"
                                                  << "Icon"
                                                  << "setup-zelvo";
        QTest::newRow("demo: window program, no terminal") << "setup-zelvo-demo"
                                                           << "Terminal"
                                                           << "false";
        QTest::newRow("demo: one main menu section, one more") << "setup-zelvo-demo"
                                                               << "Categories"
                                                               << "Utility;Electronics;";
    }

    void desktopEntry_hasValue()
    {
        QFETCH(QString, program);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString entry = desktop_entry(program);
        QVERIFY2(!entry.isEmpty(), qPrintable(program));
        QCOMPARE(desktop_value(entry, key), value);
    }
};

// Runs with a QCoreApplication, so the suite needs no display: nothing here opens a window.
QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
