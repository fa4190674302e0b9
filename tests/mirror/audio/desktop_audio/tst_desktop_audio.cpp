#include "mirror/audio/desktop_audio.h"

#include "tests/support/audiotestkit.h"
#include "mirror/audio/audiorecorder.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "tests/support/threadsleeps.h"
#include "tests/support/labneeds.h"

#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <thread>

using namespace audiotestkit;
using fakereceiver::FakeReceiver;
using fakereceiver::FakeReceiverConfig;
using fakereceiver::Port;

namespace {

// A receiver on 127.0.0.2 with only the audio data port open, so it never competes with other
// suites for the fixed ports.
std::unique_ptr<FakeReceiver> audioOnlyReceiver()
{
    FakeReceiverConfig config;
    config.address = QHostAddress(QStringLiteral("127.0.0.2"));
    auto rx = std::make_unique<FakeReceiver>(config);
    fakereceiver::PortScript refuse;
    refuse.refuse = true;
    for (Port p : {Port::Discovery, Port::Service, Port::Control, Port::KeepAlive, Port::Video, Port::Pointer,
                   Port::Input, Port::Stop})
        rx->setScript(p, refuse);
    return rx;
}

// The loudest sample of the receiver's decoded sound over its last ms milliseconds.
int peakOfLast(FakeReceiver &rx, int ms)
{
    int peak = 0;
    for (qint16 v : rx.pcm(ms))
        peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// The units the PC made after the tick `since`, by the time in each datagram's header: on a busy
// machine units made before a moment still arrive after it.
int unitsMadeSince(FakeReceiver &rx, quint32 since)
{
    int n = 0;
    for (const fakereceiver::AudioPacket &p : rx.audioPackets())
        n += qint32(p.time - since) > 0 ? 1 : 0;
    return n;
}

// After the capture pauses at most the hang-over's silence still goes out (where the server stops
// the capture with the last stream, it is made after the pause): 70 ms, the sound's last piece
// and six packets, in units of 480 samples.
constexpr int kHangoverUnits = 7;

// Waits until the PC's own output has played at least n samples; gives what it played.
std::vector<double> playedOnPc(MonitorRecording &pc, size_t n, int timeoutMs)
{
    std::vector<double> heard;
    QElapsedTimer t;
    t.start();
    while (heard.size() < n && t.elapsed() < timeoutMs) {
        const std::vector<double> more = pc.take();
        heard.insert(heard.end(), more.begin(), more.end());
        QCoreApplication::processEvents();
    }
    return heard;
}

}  // namespace

class TestDesktopAudio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void toneReachesReceiver();
    void nothingSentWhileNothingPlays();
    void silenceSentWhileAStreamPlays();
    void soundOptionAndPause();
    void sequenceGoesOnAfterRestart();
    void startStopStress();
    void noSoundServer();

private:
};

void TestDesktopAudio::initTestCase()
{
    // The capture's own account of what it did, next to a failure.
    QsLogging::Logger::instance().setLevel(QsLogging::Debug);
    QsLogging::Logger::instance().addDestination(QsLogging::DestinationPtr(new QsLogging::DebugOutputDestination));
}

void TestDesktopAudio::init()
{
    QFile::remove(settingsFilePath());
}

void TestDesktopAudio::toneReachesReceiver()
{
    auto rx = audioOnlyReceiver();
    QVERIFY2(rx->start(), qPrintable(rx->errorString()));
    desktop_audio a(QStringLiteral("127.0.0.2"), rx->audioPort());
    a.startRecorder();
    EndlessPlayer player;
    QVERIFY(player.start(QStringLiteral("lab_sink"), 1000, 48000));
    QVERIFY(rx->waitForTone(1000, 20000, 15));
    QVERIFY(rx->waitForAudioPackets(40, 20000));
    // The PC's own output stays quiet meanwhile: no echo of what the receiver plays.
    MonitorRecording pc;
    QVERIFY(pc.start(QStringLiteral("lab_sink")));
    const std::vector<double> played = playedOnPc(pc, 44100 / 2, 10000);
    QVERIFY(played.size() >= 44100 / 2);
    QVERIFY2(rms(played) < 1e-4, qPrintable(QString::number(rms(played))));
    player.stop();
    a.stopRecorder();
    QCOMPARE(a.QObject::thread(), QThread::currentThread());

    const QList<fakereceiver::AudioPacket> packets = rx->audioPackets();
    QVERIFY(packets.size() > 20);
    // One access unit per datagram: 480 samples each, about 261 bytes on average at 192 kbit/s
    // (single units vary with the bit reservoir; two in one datagram would double the average).
    int bytes = 0;
    for (int i = 0; i < packets.size(); ++i) {
        const auto &p = packets.at(i);
        QVERIFY(p.headerOk);
        QCOMPARE(int(p.sequence), i);
        QCOMPARE(p.decodedSamples, 480);
        QVERIFY2(p.payloadSize > 0 && p.payloadSize < 1000, qPrintable(QString::number(p.payloadSize)));
        bytes += p.payloadSize;
    }
    QVERIFY2(std::abs(bytes / packets.size() - 261) < 30, qPrintable(QString::number(bytes / packets.size())));
    QVERIFY(rx->protocolErrors().isEmpty());
    rx->stop();
}

void TestDesktopAudio::nothingSentWhileNothingPlays()
{
    auto rx = audioOnlyReceiver();
    QVERIFY(rx->start());
    desktop_audio a(QStringLiteral("127.0.0.2"), rx->audioPort());
    a.startRecorder();
    // Nothing plays: after a second of zeros the capture pauses, and nothing was sent. The encoder
    // thread, with nothing to encode, sleeps 20 ms at a time: it looks again, and never spins.
    QTRY_COMPARE_WITH_TIMEOUT(loopbackCorked(), 1, 20000);
    QElapsedTimer idle;
    idle.start();
    const long before = threadsleeps::sleepsOf(QStringLiteral("audio encoder"));
    QVERIFY(before >= 0);
    QTest::qWait(1000);
    const long sleeps = threadsleeps::sleepsOf(QStringLiteral("audio encoder")) - before;
    const qint64 idleMs = idle.elapsed();
    QVERIFY2(sleeps >= 1 && sleeps <= idleMs / 20 + 5,
             qPrintable(QStringLiteral("%1 sleeps in %2 ms").arg(sleeps).arg(idleMs)));
    QCOMPARE(rx->audioPackets().size(), 0);

    TonePlayer player;
    QVERIFY(player.start(QStringLiteral("@DEFAULT_SINK@"), tone(1000, 44100, 2, 44100), 44100, 2));
    QVERIFY(rx->waitForAudioPackets(10, 20000));
    QVERIFY(player.finished(20000));
    // Once the stream has ended the capture pauses again (at most a second after the last sound).
    QTRY_COMPARE_WITH_TIMEOUT(loopbackCorked(), 1, 20000);
    const quint32 pausedAt = platform::tickCount();
    // The end of the sound went out: what the receiver played last is silence, not the tone cut
    // off inside the encoder.
    QTRY_VERIFY_WITH_TIMEOUT(!rx->pcm(20).isEmpty() && peakOfLast(*rx, 20) < 200, 10000);
    // And nothing follows but the hang-over.
    QTest::qWait(1000);
    QVERIFY2(unitsMadeSince(*rx, pausedAt) <= kHangoverUnits,
             qPrintable(QString::number(unitsMadeSince(*rx, pausedAt))));
    a.stopRecorder();
    rx->stop();
}

// A program that keeps its stream running and writes silence (a game, a paused player that
// keeps playing) is sent as silence, every packet of it, as long as the stream plays.
void TestDesktopAudio::silenceSentWhileAStreamPlays()
{
    auto rx = audioOnlyReceiver();
    QVERIFY(rx->start());
    desktop_audio a(QStringLiteral("127.0.0.2"), rx->audioPort());
    a.startRecorder();
    EndlessPlayer zeros;
    QVERIFY(zeros.start(QStringLiteral("@DEFAULT_SINK@"), 0, 44100));
    // Three seconds' worth of units (one per 480 samples at 44.1 kHz) while the stream plays on.
    QVERIFY(rx->waitForAudioPackets(276, 30000));
    QVERIFY(zeros.running());
    QVERIFY(peakOfLast(*rx, 1000) < 200);
    zeros.stop();
    QTRY_COMPARE_WITH_TIMEOUT(loopbackCorked(), 1, 20000);
    const quint32 pausedAt = platform::tickCount();
    QTest::qWait(1000);
    QVERIFY2(unitsMadeSince(*rx, pausedAt) <= kHangoverUnits,
             qPrintable(QString::number(unitsMadeSince(*rx, pausedAt))));
    a.stopRecorder();
    QVERIFY(rx->protocolErrors().isEmpty());
    rx->stop();
}

void TestDesktopAudio::soundOptionAndPause()
{
    auto rx = audioOnlyReceiver();
    QVERIFY(rx->start());
    setSoundEnable(0);
    desktop_audio a(QStringLiteral("127.0.0.2"), rx->audioPort());
    a.startRecorder();
    EndlessPlayer player;
    QVERIFY(player.start(QStringLiteral("@DEFAULT_SINK@"), 1000, 44100));
    // The option off: the PC plays the tone itself, and nothing is sent.
    MonitorRecording pc;
    QVERIFY(pc.start(QStringLiteral("lab_sink")));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(dominantFrequency(playedOnPc(pc, 4410, 10000), 44100) - 1000) <= 10, 20000);
    QTest::qWait(500);
    QCOMPARE(rx->audioPackets().size(), 0);
    setSoundEnable(1);
    QVERIFY(rx->waitForAudioPackets(10, 20000));

    // Paused: the units of the chunk being encoded at that moment may still go out (one, at
    // times two), nothing after them. Told apart by the time each unit was made, from its header:
    // on a busy machine units made before the pause still arrive after it.
    a.pause();
    const quint32 pausedAt = platform::tickCount();
    const int paused = rx->audioPackets().size();
    QTest::qWait(1000);
    QVERIFY2(unitsMadeSince(*rx, pausedAt) <= 2, qPrintable(QString::number(unitsMadeSince(*rx, pausedAt))));
    a.resume();
    QVERIFY(rx->waitForAudioPackets(paused + 10, 20000));
    player.stop();
    a.stopRecorder();
    rx->stop();
}

// The same stream stopped and started again: its datagrams are numbered on from where they were,
// not from 0 (the sender is made anew for each run, the count is the stream's).
void TestDesktopAudio::sequenceGoesOnAfterRestart()
{
    auto rx = audioOnlyReceiver();
    QVERIFY(rx->start());
    desktop_audio a(QStringLiteral("127.0.0.2"), rx->audioPort());
    EndlessPlayer player;
    QVERIFY(player.start(QStringLiteral("@DEFAULT_SINK@"), 1000, 44100));
    a.startRecorder();
    QVERIFY(rx->waitForAudioPackets(10, 20000));
    a.stopRecorder();
    const int first = rx->audioPackets().size();
    a.startRecorder();
    QVERIFY(rx->waitForAudioPackets(first + 10, 20000));
    a.stopRecorder();
    player.stop();
    const QList<fakereceiver::AudioPacket> packets = rx->audioPackets();
    for (int i = 0; i < packets.size(); ++i) {
        QVERIFY(packets.at(i).headerOk);
        QCOMPARE(int(packets.at(i).sequence), i);
    }
    rx->stop();
}

void TestDesktopAudio::startStopStress()
{
    auto rx = audioOnlyReceiver();
    QVERIFY(rx->start());
    EndlessPlayer player;
    QVERIFY(player.start(QStringLiteral("@DEFAULT_SINK@"), 1000, 44100));
    QRandomGenerator rng(1234);
    QElapsedTimer t;
    for (int i = 0; i < 40; ++i) {
        auto a = std::make_unique<desktop_audio>(QStringLiteral("127.0.0.2"), rx->audioPort());
        t.start();
        switch (i % 5) {
        case 0:  // stop without start, twice
            a->stopRecorder();
            a->stopRecorder();
            break;
        case 1:  // start, stop at once
            a->startRecorder();
            a->stopRecorder();
            break;
        case 2:  // start, stop after a while, then start and stop again
            a->startRecorder();
            QTest::qWait(int(rng.bounded(200)));
            a->stopRecorder();
            a->startRecorder();
            a->stopRecorder();
            break;
        case 3:  // deleted while running
            a->startRecorder();
            QTest::qWait(int(rng.bounded(100)));
            break;
        case 4: {  // stopped from another thread while the first stop waits
            a->startRecorder();
            std::thread other([&] { a->stopRecorder(); });
            a->stopRecorder();
            other.join();
            break;
        }
        }
        a.reset();
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString("round %1 took %2 ms").arg(i).arg(t.elapsed())));
    }
    player.stop();
    // Every stop put the sound settings back.
    QVERIFY(!QFile::exists(AudioRecorder::restoreRecordPath()));
    rx->stop();
}

void TestDesktopAudio::noSoundServer()
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    QUdpSocket rx;
    QVERIFY(rx.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QElapsedTimer t;
    t.start();
    {
        desktop_audio a(QStringLiteral("127.0.0.1"), rx.localPort());
        a.startRecorder();
        QTest::qWait(300);
        a.stopRecorder();
    }
    qputenv("PULSE_SERVER", saved);
    QVERIFY(t.elapsed() < 10000);
    QVERIFY(!rx.hasPendingDatagrams());
}

NORVALT_LAB_GUILESS_MAIN(TestDesktopAudio, labneeds::kSound)
#include "tst_desktop_audio.moc"
