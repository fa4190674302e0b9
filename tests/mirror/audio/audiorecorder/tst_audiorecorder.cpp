#include "mirror/audio/audiorecorder.h"

#include "tests/support/audiotestkit.h"
#include "tests/support/filekinds.h"
#include "tests/support/logcapture.h"
#include "tests/support/pausablestream.h"
#include "foundation/settings.h"
#include "mirror/audio/audiorules.h"
#include "tests/support/labneeds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace audiotestkit;

namespace {

const QString kCast = QString::fromLatin1(audiorules::kCastOutputId);

// The outputs made for a cast that exist now.
QStringList castOutputs()
{
    return sinksStartingWith(kCast);
}

// The module number of a sink.
QString moduleOf(const QString &sink)
{
    for (const QJsonValue &v : pactlList(QStringLiteral("sinks")))
        if (v.toObject().value(QStringLiteral("name")).toString() == sink)
            return QString::number(v.toObject().value(QStringLiteral("owner_module")).toInt());
    return QString();
}

// What the recorder hands on, collected for the checks.
struct Collector
{
    QMutex mutex;
    std::vector<double> left;
    int packets = 0;
    int lastRate = 0;
    int lastChannels = 0;
    int lastBytes = 0;
    bool consistent = true;
    bool allZero = true;
    // The number of packets handed on before the first that carries sound; -1 none carried any.
    int firstSoundPacket = -1;

    static int callback(void *user, const uint8_t *samples, int bytes, int rate, int channels)
    {
        auto *self = static_cast<Collector *>(user);
        QMutexLocker lock(&self->mutex);
        const float *f = reinterpret_cast<const float *>(samples);
        const int frames = bytes / (4 * channels);
        self->consistent = self->consistent && bytes == frames * 4 * channels && channels <= 2;
        for (int i = 0; i < frames; ++i)
            self->left.push_back(f[i * channels]);
        if (self->left.size() > 400000)  // a few seconds are enough for any check
            self->left.erase(self->left.begin(), self->left.begin() + 200000);
        for (int i = 0; i < frames * channels; ++i) {
            self->allZero = self->allZero && f[i] == 0.0f;
            if (self->firstSoundPacket < 0 && std::fabs(f[i]) > 0.01f)
                self->firstSoundPacket = self->packets;
        }
        ++self->packets;
        self->lastRate = rate;
        self->lastChannels = channels;
        self->lastBytes = bytes;
        return 0;
    }
    int packetCount()
    {
        QMutexLocker lock(&mutex);
        return packets;
    }
    // The latest n samples of the left channel, and the rate they came at.
    std::vector<double> latestLeft(size_t n, int *rate = nullptr)
    {
        QMutexLocker lock(&mutex);
        if (rate)
            *rate = lastRate;
        return std::vector<double>(left.end() - long(std::min(n, left.size())), left.end());
    }
};

// Runs a recorder on a thread of its own, as the audio thread does.
class RecorderRun
{
public:
    explicit RecorderRun(Collector *c)
    {
        recorder.setCallback(c, &Collector::callback);
        worker = std::thread([this] {
            recorder.record();
            finished = true;
        });
    }
    ~RecorderRun() { stop(); }
    void stop()
    {
        recorder.stop();
        if (worker.joinable())
            worker.join();
    }
    AudioRecorder recorder;
    std::atomic<bool> finished{false};

private:
    std::thread worker;
};

// Appends; gives the new size.
size_t append(std::vector<double> &to, const std::vector<double> &more)
{
    to.insert(to.end(), more.begin(), more.end());
    return to.size();
}

std::vector<double> latest(const std::vector<double> &x, size_t n)
{
    return std::vector<double>(x.end() - long(std::min(n, x.size())), x.end());
}

// The frequency that the latest 100 ms of captured sound carries; 0 when there is not enough.
double latestFrequency(Collector &c)
{
    int rate = 0;
    c.latestLeft(0, &rate);
    const std::vector<double> got = c.latestLeft(size_t(rate / 10));
    if (rate <= 0 || got.size() < size_t(rate / 10))
        return 0;
    return dominantFrequency(got, rate);
}

// The playback stream of a process, by the server's number; empty when it has none.
QString streamOfProcess(qint64 pid)
{
    for (const QJsonValue &v : pactlList(QStringLiteral("sink-inputs"))) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("properties")).toObject().value(QStringLiteral("application.process.id")).toString()
            == QString::number(pid))
            return QString::number(o.value(QStringLiteral("index")).toInt());
    }
    return QString();
}

// A program that plays silence for as long as it runs, into whatever output the server gives it:
// it names none, as most programs do.
class UnnamedOutputPlayer
{
public:
    ~UnnamedOutputPlayer()
    {
        proc.kill();
        proc.waitForFinished(5000);
    }
    bool start()
    {
        proc.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                    QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("/dev/zero")});
        return proc.waitForStarted(10000);
    }
    qint64 pid() const { return proc.processId(); }

private:
    QProcess proc;
};

}  // namespace

class TestAudioRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void capturesWhatPlays();
    void castOutputWhileCasting_data();
    void castOutputWhileCasting();
    void silenceWhileAStreamPlays();
    void programsRememberedOutput();
    void unrecordedOutputOfTheCastsNameStays();
    void onlyFirstTwoChannels();
    void leftOverChangesRestored_data();
    void leftOverChangesRestored();
    void untrustedRecord_data();
    void untrustedRecord();
    void recordFileKinds_data();
    void recordFileKinds();
    void recordSwappedForAFifo();
    void noSoundServer();
    void stopBeforeRecord();
    void outputRemovedWhileCapturing_data();
    void outputRemovedWhileCapturing();

private:
    QStringList modules;
    LogCapture *log = nullptr;
    QString loadSink(const QString &name, const QStringList &extra);
    void verifyAllBack(const QStringList &players = {});
};

void TestAudioRecorder::initTestCase()
{
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    log = installLogCapture(QsLogging::Debug);
}

void TestAudioRecorder::init()
{
    QFile::remove(settingsFilePath());
    QFile::remove(AudioRecorder::restoreRecordPath());
    QVERIFY(castOutputs().isEmpty());
    log->clear();
}

void TestAudioRecorder::cleanup()
{
    for (const QString &m : qAsConst(modules))
        pactl({"unload-module", m});
    modules.clear();
    // Whatever a failed case left behind.
    for (const QString &cast : castOutputs())
        pactl({"unload-module", moduleOf(cast)});
    pactl({"set-default-sink", "lab_sink"});
    pactl({"set-sink-mute", "lab_sink", "0"});
}

QString TestAudioRecorder::loadSink(const QString &name, const QStringList &extra)
{
    bool ok = false;
    const QString id =
        QString::fromUtf8(pactl(QStringList{"load-module", "module-null-sink", "sink_name=" + name} + extra, &ok))
            .trimmed();
    if (ok)
        modules << id;
    return ok ? id : QString();
}

// After a cast: the default and the mute as before, no output made for the cast left, the record
// gone, and every stream named (by its process) back on the PC's output.
void TestAudioRecorder::verifyAllBack(const QStringList &players)
{
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(sinkMuted("lab_sink"), 0);
    QCOMPARE(castOutputs(), QStringList());
    QVERIFY(!pactl({"list", "modules", "short"}).contains(kCast.toUtf8()));
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
    for (const QString &pid : players)
        QCOMPARE(sinkOfProcess(pid.toLongLong()), QStringLiteral("lab_sink"));
}

// What plays on the PC's output while casting is captured from the output made for the cast;
// the PC's own output is muted meanwhile, and all is as before once the capture ends.
void TestAudioRecorder::capturesWhatPlays()
{
    EndlessPlayer player;
    QVERIFY(player.start("lab_sink", 1000, 48000));
    // The tone plays on the PC's output before the cast starts. (A null output that nothing
    // listened to has rendered as much as two seconds of silence ahead, and plays a new stream
    // only after it.)
    {
        MonitorRecording pc;
        QVERIFY(pc.start("lab_sink"));
        std::vector<double> heard;
        QTRY_VERIFY_WITH_TIMEOUT(append(heard, pc.take()) >= 4410
                                     && std::abs(dominantFrequency(latest(heard, 4410), 44100) - 1000) <= 10,
                                 10000);
    }
    Collector c;
    RecorderRun run(&c);
    QTRY_COMPARE_WITH_TIMEOUT(castOutputs().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(player.pid()), castOutputs().value(0), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
    QVERIFY(QFile::exists(AudioRecorder::restoreRecordPath()));
    const int start = c.packetCount();
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > start + 50, 15000);
    // The made output's rate: the PC's output's, or the stream's when the server follows it.
    QVERIFY(c.lastRate == 44100 || c.lastRate == 48000);
    QCOMPARE(c.lastChannels, 2);
    QVERIFY(c.consistent);
    // Packets of exactly 10 ms, whatever pieces the server delivered.
    QCOMPARE(c.lastBytes, c.lastRate / 100 * 2 * 4);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(latestFrequency(c) - 1000) <= 10, 10000);
    // What plays goes to the receiver from the cast's first second, not after a run of zeros.
    QVERIFY2(c.firstSoundPacket >= 0 && c.firstSoundPacket < 100, qPrintable(QString::number(c.firstSoundPacket)));
    QCOMPARE(run.recorder.lastSampleRate(), c.lastRate);
    QCOMPARE(run.recorder.lastChannels(), 2);
    run.stop();
    verifyAllBack({QString::number(player.pid())});
}

// With "/other/sound_enable" 1 the playing streams, those that start later and new ones that name
// the PC's output included, go to the cast output, which is the default meanwhile; the PC's
// output is muted and its monitor hears nothing. With 0 they all come back to it, it sounds
// again, and nothing is sent. The cast output is a virtual cable when the PC has one, else one
// made for the cast.
void TestAudioRecorder::castOutputWhileCasting_data()
{
    QTest::addColumn<bool>("cable");
    QTest::newRow("made output") << false;
    QTest::newRow("virtual cable") << true;
}

void TestAudioRecorder::castOutputWhileCasting()
{
    QFETCH(bool, cable);
    // What already played into the cable before the cast stays there.
    EndlessPlayer onCable;
    if (cable) {
        QVERIFY(
            !loadSink("tcable", {"sink_properties=\"device.description='Line 1 (Virtual Audio Cable)'\""}).isEmpty());
        QVERIFY(onCable.start("tcable", 0, 44100));
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(onCable.pid()), QStringLiteral("tcable"), 10000);
    }
    EndlessPlayer before;
    QVERIFY(before.start("@DEFAULT_SINK@", 700, 44100));
    QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(before.pid()), QStringLiteral("lab_sink"), 10000);

    Collector c;
    {
        RecorderRun run(&c);
        QString cast = QStringLiteral("tcable");
        if (!cable) {
            QTRY_COMPARE_WITH_TIMEOUT(castOutputs().size(), 1, 10000);
            cast = castOutputs().first();
        }
        QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), cast, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(before.pid()), cast, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
        QVERIFY(QFile::exists(AudioRecorder::restoreRecordPath()));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(latestFrequency(c) - 700) <= 10, 15000);

        // Streams that start during the cast follow: on the default, and on the PC's output by name.
        EndlessPlayer onDefault, byName;
        QVERIFY(onDefault.start("@DEFAULT_SINK@", 0, 44100));
        QVERIFY(byName.start("lab_sink", 0, 44100));
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(onDefault.pid()), cast, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(byName.pid()), cast, 10000);
        QCOMPARE(streamsOn("lab_sink"), 0);
        // The PC's output plays nothing meanwhile.
        MonitorRecording pc;
        QVERIFY(pc.start("lab_sink"));
        std::vector<double> heard;
        QTRY_VERIFY_WITH_TIMEOUT(append(heard, pc.take()) >= 44100 / 2, 10000);
        QVERIFY2(rms(heard) < 1e-4, qPrintable(QString::number(rms(heard))));
        // And the streams are still where they were moved: the sound server has put none back.
        for (const EndlessPlayer *p : {&before, &onDefault, &byName})
            QCOMPARE(sinkOfProcess(p->pid()), cast);

        // The option off: everything back on the PC's output, which sounds again; nothing sent.
        setSoundEnable(0);
        QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), QStringLiteral("lab_sink"), 10000);
        // The streams are moved one after another, those that played into the cable back last.
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(before.pid()), QStringLiteral("lab_sink"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(onDefault.pid()), QStringLiteral("lab_sink"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(byName.pid()), QStringLiteral("lab_sink"), 10000);
        if (cable)
            QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(onCable.pid()), QStringLiteral("tcable"), 10000);
        heard.clear();
        QTRY_VERIFY_WITH_TIMEOUT(append(heard, pc.take()) >= 4410
                                     && std::abs(dominantFrequency(latest(heard, 4410), 44100) - 700) <= 10,
                                 10000);
        // The recorder unmuted the output when it saw the option change, and has handed on no
        // packet since.
        const int off = c.packetCount();
        QTest::qWait(500);
        QCOMPARE(c.packetCount(), off);

        // And on again.
        setSoundEnable(1);
        QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), cast, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(before.pid()), cast, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > off + 20, 10000);
        run.stop();
        QVERIFY(run.finished);
        verifyAllBack({QString::number(before.pid()), QString::number(onDefault.pid()), QString::number(byName.pid())});
    }
    if (cable) {
        QVERIFY(sinkExists("tcable"));
        QCOMPARE(sinkOfProcess(onCable.pid()), QStringLiteral("tcable"));
    }
}

// A program that keeps its stream running and writes silence is cast as silence, every packet of
// it; once the program pauses its stream nothing is sent and the capture itself pauses.
void TestAudioRecorder::silenceWhileAStreamPlays()
{
    Collector c;
    RecorderRun run(&c);
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), castOutputs().value(0, QStringLiteral("none")), 10000);
    {
        EndlessPlayer zeros;
        QVERIFY(zeros.start("@DEFAULT_SINK@", 0, 44100));
        // Two seconds' worth, all zeros, with the stream still playing.
        QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() >= 200, 20000);
        QVERIFY(zeros.running());
    }
    {
        QMutexLocker lock(&c.mutex);
        QVERIFY(c.allZero);
    }

    PausableStream player;
    QVERIFY(player.start("@DEFAULT_SINK@", std::vector<float>(4410 * 2, 0.0f), 44100, 2, false));
    int count = c.packetCount();
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() >= count + 100, 20000);
    QVERIFY(player.setPaused(true));
    QTRY_COMPARE_WITH_TIMEOUT(loopbackCorked(), 1, 20000);
    // Nothing follows but the hang-over's silence (made after the pause where the server stops
    // the capture with the last stream): at most the sound's last piece and six packets.
    count = c.packetCount();
    QTest::qWait(1000);
    QVERIFY2(c.packetCount() - count <= 7, qPrintable(QString::number(c.packetCount() - count)));
    count = c.packetCount();
    // Resumed, it is heard again.
    QVERIFY(player.setPaused(false));
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() >= count + 100, 20000);
    player.stop();
    run.stop();
    verifyAllBack();
}

// A program whose streams the user once moved to the PC's output by hand: the sound server may
// put its new stream there again (PipeWire's session manager remembers the output of each program),
// and during a cast that stream goes to the cast output all the same, and stays there.
void TestAudioRecorder::programsRememberedOutput()
{
    QVERIFY(!loadSink("tother", {}).isEmpty());
    pactl({"set-default-sink", "tother"});
    // The session manager takes a new default and places a new stream a moment later: the stream
    // is moved by hand only once it has been put on the default, or that placement, coming after
    // the move, would undo it.
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), QStringLiteral("tother"), 10000);
    {
        UnnamedOutputPlayer moved;
        QVERIFY(moved.start());
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(moved.pid()), QStringLiteral("tother"), 10000);
        bool done = false;
        pactl({"move-sink-input", streamOfProcess(moved.pid()), "lab_sink"}, &done);
        QVERIFY(done);
        QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(moved.pid()), QStringLiteral("lab_sink"), 10000);
    }
    pactl({"set-default-sink", "lab_sink"});

    Collector c;
    RecorderRun run(&c);
    QTRY_COMPARE_WITH_TIMEOUT(castOutputs().size(), 1, 10000);
    const QString cast = castOutputs().first();
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), cast, 10000);
    UnnamedOutputPlayer again;
    QVERIFY(again.start());
    QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(again.pid()), cast, 10000);
    // A second of its sound cast, and it is still there.
    const int count = c.packetCount();
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() >= count + 100, 20000);
    QCOMPARE(sinkOfProcess(again.pid()), cast);
    QCOMPARE(streamsOn("lab_sink"), 0);
    run.stop();
    verifyAllBack({QString::number(again.pid())});
}

// An output of the cast's name that no record speaks of (another program's, or one left by a run
// whose record is lost) is neither used nor removed: the cast gets an output of its own.
void TestAudioRecorder::unrecordedOutputOfTheCastsNameStays()
{
    QVERIFY(!loadSink(kCast, {"sink_properties=device.description=other"}).isEmpty());
    EndlessPlayer player;
    QVERIFY(player.start("lab_sink", 1000, 44100));
    Collector c;
    RecorderRun run(&c);
    const QString own = kCast + QStringLiteral(".2");
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), own, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(player.pid()), own, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(latestFrequency(c) - 1000) <= 10, 15000);
    run.stop();
    QCOMPARE(castOutputs(), QStringList{kCast});
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(sinkOfProcess(player.pid()), QStringLiteral("lab_sink"));
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

void TestAudioRecorder::onlyFirstTwoChannels()
{
    QVERIFY(!loadSink("tsix", {"channels=6", "rate=48000",
                               "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right"})
                 .isEmpty());
    pactl({"set-default-sink", "tsix"});
    QCOMPARE(defaultSink(), QStringLiteral("tsix"));
    Collector c;
    RecorderRun run(&c);
    EndlessPlayer player;
    QVERIFY(player.start("tsix", 1000, 48000));
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > 50, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(latestFrequency(c) - 1000) <= 10, 10000);
    player.stop();
    run.stop();
    QVERIFY(c.consistent);
    QCOMPARE(c.lastChannels, 2);
    QCOMPARE(c.lastRate, 48000);
    QCOMPARE(c.lastBytes, 480 * 2 * 4);
    QCOMPARE(run.recorder.lastBytes(), c.lastBytes);
    QCOMPARE(defaultSink(), QStringLiteral("tsix"));
    QCOMPARE(castOutputs(), QStringList());
}

// What a process that died while casting left behind is put back, at start-up or before the next
// capture: the default output, the mute, the streams, and the output made for the cast removed.
void TestAudioRecorder::leftOverChangesRestored_data()
{
    QTest::addColumn<bool>("atNextCapture");
    QTest::addColumn<bool>("made");
    QTest::newRow("cable, start-up") << false << false;
    QTest::newRow("cable, next capture") << true << false;
    QTest::newRow("made output, start-up") << false << true;
    QTest::newRow("made output, next capture") << true << true;
}

void TestAudioRecorder::leftOverChangesRestored()
{
    QFETCH(bool, atNextCapture);
    QFETCH(bool, made);
    const QString cast = made ? kCast : QStringLiteral("tcable2");
    const QString module = loadSink(
        cast, {made ? "sink_properties=device.description=cast" : "sink_properties=device.description=screenshare"});
    QVERIFY(!module.isEmpty());
    pactl({"set-default-sink", cast});
    pactl({"set-sink-mute", "lab_sink", "1"});
    EndlessPlayer player;
    QVERIFY(player.start("@DEFAULT_SINK@", 1000, 44100));
    QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(player.pid()), cast, 10000);
    {
        QSettings record(AudioRecorder::restoreRecordPath(), QSettings::IniFormat);
        record.setValue("device", "lab_sink");
        record.setValue("defaultChanged", true);
        record.setValue("savedMute", 0);
        record.setValue("muteChanged", true);
        if (made) {
            record.setValue("castOutput", cast);
            record.setValue("castModule", module.toInt());
        }
    }
    if (atNextCapture) {
        // The next capture starts from the restored state.
        Collector c;
        RecorderRun run(&c);
        QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > 0, 10000);
        run.stop();
    } else {
        AudioRecorder::restoreLeftOverChanges();
    }
    if (made) {
        QVERIFY(!sinkExists(cast));
        modules.removeAll(module);
        verifyAllBack({QString::number(player.pid())});
    } else {
        QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
        QCOMPARE(sinkMuted("lab_sink"), 0);
        QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
    }
    QVERIFY(log->has(QStringLiteral("audio output settings of an earlier run restored")));
}

// A record is read as untrusted: whatever it says, only the output made for the cast, held by
// the module it names, is ever removed, and a record that cannot be read is logged and dropped.
void TestAudioRecorder::untrustedRecord_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("leftOverStays");
    QTest::addColumn<QString>("logged");
    // %LAB% and %CAST% stand for the module numbers of the PC's output and of a left-over output
    // of the cast's name.
    QTest::newRow("another module's number")
        << QByteArray("[General]\ndevice=lab_sink\ncastOutput=norvalt_cast\ncastModule=%LAB%\n") << true
        << "is not the cast output it noted";
    QTest::newRow("the PC's output as cast output")
        << QByteArray("[General]\ndevice=lab_sink\ncastOutput=lab_sink\ncastModule=%LAB%\n") << true
        << "unusable castOutput";
    QTest::newRow("bad values") << QByteArray(
        "[General]\ndevice=\"lab\\nsink\"\ndefaultChanged=perhaps\nsavedMute=9\ncastModule=-7\n")
                                << true << "unusable device, defaultChanged, savedMute, castModule ignored";
    QTest::newRow("unknown output") << QByteArray("[General]\ndevice=no_such_output\ndefaultChanged=true\n") << true
                                    << "restored";
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe[\x01=\x02\n\x80\x81", 11) << true << "restored";
    QTest::newRow("too large") << QByteArray(200 * 1024, 'x') << true << "not a record of ours";
    // 64 KiB is the most a record may have; what the reader takes stops there, not at the 1 MiB
    // of the options file. %PAD% stands for x's that bring the record to the size named.
    const QByteArray noted("[General]\ncastOutput=norvalt_cast\ncastModule=%CAST%\npadding=%PAD%\n");
    QTest::newRow("64 KiB") << noted + "#65536" << false << "restored";
    QTest::newRow("a byte over 64 KiB") << noted + "#65537" << true << "not a record of ours";
    QTest::newRow("the left-over, as noted")
        << QByteArray("[General]\ncastOutput=norvalt_cast\ncastModule=%CAST%\n") << false << "restored";
}

void TestAudioRecorder::untrustedRecord()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, leftOverStays);
    QFETCH(QString, logged);
    const QString leftOver = loadSink(kCast, {"sink_properties=device.description=leftover"});
    QVERIFY(!leftOver.isEmpty());
    const QString lab = moduleOf("lab_sink");
    QVERIFY(!lab.isEmpty());
    content.replace("%LAB%", lab.toUtf8()).replace("%CAST%", leftOver.toUtf8());
    const int sizeAt = content.lastIndexOf('#');
    if (content.contains("%PAD%") && sizeAt > 0) {
        const int size = content.mid(sizeAt + 1).toInt();
        content.truncate(sizeAt);
        content.replace("%PAD%", QByteArray(size - (content.size() - 5), 'x'));
        QCOMPARE(content.size(), size);
    }
    {
        QFile f(AudioRecorder::restoreRecordPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    AudioRecorder::restoreLeftOverChanges();
    QVERIFY(sinkExists("lab_sink"));
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(sinkExists(kCast), leftOverStays);
    if (!leftOverStays)
        modules.removeAll(leftOver);
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
    const QStringList lines = log->take();
    QVERIFY2(!lines.filter(logged).isEmpty(), qPrintable(lines.join('\n')));
}

// Only a regular file that others may not write is a record, by its name or through this user's
// own link: what else stands at its name is neither followed nor read nor waited on, and goes (a
// folder cannot, and stays).
void TestAudioRecorder::recordFileKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("leftOverStays");
    QTest::newRow("this user's") << int(FileKind::Regular) << false;
    QTest::newRow("this user's, owner only") << int(FileKind::OwnerOnly) << false;
    QTest::newRow("a group shared with others may write it") << int(FileKind::GroupWritableShared) << true;
    QTest::newRow("anyone may write it") << int(FileKind::WorldWritable) << true;
    QTest::newRow("another user's") << int(FileKind::OtherOwner) << true;
    QTest::newRow("FIFO") << int(FileKind::Fifo) << true;
    QTest::newRow("own link to a record") << int(FileKind::Symlink) << false;
    QTest::newRow("another user's link to a record") << int(FileKind::OtherOwnersLink) << true;
    QTest::newRow("folder") << int(FileKind::Directory) << true;
}

void TestAudioRecorder::recordFileKinds()
{
    QFETCH(int, kind);
    QFETCH(bool, leftOverStays);
    const FileKind fileKind = FileKind(kind);
    if (!canMakeFileKind(fileKind))
        QSKIP("another user's file or group needs root");
    const QString leftOver = loadSink(kCast, {"sink_properties=device.description=leftover"});
    QVERIFY(!leftOver.isEmpty());
    const QString path = AudioRecorder::restoreRecordPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray noted = "[General]\ncastOutput=norvalt_cast\ncastModule=" + leftOver.toUtf8() + "\n";
    QVERIFY(makeFileKind(path, fileKind, noted));
    AudioRecorder::restoreLeftOverChanges();
    QCOMPARE(sinkExists(kCast), leftOverStays);
    if (!leftOverStays)
        modules.removeAll(leftOver);
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    const QStringList lines = log->take();
    if (fileKind == FileKind::Directory) {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).removeRecursively());
    } else {
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    }
    if (fileKind == FileKind::Symlink || fileKind == FileKind::OtherOwnersLink) {
        // The link went, what it pointed at is as it was.
        QFile target(path + QStringLiteral(".target"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), noted);
        target.close();
        QVERIFY(target.remove());
    }
    if (leftOverStays)
        QVERIFY2(!lines.filter(QStringLiteral("not a record of ours")).isEmpty(), qPrintable(lines.join('\n')));
}

// A FIFO swapped in for the record while it is read: the record is judged on the file it opened,
// so it never waits on the FIFO for a writer that does not come. The swap runs as fast as it can
// for as long as records are read; each read is given ten seconds, where one takes milliseconds.
void TestAudioRecorder::recordSwappedForAFifo()
{
    const QString path = AudioRecorder::restoreRecordPath();
    const QString dir = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(dir));
    // The FIFO and the record stay reachable under names of their own; the record's name is made
    // a hard link to one, then the other.
    const QString fifo = dir + QStringLiteral("/swap.fifo");
    const QString regular = dir + QStringLiteral("/swap.ini");
    QVERIFY(makeFileKind(fifo, FileKind::Fifo, QByteArray()));
    QVERIFY(makeFileKind(regular, FileKind::OwnerOnly, "[General]\n"));
    const QByteArray pathName = QFile::encodeName(path), next = QFile::encodeName(dir + QStringLiteral("/swap.next"));
    const QByteArray fifoName = QFile::encodeName(fifo), regularName = QFile::encodeName(regular);

    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        for (bool toFifo = false; swapping; toFifo = !toFifo) {
            ::unlink(next.constData());
            if (::link(toFifo ? fifoName.constData() : regularName.constData(), next.constData()) == 0)
                ::rename(next.constData(), pathName.constData());
        }
    });
    std::atomic<int> reads{0};
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        for (int i = 0; i < 200 && reading; ++i) {
            AudioRecorder::restoreLeftOverChanges();
            ++reads;
        }
        reading = false;
    });
    int hung = 0;
    int seen = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (reading) {
        const int now = reads;
        if (now != seen) {
            seen = now;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > 10000) {
            // A read waits on the FIFO: let it go (a writer comes and goes), and stop.
            ++hung;
            reading = false;
            swapping = false;
            for (int tries = 0; tries < 1000 && !releaseFifoReader(fifo) && reads == now; ++tries)
                QThread::msleep(10);
        }
        QThread::msleep(5);
    }
    swapping = false;
    reader.join();
    swapper.join();
    QFile::remove(fifo);
    QFile::remove(regular);
    QFile::remove(dir + QStringLiteral("/swap.next"));
    QFile::remove(path);
    QCOMPARE(hung, 0);
    QVERIFY(reads > 0);
}

void TestAudioRecorder::noSoundServer()
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    QElapsedTimer t;
    t.start();
    Collector c;
    RecorderRun run(&c);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    qputenv("PULSE_SERVER", saved);
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(c.packetCount(), 0);
}

void TestAudioRecorder::stopBeforeRecord()
{
    QVERIFY(!loadSink("tcable3", {"sink_properties=device.description=screenshare"}).isEmpty());
    // A stop that came before capture began: record() returns without touching the outputs.
    AudioRecorder r;
    Collector c;
    r.setCallback(&c, &Collector::callback);
    r.stop();
    QElapsedTimer t;
    t.start();
    r.record();
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(castOutputs(), QStringList());
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

// The captured output goes away: capture ends by itself (it never moves to another source) and
// everything comes back, the streams on the PC's output, which sounds again.
void TestAudioRecorder::outputRemovedWhileCapturing_data()
{
    QTest::addColumn<bool>("made");
    QTest::newRow("virtual cable") << false;
    QTest::newRow("made output") << true;
}

void TestAudioRecorder::outputRemovedWhileCapturing()
{
    QFETCH(bool, made);
    QString module;
    if (!made) {
        module = loadSink("tcable4", {"sink_properties=device.description=screenshare"});
        QVERIFY(!module.isEmpty());
    }
    EndlessPlayer player;
    QVERIFY(player.start("lab_sink", 1000, 44100));
    Collector c;
    RecorderRun run(&c);
    const QString cast = made ? kCast : QStringLiteral("tcable4");
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), cast, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sinkOfProcess(player.pid()), cast, 10000);
    if (made)
        module = moduleOf(cast);
    pactl({"unload-module", module});
    modules.removeAll(module);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    verifyAllBack({QString::number(player.pid())});
}

NORVALT_LAB_GUILESS_MAIN(TestAudioRecorder, labneeds::kSound)
#include "tst_audiorecorder.moc"
