#include "tests/support/standin.h"

#include "mirror/vmon/virtualmonitor.h"
#include "platform/vdisplay.h"
#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <memory>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::vdisplay::DisplayTarget;
using virtualmonitor::FrameAnswer;

Q_DECLARE_METATYPE(QVector<DisplayTarget>)

namespace {

// Reads the first four bytes of the picture as a counter that the tests expect to rise from frame
// to frame. The image must come from a successful wait, since pixels is dereferenced unchecked.
uint32_t frameNumber(const MonitorImage &image)
{
    return *reinterpret_cast<const uint32_t *>(image.pixels);
}

// A socket file that refuses connections, as a driver that died leaves behind.
void makeStaleInterface(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the array holds leaves the final zero of the cleared
    // struct in place, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ::unlink(path.c_str());
    // The socket is bound but never listens, so connecting to it is refused, and the file outlives
    // the close because a Unix socket path stays until it is unlinked.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
    ::close(fd);
}

}  // namespace

// Most device tests declare the StandIn first and the OwnMonitorDevice after it. C++ destroys
// locals in reverse order, so the device goes while the driver is still there to see the
// connection close; keep that order in new tests.
class TestVirtualMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_cases.initTestCase(); }
    // Qt Test calls init before and cleanup after each test row; both hand over to the shared
    // fixture.
    void init() { m_cases.init(); }
    void cleanup() { m_cases.cleanup(); }

    // --- the rules -------------------------------------------------------------------------

    void controlCodes()
    {
        QCOMPARE(virtualmonitor::kPlugInControl, 0x222404u);
        QCOMPARE(virtualmonitor::kWaitFrameControl, 0x222408u);
        QCOMPARE(virtualmonitor::kReleaseFrameControl, 0x22240Cu);
        QCOMPARE(virtualmonitor::kPlugOutControl, 0x222410u);
    }

    void parseAnswer()
    {
        // Each byte starts out different, so a field read from a wrong offset gives a wrong number
        // instead of a lucky zero. The flags are at 0, the width at 8, the height at 12 and the
        // pitch at 16, all little endian.
        uint8_t answer[44];
        for (int i = 0; i < 44; ++i)
            answer[i] = uint8_t(0xA0 + i);
        std::memcpy(answer, "\x25\x00\x00\x00", 4);
        std::memcpy(answer + 8, "\x56\x05\x00\x00", 4);   // 1366
        std::memcpy(answer + 12, "\x00\x03\x00\x00", 4);  // 768
        std::memcpy(answer + 16, "\x00\x00\x00\x00", 4);
        const FrameAnswer f = virtualmonitor::parseFrameAnswer(answer);
        QCOMPARE(f.flags, 0x25u);
        QCOMPARE(f.width, 1366u);
        QCOMPARE(f.height, 768u);
        // A pitch of 0 is passed on as it came; replacing it is the job of effectivePitch.
        QCOMPARE(f.pitch, 0u);
    }

    void pitch_data()
    {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("pitch");
        QTest::addColumn<qulonglong>("expected");
        // A pitch of 0 means the row is the width rounded up to a multiple of 16 pixels at 4 bytes
        // each: 1366 becomes 1376, and 1376 * 4 is 5504.
        QTest::newRow("0 with 1366") << 1366u << 0u << 5504ull;
        QTest::newRow("0 with a multiple of 16") << 1920u << 0u << 7680ull;
        QTest::newRow("0 with 1") << 1u << 0u << 64ull;
        // 5464 is exactly 1366 * 4; a pitch the driver gives is used without rounding.
        QTest::newRow("given is kept") << 1366u << 5464u << 5464ull;
        // Rounding up must be done in 64 bits: 0xFFFFFFFF becomes 0x100000000, which times 4 is
        // 0x400000000, while in 32 bits it would wrap to 0.
        QTest::newRow("0 with the largest width") << 0xFFFFFFFFu << 0u << 0x400000000ull;
    }
    void pitch()
    {
        QFETCH(uint, width);
        QFETCH(uint, pitch);
        QFETCH(qulonglong, expected);
        QCOMPARE(qulonglong(virtualmonitor::effectivePitch(width, pitch)), expected);
    }

    void fitsSection_data()
    {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<qulonglong>("pitch");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<bool>("fits");
        // Rows of 64 * 4 = 256 bytes times 48 rows need 12288 bytes, and exactly that many are
        // enough.
        QTest::newRow("exact") << 64u << 48u << 256ull << 256ull * 48 << true;
        QTest::newRow("one byte short") << 64u << 48u << 256ull << 256ull * 48 - 1 << false;
        // The last row needs its pixels but not its padding: 300 for the first row plus 256 for
        // the second is 556, less than 2 * 300.
        QTest::newRow("last row without its padding") << 64u << 2u << 300ull << 556ull << true;
        // The section is far larger than needed, so what refuses this frame is the pitch of 200,
        // below the 256 bytes that 64 pixels take.
        QTest::newRow("rows narrower than the width") << 64u << 48u << 200ull << (1ull << 30) << false;
        QTest::newRow("no width") << 0u << 48u << 256ull << (1ull << 30) << false;
        QTest::newRow("no height") << 64u << 0u << 256ull << (1ull << 30) << false;
        // Pitch times rows is about 2^66 here, more than 64 bits hold, so the rule must not depend
        // on a product that has wrapped.
        QTest::newRow("huge claims") << 0xFFFFFFFFu << 0xFFFFFFFFu << 0x400000000ull << ~0ull / 2 << false;
    }
    void fitsSection()
    {
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(qulonglong, pitch);
        QFETCH(qulonglong, size);
        QFETCH(bool, fits);
        QCOMPARE(virtualmonitor::frameFitsSection(width, height, pitch, size), fits);
    }

    void presence_data()
    {
        QTest::addColumn<QVector<DisplayTarget>>("targets");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("active");
        const DisplayTarget screen{QStringLiteral("HDMI-1"), true};
        QTest::newRow("none") << QVector<DisplayTarget>{} << false << false;
        QTest::newRow("absent") << QVector<DisplayTarget>{screen} << false << false;
        QTest::newRow("active") << QVector<DisplayTarget>{screen, {QStringLiteral("FWXVMON"), true}} << true << true;
        // Case is ignored in this lookup, unlike in getVirtualMonitorGeometry, which wants the
        // exact name.
        QTest::newRow("any case") << QVector<DisplayTarget>{{QStringLiteral("fwxVmon"), true}} << true << true;
        // The first entry decides even though a later one of the same name is active; the geometry
        // lookup takes the last one instead.
        QTest::newRow("first match wins")
            << QVector<DisplayTarget>{{QStringLiteral("FWXVMON"), false}, {QStringLiteral("FWXVMON"), true}} << true
            << false;
        QTest::newRow("prefix is not enough")
            << QVector<DisplayTarget>{{QStringLiteral("FWXVMON2"), true}} << false << false;
    }
    void presence()
    {
        QFETCH(QVector<DisplayTarget>, targets);
        QFETCH(bool, found);
        QFETCH(bool, active);
        const virtualmonitor::Presence p = virtualmonitor::findVirtualMonitor(targets);
        QCOMPARE(p.found, found);
        QCOMPARE(p.active, active);
    }

    // Seeded random descriptions: whatever the driver claims, a description that is accepted
    // keeps every byte of every row inside the section.
    void randomDescriptionsStayInsideTheSection()
    {
        QRandomGenerator rng(20201101);
        // Mixes four kinds of value: any 32-bit number, ordinary sizes below 4096, numbers within
        // 16 of the maximum to provoke overflow, and small ones below 64 that include 0.
        auto pick = [&rng]() -> uint32_t {
            switch (rng.bounded(4)) {
            case 0:
                return rng.generate();
            case 1:
                return rng.bounded(4096u);
            case 2:
                return 0xFFFFFFFFu - rng.bounded(16u);
            default:
                return rng.bounded(64u);
            }
        };
        int accepted = 0;
        for (int i = 0; i < 50000; ++i) {
            uint8_t answer[44];
            for (uint8_t &b : answer)
                b = uint8_t(rng.bounded(256u));
            // Width, height and pitch are overwritten with picked values, because evenly random
            // 32-bit numbers would hardly ever describe a frame that fits.
            for (int field : {8, 12, 16}) {
                const uint32_t v = pick();
                std::memcpy(answer + field, &v, 4);
            }
            const FrameAnswer f = virtualmonitor::parseFrameAnswer(answer);
            // Half of the sections are below 1 MiB and the others span the 32-bit range, so both
            // tight and roomy cases come up.
            const uint64_t section = rng.bounded(2) ? uint64_t(rng.generate()) : uint64_t(rng.bounded(1u << 20));
            const uint64_t pitch = virtualmonitor::effectivePitch(f.width, f.pitch);
            if (!virtualmonitor::frameFitsSection(f.width, f.height, pitch, section))
                continue;
            ++accepted;
            // Checked in 128-bit arithmetic, independently of the rule.
            const unsigned __int128 lastByte = (unsigned __int128)pitch * (f.height - 1) + uint64_t(f.width) * 4;
            // The height check also covers the sum above, where a height of 0 would make height -
            // 1 wrap around.
            QVERIFY(f.width > 0 && f.height > 0);
            QVERIFY(pitch >= uint64_t(f.width) * 4);
            QVERIFY(lastByte <= section);
        }
        // Without this a rule that refused everything would pass, as the checks in the loop run
        // for accepted descriptions alone.
        QVERIFY(accepted > 100);
    }

    void controlErrors()
    {
        // An aborted request is how a cancelled wait shows up, so it gets a result of its own; the
        // two other errors tried here both count as plain failure.
        QCOMPARE(virtualmonitor::resultOfControlError(platform::vdisplay::kErrorOperationAborted),
                 int(MONITOR_CANCELLED));
        QCOMPARE(virtualmonitor::resultOfControlError(platform::vdisplay::kErrorGenFailure), int(MONITOR_FAILED));
        QCOMPARE(virtualmonitor::resultOfControlError(platform::vdisplay::kErrorDeviceNotConnected),
                 int(MONITOR_FAILED));
    }

    // --- against the stand-in ------------------------------------------------------------------

    void nullArguments()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        MonitorImage image{};
        QCOMPARE(PlugInMonitor(nullptr), int(MONITOR_INVALID_ARG));
        QCOMPARE(PlugOutMonitor(nullptr), int(MONITOR_INVALID_ARG));
        QCOMPARE(WaitforMonitorImage(nullptr, &image), int(MONITOR_INVALID_ARG));
        QCOMPARE(CancelWaitMonitorImage(nullptr), int(MONITOR_INVALID_ARG));
        QCOMPARE(DestroyMonitorDevice(nullptr), int(MONITOR_INVALID_ARG));
        OwnMonitorDevice dev;
        QVERIFY(dev.d);
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        // The device is real and plugged in here, so the null image is the one thing that can be
        // refused.
        QCOMPARE(WaitforMonitorImage(dev.d, nullptr), int(MONITOR_INVALID_ARG));
        QCOMPARE(standin.stat(QStringLiteral("waits")), 0);  // the device was not asked
    }

    void noDriver()
    {
        QCOMPARE(isMonitorDriverReady(), 0);
        QVERIFY(!CreateMonitorDevice());
        QCOMPARE(createVirtualMonitor(), -1);
        const QStringList lines = m_cases.log->take();
        // The log text has two spaces before "begin", and the filter looks for that exact
        // substring.
        QVERIFY(lines.filter(QStringLiteral("Create monitor  begin")).size() == 1);
        QVERIFY(lines.filter(QStringLiteral("Create monitor failed waste time: ")).size() == 1);
        // A failed creation must leave no device in the shared holder, or a later caller would
        // take it for a working one.
        QVERIFY(!heldMonitorDevice());
    }

    void driverReadyLeavesNothingOpen()
    {
        StandIn standin;
        QVERIFY(standin.start());
        QCOMPARE(isMonitorDriverReady(), 1);
        QCOMPARE(standin.stat(QStringLiteral("opens")), 1);
        QTRY_COMPARE(standin.stat(QStringLiteral("open")), 0);
        QCOMPARE(standin.stat(QStringLiteral("plugins")), 0);
    }

    // "The first present interface": the lowest number that accepts a connection.
    void lowestAcceptingInterface()
    {
        const std::string cls = virtualmonitor::kInterfaceClass;
        makeStaleInterface(platform::vdisplay::interfacePath(cls, 0));
        StandIn second, third;
        // The higher number is started first, so a client that picked by age instead of by number
        // would choose wrongly.
        QVERIFY(third.start({QStringLiteral("--index"), QStringLiteral("2")}));
        QVERIFY(second.start({QStringLiteral("--index"), QStringLiteral("1")}));
        QCOMPARE(platform::vdisplay::firstPresentInterface(cls), platform::vdisplay::interfacePath(cls, 1));
        OwnMonitorDevice dev;
        QVERIFY(dev.d);
        // The connection went to interface 1, and interface 2 was not even tried.
        QCOMPARE(second.stat(QStringLiteral("open")), 1);
        QCOMPARE(third.stat(QStringLiteral("opens")), 0);
        ::unlink(platform::vdisplay::interfacePath(cls, 0).c_str());
    }

    // The interface is there but the device will not open: a record without a device.
    void deviceThatWillNotOpen()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(1920, 1080));
        QVERIFY(standin.ok(QStringLiteral("refuse-open on")));
        // A non-null result therefore does not prove that the device is usable; the calls that
        // follow report that.
        MonitorDevice *d = CreateMonitorDevice();
        QVERIFY(d);
        QCOMPARE(isMonitorDriverReady(), 1);
        QCOMPARE(PlugInMonitor(d), int(MONITOR_FAILED));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(d, &image), int(MONITOR_FAILED));
        // Cancelling has nothing to reach here and still reports OK, while plugging in, waiting
        // and plugging out fail.
        QCOMPARE(CancelWaitMonitorImage(d), int(MONITOR_OK));
        QCOMPARE(PlugOutMonitor(d), int(MONITOR_FAILED));
        // The record exists even without a device behind it and still has to be destroyed.
        QCOMPARE(DestroyMonitorDevice(d), int(MONITOR_OK));
        QCOMPARE(standin.stat(QStringLiteral("plugins")), 0);
    }

    void plugInWithoutMonitorGivesUpAfterTwoSeconds()
    {
        StandIn standin;
        QVERIFY(standin.start());
        // The driver accepts the plug-in, but the monitor never turns up in the layout, so the
        // client polls for it until it gives up.
        fakeLayoutWithoutMonitor();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(createVirtualMonitor(), -1);
        // The limit lies 50 ms under two seconds to allow for timer granularity.
        QVERIFY2(timer.elapsed() >= 1950, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!heldMonitorDevice());
        // The control is sent once; the polling does not repeat it.
        QCOMPARE(standin.stat(QStringLiteral("plugins")), 1);
        QTRY_COMPARE(standin.stat(QStringLiteral("open")), 0);
        QVERIFY(m_cases.log->take().filter(QStringLiteral("Create monitor failed waste time: ")).size() == 1);
    }

    void plugInControlFails()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(1920, 1080));
        QVERIFY(standin.ok(QStringLiteral("fail 0x222404")));
        OwnMonitorDevice dev;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_FAILED));
        QVERIFY(timer.elapsed() < 1500);  // no presence polling after a refused control
    }

    void plugOut()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(1920, 1080));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        QCOMPARE(PlugOutMonitor(dev.d), int(MONITOR_OK));
        QCOMPARE(standin.stat(QStringLiteral("plugouts")), 1);
        // The code of the plug-out control: its refusal is reported to the caller and not
        // swallowed.
        QVERIFY(standin.ok(QStringLiteral("fail 0x222410")));
        QCOMPARE(PlugOutMonitor(dev.d), int(MONITOR_FAILED));
    }

    // Under the lab's Xvfb the client plugs the monitor in, receives frames and closes it.
    void framesFromPlugInToDestroy()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        QCOMPARE(createVirtualMonitor(), 0);
        QVERIFY(m_cases.log->take().filter(QStringLiteral("Create monitor success waste time: ")).size() == 1);
        MonitorDevice *d = heldMonitorDevice();
        QVERIFY(d);
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(d, &image), int(MONITOR_OK));
        QCOMPARE(image.width, 64);
        QCOMPARE(image.height, 48);
        // 64 pixels of 4 bytes make 256, and 64 is already a multiple of 16, so a given and a
        // computed pitch would agree.
        QCOMPARE(image.pitch, 256);
        QVERIFY(showsStandInPicture(image));
        const uint32_t first = frameNumber(image);
        QCOMPARE(WaitforMonitorImage(d, &image), int(MONITOR_OK));
        // A higher number shows that the second wait brought a new frame and not the first one
        // again.
        QVERIFY(frameNumber(image) > first);
        QCOMPARE(standin.stat(QStringLiteral("plugged")), 1);
        QCOMPARE(destroyVirtualMonitor(), 0);
        // The monitor goes with the connection; nothing unplugs it.
        QTRY_COMPARE(standin.stat(QStringLiteral("plugged")), 0);
        QCOMPARE(standin.stat(QStringLiteral("plugouts")), 0);
        QCOMPARE(standin.stat(QStringLiteral("open")), 0);
    }

    void createTwiceKeepsOneMonitor()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(1920, 1080));
        QCOMPARE(createVirtualMonitor(), 0);
        // Empties the captured log, so that what is found below can come from the second call
        // alone.
        m_cases.log->take();
        MonitorDevice *held = heldMonitorDevice();
        QCOMPARE(createVirtualMonitor(), 0);
        QVERIFY(m_cases.log->take().filter(QStringLiteral("Create monitor")).isEmpty());
        // The second call reports success but keeps the same record, and the counters show that it
        // opened and plugged in nothing.
        QCOMPARE(heldMonitorDevice(), held);
        QCOMPARE(standin.stat(QStringLiteral("opens")), 1);
        QCOMPARE(standin.stat(QStringLiteral("open")), 1);
        QCOMPARE(standin.stat(QStringLiteral("plugins")), 1);
    }

    void waitWhileMonitorAbsentAsksNothing()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(1920, 1080));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        // The layout changes after a successful plug-in, as if the monitor had been switched off.
        // The wait looks at the layout first and returns without sending a request.
        fakeLayoutWithoutMonitor();
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_NO_IMAGE));
        QCOMPARE(standin.stat(QStringLiteral("waits")), 0);
    }

    void waitCancelledFromAnotherThread()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        QVERIFY(standin.ok(QStringLiteral("hold on")));
        QVERIFY(standin.ok(QStringLiteral("late on")));
        // -1 marks a wait that has not returned; it is atomic because the other thread writes it.
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            MonitorImage image{};
            result = WaitforMonitorImage(dev.d, &image);
        });
        // The cancel must not come before the request has reached the driver: a cancel with
        // nothing pending has no effect, and the join below would then block.
        QTRY_COMPARE(standin.stat(QStringLiteral("waits")), 1);
        QCOMPARE(result.load(), -1);
        QCOMPARE(CancelWaitMonitorImage(dev.d), int(MONITOR_OK));
        waiter.join();
        QCOMPARE(result.load(), int(MONITOR_CANCELLED));
        QTRY_COMPARE(standin.stat(QStringLiteral("cancels")), 1);

        // A cancel with nothing pending does not touch the next wait, and the late answer to
        // the cancelled one is not taken for the next one's.
        QCOMPARE(CancelWaitMonitorImage(dev.d), int(MONITOR_OK));
        QVERIFY(standin.ok(QStringLiteral("hold off")));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QCOMPARE(image.width, 64);
        QCOMPARE(image.height, 48);
        QVERIFY(showsStandInPicture(image));
    }

    void controlErrorThenRecovery()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        // The trailing 1 limits the failure to one request, so the second wait shows that an error
        // does not leave the device unusable.
        QVERIFY(standin.ok(QStringLiteral("fail 0x222408 1")));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_FAILED));
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
    }

    void answerWithoutFrame()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        QVERIFY(standin.ok(QStringLiteral("noframe on")));
        MonitorImage image{};
        // Nothing mapped yet: no image.
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_NO_IMAGE));
        QVERIFY(!image.pixels);
        QVERIFY(standin.ok(QStringLiteral("noframe off")));
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        // Keeps the description of the last real frame, to compare with what the client returns
        // when the driver answers without one.
        const MonitorImage before = image;
        QVERIFY(standin.ok(QStringLiteral("noframe on")));
        // Cleared so that the values compared below must have been written by the call and cannot
        // be left over from the previous one.
        image = MonitorImage{};
        // Mapped: the previous description.
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QCOMPARE(image.pixels, before.pixels);
        QCOMPARE(image.width, before.width);
        QCOMPARE(image.pitch, before.pitch);
    }

    void newSectionIsMappedAgain()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        // Kept for comparing addresses only; once the section is replaced the old view may be
        // unmapped and must not be read.
        const unsigned char *old = image.pixels;
        QVERIFY(standin.ok(QStringLiteral("recreate")));
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QVERIFY(image.pixels != old);
        // The new section is the one being drawn: frames keep moving in the new view.
        const uint32_t a = frameNumber(image);
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QVERIFY(frameNumber(image) > a);
        QVERIFY(showsStandInPicture(image));

        // A new size comes with a new section too.
        QVERIFY(standin.ok(QStringLiteral("size 32 24")));
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QCOMPARE(image.width, 32);
        QCOMPARE(image.height, 24);
        // 32 pixels of 4 bytes: the pitch follows the new size and is not carried over from the
        // 256 of the old one.
        QCOMPARE(image.pitch, 128);
        QVERIFY(showsStandInPicture(image));
    }

    void pitchZeroWith1366()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(1366, 8));
        // The driver now reports a pitch of 0, and the client has to work it out with the same
        // rounding as in the table above.
        QVERIFY(standin.ok(QStringLiteral("pitch zero")));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QCOMPARE(image.width, 1366);
        // 1376 * 4. With the unrounded 5464 each row would begin 40 bytes further off than the one
        // before, and the last of the 8 rows would be 280 bytes out.
        QCOMPARE(image.pitch, 5504);
        QVERIFY(showsStandInPicture(image));
    }

    void releaseIsSentBeforeTheFrameIsReturned()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        QVERIFY(standin.ok(QStringLiteral("release on")));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
            // Read directly after the wait returns and without polling: the release must already
            // have been counted by then.
            QCOMPARE(standin.stat(QStringLiteral("releases")), i);
        }
        QCOMPARE(standin.stat(QStringLiteral("missing_release")), 0);
        // A refused release makes the whole wait fail, even though a frame had been announced.
        QVERIFY(standin.ok(QStringLiteral("fail 0x22240C 1")));
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_FAILED));
    }

    // A driver that claims more rows than its section holds: refused before any pixel is read.
    void undersizedSection()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        QVERIFY(standin.ok(QStringLiteral("undersize on")));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_FAILED));
        QVERIFY(standin.ok(QStringLiteral("undersize off")));
        // Switching undersize off does not enlarge the section that exists, so a new one is made
        // before the next wait can succeed.
        QVERIFY(standin.ok(QStringLiteral("recreate")));
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QCOMPARE(image.height, 48);
    }

    // Destroying while another thread waits: the wait ends as cancelled, and (under the
    // sanitizers) never touches the freed record.
    void destroyDuringWait_data()
    {
        QTest::addColumn<bool>("throughDestroyVirtualMonitor");
        QTest::newRow("destroyVirtualMonitor") << true;
        QTest::newRow("DestroyMonitorDevice alone") << false;
    }
    void destroyDuringWait()
    {
        QFETCH(bool, throughDestroyVirtualMonitor);
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        QCOMPARE(createVirtualMonitor(), 0);
        // A plain copy of the pointer, which the waiting thread uses without the lock; after the
        // destroy it dangles and is not used again.
        MonitorDevice *d = heldMonitorDevice();
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(d, &image), int(MONITOR_OK));  // a view is held
        QVERIFY(standin.ok(QStringLiteral("hold on")));
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            MonitorImage img{};
            result = WaitforMonitorImage(d, &img);
        });
        // The first wait was the completed one above, so a count of 2 means that the second is now
        // pending at the driver.
        QTRY_COMPARE(standin.stat(QStringLiteral("waits")), 2);
        if (throughDestroyVirtualMonitor) {
            QCOMPARE(destroyVirtualMonitor(), 0);
        } else {
            // The shared pointer is read, destroyed and cleared under one lock, so another thread
            // that takes the lock cannot pick up a freed record.
            QMutexLocker locker(&currentMonitorDeviceLock);
            QCOMPARE(DestroyMonitorDevice(currentMonitorDevice), int(MONITOR_OK));
            currentMonitorDevice = nullptr;
        }
        waiter.join();
        QCOMPARE(result.load(), int(MONITOR_CANCELLED));
        QTRY_COMPARE(standin.stat(QStringLiteral("open")), 0);
    }

    // Garbage on the device's socket is ignored; the device still answers its client.
    void standInIgnoresGarbage()
    {
        StandIn standin;
        // Started with a size but without a monitor in the fake layout; that is added after the
        // junk, just before the plug-in needs it.
        QVERIFY(standin.start({QStringLiteral("--size"), QStringLiteral("64x48")}));
        const std::string path = platform::vdisplay::interfacePath(virtualmonitor::kInterfaceClass, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        QRandomGenerator rng(7);
        // 20 connections of 20 packets each, with a fixed seed so that a failure can be repeated.
        for (int round = 0; round < 20; ++round) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            QVERIFY(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
            for (int i = 0; i < 20; ++i) {
                QByteArray junk(int(rng.bounded(64u)), Qt::Uninitialized);
                for (char &c : junk)
                    c = char(rng.bounded(256u));
                // About one in three of the longer packets is cut to 12 bytes, so that it gets
                // past a check on length and the fields themselves are tested.
                if (rng.bounded(3) == 0 && junk.size() >= 12)
                    junk.resize(12);  // a well-sized request with random fields
                ::send(fd, junk.constData(), size_t(junk.size()), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
        fakeLayoutWithMonitor(64, 48);
        OwnMonitorDevice dev;
        QVERIFY(dev.d);
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QVERIFY(showsStandInPicture(image));
    }

    // Another user cannot make the section first: the object has an unguessable name, so one
    // made under the old predictable name changes nothing.
    void sectionNameTakenFirstByAnother()
    {
        const std::string predictable = platform::vdisplay::sectionObjectName(virtualmonitor::kSectionName);
        const int squat = ::shm_open(predictable.c_str(), O_RDWR | O_CREAT, 0666);
        QVERIFY(squat >= 0);
        // 16 bytes could not hold a 64x48 frame of 12288 bytes, so a client that mapped this
        // object would fail the wait below.
        QVERIFY(::ftruncate(squat, 16) == 0);
        // Giving a file to another user needs root; without it the object stays this user's and
        // the rest of the test still applies.
        if (::geteuid() == 0)
            QVERIFY(::fchown(squat, 65534, 65534) == 0);
        ::close(squat);
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QVERIFY(dev.d);
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        QVERIFY(showsStandInPicture(image));
        const std::string published = platform::vdisplay::publishedSection(virtualmonitor::kSectionName);
        // The published name begins with the plain one and goes on for more than 16 characters.
        QVERIFY(published.size() > predictable.size() + 16);
        QVERIFY(published.compare(0, predictable.size(), predictable) == 0);
        ::shm_unlink(predictable.c_str());
    }

    // The reader maps only an object that is this user's alone: one that another user owns, or
    // that others may write (and so shrink under the reader), is refused.
    void sectionNotOursIsRefused()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QVERIFY(dev.d);
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        MonitorImage image{};
        QCOMPARE(WaitforMonitorImage(dev.d, &image), int(MONITOR_OK));
        const std::string object = platform::vdisplay::publishedSection(virtualmonitor::kSectionName);
        QVERIFY(!object.empty());
        // On Linux a shared memory object appears as a file in /dev/shm, and its name already
        // begins with the slash.
        const std::string file = "/dev/shm" + object;
        std::unique_ptr<platform::vdisplay::SectionView> mine(
            platform::vdisplay::SectionView::open(virtualmonitor::kSectionName));
        // Shows that the untouched object opens, so the refusals below come from the changed mode
        // or owner and from nothing else.
        QVERIFY(mine);
        QVERIFY(::chmod(file.c_str(), 0666) == 0);
        QVERIFY(!platform::vdisplay::SectionView::open(virtualmonitor::kSectionName));
        // The mode is put back, so that the next step tests the owner alone.
        QVERIFY(::chmod(file.c_str(), 0600) == 0);
        if (::geteuid() == 0) {
            QVERIFY(::chown(file.c_str(), 65534, 65534) == 0);
            QVERIFY(!platform::vdisplay::SectionView::open(virtualmonitor::kSectionName));
            QVERIFY(::chown(file.c_str(), 0, 0) == 0);
        }
        // A published name that points elsewhere is not followed.
        const std::string nameFile = platform::vdisplay::sectionNameFile(virtualmonitor::kSectionName);
        QFile f(QString::fromStdString(nameFile));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("/../etc/passwd");
        f.close();
        QVERIFY(platform::vdisplay::publishedSection(virtualmonitor::kSectionName).empty());
    }

    // The pid file is never written through a link planted in its place.
    void pidFileLinkNotFollowed()
    {
        const std::string path = platform::vdisplay::interfacePath(virtualmonitor::kInterfaceClass, 0);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString victim = elsewhere.path() + QStringLiteral("/victim");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("untouched");
        v.close();
        QVERIFY(QFile::link(victim, QString::fromStdString(path + ".pid")));
        {
            StandIn standin;
            QVERIFY(standin.start(
                {QStringLiteral("--size"), QStringLiteral("64x48"), QStringLiteral("--index"), QStringLiteral("0")}));
        }
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("untouched"));
        ::unlink((path + ".pid").c_str());
    }

    void driverGoneDuringWait()
    {
        StandIn standin;
        QVERIFY(standin.startWithMonitor(64, 48));
        OwnMonitorDevice dev;
        QCOMPARE(PlugInMonitor(dev.d), int(MONITOR_OK));
        QVERIFY(standin.ok(QStringLiteral("hold on")));
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            MonitorImage image{};
            result = WaitforMonitorImage(dev.d, &image);
        });
        QTRY_COMPARE(standin.stat(QStringLiteral("waits")), 1);
        // The driver goes away while the request is pending. The wait must end by itself, and as
        // failed, not as cancelled, because no one cancelled it.
        standin.quit();
        waiter.join();
        QCOMPARE(result.load(), int(MONITOR_FAILED));
    }

private:
    // One fixture serves the whole class; its log collects the client's messages, and take() both
    // returns and clears them.
    StandInCases m_cases;
};

// Creates an application object without a GUI, so the tests need no display; the monitors come
// from the fake layout.
QTEST_GUILESS_MAIN(TestVirtualMonitor)
#include "tst_virtualmonitor.moc"
