#pragma once

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <memory>

class SingleApplicationPrivate;

// The program's QApplication, and the guard that keeps one copy running per user. The first copy
// (the primary) owns a shared block and a local server; a later copy announces itself to the
// primary and ends with exit code 0 inside the constructor, before it creates any window.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    enum Option {
        User = 1,  // the local server accepts the current user's connections only
        PerUser = User,
        NotifyOnSecondary = 4,  // a secondary copy (where allowed) announces itself too
    };

    SingleApplication(int &argc, char *argv[], bool allowSecondary = false, int options = PerUser, int timeout = 100);
    ~SingleApplication() override;

    // True in the copy that owns the local server.
    bool isPrimary() const;

    // What kept the guard from being set up (this copy then runs unguarded), one line each, for
    // the caller's log once the log is set up: the guard starts before it. Forgets them.
    QStringList takeProblems();

signals:
    void instanceStarted();
    void receivedMessage(uint instanceId, QByteArray message);

private:
    friend class SingleApplicationPrivate;
    std::unique_ptr<SingleApplicationPrivate> m_d;
};
