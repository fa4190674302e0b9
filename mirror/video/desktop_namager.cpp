#include "desktop_namager.h"
#include "desktop_dccapture.h"
#include "desktop_dxgicapture.h"
#include "desktop_excapture.h"
#include "duplicationengine.h"
#include "ffencoder.h"
#include "iscreengrabber.h"
#include "videosender.h"
#include "videostream.h"
#include "mirror/vmon/virtualmonitor.h"

#include "encoder/core/iscreenencoder.h"
#include "encoder/core/qsvencoder.h"
#include "foundation/settings.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/securedesktop.h"
#include "foundation/qslog/qslog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kHeaderBufferSize = 64 * 1024;
constexpr int kConnectTimeoutMs = 3000;

std::atomic<bool> g_duplicationUnusable{false};
std::atomic<bool> g_duplicationAvailable{false};

bool duplicationAvailableDefault()
{
    // A positive answer is kept for the run; a negative one is asked again next time.
    if (g_duplicationAvailable.load())
        return true;
    const bool available = platform::capture::fastCaptureAvailable();
    if (available)
        g_duplicationAvailable = true;
    return available;
}

IScreenGrabber *makeGrabberDefault(desktop_namager::GrabberKind kind, unsigned long window)
{
    switch (kind) {
    case desktop_namager::GrabberKind::VirtualMonitor: {
        QMutexLocker locker(&currentMonitorDeviceLock);
        return new desktop_excapture(currentMonitorDevice);
    }
    case desktop_namager::GrabberKind::Duplication:
        return new desktop_dxgicapture(window);
    case desktop_namager::GrabberKind::Plain:
    case desktop_namager::GrabberKind::PlainExtended:
        break;
    }
    return new desktop_dccapture(window);
}

IScreenEncoder *makeEncoderDefault(desktop_namager::EncoderKind kind)
{
    if (kind == desktop_namager::EncoderKind::Hardware)
        return new QSVEncoder;
    return new FFEncoder;
}

bool isDesktopWindow(unsigned long window)
{
    return window == 0 || window == platform::capture::rootWindow();
}

QSize captureSizeDefault(unsigned long window)
{
    if (getExtendScreenEnable() != 0 && platform::monitors().size() > 1) {
        int width = 0, height = 0, x = 0, y = 0;
        getVirtualMonitorGeometry(width, height, x, y);
        return QSize(width, height);
    }
    // The desktop's client area is the primary screen, as the plain grabber copies it.
    if (isDesktopWindow(window))
        return platform::primaryMonitorRect().size();
    return platform::capture::windowClientSize(window);
}

} // namespace

desktop_namager::desktop_namager(const QString &address)
    : address(address)
{
    if (platform::hasSecureDesktop()) {
        secureFlagBlock = std::make_unique<QSharedMemory>(QStringLiteral("quorix_desktop_uac_visible"));
        secureFrameBlock = std::make_unique<QSharedMemory>(QStringLiteral("quorix_desktop_uac"));
    }
    QSettings ini(QStringLiteral("Quorix.ini"), QSettings::IniFormat);
    fps = ini.value(QStringLiteral("/Video/fps")).toInt();
    if (fps < 1)
        fps = 25;
    fps = std::min(fps, videostream::kMaxFps);

    outputBuffer.reset(new uint8_t[kOutputBufferSize]);
    headerBuffer.reset(new uint8_t[kHeaderBufferSize]);

    parts.makeGrabber = makeGrabberDefault;
    parts.makeEncoder = makeEncoderDefault;
    parts.hardwareAvailable = [] { return isHardwareEncoderAvailable() == 1; };
    parts.duplicationAvailable = duplicationAvailableDefault;
    parts.captureSize = captureSizeDefault;

    virtualMonitorPrimary = isVirtualMonitorPrimary();
    if (getExtendScreenEnable() != 0) {
        // The virtual monitor joins the desktop to the right of the primary screen as soon as it
        // is plugged in; unplugging it when the cast ends takes it away again.
        if (createVirtualMonitor() == 0) {
            QLOG_DEBUG() << "desktop extended onto the virtual monitor";
        } else {
            QLOG_DEBUG() << "no virtual monitor to extend the desktop onto";
        }
    }
}

desktop_namager::~desktop_namager()
{
    // Deleted while still casting: stop first rather than wait for a loop that never ends; a
    // loop that ended by itself is waited for.
    stopMirror();
    if (getExtendScreenEnable() != 0)
        destroyVirtualMonitor();
}

void desktop_namager::setParts(const Parts &p)
{
    if (p.makeGrabber)
        parts.makeGrabber = p.makeGrabber;
    if (p.makeEncoder)
        parts.makeEncoder = p.makeEncoder;
    if (p.hardwareAvailable)
        parts.hardwareAvailable = p.hardwareAvailable;
    if (p.duplicationAvailable)
        parts.duplicationAvailable = p.duplicationAvailable;
    if (p.captureSize)
        parts.captureSize = p.captureSize;
}

bool desktop_namager::duplicationUnusable()
{
    return g_duplicationUnusable.load();
}

void desktop_namager::resetDuplicationUnusable()
{
    g_duplicationUnusable = false;
}

void desktop_namager::setHwnd(unsigned long w)
{
    window = w;
}

void desktop_namager::setDrawCursor(bool draw)
{
    drawCursor = draw;
}

void desktop_namager::update(int width, int height, int newFps)
{
    if (!videostream::boundUpdate(&width, &height, &newFps))
        return;
    {
        QMutexLocker locker(&outputLock);
        if (width == outputWidth && height == outputHeight && newFps == fps)
            return;
        outputWidth = width;
        outputHeight = height;
        fps = newFps;
    }
    // Raised after the values are stored: the loop takes the request, then the snapshot.
    reinit = true;
}

desktop_namager::Snapshot desktop_namager::outputSnapshot()
{
    QMutexLocker locker(&outputLock);
    return Snapshot{outputWidth, outputHeight, fps};
}

void desktop_namager::startMirror()
{
    WorkerHandshake::Launch launch;
    launch.body = [this] { doWork(); };
    launch.worker = this;
    // A pipeline runs once; a second start waits for the first run to be over.
    launch.waitsForPreviousRun = true;
    sendHeader = 1;
    handshake.startWorker(launch);
}

void desktop_namager::stopMirror()
{
    const bool wasRunning = handshake.stopWorker([] {
        // A grab that waits for the virtual monitor's next frame returns at once.
        QMutexLocker deviceLocker(&currentMonitorDeviceLock);
        if (currentMonitorDevice)
            CancelWaitMonitorImage(currentMonitorDevice);
    });
    if (wasRunning)
        destroyVirtualMonitor();
}

void desktop_namager::initEncoder(int captureWidth, int captureHeight)
{
    int srcWidth = captureWidth;
    int srcHeight = captureHeight;
    if (srcWidth == 0 || srcHeight == 0) {
        const QSize screen = platform::primaryScreenSize();
        srcWidth = screen.width();
        srcHeight = screen.height();
    }
    const Snapshot out = current;
    if (!hardwareEncoderFailed && parts.hardwareAvailable()) {
        std::unique_ptr<IScreenEncoder> hw(parts.makeEncoder(EncoderKind::Hardware));
        if (hw && hw->init(srcWidth, srcHeight, 0, out.fps, out.width, out.height) == 0) {
            encoder = std::move(hw);
            return;
        }
        if (hw)
            hw->close();
    }
    encoder.reset(parts.makeEncoder(EncoderKind::Software));
    encoder->init(srcWidth, srcHeight, 0, out.fps, out.width, out.height);
    QLOG_DEBUG() << "Use FFEncoder";
}

void desktop_namager::releaseEncoder()
{
    if (encoder) {
        encoder->close();
        encoder.reset();
    }
}

void desktop_namager::initGrabber()
{
    const unsigned long w = window.load();
    if (virtualMonitorPrimary && getExtendScreenEnable() != 0) {
        grabberKind = GrabberKind::PlainExtended;
        QLOG_INFO() << "Use caputue dc1";
    } else if ([] {
                   QMutexLocker locker(&currentMonitorDeviceLock);
                   return currentMonitorDevice != nullptr;
               }()) {
        grabberKind = GrabberKind::VirtualMonitor;
        QLOG_INFO() << "Use capture idd";
    } else if (parts.duplicationAvailable() && !g_duplicationUnusable.load() && isDesktopWindow(w)) {
        grabberKind = GrabberKind::Duplication;
        QLOG_INFO() << "Use caputue dx";
    } else {
        grabberKind = GrabberKind::Plain;
        QLOG_INFO() << "Use caputue dc";
    }
    grabber.reset(parts.makeGrabber(grabberKind, w));
    grabberFresh = true;
    grabber->setDrawCursor(drawCursor.load() ? 1 : 0);
}

void desktop_namager::releaseGrabber()
{
    grabber.reset();
}

void desktop_namager::captureSize(int *width, int *height)
{
    const QSize size = parts.captureSize(window.load());
    *width = size.width() > 0 ? size.width() : 0;
    *height = size.height() > 0 ? size.height() : 0;
}

unsigned char *desktop_namager::secureDesktopFrame(int width, int height, bool *secure)
{
    *secure = false;
    // Not secure where there is no secure desktop: nothing to attach, no file to open.
    if (!secureFlagBlock || !secureFrameBlock)
        return nullptr;
    int shown = 0;
    if (secureFlagBlock->attach(QSharedMemory::ReadWrite)) {
        if (secureFlagBlock->lock()) {
            if (secureFlagBlock->size() >= int(sizeof(int32_t)))
                std::memcpy(&shown, secureFlagBlock->constData(), sizeof(int32_t));
            secureFlagBlock->unlock();
        }
        secureFlagBlock->detach();
    }
    if (shown != 1)
        return nullptr;
    *secure = true;
    unsigned char *frame = nullptr;
    if (secureFrameBlock->attach(QSharedMemory::ReadOnly)) {
        if (secureFrameBlock->lock()) {
            const int64_t blockSize = secureFrameBlock->size();
            int32_t count = 0;
            if (blockSize >= int64_t(sizeof(int32_t)))
                std::memcpy(&count, secureFrameBlock->constData(), sizeof(int32_t));
            const int64_t bufferSize = grabber->getBuffer() ? grabber->getBufferSize() : 0;
            if (videostream::secureFrameUsable(count, width, height, blockSize, bufferSize)) {
                secureFrame.resize(size_t(bufferSize));
                std::memcpy(secureFrame.data(),
                            static_cast<const uint8_t *>(secureFrameBlock->constData()) + 4,
                            size_t(count));
                frame = secureFrame.data();
            }
            secureFrameBlock->unlock();
        }
        secureFrameBlock->detach();
    }
    return frame;
}

int desktop_namager::sendMessage(const uint8_t *data, int length, int type)
{
    VideoSender sender(*socket, stopRequest);
    const VideoSender::Result result = sender.send(data, length, uint16_t(type), platform::tickCount());
    return result == VideoSender::Result::Failed ? -1 : 0;
}

int desktop_namager::sendFrame(int length)
{
    if (!sendHeader)
        return sendMessage(outputBuffer.get(), length, videostream::kTypeFrame);

    QLOG_DEBUG() << "Display first frame";
    int headerLength = 0;
    encoder->getHeader(headerBuffer.get(), &headerLength);
    headerLength = std::max(0, std::min(headerLength, kHeaderBufferSize));
    int result = sendMessage(headerBuffer.get(), headerLength, videostream::kTypeStreamHeader);
    if (result < 0)
        return result;
    const int start = videostream::findStartCode(outputBuffer.get(), length);
    if (start < 0) {
        // The receiver cannot begin decoding without this frame, and the encoder's next one
        // would not be a key frame: rebuild, so the stream header goes again with a key frame.
        QLOG_DEBUG() << "first frame without a start code; not sent";
        reinit = true;
        return 0;
    }
    result = sendMessage(outputBuffer.get() + start, length - start, videostream::kTypeFrame);
    if (result < 0)
        return result;
    sendHeader = 0;
    return 0;
}

void desktop_namager::statistics(int length, int grabMs, int encodeMs)
{
    bytesInPeriod += length;
    framesInPeriod += 1;
    const uint32_t now = platform::tickCount();
    if (now - periodStart > 1000) {
        const QString line = QString::asprintf("%d/%d/%d/%d/%d/%d/%d", current.width,
                                               current.height, bytesInPeriod / 1024, grabMs,
                                               encodeMs, framesInPeriod, current.fps);
        QLOG_DEBUG() << qUtf8Printable(line);
        bytesInPeriod = 0;
        framesInPeriod = 0;
        periodStart = now;
    }
}

void desktop_namager::doWork()
{
    handshake.workerBegins();
    firstFrameSent = false;

    socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(address), quint16(port), QIODevice::ReadWrite);
    // Only now does the socket have a descriptor (Qt drops options set before without a word);
    // the connection is not up yet, so the small send buffer holds from the first byte.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    periodStart = platform::tickCount();
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        errorCode = kErrorConnectFailed;
        platform::sleepMs(40);
    } else {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        streamFrames();
    }

    socket.reset();
    // Back to the session's thread, which deletes this object.
    handshake.workerEnds();
}

void desktop_namager::streamFrames()
{
    // The request is cleared before the values are read, so an update that comes in while
    // the parts are made raises it again.
    reinit = false;
    current = outputSnapshot();
    loop = FrameLoop{};
    captureSize(&loop.width, &loop.height);
    initEncoder(loop.width, loop.height);
    initGrabber();
    loop.layoutReadAt = platform::monotonicMs();

    while (stopRequest.load() == 0 && running.load() == 1) {
        waitForFramePeriod();
        if (!readLayout())
            continue;
        rebuildWhenAsked();
        bool secure = false;
        unsigned char *frame = grabFrame(&secure);
        const bool repeated = !secure && frame && loop.encoderHoldsFrame && grabber->lastGrabRepeated();
        loop.encoderHoldsFrame = false;
        if (!frame)
            continue;
        if (stopRequest.load())
            break;
        if (!frameFitsCapture())
            continue;
        // The plain grabber of the first frame after a rebuild lives until the frame is encoded.
        std::unique_ptr<IScreenGrabber> plain;
        bool fromGrabber = !secure;
        if (sendHeader == 1 && grabberKind == GrabberKind::Duplication && !secure) {
            unsigned char *const grabbed = frame;
            plain = grabPlainFirstFrame(&frame);
            fromGrabber = frame == grabbed;
        }
        const int length = encodeFrame(frame, repeated, fromGrabber);
        if (length <= 0)
            continue;
        if (!sendEncoded(length)) {
            errorCode = kErrorSendFailed;
            break;
        }
    }

    releaseEncoder();
    releaseGrabber();
    QLOG_DEBUG() << "desktop_namager::ScreenCaptureUninit";
}

void desktop_namager::waitForFramePeriod()
{
    const int nap = videostream::pacingSleepMs(current.fps, platform::tickCount() - loop.lastFrameStart);
    if (nap > 0)
        platform::sleepMs(unsigned(nap));
    loop.lastFrameStart = platform::tickCount();
}

bool desktop_namager::readLayout()
{
    // The layout and the captured size cost requests to the X server: asked at most every
    // kLayoutRecheckMs, and at once after a frame of another size or none.
    const uint64_t now = platform::monotonicMs();
    if (loop.layoutStale || now - loop.layoutReadAt >= uint64_t(kLayoutRecheckMs)) {
        loop.layoutStale = false;
        loop.layoutReadAt = now;
        if (getExtendScreenEnable() != 0) {
            const bool primary = isVirtualMonitorPrimary();
            if (primary != virtualMonitorPrimary) {
                virtualMonitorPrimary = primary;
                reinit = true;
                QLOG_DEBUG() << "Extend screen mode changed!!!" << (primary ? 1 : 0);
            }
        }
        captureSize(&loop.width, &loop.height);
    }
    if (loop.width == 0 || loop.height == 0) {
        loop.layoutStale = true;
        platform::sleepMs(50);
        return false;
    }
    return true;
}

void desktop_namager::rebuildWhenAsked()
{
    if (loop.width != encoder->getSrcWidth() || loop.height != encoder->getSrcHeight())
        reinit = true;
    // Taken, not cleared afterwards: an update that arrives during the rebuild raises it again
    // and is seen at the next pass.
    if (reinit.exchange(false)) {
        current = outputSnapshot();
        releaseEncoder();
        initEncoder(loop.width, loop.height);
        releaseGrabber();
        initGrabber();
        sendHeader = 1;
        loop.encoderHoldsFrame = false;
    }
}

unsigned char *desktop_namager::grabFrame(bool *secure)
{
    unsigned char *frame = secureDesktopFrame(loop.width, loop.height, secure);
    if (!*secure) {
        QElapsedTimer grabTimer;
        grabTimer.start();
        grabber->setDrawCursor(drawCursor.load() ? 1 : 0);
        frame = grabber->grab();
        loop.grabMs = int(grabTimer.elapsed());
    }
    const bool fresh = grabberFresh;
    grabberFresh = false;

    if (!frame && grabber->getBufferSize() == 0 && !*secure) {
        if (grabberKind == GrabberKind::Duplication) {
            // The fast grabber's first grab after it was (re)built has no frame by design: ask
            // it again. Only a second null without a size means it can never deliver; then it
            // is given up for the run.
            if (fresh)
                return nullptr;
            g_duplicationUnusable = true;
        }
        reinit = true;
        loop.layoutStale = true;
    }
    return frame;
}

bool desktop_namager::frameFitsCapture()
{
    if (grabber->getBufferSize() == loop.width * loop.height * 4)
        return true;
    QLOG_DEBUG() << "Screen resolution changed";
    loop.layoutStale = true;
    return false;
}

std::unique_ptr<IScreenGrabber> desktop_namager::grabPlainFirstFrame(unsigned char **frame)
{
    QElapsedTimer firstTimer;
    firstTimer.start();
    std::unique_ptr<IScreenGrabber> plain(parts.makeGrabber(GrabberKind::Plain, window.load()));
    plain->setDrawCursor(drawCursor.load() ? 1 : 0);
    unsigned char *picture = plain->grab();
    if (picture && plain->getBufferSize() == loop.width * loop.height * 4)
        *frame = picture;
    QLOG_DEBUG() << "Screen capture first frame." << firstTimer.elapsed();
    return plain;
}

int desktop_namager::encodeFrame(unsigned char *frame, bool repeated, bool fromGrabber)
{
    QElapsedTimer encodeTimer;
    encodeTimer.start();
    int length = 0;
    if (!pause) {
        const int result = repeated && fromGrabber ? encoder->encodeRepeat(frame, outputBuffer.get(), &length, sendHeader)
                                                   : encoder->encode(frame, outputBuffer.get(), &length, sendHeader);
        if (result < 0) {
            hardwareEncoderFailed = true;
            reinit = true;
            QLOG_DEBUG() << "Encoder error " << result;
            return -1;
        }
        loop.encoderHoldsFrame = fromGrabber;
    }
    loop.encodeMs = int(encodeTimer.elapsed());
    length = std::max(0, std::min(length, kOutputBufferSize));

    if (length > 511999)
        QLOG_DEBUG() << qUtf8Printable(QString::asprintf("quorix encode frame = %d bytes", length));
    return length;
}

bool desktop_namager::sendEncoded(int length)
{
    const bool wasHeader = sendHeader == 1;
    if (sendFrame(length) < 0)
        return false;
    if (!wasHeader || sendHeader == 0)
        firstFrameSent = true;
    statistics(length, loop.grabMs, loop.encodeMs);
    return true;
}
