#include "desktop_mouse.h"

#include "pointerimage.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "foundation/qslog/qslog.h"
#include "foundation/settings.h"

#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <cstring>
#include <memory>

namespace {
const uint32_t kPassMs = 16;

// The local pointer through a watch of its own: its position asked at every pass, its picture
// fetched and made again only after the shape changed.
PointerSource localPointer()
{
    auto watch = std::make_shared<platform::capture::PointerWatch>();
    auto cursor = std::make_shared<platform::capture::CursorImage>();
    auto image = std::make_shared<QImage>();
    return [watch, cursor, image](PointerSnapshot *out) {
        if (!watch->open())
            return false;
        bool shapeChanged = false;
        if (!watch->read(cursor.get(), &shapeChanged))
            return false;
        if (shapeChanged) {
            *image = QImage();
            if (cursor->width > 0 && cursor->height > 0) {
                QImage made(cursor->width, cursor->height, QImage::Format_ARGB32);
                for (int row = 0; row < cursor->height; ++row)
                    memcpy(made.scanLine(row), cursor->pixels.data() + size_t(row) * size_t(cursor->width),
                           size_t(cursor->width) * 4);
                *image = made;
            }
        }
        out->shown = cursor->width > 0 && cursor->height > 0;
        out->topLeft = QPoint(cursor->x - cursor->xhot, cursor->y - cursor->yhot);
        out->serial = cursor->serial;
        out->image = *image;
        return true;
    };
}
}  // namespace

desktop_mouse::desktop_mouse(const QString &address, QObject *parent) : QObject(parent), m_ip(address)
{
}

desktop_mouse::~desktop_mouse()
{
    stopSendMouse();
}

void desktop_mouse::startSendMouse()
{
    char trace[4096];
    formatTrace(trace, "desktop_mouse startSendMouse begin \n");
    WorkerHandshake::Launch launch;
    launch.body = [this] { doWork(); };
    launch.worker = this;
    if (!m_handshake.startWorker(launch))
        return;
    formatTrace(trace, "desktop_mouse startSendMouse over \n");
}

void desktop_mouse::stopSendMouse()
{
    char trace[4096];
    formatTrace(trace, "desktop_mouse stopSendMouse begin\n");
    m_handshake.stopWorker();
    formatTrace(trace, "desktop_mouse stopSendMouse over  \n");
}

void desktop_mouse::pauseSendMouse(bool flag)
{
    m_paused.storeRelease(flag ? 1 : 0);
}

void desktop_mouse::doWork()
{
    m_handshake.workerBegins();
    QUdpSocket socket;
    const QHostAddress address(m_ip);
    const uint32_t started = platform::tickCount();
    uint32_t lastPassEnd = started;
    bool first = true;

    // The PNG is made again only when the picture changes.
    quint64 lastSerial = 0;
    QByteArray lastPng;

    // Made and used on this thread: the watch's connection is the loop's own.
    PointerSource source = m_source ? m_source : localPointer();

    while (m_handshake.keepRunning()) {
        // The 16 ms count from the end of the previous pass: a slow pass is followed by a pause
        // all the same.
        const uint32_t elapsed = platform::tickCount() - lastPassEnd;
        if (!first && elapsed < kPassMs)
            platform::sleepMs(kPassMs - elapsed);
        first = false;
        sendPass(source, socket, address, &lastSerial, &lastPng);
        lastPassEnd = platform::tickCount();
    }

    source = nullptr;  // the watch's connection closes here, before the loop reports its end
    if (platform::tickCount() - started < 100)
        platform::sleepMs(50);
    m_handshake.workerEnds();
}

// One pass: nothing while the extended screen is on, else one datagram (built, and sent unless
// paused).
void desktop_mouse::sendPass(const PointerSource &source, QUdpSocket &socket, const QHostAddress &address,
                             quint64 *lastSerial, QByteArray *lastPng)
{
    if (getExtendScreenEnable() != 0)
        return;

    PointerSnapshot snap;
    const bool have = source(&snap);
    const bool visible = have && snap.shown && pointerimage::hasVisiblePixel(snap.image);
    QByteArray datagram;
    if (!visible) {
        datagram = pointerimage::datagram(false, 0, 0, QByteArray());
    } else {
        // The primary monitor as it is now (it need not start at the desktop's origin): a
        // change of the layout shows in this very datagram.
        const QRect primary = platform::primaryMonitorRect();
        const QPoint pos = pointerimage::scaleToReceiver(snap.topLeft - primary.topLeft(), primary.size());
        if (snap.serial == 0 || snap.serial != *lastSerial || lastPng->isEmpty()) {
            *lastPng = pointerimage::png(snap.image);
            *lastSerial = snap.serial;
        }
        datagram = pointerimage::datagram(true, pos.x(), pos.y(), *lastPng);
    }
    m_built.fetchAndAddRelaxed(1);
    if (!m_paused.loadAcquire()) {
        socket.writeDatagram(datagram, address, m_port);
        socket.flush();
    }
}
