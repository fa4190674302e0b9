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

#include <QFileInfo>
#include <QSettings>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

using namespace inputrules;

namespace {
const char *const RemoteServiceName = "TessalyRemoteService";
// The spare keys bound for typed characters are given back once the characters have been read.
const int SpareKeyRestoreMs = 200;
// Characters waiting for a spare key are tried again this often.
const int TypingRetryMs = 50;
// How many of the waiting characters get their keys ready at once: more than there are spare keys.
const size_t PrepareAhead = 64;
const uint32_t OskRestartGuardMs = 2000;

// The on-screen keyboard program; its window is found by the program's name as window class.
QString getOskProgram()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("/other/osk_program"), QStringLiteral("onboard")).toString();
}
} // namespace

pointercontrl::pointercontrl(const QString &address, quint16 eventPort) : port(eventPort)
{
    ip = address;

    touchDevice = platform::TouchDevice::create(2, platform::virtualScreenRect());
    touchAvailable = touchDevice != nullptr;
    if (!touchAvailable)
        qDebug("Touch Injection API unavailable! (no writable /dev/uinput)");

    socket = std::make_unique<QTcpSocket>();
    moveToThread(this);
    socket->moveToThread(this);

    serviceRunning = QtServiceController(QLatin1String(RemoteServiceName)).isRunning();
    QLOG_DEBUG() << "RemoteControlService is running..." << (serviceRunning ? "true" : "false");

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
    QMutexLocker lock(&mouseLock);
    mouse = m;
}

void pointercontrl::setPaused(bool p)
{
    paused.storeRelaxed(p ? 1 : 0);
    // Nothing the receiver pressed stays down while its input is paused.
    if (p)
        QMetaObject::invokeMethod(this, "releaseHeldInput", Qt::QueuedConnection);
}

void pointercontrl::releaseHeldInputLater()
{
    QMetaObject::invokeMethod(this, "releaseHeldInput", Qt::QueuedConnection);
}

void pointercontrl::releaseHeldInput()
{
    if (injector)
        injector->releaseAll();
}

void pointercontrl::onConnected()
{
    connectionLost = false;
    if (!platform::setKeepAliveProbes(socket->socketDescriptor(), KeepAliveIdleS, KeepAliveIntervalS,
                                      KeepAliveProbes))
        QLOG_INFO() << "pointercontrl: keep-alive probes could not be set on the input connection";
}

// The receiver closed the connection, or stopped answering (the keep-alive probes went
// unanswered): nothing it pressed may stay down. The loop then idles; nothing reconnects.
void pointercontrl::onConnectionLost()
{
    if (connectionLost)
        return;
    connectionLost = true;
    QLOG_INFO() << "pointercontrl: input connection lost:" << socket->errorString()
                << "- held keys and buttons released";
    releaseHeldInput();
}

void pointercontrl::run()
{
    QLOG_DEBUG() << "pointcontrl run ....\n";
    try {
        forwardSocket = std::make_unique<QUdpSocket>();
        injector = platform::InputInjector::create();
        if (!injector)
            QLOG_DEBUG() << "pointercontrl: no display for input injection";
        primaryOrigin = platform::primaryMonitorRect().topLeft();

        // The spare keys go back once typing has paused, not after every character: a key
        // rebound while its event still waits to be read would type the wrong character.
        spareKeyTimer = std::make_unique<QTimer>();
        spareKeyTimer->setSingleShot(true);
        spareKeyTimer->setInterval(SpareKeyRestoreMs);
        connect(spareKeyTimer.get(), &QTimer::timeout, spareKeyTimer.get(), [this] {
            if (injector && injector->restoreSpareKeys())
                spareKeyTimer->start(); // some keys were used too recently to go back yet
        });
        typingRetryTimer = std::make_unique<QTimer>();
        typingRetryTimer->setSingleShot(true);
        typingRetryTimer->setInterval(TypingRetryMs);
        connect(typingRetryTimer.get(), &QTimer::timeout, typingRetryTimer.get(), [this] { typeWaiting(); });

        socket->connectToHost(QHostAddress(ip), port, QIODevice::ReadWrite);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(socket.get(), SIGNAL(readyRead()), this, SLOT(dataReceived2()));
        connect(socket.get(), SIGNAL(connected()), this, SLOT(onConnected()));
        connect(socket.get(), SIGNAL(disconnected()), this, SLOT(onConnectionLost()));
        connect(socket.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::ConnectionRefusedError && error != QAbstractSocket::HostNotFoundError)
                onConnectionLost();
        });
        exec();
        socket->disconnect(this); // the end of the session is no lost connection
    } catch (...) {
        QLOG_DEBUG() << static_cast<QObject *>(this);
    }
    // Made on this thread in run(), and deleted here on it.
    spareKeyTimer.reset();
    typingRetryTimer.reset();
    if (!typing.isEmpty())
        QLOG_INFO() << "pointercontrl:" << typing.size() << "typed characters still waiting for a key at the end";
    if (injector) {
        injector->releaseAll();
        injector->restoreSpareKeys();
    }
    injector.reset();
    socket->close();
    socket.reset();
    forwardSocket.reset();
    QLOG_DEBUG() << static_cast<QObject *>(this);
}

void pointercontrl::dataReceived2()
{
    try {
        while (socket->bytesAvailable() >= 8) {
            if (socket->read(reinterpret_cast<char *>(event.bytes.data()), 8) != 8)
                break;
            const Decision d = decide(event, paused.loadRelaxed() != 0, getTouchEnable() != 0,
                                      getExtendScreenEnable() != 0, serviceRunning);
            if (d == Decision::DropPaused) {
                QLOG_DEBUG() << "touch event have pause mirror";
                continue;
            }
            if (d == Decision::DropDisabled)
                continue;

            ++eventCount;
            if (eventCount % 10 == 0)
                QLOG_DEBUG() << "count" << eventCount << "touch event msg.pe.type  :" << event.type()
                             << " button mask" << event.action();

            // F7 and BackSpace are handled here and never forwarded; the records after them in
            // the same read are handled at once rather than waiting for more data to arrive.
            if (d == Decision::ToggleKeyboard) {
                keyEvent(event);
                continue;
            }
            if (d == Decision::DropBackSpace)
                continue;

            if (d == Decision::Inject) {
                handle(event);
            } else {
                const QByteArray raw(reinterpret_cast<const char *>(event.bytes.data()), 8);
                forwardSocket->writeDatagram(raw, QHostAddress(QHostAddress::LocalHost), ForwardPortFirst);
                forwardSocket->flush();
                forwardSocket->writeDatagram(raw, QHostAddress(QHostAddress::LocalHost), ForwardPortSecond);
                forwardSocket->flush();
            }
        }
        typeWaiting();
    } catch (...) {
        qDebug("dataReceived2 error");
    }
}

void pointercontrl::handle(const InputEvent &e)
{
    // Characters come before whatever followed them.
    if (e.type() != TypeUnicode)
        typeWaiting();
    switch (e.type()) {
    case TypeMouse:
        mouseEvent(e);
        break;
    case TypeKey:
        std::fputs("keyboard\n", stdout);
        keyEvent(e);
        break;
    case TypeUnicode:
        std::fputs("unicode\n", stdout);
        unicodeEvent(e);
        break;
    case TypeTouch:
        touchEvent(e);
        break;
    case TypeMouse2:
        mouseEvent2(e);
        break;
    default:
        break;
    }
    if (injector)
        injector->flush();
}

ScreenGeometry pointercontrl::screenGeometry()
{
    ScreenGeometry g;
    const QRect primary = platform::primaryMonitorRect();
    g.width = primary.width();
    g.height = primary.height();
    primaryOrigin = primary.topLeft();
    g.extended = getExtendScreenEnable() != 0;
    if (g.extended) {
        if (extendedWidth == 0 || extendedHeight == 0) {
            // The extended screen is the one the capture takes.
            const QRect ext = extendscreen::extendedScreenRect(platform::monitors());
            extendedWidth = ext.width();
            extendedHeight = ext.height();
        }
        g.extendedWidth = extendedWidth;
        g.extendedHeight = extendedHeight;
    }
    return g;
}

void pointercontrl::pausePointer(uint32_t flags)
{
    if (flags & ButtonDownMask) {
        QMutexLocker lock(&mouseLock);
        if (mouse)
            mouse->pauseSendMouse(true);
    }
    if (flags & ButtonUpMask) {
        QMutexLocker lock(&mouseLock);
        if (mouse)
            mouse->pauseSendMouse(false);
    }
}

void pointercontrl::injectMouse(const MouseAction &action, QPoint target)
{
    if (!action.valid)
        return;
    pausePointer(action.flags);
    if (!injector)
        return;
    const ScreenGeometry g = screenGeometry();
    int dx = 0, dy = 0;
    toAbsolute(target.x(), target.y(), g.width, g.height, &dx, &dy);
    if (action.flags & MouseMove)
        injector->moveTo(primaryOrigin
                         + QPoint(absoluteToPixel(dx, g.width), absoluteToPixel(dy, g.height)));
    if (action.flags & MouseLeftDown)
        injector->button(1, true);
    if (action.flags & MouseRightDown)
        injector->button(3, true);
    if (action.flags & MouseMiddleDown)
        injector->button(2, true);
    if (action.flags & MouseLeftUp)
        injector->button(1, false);
    if (action.flags & MouseRightUp)
        injector->button(3, false);
    if (action.flags & MouseMiddleUp)
        injector->button(2, false);
    if (action.flags & MouseWheel) {
        const int steps = wheelSteps.feed(action.data);
        if (steps)
            injector->wheel(steps);
    }
}

void pointercontrl::mouseEvent(const InputEvent &e)
{
    const QPoint target = mapTruncated(e.xBE(), e.yBE(), screenGeometry());
    injectMouse(mouseAction(e.action(), e.wheelBE()), target);
}

void pointercontrl::mouseEvent2(const InputEvent &e)
{
    const QPoint target = mapRounded(e.xLE(), e.yLE(), screenGeometry());
    injectMouse(mouseAction2(e.action(), e.wheelLE()), target);
}

void pointercontrl::keyEvent(const InputEvent &e)
{
    const uint32_t keysym = e.code();
    const bool down = e.action() != 0;
    if (keysym == KeysymF7) {
        QLOG_DEBUG() << "Show os keyboard.";
        unsigned long window = 0;
        const QString cls = QFileInfo(getOskProgram()).fileName();
        if (!platform::findWindowByClass(cls, &window))
            openOSKeyboard();
        else
            platform::closeWindow(window);
        return;
    }
    // The key the table names is pressed, not the wire keysym as it stands (KP_Space is a
    // space, KP_F1 is F1); a key the keyboard map lacks goes through a spare key.
    const uint32_t press = keysymToPress(keysym);
    if (!press)
        return;
    if (injector)
        injector->key(press, down);
}

void pointercontrl::unicodeEvent(const InputEvent &e)
{
    const uint32_t character = utf16.feed(e.unicodeUnit());
    if (!injector || !character)
        return;
    // In order: a character never overtakes one still waiting for a spare key.
    if (!typing.push(character)) {
        ++typingDropped;
        if (typingDropped == 1 || typingDropped % 100 == 0)
            QLOG_INFO() << "pointercontrl:" << int(inputrules::CharacterQueue::kMaxWaiting)
                        << "typed characters wait for a key; dropped" << typingDropped << "so far";
    }
    // Typed with the rest of the run of characters in this read (see handle, dataReceived2).
}

void pointercontrl::typeWaiting()
{
    if (!injector || typing.isEmpty())
        return;
    // The spare keys for a whole run of characters are bound in one change of the keyboard map.
    injector->prepareCharacters(typing.front(PrepareAhead));
    const int typed = typing.drain([this](uint32_t c) { return injector->typeCharacter(c); });
    if (typed > 0 && spareKeyTimer)
        spareKeyTimer->start();
    if (!typing.isEmpty() && typingRetryTimer && !typingRetryTimer->isActive())
        typingRetryTimer->start();
}

void pointercontrl::touchEvent(const InputEvent &e)
{
    if (!touchAvailable)
        return;
    const QPoint at = mapRounded(e.xBE(), e.yBE(), screenGeometry()) + primaryOrigin;
    for (const TouchInjection &inj : touch.apply(e.action(), at)) {
        platform::TouchPoint points[2];
        for (int i = 0; i < inj.count; ++i) {
            points[i].id = int(inj.contacts[i].id);
            points[i].down = inj.contacts[i].flags != TouchUp;
            points[i].position = inj.contacts[i].position;
        }
        touchDevice->report(points, inj.count);
    }
}

void pointercontrl::openOSKeyboard()
{
    const uint32_t now = platform::tickCount();
    if (oskStarted && now - lastOskStart <= OskRestartGuardMs)
        return;
    const QString program = getOskProgram();
    if (platform::isProcessRunning(QFileInfo(program).fileName())) {
        QLOG_DEBUG() << "the osk is running return running osk";
        return;
    }
    lastOskStart = now;
    oskStarted = true;
    if (!platform::startProgram(program))
        QLOG_DEBUG() << "openOSKeyboard result:" << 0 << program;
}
