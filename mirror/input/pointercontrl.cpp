#include "pointercontrl.h"

#include "desktop_mouse.h"
#include "mirror/vmon/extendscreen.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/netstack.h"
#include "platform/screen.h"
#include "foundation/qslog/qslog.h"
#include "foundation/qtservicecontroller.h"
#include "foundation/settings.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

using namespace inputrules;

namespace {
const char *const kRemoteServiceName = "TessalyRemoteService";
// The spare keys bound for typed characters are given back once typing has paused this long and
// their grace has run out (platform::InputInjector::restoreSpareKeys).
const int kSpareKeyRestoreMs = 200;
// Input waiting behind a character without a key is tried again this often.
const int kRetryMs = 50;
// How many of the waiting characters get their keys ready at once: more than there are spare keys.
const size_t kPrepareAhead = 64;
const uint32_t kOskRestartGuardMs = 2000;
// The on-screen keyboard program, found through PATH; its window's class is the program's name.
const char *const kOskProgram = "onboard";
// While lines were left out, how often the channel looks whether their count is due.
const int kLeftOutCheckMs = 250;

void logPrintedLeftOut(int count)
{
    QLOG_INFO() << "pointercontrl:" << count << "keyboard and unicode lines left out (more than"
                << pointercontrl::kRecordLinesPerSecond << "a second)";
}

void logLeftOut(int count)
{
    QLOG_DEBUG() << "pointercontrl:" << count << "debug lines about input records left out (more than"
                 << pointercontrl::kRecordLinesPerSecond << "a second)";
}

void logDropped(qint64 dropped)
{
    QLOG_INFO() << "pointercontrl:" << int(InputQueue::kMaxWaiting)
                << "input records wait for a key to type a character; dropped" << dropped << "so far";
}
}  // namespace

pointercontrl::pointercontrl(const QString &address, quint16 eventPort) : m_port(eventPort)
{
    m_ip = address;

    m_touchDevice = platform::TouchDevice::create(2, platform::virtualScreenRect());
    m_touchAvailable = m_touchDevice != nullptr;
    if (!m_touchAvailable)
        QLOG_WARN() << "Touch Injection API unavailable! (no writable /dev/uinput)";

    m_socket = std::make_unique<QTcpSocket>();
    moveToThread(this);
    m_socket->moveToThread(this);

    m_serviceRunning = QtServiceController(QLatin1String(kRemoteServiceName)).isRunning();
    QLOG_DEBUG() << "RemoteControlService is running..." << (m_serviceRunning ? "true" : "false");

    start(QThread::InheritPriority);
}

pointercontrl::~pointercontrl()
{
    quit();
    wait();
    qDebug("%s", "pointercontrl::~pointercontrl");
}

void pointercontrl::setMouse(desktop_mouse *m)
{
    QMutexLocker lock(&m_mouseLock);
    m_mouse = m;
}

void pointercontrl::setPaused(bool p)
{
    m_paused.storeRelaxed(p ? 1 : 0);
    // Nothing the receiver pressed stays down, and nothing it typed goes on typing, while its
    // input is paused.
    if (p)
        QMetaObject::invokeMethod(this, &pointercontrl::releaseHeldInput, Qt::QueuedConnection);
}

void pointercontrl::releaseHeldInputLater()
{
    QMetaObject::invokeMethod(this, &pointercontrl::releaseHeldInput, Qt::QueuedConnection);
}

void pointercontrl::releaseHeldInput()
{
    const char *why = m_paused.loadRelaxed() ? "the input is paused" : "the receiver may be gone";
    QLOG_INFO() << "pointercontrl: held keys and buttons released:" << why;
    letGo(why);
}

// Lets go of what the receiver holds down, as its own key-ups and button-up would, and drops
// what it sent that still waits: none of it may outlive the receiver's link or its pause.
void pointercontrl::letGo(const char *why)
{
    dropWaiting(why);
    if (m_injector) {
        m_injector->releaseAll();
        m_injector->flush();
    }
    // The pointer sender goes on as after a button-up; a paused session keeps it paused itself.
    if (!m_paused.loadRelaxed())
        resumePointer();
}

void pointercontrl::onConnected()
{
    m_connectionLost = false;
    if (!platform::setKeepAliveProbes(m_socket->socketDescriptor(), kKeepAliveIdleS, kKeepAliveIntervalS,
                                      kKeepAliveProbes))
        QLOG_INFO() << "pointercontrl: keep-alive probes could not be set on the input connection";
}

// The receiver closed the connection, or stopped answering (the keep-alive probes went
// unanswered): nothing it pressed may stay down. The loop then idles; nothing reconnects.
void pointercontrl::onConnectionLost()
{
    if (m_connectionLost)
        return;
    m_connectionLost = true;
    QLOG_INFO() << "pointercontrl: input connection lost:" << m_socket->errorString()
                << "- held keys and buttons released";
    letGo("the input connection is lost");
}

void pointercontrl::run()
{
    QLOG_DEBUG() << "pointcontrl run ....\n";
    try {
        m_forwardSocket = std::make_unique<QUdpSocket>();
        m_injector = platform::InputInjector::create();
        if (!m_injector)
            QLOG_DEBUG() << "pointercontrl: no display for input injection";

        // The spare keys go back once typing has paused, not after every character: a key
        // rebound while its event still waits to be read would type the wrong character.
        m_spareKeyTimer = std::make_unique<QTimer>();
        m_spareKeyTimer->setSingleShot(true);
        m_spareKeyTimer->setInterval(kSpareKeyRestoreMs);
        connect(m_spareKeyTimer.get(), &QTimer::timeout, m_spareKeyTimer.get(), [this] {
            // While characters wait for keys, a key whose grace ran out is rebound, not given back.
            if (m_injector && (!m_waiting.isEmpty() || m_injector->restoreSpareKeys()))
                m_spareKeyTimer->start();  // some keys were used too recently to go back yet
        });
        m_leftOutTimer = std::make_unique<QTimer>();
        m_leftOutTimer->setInterval(kLeftOutCheckMs);
        connect(m_leftOutTimer.get(), &QTimer::timeout, m_leftOutTimer.get(), [this] { tellLeftOut(); });
        m_retryTimer = std::make_unique<QTimer>();
        m_retryTimer->setSingleShot(true);
        m_retryTimer->setInterval(kRetryMs);
        connect(m_retryTimer.get(), &QTimer::timeout, m_retryTimer.get(), [this] {
            if (getTouchEnable() == 0)
                letGo("touch control is off");
            else
                injectWaiting();
        });

        m_socket->connectToHost(QHostAddress(m_ip), m_port, QIODevice::ReadWrite);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(m_socket.get(), &QTcpSocket::readyRead, this, &pointercontrl::dataReceived2);
        connect(m_socket.get(), &QTcpSocket::connected, this, &pointercontrl::onConnected);
        connect(m_socket.get(), &QTcpSocket::disconnected, this, &pointercontrl::onConnectionLost);
        connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::ConnectionRefusedError && error != QAbstractSocket::HostNotFoundError)
                onConnectionLost();
        });
        exec();
        m_socket->disconnect(this);  // the end of the session is no lost connection
    } catch (...) {
        QLOG_DEBUG() << static_cast<QObject *>(this);
    }
    // Made on this thread in run(), and deleted here on it.
    m_spareKeyTimer.reset();
    m_retryTimer.reset();
    m_leftOutTimer.reset();
    dropWaiting("the session ends");
    if (m_injector) {
        m_injector->releaseAll();
        m_injector->restoreSpareKeys();
    }
    m_injector.reset();
    m_socket->close();
    m_socket.reset();
    m_forwardSocket.reset();
    QLOG_DEBUG() << static_cast<QObject *>(this);
}

void pointercontrl::dataReceived2()
{
    try {
        bool touchOff = false;  // the last record was dropped because touch control is off
        while (m_socket->bytesAvailable() >= 8) {
            if (m_socket->read(reinterpret_cast<char *>(m_event.bytes.data()), 8) != 8)
                break;
            const Decision d = decide(m_event, m_paused.loadRelaxed() != 0, getTouchEnable() != 0,
                                      getExtendScreenEnable() != 0, m_serviceRunning);
            if (d == Decision::DropPaused) {
                if (mayLogRecordLine())
                    QLOG_DEBUG() << "touch event have pause mirror";
                continue;
            }
            touchOff = d == Decision::DropDisabled;
            if (touchOff)
                continue;

            ++m_eventCount;
            if (m_eventCount % 10 == 0 && mayLogRecordLine())
                QLOG_DEBUG() << "count" << m_eventCount << "touch event msg.pe.type  :" << m_event.type()
                             << " button mask" << m_event.action();

            // F7 and BackSpace are handled here and never forwarded; the records after them in
            // the same read are handled at once rather than waiting for more data to arrive.
            if (d == Decision::ToggleKeyboard) {
                if (m_keyboardKey.feed(m_event))
                    toggleKeyboard();
                continue;
            }
            if (d == Decision::DropBackSpace)
                continue;

            if (d == Decision::Inject) {
                handle(m_event);
            } else {
                const QByteArray raw(reinterpret_cast<const char *>(m_event.bytes.data()), 8);
                m_forwardSocket->writeDatagram(raw, QHostAddress(QHostAddress::LocalHost), kForwardPortFirst);
                m_forwardSocket->flush();
                m_forwardSocket->writeDatagram(raw, QHostAddress(QHostAddress::LocalHost), kForwardPortSecond);
                m_forwardSocket->flush();
            }
        }
        // Touch control turned off: what the receiver holds down is let go (its releases are
        // dropped from now on) and what it sent before is not injected any more.
        if (touchOff)
            letGo("touch control is off");
        // The run of records in this read goes in together: the characters among them that the
        // keyboard map lacks get their spare keys in one change of the map.
        injectWaiting();
    } catch (...) {
        qDebug("dataReceived2 error");
    }
}

// Queues a record to be injected in its turn (injectWaiting): nothing overtakes a character
// still waiting for a spare key.
void pointercontrl::handle(const InputEvent &e)
{
    PendingInput input;
    input.record = e;
    switch (e.type()) {
    case kTypeKey:
        printRecordLine("keyboard\n");
        break;
    case kTypeUnicode:
        printRecordLine("unicode\n");
        input.character = m_utf16.feed(e.unicodeUnit());
        if (!input.character)
            return;  // the first half of a surrogate pair, or a lone half
        break;
    case kTypeMouse:
    case kTypeMouse2:
    case kTypeTouch:
        break;
    default:
        return;
    }
    if (!m_waiting.push(input))
        noteDropped();
}

// One of the lines written to standard output for a record, within its budget.
void pointercontrl::printRecordLine(const char *line)
{
    const LineBudget::Step step = m_printedLines.line(platform::monotonicMs());
    if (step.leftOut)
        logPrintedLeftOut(step.leftOut);
    if (step.write)
        std::fputs(line, stdout);
    watchLeftOut();
}

// Whether a Debug line written for a record may go out now, within its budget. Lines the log's
// level leaves out anyway use none of it.
bool pointercontrl::mayLogRecordLine()
{
    if (QsLogging::Logger::instance().level() > QsLogging::Debug)
        return false;
    const LineBudget::Step step = m_loggedLines.line(platform::monotonicMs());
    if (step.leftOut)
        logLeftOut(step.leftOut);
    watchLeftOut();
    return step.write;
}

// A record dropped because the queue is full: told at once for the first, then at most once a
// second with the count so far.
void pointercontrl::noteDropped()
{
    ++m_overflowDropped;
    if (m_dropLines.line(platform::monotonicMs()).leftOut)
        logDropped(m_overflowDropped);
    watchLeftOut();
}

// What was left out and is due to be told (the timer's work while a count waits).
void pointercontrl::tellLeftOut()
{
    const uint64_t now = platform::monotonicMs();
    if (const int printed = m_printedLines.flush(now))
        logPrintedLeftOut(printed);
    if (const int logged = m_loggedLines.flush(now))
        logLeftOut(logged);
    if (m_dropLines.flush(now))
        logDropped(m_overflowDropped);
    watchLeftOut();
}

void pointercontrl::watchLeftOut()
{
    if (!m_leftOutTimer)
        return;
    const bool waiting = m_printedLines.pending() || m_loggedLines.pending() || m_dropLines.pending();
    if (waiting && !m_leftOutTimer->isActive())
        m_leftOutTimer->start();
    else if (!waiting && m_leftOutTimer->isActive())
        m_leftOutTimer->stop();
}

// Injects what waits, in order, until a character finds no spare key free; the rest is tried
// again shortly (the retry checks touch control first). Nothing waiting is injected once the
// receiver may no longer control the PC.
void pointercontrl::injectWaiting()
{
    if (m_waiting.isEmpty())
        return;
    if (m_connectionLost) {
        dropWaiting("the input connection is lost");
        return;
    }
    if (m_paused.loadRelaxed()) {
        dropWaiting("the input is paused");
        return;
    }
    if (m_injector)
        m_injector->prepareCharacters(m_waiting.characters(kPrepareAhead));
    m_waiting.drain([this](const PendingInput &input) { return inject(input); });
    if (m_injector)
        m_injector->flush();
    if (!m_waiting.isEmpty() && m_retryTimer && !m_retryTimer->isActive())
        m_retryTimer->start();
}

platform::TypeResult pointercontrl::inject(const PendingInput &input)
{
    const InputEvent &e = input.record;
    platform::TypeResult result = platform::TypeResult::Typed;
    switch (e.type()) {
    case kTypeMouse:
    case kTypeMouse2:
        play(mouseRecord(e, screenGeometry(), &m_wheelSteps));
        break;
    case kTypeTouch:
        touchEvent(e);
        break;
    case kTypeKey:
        result = play(keyRecord(e));
        break;
    case kTypeUnicode:
        result = m_injector ? m_injector->typeCharacter(input.character) : platform::TypeResult::Refused;
        break;
    default:
        break;
    }
    // Spare keys go back once typing has paused (and their grace has run out), not after each key.
    if ((e.type() == kTypeKey || e.type() == kTypeUnicode) && result == platform::TypeResult::Typed && m_spareKeyTimer)
        m_spareKeyTimer->start();
    return result;
}

void pointercontrl::dropWaiting(const char *why)
{
    if (m_retryTimer)
        m_retryTimer->stop();
    m_utf16 = Utf16Joiner();
    if (m_waiting.isEmpty())
        return;
    QLOG_INFO() << "pointercontrl:" << int(m_waiting.size()) << "input records waiting to be injected dropped:" << why;
    m_waiting.clear();
}

ScreenGeometry pointercontrl::screenGeometry()
{
    ScreenGeometry g;
    const QRect primary = platform::primaryMonitorRect();
    g.width = primary.width();
    g.height = primary.height();
    g.origin = primary.topLeft();
    g.extended = getExtendScreenEnable() != 0;
    if (g.extended) {
        if (m_extendedWidth == 0 || m_extendedHeight == 0) {
            // The extended screen is the one the capture takes.
            const QRect ext = extendscreen::extendedScreenRect(platform::monitors());
            m_extendedWidth = ext.width();
            m_extendedHeight = ext.height();
        }
        g.extendedWidth = m_extendedWidth;
        g.extendedHeight = m_extendedHeight;
    }
    return g;
}

void pointercontrl::pausePointer()
{
    QMutexLocker lock(&m_mouseLock);
    if (m_mouse)
        m_mouse->pauseSendMouse(true);
}

void pointercontrl::resumePointer()
{
    QMutexLocker lock(&m_mouseLock);
    if (m_mouse)
        m_mouse->pauseSendMouse(false);
}

// Makes the steps of one record in their order. The pointer sender is paused and resumed even
// without a display to inject into. Returns what became of the key step; Refused without one.
platform::TypeResult pointercontrl::play(const Injections &steps)
{
    platform::TypeResult result = platform::TypeResult::Refused;
    for (const Injection &step : steps) {
        switch (step.kind) {
        case Injection::Kind::PausePointer:
            pausePointer();
            break;
        case Injection::Kind::ResumePointer:
            resumePointer();
            break;
        case Injection::Kind::MoveTo:
            if (m_injector)
                m_injector->moveTo(step.at);
            break;
        case Injection::Kind::Button:
            if (m_injector)
                m_injector->button(step.button, step.down);
            break;
        case Injection::Kind::Wheel:
            if (m_injector)
                m_injector->wheel(step.steps);
            break;
        case Injection::Kind::Key:
            // A key the keyboard map lacks goes through a spare key.
            if (m_injector)
                result = m_injector->key(step.keysym, step.down);
            break;
        }
    }
    return result;
}

// One stroke of F7: opens the on-screen keyboard, or closes it when its window is there.
void pointercontrl::toggleKeyboard()
{
    if (mayLogRecordLine())
        QLOG_DEBUG() << "Show os keyboard.";
    unsigned long window = 0;
    if (!platform::findWindowByClass(QLatin1String(kOskProgram), &window))
        openOSKeyboard();
    else
        platform::closeWindow(window);
}

void pointercontrl::touchEvent(const InputEvent &e)
{
    if (!m_touchAvailable)
        return;
    for (const TouchReport &report : touchRecord(e, screenGeometry(), &m_touch))
        m_touchDevice->report(report.points.data(), report.count);
}

void pointercontrl::openOSKeyboard()
{
    const uint32_t now = platform::tickCount();
    if (m_oskStarted && now - m_lastOskStart <= kOskRestartGuardMs)
        return;
    const QString program = QLatin1String(kOskProgram);
    if (platform::isProcessRunning(program)) {
        if (mayLogRecordLine())
            QLOG_DEBUG() << "the osk is running return running osk";
        return;
    }
    m_lastOskStart = now;
    m_oskStarted = true;
    if (!platform::startProgram(program) && mayLogRecordLine())
        QLOG_DEBUG() << "openOSKeyboard result:" << 0 << program;
}
