#include "platform/audio.h"
#include "tests/support/audiotestkit.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <thread>

using platform::audio::LoopbackPacket;
using platform::audio::Session;

class tst_audio : public QObject
{
    Q_OBJECT

private slots:
    void hungServerTimesOut();
    void unopenedSessionFailsAtOnce();
    void liveServer();
    void pausedWhileNothingPlays();
};

// A sound server that accepts the connection and then never says a word.
void tst_audio::hungServerTimesOut()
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
    QVERIFY(!held.isEmpty()); // it really got as far as the server
}

void tst_audio::unopenedSessionFailsAtOnce()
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

void tst_audio::liveServer()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the lab's sound server");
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
    QVERIFY(s.startLoopback(def, 10, 5000));
    // Packets of about 10 ms come from the start, zeros while nothing plays, for a while at least.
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
struct Reading
{
    int packets = 0;
    long loudFrames = 0;  // frames whose first channel is above -40 dBFS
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
} // namespace

// An output that nothing plays into gives no packets, as a capture of played sound only would:
// the capture does not wake for packets of zeros. A stream that starts is heard from its first
// sound, and once it is gone the capture falls quiet again.
void tst_audio::pausedWhileNothingPlays()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the lab's sound server");
    // An output of its own: nothing else in the run plays into it.
    const QString sink = QStringLiteral("tst_audio_quiet_%1").arg(QCoreApplication::applicationPid());
    bool loaded = false;
    const QString module = QString::fromLatin1(
        audiotestkit::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=") + sink, QStringLiteral("rate=44100"),
                             QStringLiteral("channels=2")},
                            &loaded)
            .trimmed());
    QVERIFY(loaded);
    const auto unload = qScopeGuard([&] { audiotestkit::pactl({QStringLiteral("unload-module"), module}); });

    Session s;
    QVERIFY2(s.open(5000), qPrintable(s.lastError()));
    QVERIFY(s.startLoopback(sink, 10, 5000));

    // Zeros for a moment after the start, then nothing.
    QVERIFY(readFor(s, 3000).packets > 0);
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

    // 400 ms of a tone, heard whole, from its start.
    const int rate = 44100;
    const int toneFrames = rate * 2 / 5;
    audiotestkit::TonePlayer player;
    QVERIFY(player.start(sink, audiotestkit::tone(400, rate, 2, toneFrames), rate, 2));
    long heard = 0;
    QElapsedTimer t;
    t.start();
    while (!player.finished(0) && t.elapsed() < 10000)
        heard += readFor(s, 50).loudFrames;
    heard += readFor(s, 500).loudFrames;
    QVERIFY2(heard >= long(toneFrames * 0.95), qPrintable(QStringLiteral("%1 of %2 frames heard").arg(heard).arg(toneFrames)));

    // Quiet again once the stream is gone.
    QVERIFY(fallsQuiet(s, 1000, 10000));
    QCOMPARE(readFor(s, 1000).packets, 0);
    s.stopLoopback();
}

QTEST_GUILESS_MAIN(tst_audio)
#include "tst_audio.moc"
