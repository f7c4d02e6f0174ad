// "Save As…" of a log pane keeps what the user has: a file it replaces stays whole until the new
// one is complete (a full disk, a write that fails), keeps its mode, and a name that is no file is
// refused with the "Could not save" box before anything is written.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "log_save_as.h"
#include "modal_closer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray OLD_TEXT = "the log saved before\n";

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

mode_t mode_of(const QString &path, bool follow = true)
{
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status)) != 0)
        return 0;
    return status.st_mode;
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

// A pane with its Save As, the file it is saved to, and the box closer.
struct Pane
{
    explicit Pane(const QString &path, const QByteArray &text = "the new log\n")
        : saver(new LogSaveAs(&edit, QStringLiteral("log.txt")))
    {
        edit.setPlainText(QString::fromUtf8(text));
        saver->file_picker = [path] { return path; };
    }
    ModalCloser closer;
    QTextEdit edit;
    // The pane's child.
    LogSaveAs *saver;
};

// The file size limit for this process while it lives: a write beyond it fails as on a full disk,
// for any user.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit limit{bytes, saved_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_ = {};
    bool ok_ = false;
};

// A small tmpfs on a folder of its own while it lives.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &dir, const char *options) : dir_(QFile::encodeName(dir))
    {
        mounted_ = ::mount("tmpfs", dir_.constData(), "tmpfs", 0, options) == 0;
        error_ = errno;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(dir_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return mounted_; }
    QString error() const { return QString::fromLocal8Bit(std::strerror(error_)); }

private:
    QByteArray dir_;
    bool mounted_ = false;
    int error_ = 0;
};

} // namespace

class TestLogSaveAs : public QObject
{
    Q_OBJECT

private slots:
    // A write beyond the file size limit raises SIGXFSZ, which would end the test: the write's
    // error is what is tested.
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }

    // What is no file is refused before anything is written, and stays as it was.
    void saveAs_refusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a FIFO") << "fifo"
                                << "it is a named pipe (FIFO), not a file";
        QTest::newRow("a device node") << "device"
                                       << "it is a device, not a file";
        QTest::newRow("a member of a link loop") << "loop" << QString::fromLocal8Bit(std::strerror(ELOOP));
        QTest::newRow("a folder") << "folder"
                                  << "it is a folder";
    }

    void saveAs_refusesWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        const QByteArray name = QFile::encodeName(path);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        } else if (kind == QLatin1String("device")) {
            // The null device's numbers, in the test's own folder.
            if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP(qPrintable(QStringLiteral("cannot make a device node here (%1); needs root")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        } else if (kind == QLatin1String("loop")) {
            QCOMPARE(::symlink("other.txt", name.constData()), 0);
            QCOMPARE(::symlink("log.txt", QFile::encodeName(dir.filePath(QStringLiteral("other.txt"))).constData()), 0);
        } else {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("log.txt")));
        }
        const mode_t before = mode_of(path, false);
        const QStringList listed = entries(dir.path());

        Pane pane(path);
        QVERIFY(!pane.saver->save_as());
        QCOMPARE(pane.closer.titles(), QStringList{QStringLiteral("Error")});
        QCOMPARE(pane.closer.seen.first().text, QStringLiteral("Could not save %1: %2").arg(path, reason));
        QCOMPARE(mode_of(path, false), before);
        QCOMPARE(entries(dir.path()), listed);
    }

    // A file that is replaced keeps its mode; a read-only one is replaced only when the user says so.
    void saveAs_replacesFile_keepsItsMode_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("through_link");
        QTest::addColumn<int>("answer"); // to the question, for a read-only file
        QTest::addColumn<bool>("replaced");
        QTest::newRow("a file of mode 0640") << 0640u << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("a link to a file of mode 0604") << 0604u << true << int(QMessageBox::NoButton) << true;
        QTest::newRow("a read-only file, confirmed") << 0444u << false << int(QMessageBox::Yes) << true;
        QTest::newRow("a read-only file, declined") << 0444u << false << int(QMessageBox::No) << false;
    }

    void saveAs_replacesFile_keepsItsMode()
    {
        QFETCH(uint, mode);
        QFETCH(bool, through_link);
        QFETCH(int, answer);
        QFETCH(bool, replaced);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("kept.txt"));
        QVERIFY(write_file(file, OLD_TEXT));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode), 0);
        QString path = file;
        if (through_link) {
            path = dir.filePath(QStringLiteral("log.txt"));
            QCOMPARE(::symlink("kept.txt", QFile::encodeName(path).constData()), 0);
        }

        Pane pane(path);
        const auto button = static_cast<QMessageBox::StandardButton>(answer);
        if (button != QMessageBox::NoButton)
            pane.closer.answer_next(button);
        QCOMPARE(pane.saver->save_as(), replaced);
        if (button != QMessageBox::NoButton) {
            QCOMPARE(pane.closer.titles(), QStringList{QStringLiteral("Confirm")});
            QCOMPARE(pane.closer.seen.first().text, QStringLiteral("%1 is read-only. Replace it anyway?").arg(path));
            QCOMPARE(pane.closer.seen.first().buttons.size(), 2);
        } else {
            QCOMPARE(pane.closer.titles(), QStringList());
        }
        QCOMPARE(read_file(file), replaced ? pane.edit.toPlainText().toUtf8() : OLD_TEXT);
        QCOMPARE(mode_of(file) & 07777, mode_t(mode));
        if (through_link)
            QVERIFY(S_ISLNK(mode_of(path, false)));
        QCOMPARE(entries(dir.path()).size(), through_link ? 2 : 1);
    }

    // A write that fails, at the first byte or at the flush of what was buffered, leaves the old
    // file whole and says why. Runs for any user: the file size limit fails the write.
    void saveAs_writeFails_keepsOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("text within the write buffer (fails at the flush)") << 3000;
        QTest::newRow("text beyond the write buffer") << 40000;
    }

    void saveAs_writeFails_keepsOldFile()
    {
        QFETCH(int, size);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QVERIFY(write_file(path, OLD_TEXT));
        Pane pane(path, QByteArray(size, 'x'));
        bool saved = true;
        {
            FileSizeLimit limit(1000);
            QVERIFY(limit.ok());
            saved = pane.saver->save_as();
        }
        QVERIFY(!saved);
        QCOMPARE(pane.closer.titles(), QStringList{QStringLiteral("Error")});
        QCOMPARE(pane.closer.seen.first().text,
                 QStringLiteral("Could not save %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
        QCOMPARE(read_file(path), OLD_TEXT);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("log.txt")});
    }

    // The same on a real full file system, when the test may mount one.
    void saveAs_fullDisk_keepsOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("text a little larger than the free space") << 10000;
        QTest::newRow("text far larger than the disk") << 200000;
    }

    void saveAs_fullDisk_keepsOldFile()
    {
        QFETCH(int, size);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SmallDisk disk(dir.path(), "size=64k");
        if (!disk.mounted())
            QSKIP(qPrintable(
                QStringLiteral("cannot mount a tmpfs (%1): the full-disk case needs root").arg(disk.error())));
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QVERIFY(write_file(path, OLD_TEXT));
        // Leaves about a page and a half free.
        QVERIFY(write_file(dir.filePath(QStringLiteral("filler")), QByteArray(56 * 1024, 'f')));
        Pane pane(path, QByteArray(size, 'x'));
        QVERIFY(!pane.saver->save_as());
        QCOMPARE(pane.closer.titles(), QStringList{QStringLiteral("Error")});
        QCOMPARE(pane.closer.seen.first().text,
                 QStringLiteral("Could not save %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QCOMPARE(read_file(path), OLD_TEXT);
        QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("filler"), QStringLiteral("log.txt")}));
    }
};

QTEST_MAIN(TestLogSaveAs)
#include "test_log_save_as.moc"
