// A cast of the lab's screen end to end: the real fast (shared-memory) grabber and the software
// encoder send to the fake receiver, whose decoder must show the picture drawn on the screen in
// its place and in its colours (a swapped channel, a wrong stride or a flipped picture fail).
#include "tests/peers/fakereceiver/fakereceiver.h"

#include "foundation/settings.h"
#include "mirror/video/desktop_namager.h"
#include "platform/capture.h"
#include "platform/screen.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QWidget>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace fakereceiver;

// The X connection's reader thread sometimes leaves an allocation behind at exit, made through
// QtCore, whose frames the fast unwinder cannot follow into the X libraries (so the lab's
// suppressions never see them). Full unwinding lets the suppressions match; leaks of our own
// code are still reported, with whole stacks.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

// Full screen: four quadrants in distinct colours and a yellow square near the top-left
// corner, so that position, orientation and channel order all show.
class Picture : public QWidget
{
public:
    Picture() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, QColor(220, 20, 20));             // red
        p.fillRect(w, 0, width() - w, h, QColor(20, 200, 20));   // green
        p.fillRect(0, h, w, height() - h, QColor(20, 20, 220));  // blue
        p.fillRect(w, h, width() - w, height() - h, QColor(240, 240, 240));
        p.fillRect(100, 100, 200, 120, QColor(250, 230, 0));  // yellow
    }
};

bool near(QRgb got, QColor want, int tolerance = 40)
{
    return qAbs(qRed(got) - want.red()) <= tolerance && qAbs(qGreen(got) - want.green()) <= tolerance
           && qAbs(qBlue(got) - want.blue()) <= tolerance;
}

// The descriptor of this process's TCP connection to address:port, or -1.
int connectionTo(const char *address, quint16 port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET)
            continue;
        if (ntohs(peer.sin_port) == port && peer.sin_addr.s_addr == inet_addr(address))
            return fd;
    }
    return -1;
}

int socketOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, option, &value, &length) == 0 ? value : -1;
}

QString describe(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

}  // namespace

class TestVideoCast : public QObject
{
    Q_OBJECT

private slots:
    void screenReachesTheReceiver()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs the lab's X server");
        QVERIFY(platform::capture::fastCaptureAvailable());
        setExtendScreenEnable(0);
        const QRect screen = platform::primaryMonitorRect();
        Picture picture;
        picture.setGeometry(screen);
        picture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picture));
        QCursor::setPos(screen.right(), screen.bottom());

        FakeReceiver rx(QStringLiteral("127.0.14.250"));
        QVERIFY2(rx.start(), qPrintable(rx.errorString()));
        desktop_namager pipeline(QStringLiteral("127.0.14.250"));
        desktop_namager::Parts parts;
        parts.hardwareAvailable = [] { return false; };  // this machine has no encoder chip
        pipeline.setParts(parts);
        pipeline.setDrawCursor(false);
        pipeline.startMirror();

        // Wait on the picture itself: the first frames may show the screen before the window.
        const struct
        {
            QPoint at;
            QColor colour;
        } probes[] = {
            {{screen.width() / 4, screen.height() / 4 + 100}, QColor(220, 20, 20)},
            {{screen.width() * 3 / 4, screen.height() / 4}, QColor(20, 200, 20)},
            {{screen.width() / 4, screen.height() * 3 / 4}, QColor(20, 20, 220)},
            {{screen.width() * 3 / 4, screen.height() * 3 / 4}, QColor(240, 240, 240)},
            {{200, 160}, QColor(250, 230, 0)},
            {{90, 160}, QColor(220, 20, 20)},   // just left of the square
            {{200, 230}, QColor(220, 20, 20)},  // just below it
        };
        QImage last;
        QString mismatch;
        QElapsedTimer t;
        t.start();
        bool ok = false;
        while (!ok && t.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QTest::qWait(100);
            last = rx.lastPicture();
            if (last.isNull())
                continue;
            mismatch.clear();
            if (last.size() != screen.size())
                mismatch = QStringLiteral("size %1x%2").arg(last.width()).arg(last.height());
            for (const auto &probe : probes) {
                if (!mismatch.isEmpty())
                    break;
                const QRgb got = last.pixel(probe.at);
                if (!near(got, probe.colour))
                    mismatch = QStringLiteral("at %1,%2: %3").arg(probe.at.x()).arg(probe.at.y()).arg(describe(got));
            }
            ok = mismatch.isEmpty();
        }
        // The video socket's options hold on the live connection: the pipeline's send buffer
        // (Linux doubles the request and keeps at least 4608 bytes; without the request the
        // kernel would size it itself, to megabytes) and no Nagle delay.
        const int video = connectionTo("127.0.14.250", desktop_namager::kVideoPort);
        const int sendBuffer = video >= 0 ? socketOption(video, SOL_SOCKET, SO_SNDBUF) : -1;
        const int noDelay = video >= 0 ? socketOption(video, IPPROTO_TCP, TCP_NODELAY) : -1;
        pipeline.stopMirror();
        QVERIFY(video >= 0);
        QCOMPARE(sendBuffer, qMax(2 * desktop_namager::kSendBufferBytes, 4608));
        QCOMPARE(noDelay, 1);
        if (!ok && !last.isNull())
            last.save(QDir::temp().filePath(QStringLiteral("videocast-last.png")));
        // For a person to look at: NORVALT_VIDEOCAST_PNG=/path/picture.png.
        if (!last.isNull() && qEnvironmentVariableIsSet("NORVALT_VIDEOCAST_PNG"))
            last.save(qEnvironmentVariable("NORVALT_VIDEOCAST_PNG"));
        QVERIFY2(ok, qPrintable(mismatch));
        QCOMPARE(pipeline.getErrorCode(), 0);
        QVERIFY(pipeline.isFirstFrameSent());
        const QList<ProtocolError> errors = rx.protocolErrors();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().what));
        const QList<VideoMessage> messages = rx.videoMessages();
        QVERIFY(messages.size() >= 2);
        QCOMPARE(int(messages[0].type), 256);
        QCOMPARE(int(messages[1].type), 257);
        // The first frame begins at the encoder's four-byte start code, the key frame's; an SEI
        // that x264 puts in front of it behind a three-byte code is left out.
        QVERIFY2(messages[1].payload.startsWith(QByteArray("\x00\x00\x00\x01", 4)),
                 messages[1].payload.left(8).toHex().constData());
        QCOMPARE(messages[1].payload.at(4) & 0x1f, 5);
    }
};

QTEST_MAIN(TestVideoCast)
#include "tst_videocast.moc"
