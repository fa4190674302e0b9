#include "platform/audio.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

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
    // The monitor runs even while nothing plays: packets of about 10 ms keep coming.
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

QTEST_GUILESS_MAIN(tst_audio)
#include "tst_audio.moc"
