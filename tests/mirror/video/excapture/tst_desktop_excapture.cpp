#include "tests/support/logcapture.h"
#include "tests/support/standin.h"

#include "mirror/video/desktop_excapture.h"
#include "mirror/vmon/virtualmonitor.h"
#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"
#include "tools/vmon-standin/picture.h"

#include <QMutex>
#include <QtTest>

#include <memory>

namespace {

using Capture = LogCapture;
Capture *g_log = nullptr;

// Whether a tightly packed buffer holds the stand-in's picture of the frame in its first pixel.
bool tightSyntheticFrame(const unsigned char *buffer, int width, int height)
{
    const auto *px = reinterpret_cast<const uint32_t *>(buffer);
    const uint32_t frame = px[0];
    if (frame == 0)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = (y == 0 ? 1 : 0); x < width; ++x)
            if (px[y * width + x] != picture::pixelAt(x, y, width, frame))
                return false;
    return true;
}

MonitorDevice *heldDevice()
{
    QMutexLocker locker(&currentMonitorDeviceLock);
    return currentMonitorDevice;
}

}  // namespace

class TestDesktopExcapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { g_log = installLogCapture(); }
    void init() { g_log->take(); }
    void cleanup()
    {
        destroyVirtualMonitor();
        platform::clearFakeMonitorLayout();
    }

    void sizeFromTheMonitorLayout()
    {
        fakeLayoutWithMonitor(64, 48);
        desktop_excapture grabber(nullptr);
        QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);
        QCOMPARE(
            g_log->take().filter(QStringLiteral("desktop_excapture screen-real: x = 1920 y = 0 w=64 h=48 ")).size(), 1);
        // No device: the buffer as it is, never a wait.
        QCOMPARE(grabber.grab(), grabber.getBuffer());
        QVERIFY(grabber.getBuffer());
    }

    void withoutVirtualMonitorItCannotDeliver()
    {
        fakeLayoutWithoutMonitor();
        desktop_excapture grabber(nullptr);
        QCOMPARE(grabber.getBufferSize(), 0);
        QVERIFY(!grabber.grab());
    }

    void framesInTheirPitch_data()
    {
        QTest::addColumn<QString>("pitch");
        QTest::addColumn<int>("width");
        QTest::newRow("tight rows: one block") << QStringLiteral("tight") << 64;
        QTest::newRow("padded rows") << QStringLiteral("300") << 64;
        QTest::newRow("16-pixel rows given as 0") << QStringLiteral("zero") << 70;
    }
    void framesInTheirPitch()
    {
        QFETCH(QString, pitch);
        QFETCH(int, width);
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("%1x48").arg(width)}));
        QVERIFY(standin.ok(QStringLiteral("pitch ") + pitch));
        fakeLayoutWithMonitor(width, 48);
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldDevice());
        grabber.setDrawCursor(1);
        unsigned char *frame = grabber.grab();
        QCOMPARE(frame, grabber.getBuffer());
        QVERIFY(tightSyntheticFrame(frame, width, 48));
        const uint32_t first = *reinterpret_cast<uint32_t *>(frame);
        QVERIFY(grabber.grab());
        QVERIFY(*reinterpret_cast<uint32_t *>(frame) > first);
        QVERIFY(tightSyntheticFrame(frame, width, 48));
    }

    void monitorResizedAfterConstruction()
    {
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}));
        fakeLayoutWithMonitor(64, 48);
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldDevice());
        unsigned char *frame = grabber.grab();
        QVERIFY(frame);
        const uint32_t shown = *reinterpret_cast<uint32_t *>(frame);
        const int waits = standin.stat(QStringLiteral("waits"));
        g_log->take();
        fakeLayoutWithMonitor(80, 48);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(grabber.grab(), frame);  // the previous picture, unchanged
            QCOMPARE(*reinterpret_cast<uint32_t *>(frame), shown);
        }
        QCOMPARE(g_log->take().filter(QStringLiteral("ex capture resolution changed")).size(), 3);
        QCOMPARE(standin.stat(QStringLiteral("waits")), waits);
    }

    void deliveredFrameOfAnotherSize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("smaller") << QStringLiteral("32 24");
        // Same area, other shape: rows of the wrong length would run past the section.
        QTest::newRow("same area") << QStringLiteral("48 64");
    }
    void deliveredFrameOfAnotherSize()
    {
        QFETCH(QString, size);
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}));
        fakeLayoutWithMonitor(64, 48);
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldDevice());
        QVERIFY(grabber.grab());
        QVERIFY(standin.ok(QStringLiteral("size ") + size));
        g_log->take();
        QVERIFY(!grabber.grab());
        QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);  // try again next frame
        QCOMPARE(g_log->take().filter(QStringLiteral("ex capture resolution changed")).size(), 1);
    }

    void failedWait()
    {
        StandIn standin;
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}));
        fakeLayoutWithMonitor(64, 48);
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldDevice());
        QVERIFY(standin.ok(QStringLiteral("fail 0x222408 1")));
        QVERIFY(!grabber.grab());
        QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);
        QVERIFY(!g_log->take().filter(QStringLiteral("ex capture err: ")).isEmpty());
        QVERIFY(grabber.grab());
    }
};

QTEST_GUILESS_MAIN(TestDesktopExcapture)
#include "tst_desktop_excapture.moc"
