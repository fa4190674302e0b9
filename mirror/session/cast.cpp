#include "cast.h"

#include "castrules.h"
#include "desktop_heartbeat.h"
#include "desktop_rtsp.h"
#include "mirrorstatemanager.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "foundation/qslog/qslog.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
// How long a broken stream waits for the stop channel to say that the receiver's user ended it.
const qint64 kStopVerdictWaitMs = 1000;
const unsigned kStopVerdictPollMs = 100;

// What the session and the keep-alive report reaches the controller queued, and may arrive after
// that worker was stopped or replaced: it is handed on only while the worker's serial is still
// the current one, else dropped with a line naming the handler, the value and the worker.
template <class Handle>
auto whileCurrent(const quint64 &current, quint64 serial, const char *handler, const char *label, const char *worker,
                  Handle handle)
{
    return [&current, serial, handler, label, worker, handle](int value) {
        if (serial != current) {
            QLOG_DEBUG() << handler << label << value << "from a" << worker << "that has ended, dropped";
            return;
        }
        handle(value);
    };
}
}  // namespace

cast::cast() : m_hwnd(platform::capture::rootWindow())
{
}

cast::~cast()
{
    // The owner stops the cast first; whatever is still held must not outlive the controller
    // with its threads running.
    stopSession();
    stopHeartbeat();
    m_stateManager.reset();
}

void cast::initValue(const QString &ip)
{
    QLOG_DEBUG() << "cast::initValue"
                 << " ip " << ip;
    m_ip = ip;
    stopHeartbeat();
    m_heartbeat = std::make_unique<desktop_heartbeat>(ip);
    // A command still queued from a keep-alive that has been stopped or replaced since is
    // dropped: a start would bring back a cast the user has just ended, a stop would end the
    // one just begun.
    const quint64 keepAlive = ++m_heartbeatSerial;
    connect(m_heartbeat.get(), &desktop_heartbeat::signalCmdFromReceiver, this,
            whileCurrent(m_heartbeatSerial, keepAlive, "cast::cmdFromReceiver", " cmd:", "keep-alive",
                         [this](int cmd) { cmdFromReceiver(cmd); }));
    m_heartbeat->start();
}

void cast::setHwnd(unsigned long window)
{
    m_hwnd = window;
}

void cast::startMirror()
{
    if (m_ip.isEmpty())
        return;
    QLOG_DEBUG() << "cast::startMirror" << m_ip;

    m_stateManager.reset();  // the old stop channel ends before the new one connects
    m_stateManager = std::make_unique<MirrorStateManager>(m_ip);

    stopSession();
    m_rtsp = std::make_unique<desktop_rtsp>(m_ip, m_hwnd);
    // Connected before the session starts: a refused control port is reported within about
    // 40 ms, and that report must find the controller listening.
    // A report still queued from a session that has been stopped or replaced since is dropped:
    // it would restart a cast the user has just ended.
    const quint64 session = ++m_sessionSerial;
    connect(m_rtsp.get(), &desktop_rtsp::notifyStatus, this,
            whileCurrent(m_sessionSerial, session, "cast::mirroringStatus", " status:", "session",
                         [this](int status) { mirroringStatus(status); }));
    m_rtsp->startRTSP();

    if (m_heartbeat)
        m_heartbeat->setStatus(true);
}

void cast::stopMirror()
{
    QLOG_DEBUG() << "cast::stopMirror";
    stopSession();
    stopHeartbeat();
}

void cast::stopSession()
{
    if (!m_rtsp)
        return;
    const std::unique_ptr<desktop_rtsp> session = std::move(m_rtsp);
    ++m_sessionSerial;
    session->stopRTSP();
}

void cast::stopHeartbeat()
{
    if (!m_heartbeat)
        return;
    const std::unique_ptr<desktop_heartbeat> heartbeat = std::move(m_heartbeat);
    ++m_heartbeatSerial;
    heartbeat->setStatus(false);
    disconnect(heartbeat.get(), &desktop_heartbeat::signalCmdFromReceiver, this, nullptr);
    heartbeat->stop();
}

void cast::mirroringStatus(int status)
{
    QLOG_DEBUG() << "cast::mirroringStatus"
                 << " status:" << status;
    const castrules::RetryDecision decision = castrules::retryDecision(status, m_restartCount, m_restartLimit);

    if (decision.emitMirroring) {
        QLOG_ERROR() << "the mirror success";
        m_restartCount = decision.restartCount;
        emit mirroringStatusSignal(CAST_STATE_MIRRORING);
        return;
    }
    if (decision.emitError)
        emit mirroringStatusSignal(CAST_STATE_ERROR);
    if (decision.awaitStopChannel) {
        QLOG_DEBUG() << "STATUS_ERROR_STREAM_H264";
        awaitStopChannelVerdict();
        return;
    }
    if (decision.logReconnect)
        QLOG_ERROR() << "reconnect +++++++++++" << m_restartCount;
    m_restartCount = decision.restartCount;
    if (decision.emitReconnect)
        emit mirroringStatusSignal(CAST_STATE_RECONNECT);
}

void cast::awaitStopChannelVerdict()
{
    // The stop word and the broken stream travel on different connections; give the stop channel
    // a moment to catch up. Other queued signals run meanwhile, and one of them may start a new
    // cast and so replace the stop channel: it is looked up afresh on every pass.
    auto stoppedByReceiver = [this] { return m_stateManager && m_stateManager->runningFlag() == 0; };
    QElapsedTimer stopwatch;
    stopwatch.start();
    bool cutOff = false;
    while (stopwatch.elapsed() < kStopVerdictWaitMs) {
        QCoreApplication::processEvents();
        if (stoppedByReceiver()) {
            cutOff = true;
            break;
        }
        platform::sleepMs(kStopVerdictPollMs);
        QLOG_ERROR() << "!!!!!is not disconnected by user cutoff";
    }
    if (!cutOff)
        cutOff = stoppedByReceiver();

    const castrules::StreamBreak outcome = castrules::streamBreak(cutOff, m_restartCount);
    if (outcome.verdict == CAST_STATE_CUT_OFF)
        QLOG_ERROR() << " is disconnected by user cutoff";
    else
        QLOG_ERROR() << "isReconnect is true,reset connect count";
    m_restartCount = outcome.restartCount;
    emit mirroringStatusSignal(outcome.verdict);
}

void cast::cmdFromReceiver(int cmd)
{
    const int state = castrules::castStateForCommand(cmd);
    if (state >= 0)
        emit mirroringStatusSignal(state);
}
