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

} // namespace

desktop_rtsp::desktop_rtsp(const QString &address, unsigned long window, QObject *parent)
    : QObject(parent), address(address), window(window)
{
}

desktop_rtsp::~desktop_rtsp()
{
    // Normally stopped already; a session still running would otherwise never let its thread go.
    stopRTSP();
    qDebug("~desktop_rtsp");
}

void desktop_rtsp::startRTSP()
{
    QLOG_DEBUG() << "startRTSP start";
    WorkerHandshake::Launch launch;
    // The session body runs on the new thread, started from its started() signal; this object
    // stays where it was made, so the caller may give it a parent.
    launch.body = [this] { doWork(); };
    handshake.startWorker(launch);
    QLOG_DEBUG() << "startRTSP over--";
}

void desktop_rtsp::stopRTSP()
{
    handshake.stopWorker();
}

void desktop_rtsp::pause()
{
    QMutexLocker lock(&sessionLock);
    if (namager)
        namager->setPause(true);
    if (audio)
        audio->pause();
    if (mouse)
        mouse->pauseSendMouse(true);
    if (pointer)
        pointer->setPaused(true);
}

void desktop_rtsp::resume()
{
    QMutexLocker lock(&sessionLock);
    if (namager)
        namager->setPause(false);
    if (audio)
        audio->resume();
    if (mouse)
        mouse->pauseSendMouse(false);
    if (pointer)
        pointer->setPaused(false);
}

void desktop_rtsp::releaseHeldInput()
{
    QMutexLocker lock(&sessionLock);
    if (pointer)
        pointer->releaseHeldInputLater();
}

void desktop_rtsp::setPresentationProbe(std::function<int()> probeFunction)
{
    presentationProbe = std::move(probeFunction);
}

void desktop_rtsp::finished(int status)
{
    emit notifyStatus(status);
}

void desktop_rtsp::doWork()
{
    handshake.workerBegins();
    aspectRatio = getAspectRatio();

    // The display and the system stay awake while the session runs.
    inhibitor.reset(new platform::PowerInhibitor);
    inhibitor->acquire(QStringLiteral("NorvaltClient"), QStringLiteral("Casting the screen to a receiver"));

    socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(address), controlPort, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        platform::sleepMs(40);
        emit notifyStatus(STATUS_ERROR_CONNECT_RTSP);
    } else {
        buildSession();
        optionsFailures = 0;
        bool optionsSent = false; // a tick near 0 must not hold the first OPTIONS back
        uint32_t lastOptions = 0;
        uint32_t lastStatistics = 0;
        bool firstSuccess = true;

        while (handshake.keepRunning()) {
            const int error = namager ? namager->getErrorCode() : 0;
            if (error != 0) {
                emit notifyStatus(error);
                break;
            }
            if (firstSuccess && namager && namager->isFirstFrameSent()) {
                emit notifyStatus(STATUS_SUCCESS);
                firstSuccess = false;
            }
            platform::sleepMs(kLoopPauseMs);

            const int ratio = getAspectRatio();
            if (ratio != aspectRatio) {
                aspectRatio = ratio;
                sendRequestSetParameter(ratio);
            }

            if (!optionsSent || platform::tickCount() - lastOptions >= kOptionsPeriodMs) {
                if (sendRequestOptions() < 0) {
                    // The receiver may be gone: nothing it pressed stays down meanwhile.
                    if (++optionsFailures == 1)
                        releaseHeldInput();
                } else {
                    optionsFailures = 0;
                }
                optionsSent = true;
                lastOptions = platform::tickCount();
            }

            if (socket->state() != QAbstractSocket::ConnectedState) {
                optionsFailures = kSilentOptionsLimit;
                emit notifyStatus(STATUS_ERROR_STREAM_H264);
                QLOG_INFO() << "Rtsp socket exit with socket state: " << socket->state();
                break;
            }

            const uint32_t now = platform::tickCount();
            if (now - lastStatistics > kStatisticsPeriodMs) {
                lastStatistics = now;
                emit notifyFPS(namager ? *namager->statisticsText() : QString());
            }
        }

        const int error = namager ? namager->getErrorCode() : 0;
        if (optionsFailures >= kSilentOptionsLimit || error > 0) {
            QLOG_INFO() << "Rtsp exit and begin reconnecting " << "reconnecting " << "false" << " heartBeatTimeout "
                        << optionsFailures << "statusErrorCode " << error;
            stopMirror();
        } else {
            QLOG_INFO() << "Rtsp send Teardown server ui...";
            sendRequestTeardown(socket.get());
            stopMirror();
        }
    }

    inhibitor->release();
    inhibitor.reset();
    probe.reset();
    socket.reset();
    handshake.workerEnds();
}

void desktop_rtsp::buildSession()
{
    QMutexLocker lock(&sessionLock);

    sendRequestVideoSetup();
    rtsprules::CastSize cast{castWidth, castHeight, castFramerate, feature};
    if (rtsprules::readVideoSetupAnswer(readSetupAnswer(), &cast)) {
        castWidth = cast.width;
        castHeight = cast.height;
        castFramerate = cast.framerate;
        feature = cast.feature;
    }

    namager = std::make_unique<desktop_namager>(address);
    namager->setHwnd(window);
    if (feature & 1)
        namager->update(castWidth, castHeight, castFramerate);
    namager->startMirror();
    connect(namager.get(), &desktop_namager::notifyStatus, this, &desktop_rtsp::finished);

    sendRequestAudioSetup();
    const rtsprules::AudioPorts ports = rtsprules::readAudioSetupAnswer(readSetupAnswer());
    dataPort = ports.dataPort;
    if (ports.hasMousePort) {
        mousePort = ports.mousePort;
        QLOG_INFO() << "Mouse port: " << mousePort;
    }

    if (dataPort > 0) {
        audio = std::make_unique<desktop_audio>(address, dataPort);
        audio->startRecorder();
    }

    const rtsprules::PointerChoice pointerChoice =
        rtsprules::pointerChoice(mousePort, getExtendScreenEnable() != 0, getMouseEnable());
    if (pointerChoice.makeSender) {
        mouse = std::make_unique<desktop_mouse>(address);
        mouse->startSendMouse();
    }
    namager->setDrawCursor(pointerChoice.drawCursor);

    pointer = std::make_unique<pointercontrl>(address);
    pointer->setMouse(mouse.get());
}

void desktop_rtsp::stopMirror()
{
    QMutexLocker lock(&sessionLock);
    if (namager) {
        namager->stopMirror();
        namager.reset();
    }
    if (audio) {
        audio->stopRecorder();
        audio.reset();
    }
    if (pointer) {
        // Unlinked first: the input channel must not pause or resume a sender being deleted.
        pointer->setMouse(nullptr);
        pointer.reset();
    }
    if (mouse) {
        mouse->stopSendMouse();
        mouse.reset();
    }
    // The pipelines' frame buffers are gone: their pages go back to the system instead of
    // staying in the allocator's pools, where each cast would add to what the last one left.
    platform::releaseFreedMemory();
}

QByteArray desktop_rtsp::videoSetupBody()
{
    rtsprules::MachineInfo machine;
    machine.name = QHostInfo::localHostName().toUtf8();
    machine.ip = hardInfo.GetLocalIP().toLatin1();
    machine.mac = hardInfo.GetLocalMac().toLatin1();
    return rtsprules::videoSetupBody(machine, getExtendScreenEnable() != 0);
}

void desktop_rtsp::writeRequest(const QByteArray &head, const QByteArray &body)
{
    socket->write(head);
    socket->flush();
    if (!body.isEmpty()) {
        socket->write(body);
        socket->flush();
    }
}

void desktop_rtsp::sendRequestVideoSetup()
{
    const QByteArray body = videoSetupBody();
    writeRequest(rtsprules::videoSetupHead(address, cseq++, aspectRatio, body.size()), body);
}

void desktop_rtsp::sendRequestAudioSetup()
{
    const QByteArray body = rtsprules::audioSetupBody();
    writeRequest(rtsprules::audioSetupHead(address, cseq++, body.size()), body);
}

void desktop_rtsp::sendRequestTeardown(QTcpSocket *s)
{
    qDebug("desktop_rtsp sendRequestTeardown");
    const QByteArray body = videoSetupBody();
    writeRequest(rtsprules::teardownHead(address, cseq++, body.size()), body);
    // The socket is deleted right after: hand everything to the system first.
    QElapsedTimer timer;
    timer.start();
    while (s->bytesToWrite() > 0 && s->state() == QAbstractSocket::ConnectedState && timer.elapsed() < kAnswerTimeoutMs)
        s->waitForBytesWritten(int(kAnswerTimeoutMs - timer.elapsed()));
}

QByteArray desktop_rtsp::readSetupAnswer()
{
    // Everything that arrives within the time-out, also when the answer comes in pieces.
    QElapsedTimer timer;
    timer.start();
    HttpRequest parser;
    for (;;) {
        while (socket->bytesAvailable() > 0 && parser.getState() != StateComplete && parser.getState() != StateAbort) {
            const qint64 before = socket->bytesAvailable();
            const int state = parser.getState();
            parser.feedFromSocket(socket.get());
            if (socket->bytesAvailable() == before && parser.getState() == state)
                break; // the parser wants more than one more piece of what is there
        }
        if (parser.getState() == StateComplete || parser.getState() == StateAbort)
            break;
        const qint64 left = kSetupAnswerTimeoutMs - timer.elapsed();
        if (left <= 0 || !socket->waitForReadyRead(int(left)))
            break;
    }
    QByteArray body = parser.getBody();
    if (body.size() > rtsprules::kSetupAnswerMax) {
        QLOG_DEBUG() << "SETUP answer body too long:" << body.size();
        body.clear();
    }
    return body;
}

int desktop_rtsp::presentationValue()
{
    if (presentationProbe)
        return presentationProbe();
    if (!probe)
        probe.reset(new PresentationProbe);
    return probe->value();
}

int desktop_rtsp::sendRequestOptions()
{
    const QByteArray request = rtsprules::optionsRequest(address, cseq++, presentationValue());
    const qint64 written = socket->write(request);
    if (written < 0) {
        QLOG_INFO() << "RTSP Send Heart beat failed " << socket->errorString();
        return int(written);
    }
    socket->flush();
    socket->waitForReadyRead(kAnswerTimeoutMs);
    const QByteArray bytes = socket->readAll();
    const rtsprules::OptionsAnswer answer = rtsprules::readOptionsAnswer(bytes);
    if (answer.update && namager)
        namager->update(answer.width, answer.height, answer.framerate);
    QLOG_INFO() << "(" << cseq << ")" << "HeartBeat: " << optionsFailures;
    return answer.answered ? 0 : -1;
}

void desktop_rtsp::sendRequestSetParameter(int ratio)
{
    const QByteArray request = rtsprules::setParameterRequest(address, cseq++, ratio);
    if (socket->write(request) < 0) {
        QLOG_INFO() << "RTSP SetParameter failed " << socket->errorString();
        return;
    }
    socket->flush();
    socket->waitForReadyRead(kAnswerTimeoutMs);
    socket->readAll();
}
