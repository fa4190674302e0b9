#include "foundation/settings.h"

#include "tests/support/filekinds.h"
#include "tests/support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

struct Option
{
    const char *key;
    std::function<int()> get;
    std::function<void(int)> set;
};

Option option(const QString &key)
{
    if (key == "/other/AspectRatio")
        return {"/other/AspectRatio", getAspectRatio, setAspectRatio};
    if (key == "/other/MouseEnable")
        return {"/other/MouseEnable", getMouseEnable, setMouseEnable};
    if (key == "/other/sound_enable")
        return {"/other/sound_enable", getSoundEnable, setSoundEnable};
    if (key == "/other/TouchEnable")
        return {"/other/TouchEnable", getTouchEnable, setTouchEnable};
    if (key == "stream_mode")
        return {"stream_mode", getStreamMode, setStreamMode};
    return {"extend_screen_enable", getExtendScreenEnable, setExtendScreenEnable};
}

void writeFile(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Writes the file the way another program or a hand edit does, behind the accessors' back.
enum class Writer { OtherProcessInPlace, OtherProcessRenamed, ThisProcessInPlace };

void writeOutside(Writer writer, const QByteArray &text)
{
    const QString path = settingsFilePath();
    if (writer == Writer::ThisProcessInPlace) {
        writeFile(text);
        return;
    }
    // An editor either rewrites the file or puts a new one in its place.
    const QString script = writer == Writer::OtherProcessInPlace
                               ? QStringLiteral("printf '%s' \"$1\" > \"$2\"")
                               : QStringLiteral("printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"");
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), script, QStringLiteral("sh"), QString::fromUtf8(text), path});
    QVERIFY2(sh.waitForFinished(60000), qPrintable(sh.errorString()));
    QCOMPARE(sh.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sh.exitCode(), 0);
}

QByteArray fileText()
{
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

}  // namespace

Q_DECLARE_METATYPE(settingsfile::Stamp)
Q_DECLARE_METATYPE(FileKind)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fileLocation();
    void defaults_data();
    void defaults();
    void roundTrip_data();
    void roundTrip();
    void fileLayout();
    void handEditedValues_data();
    void handEditedValues();
    void urlReaders_data();
    void urlReaders();
    void everyCallSeesTheFile();
    void outsideWriteSeenByNextRead_data();
    void outsideWriteSeenByNextRead();
    void workerThreadSeesGuiWrite();
    void failedWriteIsLogged();
    void onlyAPrivateFileIsRead_data();
    void onlyAPrivateFileIsRead();
    void writtenFileStaysPrivate();
    void stampRule_data();
    void stampRule();
};

void TestSettings::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
}

// A write that does not reach the file (here a folder stands where the file goes, as a full
// disk or a file that is not writable would fail it) is logged; a good one is not.
void TestSettings::failedWriteIsLogged()
{
    auto *log = new LogCapture;
    QsLogging::Logger::instance().addDestination(QsLogging::DestinationPtr(log));
    setTouchEnable(0);
    QVERIFY(log->take().filter(QStringLiteral("settings:")).isEmpty());
    QVERIFY(QFile::remove(settingsFilePath()));
    QVERIFY(QDir().mkpath(settingsFilePath()));
    setTouchEnable(1);
    const QStringList lines = log->take().filter(QStringLiteral("settings: could not write"));
    QVERIFY(QDir(settingsFilePath()).removeRecursively());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("/other/TouchEnable")) && lines.first().contains(settingsFilePath()),
             qPrintable(lines.first()));
}

// What stands at the file's name is read only when it is this user's regular file that nobody
// else may write: anything else reads as no file, at once (a FIFO never holds the reader), with
// a log line, and the next option written replaces it with a file of its own.
void TestSettings::onlyAPrivateFileIsRead_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<bool>("read");
    QTest::newRow("regular own file") << FileKind::Regular << true;
    QTest::newRow("FIFO") << FileKind::Fifo << false;
    QTest::newRow("symlink") << FileKind::Symlink << false;
    QTest::newRow("other owner") << FileKind::OtherOwner << false;
    QTest::newRow("group-writable") << FileKind::GroupWritable << false;
    QTest::newRow("world-writable") << FileKind::WorldWritable << false;
}

void TestSettings::onlyAPrivateFileIsRead()
{
    QFETCH(FileKind, kind);
    QFETCH(bool, read);
    if (!canMakeFileKind(kind))
        QSKIP("needs root to give the file away");
    auto *log = new LogCapture;
    QsLogging::Logger::instance().addDestination(QsLogging::DestinationPtr(log));
    const QString path = settingsFilePath();
    QVERIFY(makeFileKind(path, kind, "[other]\nMouseEnable=0\n"));

    // Read on a thread of its own, so that a reader held by the FIFO is seen and let go.
    int mouse = -1;
    std::unique_ptr<QThread> reader(QThread::create([&] { mouse = getMouseEnable(); }));
    reader->start();
    const bool finished = reader->wait(20000);
    if (!finished)
        releaseFifoReader(path);
    QVERIFY(reader->wait(20000));
    QVERIFY2(finished, "the read waited on the FIFO");
    QCOMPARE(mouse, read ? 0 : 1);
    const QStringList refused = log->take().filter(QStringLiteral("not reading"));
    QCOMPARE(refused.size(), read ? 0 : 1);
    if (!read)
        QVERIFY2(refused.first().contains(path), qPrintable(refused.first()));

    // A write goes to a file of this user's that is read again.
    setSoundEnable(0);
    QCOMPARE(getSoundEnable(), 0);
    QCOMPARE(getMouseEnable(), read ? 0 : 1);
    QCOMPARE(QFileInfo(path).isSymLink(), false);
    QCOMPARE(QFileInfo(path).isFile(), true);
    QCOMPARE(QFileInfo(path).ownerId(), uint(::geteuid()));
    if (kind == FileKind::Symlink)  // its target untouched
        QCOMPARE(QFileInfo(path + QStringLiteral(".target")).size(), qint64(strlen("[other]\nMouseEnable=0\n")));
}

// Whatever the umask, a written file is writable by its owner only, and so is read back.
void TestSettings::writtenFileStaysPrivate()
{
    const mode_t before = ::umask(0002);
    setTouchEnable(0);
    setSoundEnable(0);
    ::umask(before);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(settingsFilePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & (S_IWGRP | S_IWOTH), mode_t(0));
    QCOMPARE(getTouchEnable(), 0);
    QCOMPARE(getSoundEnable(), 0);
}

void TestSettings::init()
{
    QFile::remove(settingsFilePath());
}

void TestSettings::fileLocation()
{
    // The lab gives each test its own XDG_DATA_HOME; the file sits in the application's folder.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    QVERIFY(!dataHome.isEmpty());
    QCOMPARE(settingsFilePath(), dataHome + QStringLiteral("/NorvaltClient/settings.ini"));
    setSoundEnable(0);
    QVERIFY(QFile::exists(dataHome + QStringLiteral("/NorvaltClient/settings.ini")));
}

void TestSettings::defaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::newRow("AspectRatio") << "/other/AspectRatio" << 0;
    QTest::newRow("MouseEnable") << "/other/MouseEnable" << 1;
    QTest::newRow("sound_enable") << "/other/sound_enable" << 1;
    QTest::newRow("TouchEnable") << "/other/TouchEnable" << 1;
    QTest::newRow("stream_mode") << "stream_mode" << 0;
    QTest::newRow("extend_screen_enable") << "extend_screen_enable" << 0;
}

void TestSettings::defaults()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QVERIFY(!QFile::exists(settingsFilePath()));
    QCOMPARE(option(key).get(), value);
    // An empty file reads the same as a missing one.
    writeFile(QByteArray());
    QCOMPARE(option(key).get(), value);
}

void TestSettings::roundTrip_data()
{
    defaults_data();
}

void TestSettings::roundTrip()
{
    QFETCH(QString, key);
    const Option opt = option(key);
    for (int v : {1, 0, 7, -3, 0}) {
        opt.set(v);
        QCOMPARE(opt.get(), v);
    }
    // Writing one option leaves the others at their defaults.
    opt.set(42);
    const int defaultsOf[] = {0, 1, 1, 1, 0, 0};
    const char *keys[] = {"/other/AspectRatio", "/other/MouseEnable", "/other/sound_enable",
                          "/other/TouchEnable", "stream_mode",        "extend_screen_enable"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(option(QLatin1String(keys[i])).get(), key == QLatin1String(keys[i]) ? 42 : defaultsOf[i]);
}

void TestSettings::fileLayout()
{
    // The options menu's pointer entry writes the negation of the value on a fresh install.
    setMouseEnable(!getMouseEnable());
    setAspectRatio(1);
    setStreamMode(1);
    setExtendScreenEnable(1);
    QSettings raw(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("other/MouseEnable")).toInt(), 0);
    QCOMPARE(raw.value(QStringLiteral("other/AspectRatio")).toInt(), 1);
    QCOMPARE(raw.childGroups(), QStringList{QStringLiteral("other")});
    const QByteArray text = fileText();
    // Keys without a group live in the general section, grouped ones under [other].
    QVERIFY2(text.contains("[General]\nextend_screen_enable=1\nstream_mode=1")
                 || text.contains("[General]\r\nextend_screen_enable=1\r\nstream_mode=1"),
             text.constData());
    QVERIFY2(text.contains("[other]"), text.constData());
    QVERIFY2(text.contains("MouseEnable=0"), text.constData());
}

void TestSettings::handEditedValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("touch");
    QTest::addColumn<int>("mouse");
    QTest::newRow("text") << QByteArray("yes") << 0 << 0;
    QTest::newRow("two") << QByteArray("2") << 2 << 2;
    QTest::newRow("empty") << QByteArray("") << 0 << 0;
    QTest::newRow("blank padded") << QByteArray(" 1 ") << 1 << 1;
    QTest::newRow("quoted") << QByteArray("\"1\"") << 1 << 1;
    QTest::newRow("negative") << QByteArray("-1") << -1 << -1;
    QTest::newRow("huge") << QByteArray("99999999999999999999") << 0 << 0;
}

void TestSettings::handEditedValues()
{
    QFETCH(QByteArray, value);
    QFETCH(int, touch);
    QFETCH(int, mouse);
    writeFile("[other]\nTouchEnable=" + value + "\nMouseEnable=" + value + "\n");
    QCOMPARE(getTouchEnable(), touch);
    QCOMPARE(getMouseEnable(), mouse);
    // Touch counts any non-zero value as on, the pointer drawing only exactly 1.
    QCOMPARE(getTouchEnable() != 0, touch != 0);
    QCOMPARE(getMouseEnable() == 1, mouse == 1);
}

void TestSettings::urlReaders_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("auth") << "auth_url"
                          << "http://a.example/x"
                          << "http://a.example/x";
    QTest::newRow("connect") << "connect_url"
                             << "https://c.example"
                             << "https://c.example";
    QTest::newRow("log") << "log_url"
                         << "http://l.example"
                         << "http://l.example";
    QTest::newRow("mac2ip") << "mac2ip_url"
                            << "m"
                            << "m";
    QTest::newRow("ping strips http://") << "ping_server_url"
                                         << "http://p.example:80"
                                         << "p.example:80";
    QTest::newRow("ping keeps HTTP://") << "ping_server_url"
                                        << "HTTP://p.example"
                                        << "HTTP://p.example";
    QTest::newRow("ping keeps https://") << "ping_server_url"
                                         << "https://p.example"
                                         << "https://p.example";
    QTest::newRow("ping strips once") << "ping_server_url"
                                      << "http://http://p"
                                      << "http://p";
    QTest::newRow("ping exactly prefix") << "ping_server_url"
                                         << "http://"
                                         << "";
}

void TestSettings::urlReaders()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, read);
    QCOMPARE(readAuthUrl(), QString());
    QCOMPARE(readPingServerUrl(), QString());
    {
        QSettings raw(settingsFilePath(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("url/") + key, stored);
    }
    const QHash<QString, std::function<QString()>> readers{{"auth_url", readAuthUrl},
                                                           {"connect_url", readConnectUrl},
                                                           {"log_url", readLogUrl},
                                                           {"mac2ip_url", readMac2IpUrl},
                                                           {"ping_server_url", readPingServerUrl}};
    QCOMPARE(readers.value(key)(), read);
    for (auto it = readers.begin(); it != readers.end(); ++it) {
        if (it.key() != key)
            QCOMPARE(it.value()(), QString());
    }
}

void TestSettings::everyCallSeesTheFile()
{
    QCOMPARE(getSoundEnable(), 1);
    writeFile("[other]\nsound_enable=0\n");
    QCOMPARE(getSoundEnable(), 0);
    writeFile("[other]\nsound_enable=1\n\n");
    QCOMPARE(getSoundEnable(), 1);
    QFile::remove(settingsFilePath());
    QCOMPARE(getSoundEnable(), 1);
    QCOMPARE(getExtendScreenEnable(), 0);
}

Q_DECLARE_METATYPE(Writer)

void TestSettings::outsideWriteSeenByNextRead_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("another process rewrites it") << Writer::OtherProcessInPlace;
    QTest::newRow("another process replaces it") << Writer::OtherProcessRenamed;
    QTest::newRow("written in place") << Writer::ThisProcessInPlace;
}

// The options are kept in memory once read; a write from outside the accessors must still be
// what the very next read returns, on this thread and on a worker that keeps asking. The
// rewrites flip one digit, so the file keeps its size, and follow each other closely enough to
// share the file system's time stamp.
void TestSettings::outsideWriteSeenByNextRead()
{
    QFETCH(Writer, writer);
    setSoundEnable(1);
    QCOMPARE(getSoundEnable(), 1);

    for (int round = 0; round < 100; ++round) {
        const int value = round % 2 == 0 ? 0 : 1;
        writeOutside(writer, "[other]\nsound_enable=" + QByteArray::number(value) + "\n");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(getSoundEnable() == value, qPrintable(QStringLiteral("round %1: %2 expected").arg(round).arg(value)));
    }

    // A worker that asks over and over. The phase is odd while a write is under way; a read that
    // begins and ends within one even phase must return what was written before that phase.
    const int values[] = {1, 0, 1, 0};
    QAtomicInt phase(0);
    QAtomicInt judged(0);
    QAtomicInt stale(0);
    QAtomicInt stop(0);
    QThread *reader = QThread::create([&] {
        while (!stop.loadAcquire()) {
            const int before = phase.loadAcquire();
            const int value = getSoundEnable();
            if (before % 2 == 0 && phase.loadAcquire() == before) {
                if (value != values[before / 2])
                    stale.fetchAndAddOrdered(1);
                judged.fetchAndAddOrdered(1);
            }
            QThread::yieldCurrentThread();
        }
    });
    reader->start();
    // The worker is stopped and waited for also when a check below fails.
    const std::unique_ptr<QThread, std::function<void(QThread *)>> joined(reader, [&](QThread *t) {
        stop.storeRelease(1);
        t->wait();
        delete t;
    });
    for (int g = 1; g < 4; ++g) {
        QTRY_VERIFY_WITH_TIMEOUT(judged.loadAcquire() >= 3, 30000);
        phase.storeRelease(2 * g - 1);
        writeOutside(writer, "[other]\nsound_enable=" + QByteArray::number(values[g]) + "\n");
        if (QTest::currentTestFailed())
            return;
        judged.storeRelease(0);
        phase.storeRelease(2 * g);
        // Read here as well: the worker's reads go through the same copy in memory.
        QCOMPARE(getSoundEnable(), values[g]);
    }
    QTRY_VERIFY_WITH_TIMEOUT(judged.loadAcquire() >= 3, 30000);
    QCOMPARE(stale.loadAcquire(), 0);
}

void TestSettings::workerThreadSeesGuiWrite()
{
    setTouchEnable(1);
    QAtomicInt seenOff(0);
    QAtomicInt stop(0);
    QThread *reader = QThread::create([&] {
        while (!stop.loadAcquire()) {
            if (getTouchEnable() == 0) {
                seenOff.storeRelease(1);
                return;
            }
            QThread::msleep(5);
        }
    });
    reader->start();
    setTouchEnable(0);
    QTRY_VERIFY_WITH_TIMEOUT(seenOff.loadAcquire() == 1, 20000);
    stop.storeRelease(1);
    QVERIFY(reader->wait(20000));
    delete reader;
}

void TestSettings::stampRule_data()
{
    using settingsfile::Stamp;
    QTest::addColumn<Stamp>("read");
    QTest::addColumn<Stamp>("now");
    QTest::addColumn<qint64>("readAt");
    QTest::addColumn<bool>("current");
    const qint64 t = 1700000000000;
    Stamp file;
    file.exists = true;
    file.size = 40;
    file.modifiedMs = t;
    file.changedMs = t;
    Stamp bigger = file;
    bigger.size = 41;
    Stamp rewritten = file;
    rewritten.modifiedMs = t + 5;
    rewritten.changedMs = t + 5;
    Stamp renamed = file;
    renamed.changedMs = t + 5;
    const Stamp none;
    QTest::newRow("unchanged, read long after") << file << file << t + 1000 << true;
    QTest::newRow("unchanged, read in the same tick") << file << file << t + 10 << false;
    QTest::newRow("unchanged, read one tick after") << file << file << t + settingsfile::kStampTickMs << false;
    QTest::newRow("other size") << file << bigger << t + 1000 << false;
    QTest::newRow("written again") << file << rewritten << t + 1000 << false;
    QTest::newRow("put in place by renaming") << file << renamed << t + 1000 << false;
    QTest::newRow("removed") << file << none << t + 1000 << false;
    QTest::newRow("made") << none << file << t + 1000 << false;
    QTest::newRow("still missing") << none << none << t << true;
}

void TestSettings::stampRule()
{
    QFETCH(settingsfile::Stamp, read);
    QFETCH(settingsfile::Stamp, now);
    QFETCH(qint64, readAt);
    QFETCH(bool, current);
    QCOMPARE(settingsfile::stillCurrent(read, now, readAt), current);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
