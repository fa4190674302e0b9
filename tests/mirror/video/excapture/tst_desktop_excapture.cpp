/*
 * Runs desktop_excapture against a faked monitor layout and a scripted StandIn that plays the
 * virtual monitor's device. A test first sets the layout or starts the StandIn and, where frames
 * are wanted, calls createVirtualMonitor and hands heldMonitorDevice() to the grabber, whose
 * buffer size is already fixed once it is constructed. Commands sent to the StandIn then change
 * the pitch, the size or the outcome of later frames. The returned pointer, the pixels and the log
 * lines show how the grabber reacted.
 */
#include "tests/support/standin.h"

#include "mirror/video/desktop_excapture.h"
#include "mirror/vmon/virtualmonitor.h"

#include <QtTest>

namespace {

// Whether a tightly packed buffer holds the stand-in's picture.
bool tightSyntheticFrame(const unsigned char *buffer, int width, int height)
{
    return showsStandInPicture(buffer, width, height, size_t(width) * 4);
}

}  // namespace

class TestDesktopExcapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_cases.initTestCase(); }
    void init() { m_cases.init(); }
    void cleanup() { m_cases.cleanup(); }

    void sizeFromTheMonitorLayout()
    {
        fakeLayoutWithMonitor(64, 48);
        desktop_excapture grabber(nullptr);
        QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);
        QCOMPARE(m_cases.log->take()
                     .filter(QStringLiteral("desktop_excapture screen-real: x = 1920 y = 0 w=64 h=48 "))
                     .size(),
                 1);
        // No device: the buffer as it is, never a wait.
        QCOMPARE(grabber.grab(), grabber.getBuffer());
        // The comparison above would also hold for two null pointers, so the buffer is checked by
        // itself.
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
        // 64 pixels take 256 bytes, so a pitch of 300 leaves padding that must not reach the tight
        // buffer.
        QTest::newRow("padded rows") << QStringLiteral("300") << 64;
        // 70 is no multiple of 16: rows padded to 80 pixels take 320 bytes against 280 of picture.
        // A width of 64 would hide a missed round-up.
        QTest::newRow("16-pixel rows given as 0") << QStringLiteral("zero") << 70;
    }
    void framesInTheirPitch()
    {
        QFETCH(QString, pitch);
        QFETCH(int, width);
        StandIn standin;
        QVERIFY(standin.startWithMonitor(width, 48));
        QVERIFY(standin.ok(QStringLiteral("pitch ") + pitch));
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldMonitorDevice());
        grabber.setDrawCursor(1);
        unsigned char *frame = grabber.grab();
        QCOMPARE(frame, grabber.getBuffer());
        QVERIFY(tightSyntheticFrame(frame, width, 48));
        // The first pixel, read as one number, grows from frame to frame and so tells a new
        // picture from a repeated one.
        const uint32_t first = *reinterpret_cast<uint32_t *>(frame);
        QVERIFY(grabber.grab());
        QVERIFY(*reinterpret_cast<uint32_t *>(frame) > first);
        QVERIFY(tightSyntheticFrame(frame, width, 48));
    }

    void monitorResizedAfterConstruction()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldMonitorDevice());
        unsigned char *frame = grabber.grab();
        QVERIFY(frame);
        const uint32_t shown = *reinterpret_cast<uint32_t *>(frame);
        const int waits = standin.stat(QStringLiteral("waits"));
        // Empties the log so that the count below covers only the three grabs.
        m_cases.log->take();
        // Only the layout changes here. The grabber keeps its 64x48 buffer, so each grab must
        // notice the mismatch, log it and return before it waits on the device.
        fakeLayoutWithMonitor(80, 48);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(grabber.grab(), frame);  // the previous picture, unchanged
            QCOMPARE(*reinterpret_cast<uint32_t *>(frame), shown);
        }
        QCOMPARE(m_cases.log->take().filter(QStringLiteral("ex capture resolution changed")).size(), 3);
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
        QVERIFY(standin.startWithMonitor(64, 48));
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldMonitorDevice());
        QVERIFY(grabber.grab());
        QVERIFY(standin.ok(QStringLiteral("size ") + size));
        m_cases.log->take();
        // A wrong size in the delivered frame gives null, unlike a changed layout, which gives the
        // previous picture again.
        QVERIFY(!grabber.grab());
        QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);  // try again next frame
        QCOMPARE(m_cases.log->take().filter(QStringLiteral("ex capture resolution changed")).size(), 1);
    }

    void failedWait()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        QCOMPARE(createVirtualMonitor(), 0);
        desktop_excapture grabber(heldMonitorDevice());
        QVERIFY(standin.ok(QStringLiteral("fail 0x222408 1")));
        QVERIFY(!grabber.grab());
        QCOMPARE(grabber.getBufferSize(), 64 * 48 * 4);
        QVERIFY(!m_cases.log->take().filter(QStringLiteral("ex capture err: ")).isEmpty());
        // One failed wait must not stick: the next grab delivers again with the same grabber.
        QVERIFY(grabber.grab());
    }

private:
    StandInCases m_cases;
};

QTEST_GUILESS_MAIN(TestDesktopExcapture)
#include "tst_desktop_excapture.moc"
