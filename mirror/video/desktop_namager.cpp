/*
 * Runs the capture, encode and send loop of one video stream on a worker. doWork connects the
 * socket, and streamFrames builds an encoder and a grabber; each pass then waits for its turn,
 * reads the captured size, rebuilds the parts if asked, grabs, encodes and sends. The setters
 * store values that the loop picks up later, and update also raises m_reinit to have the parts
 * rebuilt. m_sendHeader is 1 from each rebuild until a frame has been sent, and decides how that
 * first frame is treated.
 */
#include "desktop_namager.h"
#include "desktop_dccapture.h"
#include "desktop_dxgicapture.h"
#include "desktop_excapture.h"
#include "ffencoder.h"
#include "iscreengrabber.h"
#include "keyframe.h"
#include "videosender.h"
#include "videostream.h"
#include "mirror/vmon/extendscreen.h"
#include "mirror/vmon/virtualmonitor.h"

#include "encoder/core/iscreenencoder.h"
#include "encoder/core/qsvencoder.h"
#include "foundation/ownini.h"
#include "foundation/settings.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/securedesktop.h"
#include "foundation/qslog/qslog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kHeaderBufferSize = 64 * 1024;
constexpr int kConnectTimeoutMs = 3000;

// Shared by every pipeline in the process: once one has given up the duplication grabber, later
// ones pass it over too until resetDuplicationUnusable is called.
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
        // The lock covers both reading the device pointer and building the grabber around it.
        QMutexLocker locker(&currentMonitorDeviceLock);
        return new desktop_excapture(currentMonitorDevice);
    }
    case desktop_namager::GrabberKind::Duplication:
        return new desktop_dxgicapture(window);
    // Both plain kinds get the same grabber, which works out by itself which screen to read.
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

// Has to agree with the grabber that initGrabber picks, because frameFitsCapture drops every frame
// whose byte count differs from this size.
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

}  // namespace

desktop_namager::desktop_namager(const QString &address) : m_address(address)
{
    if (platform::hasSecureDesktop()) {
        m_secureFlagBlock = std::make_unique<QSharedMemory>(QStringLiteral("quorix_desktop_uac_visible"));
        m_secureFrameBlock = std::make_unique<QSharedMemory>(QStringLiteral("quorix_desktop_uac"));
    }
    const OwnIniFile ini(QStringLiteral("Quorix.ini"));
    m_fps = ini.value(QStringLiteral("/Video/fps")).toInt();
    // A missing or non-numeric setting converts to 0, so it ends up at 25 like a zero or negative
    // one.
    if (m_fps < 1)
        m_fps = 25;

    m_outputBuffer.reset(new uint8_t[kOutputBufferSize]);
    m_headerBuffer.reset(new uint8_t[kHeaderBufferSize]);

    m_parts.makeGrabber = makeGrabberDefault;
    m_parts.makeEncoder = makeEncoderDefault;
    m_parts.hardwareAvailable = [] { return isHardwareEncoderAvailable() == 1; };
    m_parts.duplicationAvailable = duplicationAvailableDefault;
    m_parts.captureSize = captureSizeDefault;

    // Remembered so that readLayout can compare it on each pass and ask for a rebuild when the
    // answer differs.
    m_virtualMonitorPrimary = isVirtualMonitorPrimary();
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

// Replaces just the functions that are set and keeps the others. The loop reads m_parts without a
// lock, so this belongs before startMirror.
void desktop_namager::setParts(const Parts &p)
{
    if (p.makeGrabber)
        m_parts.makeGrabber = p.makeGrabber;
    if (p.makeEncoder)
        m_parts.makeEncoder = p.makeEncoder;
    if (p.hardwareAvailable)
        m_parts.hardwareAvailable = p.hardwareAvailable;
    if (p.duplicationAvailable)
        m_parts.duplicationAvailable = p.duplicationAvailable;
    if (p.captureSize)
        m_parts.captureSize = p.captureSize;
}

bool desktop_namager::duplicationUnusable()
{
    return g_duplicationUnusable.load();
}

void desktop_namager::resetDuplicationUnusable()
{
    g_duplicationUnusable = false;
}

// Raises no rebuild by itself: the grabber gets the new window when it is next made, for example
// after the captured size came to differ from the encoder's.
void desktop_namager::setHwnd(unsigned long w)
{
    m_window = w;
}

void desktop_namager::setDrawCursor(bool draw)
{
    m_drawCursor = draw;
}

void desktop_namager::update(int width, int height, int newFps)
{
    if (!videostream::updateTaken(width, height, newFps))
        return;
    {
        QMutexLocker locker(&m_outputLock);
        // Unchanged values stop here, which spares the stream a new encoder, a new grabber and
        // another header.
        if (width == m_outputWidth && height == m_outputHeight && newFps == m_fps)
            return;
        m_outputWidth = width;
        m_outputHeight = height;
        m_fps = newFps;
    }
    // Raised after the values are stored: the loop takes the request, then the snapshot.
    m_reinit = true;
}

// Copies the three values under one lock, so a size is not paired with the frame rate of another
// update.
desktop_namager::Snapshot desktop_namager::outputSnapshot()
{
    QMutexLocker locker(&m_outputLock);
    return Snapshot{m_outputWidth, m_outputHeight, m_fps};
}

void desktop_namager::startMirror()
{
    WorkerHandshake::Launch launch;
    launch.body = [this] { doWork(); };
    launch.worker = this;
    // A pipeline runs once; a second start waits for the first run to be over.
    launch.waitsForPreviousRun = true;
    // Set before the worker starts, so its first frame is treated as the start of a stream and
    // goes out behind a header.
    m_sendHeader = 1;
    m_handshake.startWorker(launch);
}

void desktop_namager::stopMirror()
{
    const bool wasRunning = m_handshake.stopWorker([] {
        // A grab that waits for the virtual monitor's next frame returns at once.
        QMutexLocker deviceLocker(&currentMonitorDeviceLock);
        if (currentMonitorDevice)
            CancelWaitMonitorImage(currentMonitorDevice);
    });
    // A pipeline that was not running leaves the monitor plugged in here; the destructor covers
    // that case.
    if (wasRunning)
        destroyVirtualMonitor();
}

// Tries the hardware encoder first and falls back to software when it is unavailable, cannot be
// made or its init returns non-zero. Once encodeFrame has set m_hardwareEncoderFailed, hardware is
// not tried again, so the rebuild after an encoding error ends in software.
void desktop_namager::initEncoder(int captureWidth, int captureHeight)
{
    int srcWidth = captureWidth;
    int srcHeight = captureHeight;
    // streamFrames calls this before any check for an empty area, so the primary screen's size
    // stands in. When the real size turns up and differs, rebuildWhenAsked sees the mismatch and
    // makes a new encoder.
    if (srcWidth == 0 || srcHeight == 0) {
        const QSize screen = platform::primaryScreenSize();
        srcWidth = screen.width();
        srcHeight = screen.height();
    }
    const Snapshot out = m_current;
    if (!m_hardwareEncoderFailed && m_parts.hardwareAvailable()) {
        std::unique_ptr<IScreenEncoder> hw(m_parts.makeEncoder(EncoderKind::Hardware));
        if (hw && hw->init(srcWidth, srcHeight, 0, out.fps, out.width, out.height) == 0) {
            m_encoder = std::move(hw);
            return;
        }
        // Closed here because it was not handed to m_encoder, so releaseEncoder would not reach
        // it.
        if (hw)
            hw->close();
    }
    m_encoder.reset(m_parts.makeEncoder(EncoderKind::Software));
    m_encoder->init(srcWidth, srcHeight, 0, out.fps, out.width, out.height);
    QLOG_DEBUG() << "Use FFEncoder";
}

void desktop_namager::releaseEncoder()
{
    if (m_encoder) {
        m_encoder->close();
        m_encoder.reset();
    }
}

void desktop_namager::initGrabber()
{
    // Read once, so the kind is chosen for the same window that the grabber is made with, even if
    // setHwnd is called in between.
    const unsigned long w = m_window.load();
    // The order of the tests matters. A primary virtual monitor is read by the plain grabber even
    // when its device exists, and any other existing device comes before duplication. Duplication
    // is limited to the desktop, since that grabber ignores the window it is given.
    if (m_virtualMonitorPrimary && getExtendScreenEnable() != 0) {
        m_grabberKind = GrabberKind::PlainExtended;
        QLOG_INFO() << "Use caputue dc1";
    } else if ([] {
                   QMutexLocker locker(&currentMonitorDeviceLock);
                   return currentMonitorDevice != nullptr;
               }()) {
        m_grabberKind = GrabberKind::VirtualMonitor;
        QLOG_INFO() << "Use capture idd";
    } else if (m_parts.duplicationAvailable() && !g_duplicationUnusable.load() && isDesktopWindow(w)) {
        m_grabberKind = GrabberKind::Duplication;
        QLOG_INFO() << "Use caputue dx";
    } else {
        m_grabberKind = GrabberKind::Plain;
        QLOG_INFO() << "Use caputue dc";
    }
    m_grabber.reset(m_parts.makeGrabber(m_grabberKind, w));
    // Tells grabFrame that the next grab is this grabber's first, where a null frame is no proof
    // of failure.
    m_grabberFresh = true;
    m_grabber->setDrawCursor(m_drawCursor.load() ? 1 : 0);
}

void desktop_namager::releaseGrabber()
{
    m_grabber.reset();
}

// Turns negative sizes into 0, so an invalid QSize of -1 x -1 comes out as 0 x 0 and readLayout
// treats it as nothing to capture.
void desktop_namager::captureSize(int *width, int *height)
{
    const QSize size = m_parts.captureSize(m_window.load());
    *width = size.width() > 0 ? size.width() : 0;
    *height = size.height() > 0 ? size.height() : 0;
}

// Reads two shared blocks: a flag whose first 32-bit value is 1 while the secure desktop shows,
// and a frame block holding a 32-bit byte count followed by the pixels. A null return with *secure
// set means that it shows but no usable picture was found; the loop then skips the pass and does
// not fall back to the ordinary desktop.
unsigned char *desktop_namager::secureDesktopFrame(int width, int height, bool *secure)
{
    *secure = false;
    // Not secure where there is no secure desktop: nothing to attach, no file to open.
    if (!m_secureFlagBlock || !m_secureFrameBlock)
        return nullptr;
    int shown = 0;
    // Attached and detached on each call, so a block that is created later is still found. If
    // attaching, locking or the size check fails, shown stays 0 and the pass counts as an ordinary
    // one.
    if (m_secureFlagBlock->attach(QSharedMemory::ReadWrite)) {
        if (m_secureFlagBlock->lock()) {
            if (m_secureFlagBlock->size() >= int(sizeof(int32_t)))
                std::memcpy(&shown, m_secureFlagBlock->constData(), sizeof(int32_t));
            m_secureFlagBlock->unlock();
        }
        m_secureFlagBlock->detach();
    }
    if (shown != 1)
        return nullptr;
    *secure = true;
    unsigned char *frame = nullptr;
    if (m_secureFrameBlock->attach(QSharedMemory::ReadOnly)) {
        if (m_secureFrameBlock->lock()) {
            const int64_t blockSize = m_secureFrameBlock->size();
            int32_t count = 0;
            if (blockSize >= int64_t(sizeof(int32_t)))
                std::memcpy(&count, m_secureFrameBlock->constData(), sizeof(int32_t));
            // The grabber's buffer size is the yardstick, since frameFitsCapture later measures
            // the frame by it. A grabber without a buffer counts as 0.
            const int64_t bufferSize = m_grabber->getBuffer() ? m_grabber->getBufferSize() : 0;
            if (videostream::secureFrameUsable(count, width, height, blockSize, bufferSize)) {
                // Copied while the block is locked, because the frame is encoded after the block
                // has been detached. The pixels start 4 bytes in, behind the count.
                m_secureFrame.resize(size_t(bufferSize));
                std::memcpy(m_secureFrame.data(), static_cast<const uint8_t *>(m_secureFrameBlock->constData()) + 4,
                            size_t(count));
                frame = m_secureFrame.data();
            }
            m_secureFrameBlock->unlock();
        }
        m_secureFrameBlock->detach();
    }
    return frame;
}

// Bytes and frames are summed over the period, while the two times are those of the latest frame.
void desktop_namager::statistics(int length, int grabMs, int encodeMs)
{
    m_bytesInPeriod += length;
    m_framesInPeriod += 1;
    const uint32_t now = platform::tickCount();
    // The period must exceed 1000 ms. With frames 40 ms apart the 25th falls on 1000 and prints
    // nothing; the 26th, at 1040, prints the line with a count of 26.
    if (now - m_periodStart > 1000) {
        const QString line =
            QString::asprintf("%d/%d/%d/%d/%d/%d/%d", m_current.width, m_current.height, m_bytesInPeriod / 1024, grabMs,
                              encodeMs, m_framesInPeriod, m_current.fps);
        QLOG_DEBUG() << qUtf8Printable(line);
        m_bytesInPeriod = 0;
        m_framesInPeriod = 0;
        m_periodStart = now;
    }
}

void desktop_namager::doWork()
{
    m_handshake.workerBegins();
    m_firstFrameSent = false;

    // Made here and not in the constructor, so that the socket belongs to the thread that uses it.
    // It is also destroyed here, before workerEnds.
    m_socket = std::make_unique<QTcpSocket>();
    m_sender = std::make_unique<VideoSender>(*m_socket, m_stopRequest);
    m_socket->connectToHost(QHostAddress(m_address), quint16(m_port), QIODevice::ReadWrite);
    // Only now does the socket have a descriptor (Qt drops options set before without a word);
    // the connection is not up yet, so the small send buffer holds from the first byte.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    m_periodStart = platform::tickCount();
    // Waits up to 3 seconds. On failure the loop is not entered, but the clean-up below still
    // runs.
    if (!m_socket->waitForConnected(kConnectTimeoutMs)) {
        m_errorCode = kErrorConnectFailed;
        platform::sleepMs(40);
    } else {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        streamFrames();
    }

    // The sender holds a reference to the socket, so it has to go first.
    m_sender.reset();
    m_socket.reset();
    // Back to the session's thread, which deletes this object.
    m_handshake.workerEnds();
}

void desktop_namager::streamFrames()
{
    // The request is cleared before the values are read, so an update that comes in while
    // the parts are made raises it again.
    m_reinit = false;
    m_current = outputSnapshot();
    m_loop = FrameLoop{};
    // The size comes before the encoder that is set up for it, and the snapshot above before both,
    // since initEncoder takes the output size and frame rate from m_current.
    captureSize(&m_loop.width, &m_loop.height);
    initEncoder(m_loop.width, m_loop.height);
    initGrabber();

    // Each continue below leads back through waitForFramePeriod, so passes that yield no frame are
    // paced as well.
    while (m_stopRequest.load() == 0 && m_running.load() == 1) {
        waitForFramePeriod();
        if (!readLayout())
            continue;
        rebuildWhenAsked();
        bool secure = false;
        unsigned char *frame = grabFrame(&secure);
        // The grabber's own word is not enough: its previous frame may have been dropped, or a
        // secure or plain picture encoded since. The frame counts as repeated just when the
        // encoder's last input was this grabber's previous frame.
        const bool repeated = !secure && frame && m_loop.encoderHoldsFrame && m_grabber->lastGrabRepeated();
        // Cleared up front and set again by encodeFrame after a success, so any pass that ends
        // early, or is paused, leaves it false.
        m_loop.encoderHoldsFrame = false;
        if (!frame)
            continue;
        // A stop may have come in while the grab was waiting, so the frame is not encoded any
        // more.
        if (m_stopRequest.load())
            break;
        if (!frameFitsCapture())
            continue;
        // The plain grabber of the first frame after a rebuild lives until the frame is encoded.
        std::unique_ptr<IScreenGrabber> plain;
        bool fromGrabber = !secure;
        // The first frame after a rebuild is taken with a plain grabber where possible. If that
        // replaces the picture, fromGrabber turns false, because the encoder then holds something
        // the duplication grabber did not hand out and a later repeat must not build on it.
        if (m_sendHeader == 1 && m_grabberKind == GrabberKind::Duplication && !secure) {
            unsigned char *const grabbed = frame;
            plain = grabPlainFirstFrame(&frame);
            fromGrabber = frame == grabbed;
        }
        const int length = encodeFrame(frame, repeated, fromGrabber);
        // Covers an encoding error (-1) as well as a pause or an encoder without output (0).
        // m_sendHeader is untouched, so a pending header waits for the next frame.
        if (length <= 0)
            continue;
        if (!sendEncoded(length)) {
            m_errorCode = kErrorSendFailed;
            break;
        }
    }

    releaseEncoder();
    releaseGrabber();
    QLOG_DEBUG() << "desktop_namager::ScreenCaptureUninit";
}

void desktop_namager::waitForFramePeriod()
{
    const int nap = videostream::pacingSleepMs(m_current.fps, platform::tickCount() - m_loop.lastFrameStart);
    if (nap > 0)
        platform::sleepMs(unsigned(nap));
    // Taken after the nap, so the time spent on grabbing, encoding and sending counts towards the
    // next period.
    m_loop.lastFrameStart = platform::tickCount();
}

bool desktop_namager::readLayout()
{
    // Asked on every pass, so a change of the layout or of the captured size is acted on at the
    // next frame.
    if (getExtendScreenEnable() != 0) {
        const bool primary = isVirtualMonitorPrimary();
        if (primary != m_virtualMonitorPrimary) {
            m_virtualMonitorPrimary = primary;
            // Acted on in this same pass by rebuildWhenAsked, unless the captured size turns out
            // to be empty; then the request stays raised.
            m_reinit = true;
            QLOG_DEBUG() << "Extend screen mode changed!!!" << (primary ? 1 : 0);
        }
    }
    captureSize(&m_loop.width, &m_loop.height);
    // An empty area cannot be captured, so the pass is given up after a longer nap and the size is
    // asked for again.
    if (m_loop.width == 0 || m_loop.height == 0) {
        platform::sleepMs(50);
        return false;
    }
    return true;
}

void desktop_namager::rebuildWhenAsked()
{
    // The encoder keeps the source size it was made for, so a changed area shows up here without
    // anyone calling update.
    if (m_loop.width != m_encoder->getSrcWidth() || m_loop.height != m_encoder->getSrcHeight())
        m_reinit = true;
    // Taken, not cleared afterwards: an update that arrives during the rebuild raises it again
    // and is seen at the next pass.
    if (m_reinit.exchange(false)) {
        m_current = outputSnapshot();
        releaseEncoder();
        initEncoder(m_loop.width, m_loop.height);
        // The old grabber goes before the new one is made. initGrabber alone would build the new
        // one while the old still holds the screen or the device.
        releaseGrabber();
        initGrabber();
        // The new encoder starts a new stream, so its header has to be sent before its first
        // frame.
        m_sendHeader = 1;
        m_loop.encoderHoldsFrame = false;
    }
}

unsigned char *desktop_namager::grabFrame(bool *secure)
{
    unsigned char *frame = secureDesktopFrame(m_loop.width, m_loop.height, secure);
    if (!*secure) {
        QElapsedTimer grabTimer;
        grabTimer.start();
        // Passed on before each grab, so switching the pointer on or off needs no rebuild.
        m_grabber->setDrawCursor(m_drawCursor.load() ? 1 : 0);
        frame = m_grabber->grab();
        m_loop.grabMs = int(grabTimer.elapsed());
    }
    // Taken on each call, even when a secure frame was used, so the allowance lasts for a single
    // pass after a rebuild.
    const bool fresh = m_grabberFresh;
    m_grabberFresh = false;

    // A null frame from a grabber that does have a size is taken as a passing miss: nothing is
    // rebuilt and the next pass tries again.
    if (!frame && m_grabber->getBufferSize() == 0 && !*secure) {
        if (m_grabberKind == GrabberKind::Duplication) {
            // The fast grabber's first grab after it was (re)built has no frame by design: ask
            // it again. Only a second null without a size means it can never deliver; then it
            // is given up for the run.
            if (fresh)
                return nullptr;
            // Makes initGrabber pass over duplication in the rebuild requested just below.
            g_duplicationUnusable = true;
        }
        m_reinit = true;
    }
    return frame;
}

bool desktop_namager::frameFitsCapture()
{
    // Compares byte counts, so 1920 x 1080 needs 8294400. The screen can change between readLayout
    // and the grab, and the encoder would then read the buffer with the wrong size.
    if (m_grabber->getBufferSize() == m_loop.width * m_loop.height * 4)
        return true;
    QLOG_DEBUG() << "Screen resolution changed";
    return false;
}

std::unique_ptr<IScreenGrabber> desktop_namager::grabPlainFirstFrame(unsigned char **frame)
{
    QElapsedTimer firstTimer;
    firstTimer.start();
    std::unique_ptr<IScreenGrabber> plain(m_parts.makeGrabber(GrabberKind::Plain, m_window.load()));
    plain->setDrawCursor(m_drawCursor.load() ? 1 : 0);
    unsigned char *picture = plain->grab();
    // The picture is taken over just when it has the expected size; otherwise *frame keeps the
    // duplication grabber's picture. The caller tells the two cases apart by comparing the
    // pointers.
    if (picture && plain->getBufferSize() == m_loop.width * m_loop.height * 4)
        *frame = picture;
    QLOG_DEBUG() << "Screen capture first frame." << firstTimer.elapsed();
    return plain;
}

// Returns -1 on an encoding error, 0 when paused or when the encoder gave nothing, else the number
// of bytes in m_outputBuffer.
int desktop_namager::encodeFrame(unsigned char *frame, bool repeated, bool fromGrabber)
{
    QElapsedTimer encodeTimer;
    encodeTimer.start();
    int length = 0;
    if (!m_pause) {
        const int result = repeated && fromGrabber
                               ? m_encoder->encodeRepeat(frame, m_outputBuffer.get(), &length, m_sendHeader)
                               : m_encoder->encode(frame, m_outputBuffer.get(), &length, m_sendHeader);
        if (result < 0) {
            // Set whichever encoder failed; the rebuild on the next pass then makes a software
            // one.
            m_hardwareEncoderFailed = true;
            m_reinit = true;
            QLOG_DEBUG() << "Encoder error " << result;
            return -1;
        }
        m_loop.encoderHoldsFrame = fromGrabber;
    }
    m_loop.encodeMs = int(encodeTimer.elapsed());
    // Keeps the length within the output buffer, since sendEncoded reads that many bytes from it.
    length = std::max(0, std::min(length, kOutputBufferSize));

    if (length > 511999)
        QLOG_DEBUG() << qUtf8Printable(QString::asprintf("quorix encode frame = %d bytes", length));
    return length;
}

// Sends what keyframe::plan makes of the encoded bytes: the header if one is due, then the part of
// the buffer that holds the frame. Returns false just when a message failed, which ends the loop.
bool desktop_namager::sendEncoded(int length)
{
    const keyframe::Send send = keyframe::plan(m_sendHeader == 1, m_outputBuffer.get(), length);
    // Only a message that begins on a connection already gone fails; a stop, or a connection
    // lost while it is written, ends it early and the next message finds out.
    const auto sendMessage = [&](const uint8_t *data, int size, uint16_t type) {
        return m_sender->send(data, size, type, platform::tickCount()) != VideoSender::Result::Failed;
    };
    if (send.header) {
        QLOG_DEBUG() << "Display first frame";
        int headerLength = 0;
        // Asked of the encoder that made this frame, so header and frame belong together.
        m_encoder->getHeader(m_headerBuffer.get(), &headerLength);
        headerLength = std::max(0, std::min(headerLength, kHeaderBufferSize));
        if (!sendMessage(m_headerBuffer.get(), headerLength, videostream::kTypeStreamHeader))
            return false;
    }
    if (send.rebuild) {
        QLOG_DEBUG() << "first frame without a start code; not sent";
        m_reinit = true;
    }
    // A negative offset means that none of this output is sent. m_sendHeader then keeps its value,
    // so a first frame that was held back leaves the next one to be treated as first.
    if (send.frameOffset >= 0) {
        if (!sendMessage(m_outputBuffer.get() + send.frameOffset, send.frameLength, videostream::kTypeFrame))
            return false;
        // Cleared after the frame message and not after the header, so the start of the stream is
        // over once a frame has followed.
        m_sendHeader = 0;
        m_firstFrameSent = true;
    }
    // Counts the whole encoded length, including output that was held back.
    statistics(length, m_loop.grabMs, m_loop.encodeMs);
    return true;
}
