/*
 * Checks the logging library from the text of one line up to rotated files and many writing
 * threads. One LogCapture is added to the global Logger at the start and stays for the whole run;
 * tests empty it with take(), log, and take() again to see just their own lines. File, debugger
 * and functor destinations are mostly built directly and fed through writeLine(), past the Logger.
 * The level is global too: tests that change it end on Trace, which the later Debug lines depend
 * on. Error output is caught either at file descriptor 2 or at the buffer of std::cerr.
 */
#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"
#include "tests/support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <iostream>
#include <sstream>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include <iostream>

#include <atomic>
#include <vector>

using namespace QsLogging;

namespace {

// Counts both steps of building a line's content, making the value and streaming it, so a written
// line adds 2.
std::atomic<int> g_built{0};
struct Expensive
{};
QDebug operator<<(QDebug d, const Expensive &)
{
    ++g_built;
    return d << "expensive";
}
Expensive makeExpensive()
{
    ++g_built;
    return Expensive{};
}

// Skips the first 30 characters. This holds for level texts of five characters, not for Off, whose
// text is empty.
QString messageOf(const QString &line)
{
    // "<5 chars> <yyyy-MM-dd hh:mm:ss.zzz> <message>"
    return line.mid(5 + 1 + 23 + 1);
}

// Line ends come back unchanged, so "\r\n" can be compared. A file that cannot be opened reads
// like an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Captures what is written to the standard error stream while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path) : m_path(path)
    {
        // Bytes still buffered belong to the old target and must leave before descriptor 2
        // changes.
        fflush(stderr);
        // Keeps a second descriptor for the real stream, the only way back to it after the dup2()
        // below.
        m_saved = dup(2);
        FILE *f = fopen(path.toLocal8Bit().constData(), "w");
        // Descriptor 2 now refers to the file as well, so closing f does not end the capture.
        dup2(fileno(f), 2);
        fclose(f);
    }
    // To be called once for each capture: it alone puts the real stream back, and it closes the
    // saved descriptor.
    QByteArray finish()
    {
        // Both layers are flushed while descriptor 2 still points to the file; afterwards their
        // bytes would go to the real stream.
        std::cerr.flush();
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        return readAll(m_path);
    }

private:
    QString m_path;
    int m_saved;
};

class TestSizeRotation : public SizeRotationStrategy
{};

// Rotation whose file operations fail on demand; after its renames it may put a folder where the
// log file was, so that reopening fails too.
class FailingRotation : public SizeRotationStrategy
{
public:
    bool failRemove = false;
    bool failRename = false;
    QString blockReopen;

protected:
    bool removeFile(const QString &path) override
    {
        // When told to fail, the base class is not called, so the file stays as it was, as with a
        // real failure.
        return failRemove ? false : SizeRotationStrategy::removeFile(path);
    }
    bool renameFile(const QString &from, const QString &to) override
    {
        return failRename ? false : SizeRotationStrategy::renameFile(from, to);
    }

public:
    void rotateFiles() override
    {
        // The base class goes first: its renames have to succeed before the path is blocked.
        SizeRotationStrategy::rotateFiles();
        if (!blockReopen.isEmpty()) {
            // A log file still at this path would keep mkpath() from making the folder, and with
            // no folder there the reopening would succeed.
            QFile::remove(blockReopen);
            QDir().mkpath(blockReopen);
        }
    }
};

// What the standard error stream receives while it lives.
class CerrCapture
{
public:
    // Swaps the buffer of std::cerr, so it sees only what goes through that stream, not writes to
    // descriptor 2. m_buffer must stay declared before m_old, because it has to exist when its
    // buffer is handed over here.
    CerrCapture() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
    // Runs before m_buffer is destroyed, so std::cerr is not left with a pointer to a dead buffer.
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_buffer.str()); }

private:
    std::ostringstream m_buffer;
    std::streambuf *m_old;
};

}  // namespace

// A receiver of the functor destination's lines, by slot: keeps each line with its level, and the
// thread it ran on, in lists that outlive it.
class LineReceiver : public QObject
{
    Q_OBJECT

public:
    LineReceiver(QStringList *got, QList<QThread *> *ranOn) : m_got(got), m_ranOn(ranOn) {}

public slots:
    // Found by its signature as text, so a changed name or parameter list breaks the functor tests
    // at run time, not when compiling.
    void take(const QString &message, int level)
    {
        *m_got << QStringLiteral("%1 %2").arg(level).arg(message);
        *m_ranOn << QThread::currentThread();
    }

private:
    // Both lists belong to the test, which reads them after the receiver has been destroyed.
    QStringList *m_got;
    QList<QThread *> *m_ranOn;
};

class TestQsLog : public QObject
{
    Q_OBJECT

private:
    QSharedPointer<LogCapture> m_sink;  // what the writer thread delivers
    // Shared by the test functions and removed at the end of the run; file names in it must differ
    // from test to test.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    void writeFile(const QString &name, const QByteArray &data)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Only holds while nothing has set the level yet, so it belongs here and not in a test
        // function.
        QCOMPARE(Logger::instance().level(), int(Info));  // before start-up sets Trace
        m_sink.reset(new LogCapture);
        Logger::instance().addDestination(m_sink);
    }

    void levelTexts_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("trace") << int(Trace) << "TRACE";
        QTest::newRow("debug") << int(Debug) << "DEBUG";
        QTest::newRow("info") << int(Info) << "INFO ";
        QTest::newRow("warn") << int(Warn) << "WARN ";
        QTest::newRow("error") << int(Error) << "ERROR";
        QTest::newRow("fatal") << int(Fatal) << "FATAL";
        // Off has an empty text, while numbers outside the known levels fall back to the text of
        // Info.
        QTest::newRow("off") << int(Off) << "";
        QTest::newRow("unknown") << 42 << "INFO ";
        QTest::newRow("negative") << -1 << "INFO ";
    }
    void levelTexts()
    {
        QFETCH(int, level);
        QFETCH(QString, text);
        QCOMPARE(levelToText(level), text);
        const QString line = formatLine(level, QStringLiteral("m"));
        // The time starts one blank after the level text. Using the text's own length makes this
        // work for Off too, where the line begins with the blank.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} m$"))
                     .match(line.mid(text.size() + 1))
                     .hasMatch(),
                 qPrintable(line));
        QVERIFY(line.startsWith(text + QLatin1Char(' ')));
    }

    void messageText()
    {
        Logger::instance().setLevel(Trace);
        // Drops lines left by earlier tests, so that the count below is exact.
        m_sink->take();
        QLOG_INFO() << "x";
        QLOG_INFO() << QStringLiteral("a\"b");
        QLOG_INFO() << QStringLiteral("back\\slash") << 42 << -7;
        QLOG_INFO() << QStringLiteral("tab\there\nnl");
        QLOG_INFO() << "label:" << QStringLiteral("v") << "end";
        QLOG_INFO() << QString::fromUtf8("h\xC3\xA9");
        const QStringList lines = m_sink->take();
        QCOMPARE(lines.size(), 6);
        // The stream puts a blank after each item, so a message ends in one. Plain C strings stay
        // as they are, while a QString is quoted and its quotes, backslashes and control
        // characters are escaped.
        QCOMPARE(messageOf(lines[0]), QStringLiteral("x "));
        QCOMPARE(messageOf(lines[1]), QStringLiteral("\"a\\\"b\" "));
        QCOMPARE(messageOf(lines[2]), QStringLiteral("\"back\\\\slash\" 42 -7 "));
        QCOMPARE(messageOf(lines[3]), QStringLiteral("\"tab\\there\\nnl\" "));
        QCOMPARE(messageOf(lines[4]), QStringLiteral("label: \"v\" end "));
        // A printable letter outside ASCII is not escaped.
        QCOMPARE(messageOf(lines[5]), QString::fromUtf8("\"h\xC3\xA9\" "));
        // The second blank separates the padded level from the time; the 2 is the first digit of
        // the year.
        QVERIFY(lines[0].startsWith(QStringLiteral("INFO  2")));  // five characters and a blank
    }

    void suppressedLineBuildsNothing_data()
    {
        QTest::addColumn<int>("loggerLevel");
        QTest::addColumn<int>("lineLevel");
        QTest::addColumn<bool>("written");
        QTest::newRow("debug at info") << int(Info) << int(Debug) << false;
        QTest::newRow("trace at debug") << int(Debug) << int(Trace) << false;
        // Off lets not even Error through, while a line at exactly the logger's level, as in the
        // next row, is written.
        QTest::newRow("error at off") << int(Off) << int(Error) << false;
        QTest::newRow("info at info") << int(Info) << int(Info) << true;
        QTest::newRow("fatal at trace") << int(Trace) << int(Fatal) << true;
    }
    void suppressedLineBuildsNothing()
    {
        QFETCH(int, loggerLevel);
        QFETCH(int, lineLevel);
        QFETCH(bool, written);
        m_sink->take();
        Logger::instance().setLevel(loggerLevel);
        g_built = 0;
        // The right-hand side must not be evaluated for a suppressed level: the call to
        // makeExpensive() is itself counted.
        QLOG_AT(lineLevel) << makeExpensive();
        // Set back before the checks, because a failing QCOMPARE leaves the function at once and
        // later tests would run at the wrong level.
        Logger::instance().setLevel(Trace);
        // 1 would mean that the value was made but not streamed.
        QCOMPARE(g_built.load(), written ? 2 : 0);
        QCOMPARE(m_sink->take().size(), written ? 1 : 0);
    }

    // Needs a level that lets Debug through, since updaterLog() writes at Debug; the tests before
    // this one leave Trace behind.
    void printfHelper()
    {
        m_sink->take();
        updaterLog("code %d, url %s", 7, "x/y");
        std::string big(5000, 'z');
        updaterLog("%s", big.c_str());
        Logger::instance().setLevel(Info);
        // Must not turn up: Debug is below Info, so two lines arrive from three calls.
        updaterLog("hidden %d", 1);
        Logger::instance().setLevel(Trace);
        const QStringList lines = m_sink->take();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("DEBUG ")));
        QCOMPARE(messageOf(lines[0]), QStringLiteral("code 7, url x/y "));
        // Longer text is cut at 4095 characters, so 905 of the 5000 are lost and the closing blank
        // still follows.
        QCOMPARE(messageOf(lines[1]), QString(4095, QLatin1Char('z')) + QLatin1Char(' '));
    }

    void fileLinesEndInCrLf()
    {
        const QString file = path(QStringLiteral("crlf.txt"));
        FileDestination dest(file, RotationStrategyPtr(new NullRotationStrategy));
        dest.writeLine(QStringLiteral("one"), Info);
        dest.writeLine(QString::fromUtf8("zw\xC3\xB6lf"), Info);
        // Read while the destination still has the file open, so a line must have left the
        // program's buffers when writeLine() returns. The letter outside ASCII is stored as two
        // UTF-8 bytes.
        QCOMPARE(readAll(file), QByteArray("one\r\nzw\xC3\xB6lf\r\n"));
    }

    // The file may not grow (as on a full disk): the lines are lost with one warning, and once
    // there is room again logging goes on in the same file, behind a note of the loss. The note
    // starts a line of its own, also when the disk filled up in the middle of a line.
    void writesAgainOnceThereIsRoom_data()
    {
        QTest::addColumn<int>("room");             // bytes the file may still grow by
        QTest::addColumn<QByteArray>("leftOver");  // what is then in the file after "before"
        // The last line was complete, so what follows "before" is only its own line end.
        QTest::newRow("full at a line end") << 0 << QByteArray("\r\n");
        // Three bytes of "lost one" still fit. The line end after "los" is added later, so that
        // the note does not continue the torn line.
        QTest::newRow("full within a line") << 3 << QByteArray("\r\nlos\r\n");
    }
    void writesAgainOnceThereIsRoom()
    {
        QFETCH(int, room);
        QFETCH(QByteArray, leftOver);
        const QString file = path(QStringLiteral("full-%1.txt").arg(room));
        FileDestination dest(file, RotationStrategyPtr(new NullRotationStrategy));
        // Long enough that the captured warning (in a file too) fits below the same limit.
        const QString before = QStringLiteral("before ") + QString(4000, QLatin1Char('x'));
        dest.writeLine(before, Info);
        // By default this signal ends the process when a write passes the size limit; ignored, the
        // write just fails.
        signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        rlimit full = unlimited;
        // The limit is on a file's total size, not its growth, hence the current size plus the
        // room. Only the soft limit is lowered, so it can be raised again without special rights.
        full.rlim_cur = rlim_t(QFileInfo(file).size() + room);
        StderrCapture err(path(QStringLiteral("full-stderr-%1.txt").arg(room)));
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        dest.writeLine(QStringLiteral("lost one"), Info);
        dest.writeLine(QStringLiteral("lost two"), Info);
        // Lifted before the capture is read and before the next lines, which have to find room
        // again.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const QByteArray warned = err.finish();
        dest.writeLine(QStringLiteral("after"), Info);
        dest.writeLine(QStringLiteral("and on"), Info);
        // Both lines count as lost, although three bytes of the first may have reached the file.
        QCOMPARE(readAll(file),
                 before.toLatin1() + leftOver
                     + QByteArray("QsLog: 2 line(s) could not be written to this file\r\nafter\r\nand on\r\n"));
        // The second failure in a row stays silent.
        QCOMPARE(warned.count("could not write to log file"), 1);
        QVERIFY(warned.contains(file.toLocal8Bit()));
    }

    // Rotation happens only once the count exceeds the limit; the line that crosses it opens the
    // new file. Backups shift up to the configured count.
    void rotation_data()
    {
        QTest::addColumn<int>("backups");
        QTest::addColumn<QStringList>("existing");  // backups present before the rotation
        QTest::addColumn<QStringList>("expected");  // name=content after it
        // A dash as content means that the file must not exist.
        QTest::newRow("0 backups: file deleted") << 0 << QStringList() << QStringList{"log=NEW\r\n", "log.1=-"};
        QTest::newRow("1 backup, none yet") << 1 << QStringList() << QStringList{"log=NEW\r\n", "log.1=OLD", "log.2=-"};
        // The old .1 has nowhere to go with a single backup and is replaced by the log.
        QTest::newRow("1 backup, .1 present")
            << 1 << QStringList{"1"} << QStringList{"log=NEW\r\n", "log.1=OLD", "log.2=-"};
        QTest::newRow("2 backups, .1 present")
            << 2 << QStringList{"1"} << QStringList{"log=NEW\r\n", "log.1=OLD", "log.2=b1", "log.3=-"};
        QTest::newRow("2 backups, both present")
            << 2 << QStringList{"1", "2"} << QStringList{"log=NEW\r\n", "log.1=OLD", "log.2=b1", "log.3=-"};
        // With no .1 to move up, the .2 is left alone instead of being dropped.
        QTest::newRow("2 backups, gap at .1")
            << 2 << QStringList{"2"} << QStringList{"log=NEW\r\n", "log.1=OLD", "log.2=b2", "log.3=-"};
        QTest::newRow("3 backups, all present")
            << 3 << QStringList{"1", "2", "3"}
            << QStringList{"log=NEW\r\n", "log.1=OLD", "log.2=b1", "log.3=b2", "log.4=-"};
        // The count is capped at 10, so b9 moves to .10, the old b10 is lost and no .11 appears.
        QTest::newRow("25 backups keep 10") << 25 << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}
                                            << QStringList{"log.1=OLD", "log.2=b1", "log.10=b9", "log.11=-"};
    }
    void rotation()
    {
        QFETCH(int, backups);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("log"));
        {
            // The inner block closes the file, so its three bytes are on disk when the destination
            // takes its size.
            QFile f(base);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("OLD");
        }
        for (const QString &n : existing) {
            QFile f(base + QLatin1Char('.') + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each backup holds its own old number, which shows afterwards where it was moved.
            f.write(("b" + n).toLatin1());
        }
        auto strategy = QSharedPointer<SizeRotationStrategy>::create();
        strategy->setMaximumSizeInBytes(5);
        strategy->setBackupCount(backups);
        QCOMPARE(strategy->backupCount(), qMin(backups, 10));
        FileDestination dest(base, strategy);
        // An existing log is continued, so the count starts at its size and not at 0.
        QCOMPARE(strategy->currentSizeInBytes(), qint64(3));
        dest.writeLine(QStringLiteral("NEW"), Info);  // 3 + 3 > 5
        for (const QString &e : expected) {
            const QString name = e.section(QLatin1Char('='), 0, 0);
            // The rest after the first equals sign, line end included.
            const QString content = e.section(QLatin1Char('='), 1);
            const QString file = dir.filePath(name);
            if (content == QLatin1String("-"))
                QVERIFY2(!QFile::exists(file), qPrintable(name));
            else
                QCOMPARE(QString::fromLatin1(readAll(file)), content);
        }
    }

    void rotationAtExactLimit()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("log"));
        auto strategy = QSharedPointer<SizeRotationStrategy>::create();
        strategy->setMaximumSizeInBytes(10);
        strategy->setBackupCount(2);
        FileDestination dest(base, strategy);
        // Only the message text is counted: two lines of five characters make 10, although with
        // their line ends the file holds 14 bytes.
        dest.writeLine(QStringLiteral("12345"), Info);
        dest.writeLine(QStringLiteral("67890"), Info);  // count 10: not above the limit
        QVERIFY(!QFile::exists(base + QStringLiteral(".1")));
        QCOMPARE(readAll(base), QByteArray("12345\r\n67890\r\n"));
        dest.writeLine(QStringLiteral("x"), Info);  // 11: rotates before writing
        QCOMPARE(readAll(base + QStringLiteral(".1")), QByteArray("12345\r\n67890\r\n"));
        QCOMPARE(readAll(base), QByteArray("x\r\n"));
        // "x" was counted for the old file; the new file's count starts from its size at
        // reopening, before "x" is written.
        QCOMPARE(strategy->currentSizeInBytes(), qint64(0));
    }

    // Each failure of the rotation says what failed on the standard error stream, and writing
    // goes on.
    void rotationFailureMessages()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("log"));
        {
            // No backups: the file is removed, and that fails.
            auto strategy = QSharedPointer<FailingRotation>::create();
            strategy->setMaximumSizeInBytes(4);
            strategy->setBackupCount(0);
            strategy->failRemove = true;
            FileDestination dest(base, strategy);
            // Created after the destination, so it catches messages from the writing and not from
            // the first opening.
            CerrCapture err;
            // The limit is 4 and this text alone has 5 characters, so by the second line a
            // rotation has been tried.
            dest.writeLine(QStringLiteral("12345"), Info);
            dest.writeLine(QStringLiteral("x"), Info);
            QVERIFY2(err.text().contains(QStringLiteral("QsLog: backup delete failed ") + base + QLatin1Char('\n')),
                     qPrintable(err.text()));
        }
        // The failed removal left the log behind; the next block has to start without it.
        QFile::remove(base);
        {
            // With backups: the backup and the log cannot be renamed.
            QFile b1(base + QStringLiteral(".1"));
            // An empty .1 is enough: the rename of a backup is tried only if there is one.
            QVERIFY(b1.open(QIODevice::WriteOnly));
            b1.close();
            auto strategy = QSharedPointer<FailingRotation>::create();
            strategy->setMaximumSizeInBytes(4);
            strategy->setBackupCount(2);
            strategy->failRename = true;
            FileDestination dest(base, strategy);
            CerrCapture err;
            dest.writeLine(QStringLiteral("12345"), Info);
            dest.writeLine(QStringLiteral("x"), Info);
            QVERIFY2(err.text().contains(QStringLiteral("QsLog: could not rename backup %1.1 to %1.2\n").arg(base)),
                     qPrintable(err.text()));
            // Comes in addition to the message above: a backup that cannot be moved does not keep
            // the log's own rename from being tried.
            QVERIFY2(err.text().contains(QStringLiteral("QsLog: could not rename log %1 to %1.1\n").arg(base)),
                     qPrintable(err.text()));
            // With the log still in its place, writing goes on at its end.
            QVERIFY(readAll(base).endsWith("x\r\n"));
        }
        {
            // The file cannot be opened again after the rotation.
            const QString other = dir.filePath(QStringLiteral("other"));
            auto strategy = QSharedPointer<FailingRotation>::create();
            strategy->setMaximumSizeInBytes(4);
            strategy->setBackupCount(1);
            strategy->blockReopen = other;
            FileDestination dest(other, strategy);
            CerrCapture err;
            dest.writeLine(QStringLiteral("12345"), Info);
            // Written with no file open, which must do no harm.
            dest.writeLine(QStringLiteral("x"), Info);
            QVERIFY2(
                err.text().contains(QStringLiteral("QsLog: could not reopen log file ") + other + QLatin1Char('\n')),
                qPrintable(err.text()));
            // The rename had worked, so the old lines are kept even though the new file could not
            // be opened.
            QVERIFY(QFile::exists(other + QStringLiteral(".1")));
        }
    }

    void utf8ByteCounting()
    {
        auto strategy = QSharedPointer<SizeRotationStrategy>::create();
        strategy->setMaximumSizeInBytes(100);
        QFile f(path(QStringLiteral("count.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is empty, so the count starts at 0.
        strategy->beginFile(&f);
        strategy->countMessage(QString::fromUtf8("\xC3\xA9"));          // 2 bytes
        strategy->countMessage(QString::fromUtf8("\xE4\xB8\xAD"));      // 3 bytes
        strategy->countMessage(QString::fromUtf8("\xF0\x9F\x98\x80"));  // 4 bytes, 2 UTF-16 units
        strategy->countMessage(QStringLiteral("ab"));
        // 2 + 3 + 4 + 2 bytes. Counting UTF-16 units would give 1 + 1 + 2 + 2 = 6.
        QCOMPARE(strategy->currentSizeInBytes(), qint64(11));
    }

    void manyThreadsLoseAndTearNothing()
    {
        const QString file = path(QStringLiteral("threads.txt"));
        // The file must not rotate, as the lines of all the threads are looked for in this one
        // file.
        Logger::instance().addDestination(createFileDestination(file, false, 0, 0));
        m_sink->take();
        const int threads = 8, perThread = 500;
        std::vector<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            // The number is captured by value, since the loop has moved on by the time the thread
            // reads it. The 500 in the body has to match perThread.
            workers.push_back(QThread::create([t] {
                for (int i = 0; i < 500; ++i)
                    QLOG_DEBUG() << "thread" << t << "line" << i << QStringLiteral("payload-%1").arg(i);
            }));
            workers.back()->start();
        }
        for (QThread *w : workers) {
            // Every writer has to be finished before the lines are collected, or the count would
            // be short.
            QVERIFY(w->wait(30000));
            delete w;
        }
        const QStringList collected = m_sink->take();
        QCOMPARE(collected.size(), threads * perThread);
        const QList<QByteArray> fileLines = readAll(file).split('\n');
        // Each line ends in a newline, so 4000 lines split into 4001 pieces; the loop below stops
        // before the empty last one.
        QCOMPARE(fileLines.size(), threads * perThread + 1);  // last split is empty
        // The two \S+ are date and time. The carriage return stays at the end because the split
        // was at the newline alone.
        QRegularExpression shape(QStringLiteral("^DEBUG \\S+ \\S+ thread (\\d+) line (\\d+) \"payload-(\\d+)\" \\r$"));
        // Holds for each thread the line number expected next, starting at 0. The threads may
        // interleave freely, but within one thread a lost, doubled or swapped line breaks the
        // sequence.
        std::vector<std::vector<int>> next(threads, std::vector<int>(1, 0));
        for (int i = 0; i < threads * perThread; ++i) {
            const auto m = shape.match(QString::fromUtf8(fileLines[i]));
            QVERIFY2(m.hasMatch(), fileLines[i].constData());
            const int t = m.captured(1).toInt(), n = m.captured(2).toInt();
            // Both numbers come from the same statement, so a difference means that two lines were
            // mixed.
            QCOMPARE(m.captured(3).toInt(), n);
            QCOMPARE(n, next[t][0]);  // each thread's lines arrive in order
            next[t][0] = n + 1;
        }
    }

    void unopenableFileReportsAndOtherDestinationWorks()
    {
        // Opening a file does not create missing folders, so this path cannot be opened.
        const QString bad = path(QStringLiteral("no/such/dir/log.txt"));
        StderrCapture capture(path(QStringLiteral("stderr.txt")));
        auto dest = createFileDestination(bad, true, 5242880, 2);
        Logger::instance().addDestination(dest);
        m_sink->take();
        QLOG_INFO() << "after";
        const QStringList lines = m_sink->take();
        // Ends the capture before the checks, since a failing check returns at once and would
        // leave the stream redirected.
        const QByteArray err = capture.finish();
        QVERIFY2(err.contains("QsLog: could not open log file " + bad.toLocal8Bit()), err.constData());
        QVERIFY(!dest->isUsable());
        // The unusable destination is in the Logger too, yet the line still reaches the other one,
        // and just once.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(messageOf(lines[0]), QStringLiteral("after "));
    }

    // The debugger output reaches the standard error stream, a line at a time, only while a
    // debugger is attached; the check is made at every line, so one attached later gets the
    // lines from then on.
    void debugOutputWritesToStderr_data()
    {
        QTest::addColumn<QList<bool>>("attached");
        QTest::addColumn<QByteArray>("written");
        // One answer for each of the two lines.
        QTest::newRow("attached") << QList<bool>{true, true} << QByteArray("INFO  line 1\nINFO  line 2\n");
        QTest::newRow("not attached") << QList<bool>{false, false} << QByteArray();
        QTest::newRow("attached after the first line") << QList<bool>{false, true} << QByteArray("INFO  line 2\n");
        QTest::newRow("gone after the first line") << QList<bool>{true, false} << QByteArray("INFO  line 1\n");
    }
    void debugOutputWritesToStderr()
    {
        QFETCH(QList<bool>, attached);
        QFETCH(QByteArray, written);
        // Static, so that the lambda can reach it without a capture; it outlives a row and is
        // therefore filled anew each time.
        static QList<bool> s_answers;
        s_answers = attached;
        StderrCapture capture(path(QStringLiteral("stderr2.txt")));
        // Uses up one answer per check. Asking more than once a line would run the list dry, and
        // the check for an empty list at the end shows that no line went without asking.
        DebugOutputDestination dest([] { return s_answers.takeFirst(); });
        dest.writeLine(QStringLiteral("INFO  line 1"), Info);
        dest.writeLine(QStringLiteral("INFO  line 2"), Info);
        QCOMPARE(capture.finish(), written);
        QVERIFY(s_answers.isEmpty());
    }

    // A handler with a context gets the lines above Trace queued to the context's thread, from
    // whatever thread wrote them, and none once the context is gone.
    // The variant that names a receiver's slot by its signature: lines above Trace reach it queued,
    // on the receiver's thread, spelt either way; nothing once the receiver is gone; a slot the
    // receiver lacks connects nothing.
    void functorDestinationQueuesToReceiver_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::newRow("signature") << QByteArray("take(QString,int)");
        // SLOT() puts a code digit in front and keeps "const" and "&", so the text has to be
        // brought to the plain signature before the slot is looked up.
        QTest::newRow("as SLOT() spells it") << QByteArray(SLOT(take(const QString &, int)));
    }
    void functorDestinationQueuesToReceiver()
    {
        QFETCH(QByteArray, member);
        QStringList got;
        QList<QThread *> ranOn;
        // Held by pointer because the test destroys it halfway through.
        auto receiver = std::make_unique<LineReceiver>(&got, &ranOn);
        const DestinationPtr dest = createFunctorDestination(receiver.get(), member.constData());
        // The lambda refers to local variables, so the thread is waited for before they go out of
        // scope.
        std::unique_ptr<QThread> writer(QThread::create([&] {
            dest->writeLine(QStringLiteral("trace"), Trace);
            dest->writeLine(QStringLiteral("info"), Info);
            dest->writeLine(QStringLiteral("error"), Error);
        }));
        writer->start();
        QVERIFY(writer->wait(10000));
        // The lines are written but only queued: this thread has not handled its events yet. A
        // direct call from the writer thread would already have filled the list.
        QVERIFY(got.isEmpty());

        QCoreApplication::sendPostedEvents();
        // Trace is left out, and the other two keep their order.
        QCOMPARE(got,
                 (QStringList{QStringLiteral("%1 info").arg(int(Info)), QStringLiteral("%1 error").arg(int(Error))}));
        // The slot ran here, on the receiver's thread, and not on the writer.
        QCOMPARE(ranOn, (QList<QThread *>{QThread::currentThread(), QThread::currentThread()}));

        // Destroying a QObject ends its connections, so the next line has nobody to reach.
        receiver.reset();
        dest->writeLine(QStringLiteral("late"), Error);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(got.size(), 2);
    }
    void functorDestinationWithoutSuchSlot()
    {
        QStringList got;
        QList<QThread *> ranOn;
        LineReceiver receiver(&got, &ranOn);
        // Has to be in place before the destination is created, so that a message written at that
        // point is caught as well.
        CerrCapture err;
        const DestinationPtr dest = createFunctorDestination(&receiver, "missing(QString,int)");
        dest->writeLine(QStringLiteral("error"), Error);
        QCoreApplication::sendPostedEvents();
        QVERIFY(got.isEmpty());
        QVERIFY2(err.text().contains(QStringLiteral("no such slot")), qPrintable(err.text()));
    }
};

// Sets up a QCoreApplication without a GUI, which the posted events above need.
QTEST_GUILESS_MAIN(TestQsLog)
#include "tst_qslog.moc"
