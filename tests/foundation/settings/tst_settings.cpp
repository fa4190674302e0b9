#include "foundation/settings.h"

#include "foundation/ownini.h"
#include "tests/support/filekinds.h"
#include "tests/support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    void ruleForTheFile_data();
    void ruleForTheFile();
    void writeThroughOwnLink();
    void everyRefusedFileIsKept();
    void otherKeys();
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

// What stands at the file's name is read only when it is this user's regular file that others
// may not write (its group only where that is the user's private group), at most 1 MiB, by its
// name or through this user's own link: anything else reads as no file, without the file being
// opened where it is a FIFO, with a log line. The next option written goes into the file read
// (through a link, into its target, the link staying), or, where the file was refused, into a new
// file, the refused one moved aside as it was.
void TestSettings::ruleForTheFile_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    const QByteArray text = "[other]\nMouseEnable=0\n";
    const QByteArray large = text + "; " + QByteArray(OwnIniFile::kMaxBytes, 'x') + "\n";
    QTest::newRow("regular") << FileKind::Regular << text << true;
    QTest::newRow("FIFO") << FileKind::Fifo << text << false;
    QTest::newRow("own link to own file") << FileKind::Symlink << text << true;
    QTest::newRow("own link to another's file") << FileKind::LinkToOtherOwner << text << false;
    QTest::newRow("another's link") << FileKind::OtherOwnersLink << text << false;
    QTest::newRow("own link to a FIFO") << FileKind::LinkToFifo << text << false;
    QTest::newRow("0664, private group") << FileKind::GroupWritablePrivate << text << true;
    QTest::newRow("0664, shared group") << FileKind::GroupWritableShared << text << false;
    QTest::newRow("0666") << FileKind::WorldWritable << text << false;
    QTest::newRow("other owner") << FileKind::OtherOwner << text << false;
    QTest::newRow("too large") << FileKind::Regular << large << false;
    QTest::newRow("own link to a too large file") << FileKind::Symlink << large << false;
}

void TestSettings::ruleForTheFile()
{
    QFETCH(FileKind, kind);
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    if (!canMakeFileKind(kind))
        QSKIP("needs root, or a private group, to make this kind");
    auto *log = new LogCapture;
    QsLogging::Logger::instance().addDestination(QsLogging::DestinationPtr(log));
    const QString path = settingsFilePath();
    const QString target = path + QStringLiteral(".target");
    QVERIFY(makeFileKind(path, kind, text));
    const bool linked = QFileInfo(path).isSymLink();
    struct stat before;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);

    int mouse = -1;
    QVERIFY2(leavesFifoUnopened(path, [&] { mouse = getMouseEnable(); }), "the read opened the FIFO");
    QCOMPARE(mouse, read ? 0 : 1);
    const QStringList refused = log->take().filter(QStringLiteral("not reading"));
    QCOMPARE(refused.size(), read ? 0 : 1);
    if (!read)
        QVERIFY2(refused.first().contains(path), qPrintable(refused.first()));

    QVERIFY2(leavesFifoUnopened(path, [] { setSoundEnable(0); }), "the write opened the FIFO");
    QCOMPARE(getSoundEnable(), 0);
    QCOMPARE(getMouseEnable(), read ? 0 : 1);
    const QStringList aside =
        QDir(QFileInfo(path).path())
            .entryList({QStringLiteral("settings.ini.refused-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), read ? 0 : 1);
    const QStringList lines = log->take();
    struct stat written;
    if (read) {
        // Written where it was read from; a link stays the link it was.
        QCOMPARE(QFileInfo(path).isSymLink(), linked);
        if (linked)
            QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QSettings raw(linked ? target : path, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("other/MouseEnable")).toInt(), 0);
        QCOMPARE(raw.value(QStringLiteral("other/sound_enable")).toInt(), 0);
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &written), 0);
        QVERIFY(lines.filter(QStringLiteral("moved aside")).isEmpty());
    } else {
        // What was there is kept as it was, under a name of its own, and said so.
        const QString moved = QFileInfo(path).path() + QLatin1Char('/') + aside.first();
        struct stat kept;
        QCOMPARE(::lstat(QFile::encodeName(moved).constData(), &kept), 0);
        QCOMPARE(kept.st_ino, before.st_ino);
        QCOMPARE(kept.st_mode, before.st_mode);
        QCOMPARE(kept.st_uid, before.st_uid);
        if (S_ISREG(kept.st_mode))
            QCOMPARE(qint64(kept.st_size), qint64(text.size()));
        if (linked)
            QCOMPARE(QFileInfo(moved).symLinkTarget(), target);
        const QStringList told = lines.filter(QStringLiteral("moved aside"));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(path) && told.first().contains(moved), qPrintable(told.first()));
        // The option went to a new file of this user's at the name.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &written), 0);
        QVERIFY(S_ISREG(written.st_mode));
        QCOMPARE(written.st_uid, ::geteuid());
    }
    QCOMPARE(written.st_mode & (S_IWGRP | S_IWOTH), mode_t(0));
    // Where a link led, nothing was changed there but by a write through this user's link.
    if (linked && !read && kind != FileKind::LinkToFifo)
        QCOMPARE(QFileInfo(target).size(), qint64(text.size()));
}

// A settings file kept elsewhere (a dotfile manager's folder) and linked into the data folder:
// every option written goes to that file, beside the keys the program does not write, the link
// stays, and an edit made there is seen by the next read.
void TestSettings::writeThroughOwnLink()
{
    QTemporaryDir dotfiles;
    QVERIFY(dotfiles.isValid());
    const QString kept = dotfiles.filePath(QStringLiteral("settings.ini"));
    {
        QFile f(kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[url]\nservice_host=help.example\n[other]\nMouseEnable=0\n");
    }
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0644), 0);
    const QString path = settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(QFile::link(kept, path));

    QCOMPARE(getMouseEnable(), 0);
    setTouchEnable(0);
    setAspectRatio(1);
    QVERIFY(writeSetting(QStringLiteral("Update/SkipVersionNumber"), 72));
    QCOMPARE(QFileInfo(path).symLinkTarget(), kept);
    {
        QSettings raw(kept, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("url/service_host")).toString(), QStringLiteral("help.example"));
        QCOMPARE(raw.value(QStringLiteral("other/MouseEnable")).toInt(), 0);
        QCOMPARE(raw.value(QStringLiteral("other/TouchEnable")).toInt(), 0);
        QCOMPARE(raw.value(QStringLiteral("other/AspectRatio")).toInt(), 1);
        QCOMPARE(raw.value(QStringLiteral("Update/SkipVersionNumber")).toInt(), 72);
    }
    QCOMPARE(readSetting(QStringLiteral("/url/service_host")).toString(), QStringLiteral("help.example"));
    QCOMPARE(getTouchEnable(), 0);

    // Edited where it is kept, by another program: the data folder sees no change of its own.
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"),
              QStringLiteral("printf '[other]\\nMouseEnable=1\\nTouchEnable=1\\n' > \"$1.new\" "
                             "&& mv \"$1.new\" \"$1\""),
              QStringLiteral("sh"), kept});
    QVERIFY(sh.waitForFinished(60000));
    QCOMPARE(sh.exitCode(), 0);
    QCOMPARE(getMouseEnable(), 1);
    QCOMPARE(getTouchEnable(), 1);
    QVERIFY(QFile::remove(path));
}

// Refused files met one after another, within the same second too, are each kept.
void TestSettings::everyRefusedFileIsKept()
{
    const QString path = settingsFilePath();
    for (int round = 0; round < 3; ++round) {
        QVERIFY(makeFileKind(path, FileKind::Fifo, QByteArray()));
        QVERIFY(leavesFifoUnopened(path, [round] { setStreamMode(round); }));
        QCOMPARE(getStreamMode(), round);
    }
    const QStringList aside =
        QDir(QFileInfo(path).path())
            .entryList({QStringLiteral("settings.ini.refused-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), 3);
}

// The keys other parts of the program keep in the file are read from the same copy and written
// the same way, beside the options.
void TestSettings::otherKeys()
{
    QCOMPARE(readSetting(QStringLiteral("/url/service_key"), QStringLiteral("none")).toString(),
             QStringLiteral("none"));
    setMouseEnable(0);
    QVERIFY(writeSetting(QStringLiteral("/url/service_key"), QStringLiteral("k1")));
    QVERIFY(writeSetting(QStringLiteral("Update/SkipVersionNumber"), 72));
    QCOMPARE(readSetting(QStringLiteral("/url/service_key")).toString(), QStringLiteral("k1"));
    QCOMPARE(readSetting(QStringLiteral("Update/SkipVersionNumber")).toInt(), 72);
    QCOMPARE(getMouseEnable(), 0);
    writeFile("[url]\nservice_key=k2\n");
    QCOMPARE(readSetting(QStringLiteral("url/service_key")).toString(), QStringLiteral("k2"));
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
    // The file, what a link led to, and what was moved aside.
    const QFileInfo file(settingsFilePath());
    QDir folder(file.path());
    for (const QFileInfo &entry :
         folder.entryInfoList({file.fileName() + QLatin1Char('*')}, QDir::AllEntries | QDir::System | QDir::Hidden)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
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
