/*
 * Keeps the machine awake through two independent holds: a login manager lock on the system bus,
 * and a screen-saver cookie on the session bus. acquire() tries for whichever hold is not yet
 * there, so calling it again retries the missing one without doubling the other. release() gives
 * both back and also runs from the destructor. Failed calls add a text to a shared problem list,
 * which gathers until takeProblems() empties it.
 */
#include "platform/power.h"

#include "dbus_bus.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

namespace platform {

namespace {

const char kLogin1Service[] = "org.freedesktop.login1";
const char kLogin1Path[] = "/org/freedesktop/login1";
const char kLogin1Manager[] = "org.freedesktop.login1.Manager";
const char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
const char kScreenSaverInterface[] = "org.freedesktop.ScreenSaver";
// Desktops differ in where they serve the interface.
const char *const kScreenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

}  // namespace

// The cookie has a flag of its own because its number alone cannot tell whether one is held.
// cookiePath remembers which object issued it, since UnInhibit goes back to that same object.
// timeoutMs is the value from the latest acquire(), kept because release() takes no argument.
struct PowerInhibitor::Private
{
    // The login manager keeps the lock while any copy of this descriptor is open.
    QDBusUnixFileDescriptor sleepLock;
    bool haveCookie = false;
    uint cookie = 0;
    QString cookiePath;
    int timeoutMs = 1000;
    QStringList problems;
};

PowerInhibitor::PowerInhibitor() : m_d(new Private)
{
}

// May block on the session bus while a cookie is held. Problems noted here can no longer be
// fetched, so a caller who wants them calls release() and takeProblems() first.
PowerInhibitor::~PowerInhibitor()
{
    release();
}

bool PowerInhibitor::acquire(const QString &who, const QString &why, int timeoutMs)
{
    m_d->timeoutMs = timeoutMs;
    if (!m_d->sleepLock.isValid()) {
        QDBusConnection bus = dbus::readyBus(QDBusConnection::SystemBus, timeoutMs);
        if (bus.isConnected()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(QLatin1String(kLogin1Service), QLatin1String(kLogin1Path),
                                               QLatin1String(kLogin1Manager), QStringLiteral("Inhibit"));
            // The first argument is a colon-separated list, here covering both suspend and idle
            // handling. "block" forbids them for as long as the lock is held, where "delay" would
            // only postpone sleep briefly.
            call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
            const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
                const QDBusUnixFileDescriptor fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
                // The stored copy shares the descriptor with the reply and keeps it open after the
                // reply is gone.
                if (fd.isValid())
                    m_d->sleepLock = fd;
            }
            if (!m_d->sleepLock.isValid())
                m_d->problems << QStringLiteral("power: no sleep inhibitor lock: %1 %2")
                                     .arg(reply.errorName(), reply.errorMessage());
        }
    }
    if (!m_d->haveCookie) {
        QDBusConnection bus = dbus::readyBus(QDBusConnection::SessionBus, timeoutMs);
        if (bus.isConnected()) {
            // The first path that answers wins. If it is unknown, the second is tried; if both are
            // unknown, the loop ends without a problem entry, as on a desktop that does not offer
            // the interface.
            for (const char *path : kScreenSaverPaths) {
                QDBusMessage call =
                    QDBusMessage::createMethodCall(QLatin1String(kScreenSaverService), QLatin1String(path),
                                                   QLatin1String(kScreenSaverInterface), QStringLiteral("Inhibit"));
                call << who << why;
                const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
                if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
                    m_d->cookie = reply.arguments().at(0).toUInt();
                    m_d->cookiePath = QLatin1String(path);
                    m_d->haveCookie = true;
                    break;
                }
                // Only a missing object is worth the second path; an absent service or a bus
                // that does not answer is not.
                const QString error = reply.errorName();
                if (error != QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
                    && error != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
                    m_d->problems
                        << QStringLiteral("power: no screen-saver inhibit: %1 %2").arg(error, reply.errorMessage());
                    break;
                }
            }
        }
    }
    // One hold is enough for success; holdsSleepLock() and holdsScreenSaverCookie() tell which one
    // it is.
    return m_d->sleepLock.isValid() || m_d->haveCookie;
}

void PowerInhibitor::release()
{
    // Replacing the descriptor drops this object's copy, and that is what ends the login manager's
    // lock. No bus call is needed.
    m_d->sleepLock = QDBusUnixFileDescriptor();
    if (m_d->haveCookie) {
        // Cleared before the call, so the cookie counts as given up even when UnInhibit fails, and
        // a later release() does not send it again.
        m_d->haveCookie = false;
        QDBusConnection bus = dbus::readyBus(QDBusConnection::SessionBus, m_d->timeoutMs);
        if (bus.isConnected()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(QLatin1String(kScreenSaverService), m_d->cookiePath,
                                               QLatin1String(kScreenSaverInterface), QStringLiteral("UnInhibit"));
            call << m_d->cookie;
            const QDBusMessage reply = bus.call(call, QDBus::Block, m_d->timeoutMs);
            if (reply.type() != QDBusMessage::ReplyMessage)
                m_d->problems << QStringLiteral("power: screen-saver uninhibit failed: %1 %2")
                                     .arg(reply.errorName(), reply.errorMessage());
        }
    }
}

bool PowerInhibitor::holdsSleepLock() const
{
    return m_d->sleepLock.isValid();
}
bool PowerInhibitor::holdsScreenSaverCookie() const
{
    return m_d->haveCookie;
}

QStringList PowerInhibitor::takeProblems()
{
    // Swapping with an empty list hands over the texts and clears the store, so each problem is
    // reported once.
    QStringList out;
    out.swap(m_d->problems);
    return out;
}

}  // namespace platform
