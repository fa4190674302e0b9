#include "platform/audio.h"
#include "tests/support/audiotestkit.h"
#include "tests/support/pausablestream.h"
#include "tests/support/labneeds.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <thread>

using platform::audio::LoopbackPacket;
using platform::audio::Session;

class TestAudio : public QObject
{
    Q_OBJECT

private slots:
    void hungServerTimesOut();
    void unopenedSessionFailsAtOnce();
    void liveServer();
    void pausedWhileNothingPlays();
    void streamPausedByItsProgramDoesNotPlay();
    void nullOutputAndStreamMoves();
};

// A sound server that accepts the connection and then never says a word.
void TestAudio::hungServerTimesOut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("native");
    QLocalServer server;
    QVERIFY(server.listen(path));
    QList<QLocalSocket *> held;
    connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *s = server.nextPendingConnection())
            held << s;
    });
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + path).toUtf8());

    bool opened = true;
    qint64 took = 0;
    // The client runs on a thread of its own so this thread can keep accepting.
    std::thread client([&] {
        QElapsedTimer t;
        t.start();
        Session s;
        opened = s.open(700);
        took = t.elapsed();
    });
    QTRY_VERIFY_WITH_TIMEOUT(took > 0, 15000);
    client.join();
    qputenv("PULSE_SERVER", saved);
    QVERIFY(!opened);
    QVERIFY2(took >= 600 && took < 5000, qPrintable(QString::number(took)));
    QVERIFY(!held.isEmpty());  // it really got as far as the server
}

void TestAudio::unopenedSessionFailsAtOnce()
{
    Session s;
    QElapsedTimer t;
    t.start();
    QVERIFY(!s.isOpen());
    QVERIFY(s.outputs(1000).isEmpty());
    QVERIFY(s.defaultOutput(1000).isEmpty());
    QVERIFY(!s.setDefaultOutput("x", 1000));
    QCOMPARE(s.isMuted("x", 1000), -1);
    QVERIFY(!s.setMuted("x", true, 1000));
    QVERIFY(!s.startLoopback("x", 10, 1000));
    LoopbackPacket p;
    QCOMPARE(s.readLoopback(p, 1000), -1);
    s.stopLoopback();
    QVERIFY(t.elapsed() < 500);
}

void TestAudio::liveServer()
{
    Session s;
    QVERIFY2(s.open(5000), qPrintable(s.lastError()));
    const QString def = s.defaultOutput(5000);
    QVERIFY(!def.isEmpty());
    bool found = false;
    for (const auto &o : s.outputs(5000))
        if (o.id == def) {
            found = true;
            QVERIFY(o.sampleRate > 0 && o.channels > 0);
        }
    QVERIFY(found);
    QCOMPARE(s.isMuted("no_such_output", 5000), -1);
    QVERIFY(!s.setMuted("no_such_output", true, 5000));
    QVERIFY(!s.startLoopback("no_such_output", 10, 5000));
    audiotestkit::EndlessPlayer player;
    QVERIFY(player.start(def, 400, 44100));
    QVERIFY(s.startLoopback(def, 10, 5000));
    // Packets of about 10 ms come while a stream plays.
    LoopbackPacket p;
    int got = 0;
    QElapsedTimer t;
    t.start();
    while (got < 20 && t.elapsed() < 10000) {
        const int r = s.readLoopback(p, 100);
        QVERIFY(r >= 0);
        if (r == 1) {
            ++got;
            QCOMPARE(int(p.samples.size()), p.frames * p.channels);
            QVERIFY(p.frames > 0 && p.frames <= p.sampleRate / 10);
        }
    }
    QCOMPARE(got, 20);
    s.stopLoopback();
    QCOMPARE(s.readLoopback(p, 100), -1);
}

namespace {
// A null sink of the test's own, unloaded when the guard goes.
QString loadNullSink(const QString &name, const QStringList &extra = {})
{
    bool loaded = false;
    const QString module = QString::fromLatin1(
        audiotestkit::pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                        QStringLiteral("sink_name=") + name}
                                + extra,
                            &loaded)
            .trimmed());
    return loaded ? module : QString();
}

struct Reading
{
    int packets = 0;
    long loudFrames = 0;  // frames whose first channel is above -40 dBFS
    Reading &operator+=(const Reading &more)
    {
        packets += more.packets;
        loudFrames += more.loudFrames;
        return *this;
    }
};

Reading readFor(Session &s, int ms)
{
    Reading r;
    LoopbackPacket p;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const int got = s.readLoopback(p, int(std::max<qint64>(1, ms - t.elapsed())));
        if (got < 0)
            break;
        if (got == 0)
            continue;
        ++r.packets;
        for (int f = 0; f < p.frames; ++f)
            if (std::fabs(p.samples[size_t(f) * size_t(p.channels)]) > 0.01f)
                ++r.loudFrames;
    }
    return r;
}
// Reads until no packet came for quietMs; false when that does not happen within withinMs.
bool fallsQuiet(Session &s, int quietMs, int withinMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < withinMs)
        if (readFor(s, quietMs).packets == 0)
            return true;
    return false;
}
}  // namespace

// An output that nothing plays into gives no packets, as a capture of played sound only would:
// the capture does not wake for packets of zeros. A stream that starts is heard whole from its
// first sound, however late the capture's thread gets to run, and once it is gone the capture falls
// quiet again. The output is one the session made, as the cast's own output is.
void TestAudio::pausedWhileNothingPlays()
{
    Session s;
    QVERIFY2(s.open(5000), qPrintable(s.lastError()));
    // An output of its own: nothing else in the run plays into it.
    const QString sink = QStringLiteral("tst_audio_quiet_%1").arg(QCoreApplication::applicationPid());
    const int module = s.createNullOutput(sink, QStringLiteral("quiet"), s.defaultOutput(5000), 5000);
    QVERIFY2(module >= 0, qPrintable(s.lastError()));
    const auto unload = qScopeGuard([&] { s.removeNullOutput(sink, module, 5000); });
    int rate = 0;
    for (const auto &o : s.outputs(5000))
        if (o.id == sink)
            rate = o.sampleRate;
    QVERIFY(rate > 0);
    QVERIFY2(s.startLoopback(sink, 10, 5000), qPrintable(s.lastError()));

    // Zeros at most, for a moment after the start, then nothing.
    QCOMPARE(readFor(s, 1000).loudFrames, 0L);
    QVERIFY(fallsQuiet(s, 1000, 10000));
    QCOMPARE(readFor(s, 1000).packets, 0);

    // A stop from another thread ends a long wait at once.
    {
        QElapsedTimer t;
        t.start();
        std::thread stopper([&s] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s.interruptRead();
        });
        LoopbackPacket p;
        QCOMPARE(s.readLoopback(p, 10000), 0);
        stopper.join();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    // 400 ms of a tone, at the output's own rate, heard whole: all of it but what the server
    // renders before it delivers to the capture again (PulseAudio resumes an output a moment
    // before its monitor, and so loses the output's first block: 10 ms here). The player keeps a
    // buffer that a busy machine does not drain, so all of the tone plays.
    const std::vector<float> played = audiotestkit::tone(400, rate, 2, rate * 2 / 5);
    long loudPlayed = 0;
    for (size_t i = 0; i < played.size(); i += 2)
        loudPlayed += std::fabs(played[i]) > 0.01f ? 1 : 0;
    audiotestkit::TonePlayer player;
    QVERIFY(player.start(sink, played, rate, 2, 300));
    Reading heard;
    QElapsedTimer t;
    t.start();
    while (!player.finished(0) && t.elapsed() < 20000)
        heard += readFor(s, 50);
    // What the stream played last comes within the capture's own latency.
    heard += readFor(s, 500);
    QVERIFY2(heard.loudFrames >= loudPlayed * 99 / 100 - rate / 100,
             qPrintable(QStringLiteral("%1 of %2 frames heard").arg(heard.loudFrames).arg(loudPlayed)));

    // Quiet again once the stream is gone.
    QVERIFY(fallsQuiet(s, 1000, 10000));
    QCOMPARE(readFor(s, 1000).packets, 0);
    s.stopLoopback();
}

// A stream its program has paused plays nothing: the capture falls quiet as if it were gone, and
// wakes as soon as the program resumes it. The output made for the capture then starts afresh
// instead of finishing the silence it rendered ahead while idle, so the resumed sound comes at
// once and not a second late in a burst.
void TestAudio::streamPausedByItsProgramDoesNotPlay()
{
    Session s;
    QVERIFY2(s.open(5000), qPrintable(s.lastError()));
    const QString sink = QStringLiteral("tst_audio_paused_%1").arg(QCoreApplication::applicationPid());
    const int module = s.createNullOutput(sink, QStringLiteral("paused"), s.defaultOutput(5000), 5000);
    QVERIFY2(module >= 0, qPrintable(s.lastError()));
    const auto unload = qScopeGuard([&] { s.removeNullOutput(sink, module, 5000); });

    audiotestkit::PausableStream player;
    QVERIFY(player.start(sink, audiotestkit::tone(400, 44100, 2, 4410), 44100, 2, true));
    QVERIFY(s.startLoopback(sink, 10, 5000));
    // Zeros at most, then nothing.
    QCOMPARE(readFor(s, 500).loudFrames, 0L);
    QVERIFY(fallsQuiet(s, 1000, 10000));
    QCOMPARE(s.playingStreams(), 0);

    QVERIFY(player.setPaused(false));
    QTRY_COMPARE_WITH_TIMEOUT((readFor(s, 10), s.playingStreams()), 1, 10000);
    // The output's own account of how far ahead it has rendered.
    double latencyUs = -1;
    for (const QJsonValue &v : audiotestkit::pactlList(QStringLiteral("sinks")))
        if (v.toObject().value(QStringLiteral("name")).toString() == sink)
            latencyUs =
                v.toObject().value(QStringLiteral("latency")).toObject().value(QStringLiteral("actual")).toDouble();
    QVERIFY2(latencyUs >= 0 && latencyUs < 300000, qPrintable(QString::number(latencyUs)));
    long loud = 0;
    QElapsedTimer t;
    t.start();
    while (loud < 4410 && t.elapsed() < 10000)
        loud += readFor(s, 100).loudFrames;
    QVERIFY2(loud >= 4410, qPrintable(QString::number(loud)));

    QVERIFY(player.setPaused(true));
    QVERIFY(fallsQuiet(s, 1000, 10000));
    QCOMPARE(s.playingStreams(), 0);
    s.stopLoopback();
}

// An output made for the engine: it has the format of the output it stands in for, streams move
// into it and out, and only the module that holds it is ever unloaded for it.
void TestAudio::nullOutputAndStreamMoves()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString like = QStringLiteral("tst_audio_like_") + pid;
    const QString likeModule = loadNullSink(
        like, {QStringLiteral("rate=48000"), QStringLiteral("channels=6"),
               QStringLiteral("channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right")});
    QVERIFY(!likeModule.isEmpty());
    const auto unload = qScopeGuard([&] { audiotestkit::pactl({QStringLiteral("unload-module"), likeModule}); });

    Session s;
    QVERIFY2(s.open(5000), qPrintable(s.lastError()));
    const QString id = QStringLiteral("tst_audio_made_") + pid;
    QCOMPARE(s.createNullOutput(QStringLiteral("bad name"), QStringLiteral("x"), like, 5000), -1);
    QCOMPARE(s.createNullOutput(id, QStringLiteral("a \"quoted\" name"), like, 5000), -1);
    QCOMPARE(s.createNullOutput(id, QStringLiteral("x"), QStringLiteral("no_such_output"), 5000), -1);
    QVERIFY(!audiotestkit::sinkExists(id));

    const int module = s.createNullOutput(id, QStringLiteral("Made for a test"), like, 5000);
    QVERIFY2(module >= 0, qPrintable(s.lastError()));
    QCOMPARE(s.nullOutputOf(module, 5000), id);
    QCOMPARE(s.nullOutputModule(id, 5000), module);
    QCOMPARE(s.nullOutputModule(QStringLiteral("no_such_output"), 5000), -1);
    bool found = false;
    for (const auto &o : s.outputs(5000))
        if (o.id == id) {
            found = true;
            QCOMPARE(o.description, QStringLiteral("Made for a test"));
            QCOMPARE(o.sampleRate, 48000);
            QCOMPARE(o.channels, 6);
        }
    QVERIFY(found);
    // The same identifier again: refused, so that an identifier names one output only.
    QCOMPARE(s.createNullOutput(id, QStringLiteral("x"), like, 5000), -1);
    QCOMPARE(audiotestkit::sinksStartingWith(id), QStringList{id});

    // A stream moves in and out.
    audiotestkit::EndlessPlayer player;
    QVERIFY(player.start(like, 400, 48000));
    QTRY_COMPARE_WITH_TIMEOUT(audiotestkit::sinkOfProcess(player.pid()), like, 10000);
    uint32_t index = 0;
    bool listed = false;
    for (const auto &st : s.streams(5000, &listed))
        if (st.output == like) {
            index = st.index;
            QVERIFY(!st.corked);
        }
    QVERIFY(listed);
    QVERIFY(s.moveStream(index, id, 5000));
    QCOMPARE(audiotestkit::sinkOfProcess(player.pid()), id);
    QVERIFY(!s.moveStream(index, QStringLiteral("no_such_output"), 5000));
    QVERIFY(!s.moveStream(0xfffffff0u, like, 5000));

    // Not by another module's number, nor an output of another kind.
    QVERIFY(!s.removeNullOutput(id, likeModule.toInt(), 5000));
    QVERIFY(audiotestkit::sinkExists(id));
    QCOMPARE(s.nullOutputOf(0, 5000), QString());  // the server's own protocol module
    QVERIFY(s.removeNullOutput(id, module, 5000));
    QVERIFY(!audiotestkit::sinkExists(id));
    QVERIFY(s.removeNullOutput(id, module, 5000));  // gone already
    // What played into it carries on elsewhere.
    QVERIFY(!audiotestkit::sinkOfProcess(player.pid()).isEmpty());
}

NORVALT_LAB_GUILESS_MAIN(TestAudio, labneeds::kSound)
#include "tst_audio.moc"
