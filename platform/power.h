#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// Keeps the display and the system awake while it is held: a "sleep:idle" inhibitor lock from
// the login manager (kept as long as its file descriptor is open) and a screen-saver inhibit
// cookie on the session bus. Either may be missing; what could be had is held, and release()
// gives back exactly that.
class PowerInhibitor
{
public:
    PowerInhibitor();
    ~PowerInhibitor();  // releases
    PowerInhibitor(const PowerInhibitor &) = delete;
    PowerInhibitor &operator=(const PowerInhibitor &) = delete;

    // who: the program's name; why: a short reason shown by the desktop. Each bus call waits at
    // most timeoutMs. True when at least one of the two locks is held.
    bool acquire(const QString &who, const QString &why, int timeoutMs = 1000);
    void release();

    bool holdsSleepLock() const;
    bool holdsScreenSaverCookie() const;

    // What went wrong since the last call, one line per lock a service refused or did not give
    // back (its error name and message), for the caller's log; forgets them.
    QStringList takeProblems();

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace platform
