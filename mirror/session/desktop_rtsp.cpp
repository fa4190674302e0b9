/*
 * Runs one casting session with a receiver on a worker thread: it connects the control socket,
 * negotiates video and audio, starts the pipelines and polls until an error, a lost connection or
 * a stop ends the loop. doWork is the body of that thread and makes blocking calls on the socket,
 * while status and statistics leave as signals. The pipeline objects are made and deleted under
 * m_sessionLock, because pause, resume and releaseHeldInput reach them from outside the loop.
 * Requests share one socket and one CSeq counter and go out one at a time.
 */
#include "desktop_rtsp.h"

#include "mirror/audio/desktop_audio.h"
#include "mirror/input/desktop_mouse.h"
#include "mirror/video/desktop_namager.h"
#include "foundation/httprequest.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/power.h"
#include "mirror/input/pointercontrl.h"
#include "presentationprobe.h"
#include "foundation/qslog/qslog.h"
#include "rtsprules.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kSetupAnswerTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 1000;
constexpr unsigned kLoopPauseMs = 20;
constexpr uint32_t kOptionsPeriodMs = 1000;
constexpr uint32_t kStatisticsPeriodMs = 1000;
constexpr int kSilentOptionsLimit = 4;

// The locks the desktop's services refused or did not take back, to the log.
void logPowerProblems(platform::PowerInhibitor &inhibitor)
{
    for (const QString &problem : inhibitor.takeProblems())
        QLOG_DEBUG() << qUtf8Printable(problem);
}

}  // namespace

desktop_rtsp::desktop_rtsp(const QString &address, unsigned long window, QObject *parent)
    : QObject(parent), m_address(address), m_window(window)
{
}

desktop_rtsp::~desktop_rtsp()
{
    // Normally stopped already; a session still running would otherwise never let its thread go.
    stopRTSP();
    qDebug("~desktop_rtsp\n");
}

void desktop_rtsp::startRTSP()
{
    QLOG_DEBUG() << "startRTSP start";
    WorkerHandshake::Launch launch;
    // The session body runs on the new thread, started from its started() signal; this object
    // stays where it was made, so the caller may give it a parent.
    launch.body = [this] { doWork(); };
    m_handshake.startWorker(launch);
    QLOG_DEBUG() << "startRTSP over--";
}

void desktop_rtsp::stopRTSP()
{
    m_handshake.stopWorker();
}

// Waits for the lock that buildSession holds through both SETUP exchanges, each with up to 2 s for
// its answer, so a call made then can block for seconds. Before the session is built and after
// stopMirror the pointers are null and the call leaves no trace: a session built later does not
// start paused.
void desktop_rtsp::pause()
{
    QMutexLocker lock(&m_sessionLock);
    if (m_namager)
        m_namager->setPause(true);
    if (m_audio)
        m_audio->pause();
    if (m_mouse)
        m_mouse->pauseSendMouse(true);
    if (m_pointer)
        m_pointer->setPaused(true);
}

void desktop_rtsp::resume()
{
    QMutexLocker lock(&m_sessionLock);
    if (m_namager)
        m_namager->setPause(false);
    if (m_audio)
        m_audio->resume();
    if (m_mouse)
        m_mouse->pauseSendMouse(false);
    if (m_pointer)
        m_pointer->setPaused(false);
}

// Takes the session lock itself; the loop in doWork calls it at a point where it does not hold
// that lock.
void desktop_rtsp::releaseHeldInput()
{
    QMutexLocker lock(&m_sessionLock);
    if (m_pointer)
        m_pointer->releaseHeldInputLater();
}

// To be set before startRTSP: the session thread reads the function without a lock.
void desktop_rtsp::setPresentationProbe(std::function<int()> probeFunction)
{
    m_presentationProbe = std::move(probeFunction);
}

// Passes the video pipeline's own reports on as session status, beside those doWork emits itself.
void desktop_rtsp::finished(int status)
{
    emit notifyStatus(status);
}

void desktop_rtsp::doWork()
{
    m_handshake.workerBegins();
    // Read before connecting, since the video SETUP head carries it and the loop compares later
    // readings with it.
    m_aspectRatio = getAspectRatio();

    // The display and the system stay awake while the session runs.
    m_inhibitor.reset(new platform::PowerInhibitor);
    m_inhibitor->acquire(QStringLiteral("NorvaltClient"), QStringLiteral("Casting the screen to a receiver"));
    logPowerProblems(*m_inhibitor);

    // Made here and not in the constructor, because a Qt socket belongs to the thread that creates
    // it. It is also destroyed on this thread, before workerEnds.
    m_socket = std::make_unique<QTcpSocket>();
    // QHostAddress parses a numeric address only and looks no names up, so m_address must be an IP
    // address.
    m_socket->connectToHost(QHostAddress(m_address), m_controlPort, QIODevice::ReadWrite);
    // A failed connection skips buildSession and stopMirror, as no pipeline exists yet, but still
    // reaches the common cleanup at the end.
    if (!m_socket->waitForConnected(kConnectTimeoutMs)) {
        platform::sleepMs(40);
        emit notifyStatus(STATUS_ERROR_CONNECT_RTSP);
    } else {
        buildSession();
        m_optionsFailures = 0;
        bool optionsSent = false;  // a tick near 0 must not hold the first OPTIONS back
        uint32_t lastOptions = 0;
        uint32_t lastStatistics = 0;
        bool firstSuccess = true;

        while (m_handshake.keepRunning()) {
            const int error = m_namager ? m_namager->getErrorCode() : 0;
            if (error != 0) {
                emit notifyStatus(error);
                break;
            }
            // Success waits for the first frame to go out, not just for the SETUP answers, and is
            // reported once per session.
            if (firstSuccess && m_namager && m_namager->isFirstFrameSent()) {
                emit notifyStatus(STATUS_SUCCESS);
                firstSuccess = false;
            }
            platform::sleepMs(kLoopPauseMs);

            const int ratio = getAspectRatio();
            if (ratio != m_aspectRatio) {
                m_aspectRatio = ratio;
                sendRequestSetParameter(ratio);
            }

            // The period counts from the end of the previous exchange, as lastOptions is set after
            // the wait. An unanswered request thus costs about 2 s, 1 s waiting and 1 s until the
            // next, and the fourth in a row is counted about 7 s after the first was sent.
            if (!optionsSent || platform::tickCount() - lastOptions >= kOptionsPeriodMs) {
                if (sendRequestOptions() < 0) {
                    // As many unanswered OPTIONS in a row as end the session without TEARDOWN:
                    // the receiver is taken for gone, and nothing it pressed stays down. One late
                    // answer is no reason to drop the user's drag or held key.
                    if (++m_optionsFailures == kSilentOptionsLimit)
                        releaseHeldInput();
                } else {
                    // One answer clears the count, so only an unbroken run reaches the limit.
                    // Reaching it does not leave the loop; it releases the input once and later
                    // rules out TEARDOWN.
                    m_optionsFailures = 0;
                }
                optionsSent = true;
                lastOptions = platform::tickCount();
            }

            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                // Forces the exit below onto the path without TEARDOWN, which could not be sent on
                // a closed socket.
                m_optionsFailures = kSilentOptionsLimit;
                emit notifyStatus(STATUS_ERROR_STREAM_H264);
                QLOG_INFO() << "Rtsp socket exit with socket state: " << m_socket->state();
                break;
            }

            const uint32_t now = platform::tickCount();
            // Unsigned arithmetic keeps this right when the tick count wraps: from 4294967000 to
            // 705 the difference is 1001, so the statistics go out.
            if (now - lastStatistics > kStatisticsPeriodMs) {
                lastStatistics = now;
                emit notifyFPS(m_namager ? *m_namager->statisticsText() : QString());
            }
        }

        // Read again because the loop can also end through a stop, with an error raised since the
        // last check.
        const int error = m_namager ? m_namager->getErrorCode() : 0;
        if (m_optionsFailures >= kSilentOptionsLimit || error > 0) {
            QLOG_INFO() << "Rtsp exit and begin reconnecting "
                        << "reconnecting "
                        << "false"
                        << " heartBeatTimeout " << m_optionsFailures << "statusErrorCode " << error;
            stopMirror();
        } else {
            QLOG_INFO() << "Rtsp send Teardown server ui...";
            sendRequestTeardown(m_socket.get());
            stopMirror();
        }
    }

    // Problems met while releasing are collected by the inhibitor, so they are logged before it is
    // deleted.
    m_inhibitor->release();
    logPowerProblems(*m_inhibitor);
    m_inhibitor.reset();
    m_probe.reset();
    m_socket.reset();
    m_handshake.workerEnds();
}

// The order matters: the video answer gives the size before the video pipeline starts, and the
// audio answer gives the ports that decide whether sound and a mouse sender are made.
void desktop_rtsp::buildSession()
{
    QMutexLocker lock(&m_sessionLock);

    sendRequestVideoSetup();
    rtsprules::CastSize cast{m_castWidth, m_castHeight, m_castFramerate, m_feature};
    // When the answer cannot be used, the size, frame rate and feature keep their earlier values.
    if (rtsprules::readVideoSetupAnswer(readSetupAnswer(), &cast)) {
        m_castWidth = cast.width;
        m_castHeight = cast.height;
        m_castFramerate = cast.framerate;
        m_feature = cast.feature;
    }

    m_namager = std::make_unique<desktop_namager>(m_address);
    m_namager->setHwnd(m_window);
    // Only the lowest bit counts: a feature of 3 passes the negotiated size on, a feature of 2
    // does not.
    if (m_feature & 1)
        m_namager->update(m_castWidth, m_castHeight, m_castFramerate);
    m_namager->startMirror();
    connect(m_namager.get(), &desktop_namager::notifyStatus, this, &desktop_rtsp::finished);

    sendRequestAudioSetup();
    const rtsprules::AudioPorts ports = rtsprules::readAudioSetupAnswer(readSetupAnswer());
    m_dataPort = ports.dataPort;
    if (ports.hasMousePort) {
        m_mousePort = ports.mousePort;
        QLOG_INFO() << "Mouse port: " << m_mousePort;
    }

    // Without a data port the session runs without sound and m_audio stays null.
    if (m_dataPort > 0) {
        m_audio = std::make_unique<desktop_audio>(m_address, m_dataPort);
        m_audio->startRecorder();
    }

    const rtsprules::PointerChoice pointerChoice =
        rtsprules::pointerChoice(m_mousePort, getExtendScreenEnable() != 0, getMouseEnable());
    if (pointerChoice.makeSender) {
        m_mouse = std::make_unique<desktop_mouse>(m_address);
        m_mouse->startSendMouse();
    }
    m_namager->setDrawCursor(pointerChoice.drawCursor);

    m_pointer = std::make_unique<pointercontrl>(m_address);
    m_pointer->setMouse(m_mouse.get());
}

// Stops each part before deleting it and leaves null behind, so a pause or resume that gets the
// lock afterwards finds nothing to touch. Parts that were never made are skipped.
void desktop_rtsp::stopMirror()
{
    QMutexLocker lock(&m_sessionLock);
    if (m_namager) {
        m_namager->stopMirror();
        m_namager.reset();
    }
    if (m_audio) {
        m_audio->stopRecorder();
        m_audio.reset();
    }
    if (m_pointer) {
        // Unlinked first: the input channel must not pause or resume a sender being deleted.
        m_pointer->setMouse(nullptr);
        m_pointer.reset();
    }
    if (m_mouse) {
        m_mouse->stopSendMouse();
        m_mouse.reset();
    }
    // The pipelines' frame buffers are gone: their pages go back to the system instead of
    // staying in the allocator's pools, where each cast would add to what the last one left.
    platform::releaseFreedMemory();
}

QByteArray desktop_rtsp::videoSetupBody()
{
    rtsprules::MachineInfo machine;
    machine.name = QHostInfo::localHostName().toUtf8();
    machine.ip = m_hardInfo.GetLocalIP().toLatin1();
    machine.mac = m_hardInfo.GetLocalMac().toLatin1();
    return rtsprules::videoSetupBody(machine, getExtendScreenEnable() != 0);
}

// An empty body sends the head alone. The head has to carry the body's length already, which is
// why callers build the body first.
void desktop_rtsp::writeRequest(const QByteArray &head, const QByteArray &body)
{
    m_socket->write(head);
    m_socket->flush();
    if (!body.isEmpty()) {
        m_socket->write(body);
        m_socket->flush();
    }
}

void desktop_rtsp::sendRequestVideoSetup()
{
    const QByteArray body = videoSetupBody();
    writeRequest(rtsprules::videoSetupHead(m_address, m_cseq++, m_aspectRatio, body.size()), body);
}

void desktop_rtsp::sendRequestAudioSetup()
{
    const QByteArray body = rtsprules::audioSetupBody();
    writeRequest(rtsprules::audioSetupHead(m_address, m_cseq++, body.size()), body);
}

// The request is written to m_socket but the wait watches s, so the caller must pass the session's
// own socket. The answer is not read.
void desktop_rtsp::sendRequestTeardown(QTcpSocket *s)
{
    qDebug("desktop_rtsp sendRequestTeardown");
    const QByteArray body = videoSetupBody();
    writeRequest(rtsprules::teardownHead(m_address, m_cseq++, body.size()), body);
    // The socket is deleted right after: hand everything to the system first.
    QElapsedTimer timer;
    timer.start();
    while (s->bytesToWrite() > 0 && s->state() == QAbstractSocket::ConnectedState && timer.elapsed() < kAnswerTimeoutMs)
        s->waitForBytesWritten(int(kAnswerTimeoutMs - timer.elapsed()));
}

// Returns the body parsed so far, which may be empty or partial after a time-out; a body above the
// size limit is dropped and comes back empty.
QByteArray desktop_rtsp::readSetupAnswer()
{
    // Everything that arrives within the time-out, also when the answer comes in pieces.
    QElapsedTimer timer;
    timer.start();
    HttpRequest parser;
    for (;;) {
        while (m_socket->bytesAvailable() > 0 && parser.getState() != StateComplete
               && parser.getState() != StateAbort) {
            const qint64 before = m_socket->bytesAvailable();
            const int state = parser.getState();
            parser.feedFromSocket(m_socket.get());
            if (m_socket->bytesAvailable() == before && parser.getState() == state)
                break;  // the parser wants more than one more piece of what is there
        }
        if (parser.getState() == StateComplete || parser.getState() == StateAbort)
            break;
        // One budget covers the whole answer: if the first piece takes 500 ms, 1500 ms remain for
        // the rest.
        const qint64 left = kSetupAnswerTimeoutMs - timer.elapsed();
        if (left <= 0 || !m_socket->waitForReadyRead(int(left)))
            break;
    }
    QByteArray body = parser.getBody();
    if (body.size() > rtsprules::kSetupAnswerMax) {
        QLOG_DEBUG() << "SETUP answer body too long:" << body.size();
        body.clear();
    }
    return body;
}

// A function set from outside takes precedence; otherwise the probe is made on first use and lives
// until doWork ends.
int desktop_rtsp::presentationValue()
{
    if (m_presentationProbe)
        return m_presentationProbe();
    if (!m_probe)
        m_probe.reset(new PresentationProbe);
    return m_probe->value();
}

// Returns 0 for an answer and a negative value for a failed write or no answer, which doWork
// counts alike. An answer may also carry a new size and frame rate, applied to the running video
// pipeline.
int desktop_rtsp::sendRequestOptions()
{
    const QByteArray request = rtsprules::optionsRequest(m_address, m_cseq++, presentationValue());
    const qint64 written = m_socket->write(request);
    if (written < 0) {
        QLOG_INFO() << "RTSP Send Heart beat failed " << m_socket->errorString();
        return int(written);
    }
    m_socket->flush();
    m_socket->waitForReadyRead(kAnswerTimeoutMs);
    const QByteArray bytes = m_socket->readAll();
    const rtsprules::OptionsAnswer answer = rtsprules::readOptionsAnswer(bytes);
    if (answer.update && m_namager)
        m_namager->update(answer.width, answer.height, answer.framerate);
    // m_cseq has already moved on, so the request sent as 7 is logged as 8, and the failure count
    // is the one from before this exchange.
    QLOG_INFO() << "(" << m_cseq << ")"
                << "HeartBeat: " << m_optionsFailures;
    return answer.answered ? 0 : -1;
}

void desktop_rtsp::sendRequestSetParameter(int ratio)
{
    const QByteArray request = rtsprules::setParameterRequest(m_address, m_cseq++, ratio);
    if (m_socket->write(request) < 0) {
        QLOG_INFO() << "RTSP SetParameter failed " << m_socket->errorString();
        return;
    }
    m_socket->flush();
    m_socket->waitForReadyRead(kAnswerTimeoutMs);
    // The answer is read and discarded; left in the socket, it would be taken for the answer to
    // the next OPTIONS.
    m_socket->readAll();
}
