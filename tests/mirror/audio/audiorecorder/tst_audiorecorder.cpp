#include "mirror/audio/audiorecorder.h"

#include "tests/support/audiotestkit.h"
#include "foundation/settings.h"

#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace audiotestkit;

namespace {

QString defaultSink()
{
    return QString::fromUtf8(pactl({"get-default-sink"})).trimmed();
}

int sinkMuted(const QString &sink)
{
    bool ok = false;
    const QByteArray out = pactl({"get-sink-mute", sink}, &ok);
    if (!ok)
        return -1;
    return out.contains("yes") ? 1 : 0;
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

    static int callback(void *user, const uint8_t *samples, int bytes, int rate, int channels)
    {
        auto *self = static_cast<Collector *>(user);
        QMutexLocker lock(&self->mutex);
        const float *f = reinterpret_cast<const float *>(samples);
        const int frames = bytes / (4 * channels);
        self->consistent = self->consistent && bytes == frames * 4 * channels && channels <= 2;
        for (int i = 0; i < frames; ++i)
            self->left.push_back(f[i * channels]);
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
    std::vector<double> takeLeft()
    {
        QMutexLocker lock(&mutex);
        std::vector<double> out;
        out.swap(left);
        return out;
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

}  // namespace

class tst_audiorecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void capturesWhatPlaysWithoutMutingIt();
    void virtualCableTakesOverAndIsRestored();
    void onlyFirstTwoChannels();
    void leftOverChangesRestored_data();
    void leftOverChangesRestored();
    void noSoundServer();
    void stopBeforeRecord();
    void outputRemovedWhileCapturing();

private:
    QStringList modules;
    QString loadSink(const QString &name, const QStringList &extra);
};

void tst_audiorecorder::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the lab's sound server");
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
}

void tst_audiorecorder::init()
{
    QFile::remove(settingsFilePath());
    QFile::remove(AudioRecorder::restoreRecordPath());
}

void tst_audiorecorder::cleanup()
{
    for (const QString &m : qAsConst(modules))
        pactl({"unload-module", m});
    modules.clear();
    pactl({"set-default-sink", "lab_sink"});
    pactl({"set-sink-mute", "lab_sink", "0"});
}

QString tst_audiorecorder::loadSink(const QString &name, const QStringList &extra)
{
    bool ok = false;
    const QString id =
        QString::fromUtf8(pactl(QStringList{"load-module", "module-null-sink", "sink_name=" + name} + extra, &ok))
            .trimmed();
    if (ok)
        modules << id;
    return ok ? id : QString();
}

void tst_audiorecorder::capturesWhatPlaysWithoutMutingIt()
{
    Collector c;
    RecorderRun run(&c);
    // The lab's output mutes in software: muting it would silence the very sound being cast.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AudioRecorder::restoreRecordPath()), 10000);
    TonePlayer player;
    QVERIFY(player.start("lab_sink", tone(1000, 48000, 2, 48000 * 3), 48000, 2));
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > 50, 15000);
    player.stop();
    QCOMPARE(sinkMuted("lab_sink"), 0);
    const std::vector<double> got = c.takeLeft();
    QVERIFY(got.size() > 4410);
    const std::vector<double> block(got.end() - 4410, got.end());
    QCOMPARE(c.lastRate, 44100);
    QCOMPARE(c.lastChannels, 2);
    QVERIFY(c.consistent);
    // Packets of exactly 10 ms, whatever pieces the server delivered.
    QCOMPARE(c.lastBytes, 441 * 2 * 4);
    QVERIFY(std::abs(dominantFrequency(block, 44100) - 1000) <= 10);
    QCOMPARE(run.recorder.lastSampleRate(), 44100);
    QCOMPARE(run.recorder.lastChannels(), 2);
    run.stop();
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

void tst_audiorecorder::virtualCableTakesOverAndIsRestored()
{
    QVERIFY(!loadSink("tcable", {"sink_properties=\"device.description='Line 1 (Virtual Audio Cable)'\""}).isEmpty());
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    Collector c;
    {
        RecorderRun run(&c);
        // While casting the cable is the default output and the previous one is muted.
        QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), QStringLiteral("tcable"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
        QVERIFY(QFile::exists(AudioRecorder::restoreRecordPath()));

        // What plays on the new default is what is captured.
        TonePlayer player;
        QVERIFY(player.start("@DEFAULT_SINK@", tone(700, 44100, 2, 44100 * 3), 44100, 2));
        QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > 50, 15000);
        const std::vector<double> got = c.takeLeft();
        QVERIFY(got.size() >= 4410);
        QVERIFY(std::abs(dominantFrequency(std::vector<double>(got.end() - 4410, got.end()), 44100) - 700) <= 10);

        // The option switched off during the cast: the old output sounds again, nothing is sent.
        setSoundEnable(0);
        QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 0, 10000);
        c.takeLeft();
        const int before = c.packetCount();
        QTest::qWait(500);
        QCOMPARE(c.packetCount(), before);
        // And on again.
        setSoundEnable(1);
        QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > before + 5, 10000);
        player.stop();
        run.stop();
        QVERIFY(run.finished);
    }
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(sinkMuted("lab_sink"), 0);
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

void tst_audiorecorder::onlyFirstTwoChannels()
{
    QVERIFY(!loadSink("tsix", {"channels=6", "rate=48000",
                               "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right"})
                 .isEmpty());
    pactl({"set-default-sink", "tsix"});
    QCOMPARE(defaultSink(), QStringLiteral("tsix"));
    Collector c;
    RecorderRun run(&c);
    TonePlayer player;
    QVERIFY(player.start("tsix", tone(1000, 48000, 2, 48000 * 3), 48000, 2));
    QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > 50, 15000);
    player.stop();
    run.stop();
    QVERIFY(c.consistent);
    QCOMPARE(c.lastChannels, 2);
    QCOMPARE(c.lastRate, 48000);
    QCOMPARE(c.lastBytes, 480 * 2 * 4);
    QCOMPARE(run.recorder.lastBytes(), c.lastBytes);
    const std::vector<double> got = c.takeLeft();
    QVERIFY(got.size() >= 4800);
    QVERIFY(std::abs(dominantFrequency(std::vector<double>(got.end() - 4800, got.end()), 48000) - 1000) <= 10);
    // Not a virtual cable and not muted: the default is left alone.
    QCOMPARE(defaultSink(), QStringLiteral("tsix"));
}

void tst_audiorecorder::leftOverChangesRestored_data()
{
    QTest::addColumn<bool>("atNextCapture");
    QTest::newRow("start-up") << false;
    QTest::newRow("next capture") << true;
}

void tst_audiorecorder::leftOverChangesRestored()
{
    QFETCH(bool, atNextCapture);
    QVERIFY(!loadSink("tcable2", {"sink_properties=device.description=screenshare"}).isEmpty());
    // What a process that died while casting leaves behind.
    pactl({"set-default-sink", "tcable2"});
    pactl({"set-sink-mute", "lab_sink", "1"});
    {
        QSettings record(AudioRecorder::restoreRecordPath(), QSettings::IniFormat);
        record.setValue("device", "lab_sink");
        record.setValue("defaultChanged", true);
        record.setValue("savedMute", 0);
        record.setValue("muteChanged", true);
    }
    if (atNextCapture) {
        // The next capture starts from the restored state and so picks the cable once more.
        Collector c;
        RecorderRun run(&c);
        TonePlayer player;
        QVERIFY(player.start("tcable2", tone(1000, 44100, 2, 44100 * 3), 44100, 2));
        QTRY_VERIFY_WITH_TIMEOUT(c.packetCount() > 0, 10000);
        player.stop();
        run.stop();
    } else {
        AudioRecorder::restoreLeftOverChanges();
    }
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(sinkMuted("lab_sink"), 0);
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

void tst_audiorecorder::noSoundServer()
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

void tst_audiorecorder::stopBeforeRecord()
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
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

void tst_audiorecorder::outputRemovedWhileCapturing()
{
    const QString module = loadSink("tcable4", {"sink_properties=device.description=screenshare"});
    QVERIFY(!module.isEmpty());
    Collector c;
    RecorderRun run(&c);
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), QStringLiteral("tcable4"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sinkMuted("lab_sink"), 1, 10000);
    // The captured output goes away: capture ends by itself (it never moves to another source)
    // and the old default comes back unmuted.
    pactl({"unload-module", module});
    modules.removeAll(module);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QCOMPARE(defaultSink(), QStringLiteral("lab_sink"));
    QCOMPARE(sinkMuted("lab_sink"), 0);
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
}

QTEST_GUILESS_MAIN(tst_audiorecorder)
#include "tst_audiorecorder.moc"
