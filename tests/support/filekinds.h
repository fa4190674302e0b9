#pragma once

// The things that can stand at a file's name where a program reads its options by that name:
// made for real, for the tests of what such a reader takes (platform::readOwnFile and its users).
// What a link leads to is "<name>.target" beside it.
//
//     QVERIFY(makeFileKind(dir + "/Quorix.ini", FileKind::Fifo, "[Video]\nfps=30\n"));

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

enum class FileKind {
    Regular,               // this user's, 0644
    OwnerOnly,             // this user's, 0600
    GroupWritablePrivate,  // this user's, 0664, its group the user's private group: needs one
    GroupWritableShared,   // this user's, 0664, its group "nogroup" (65534): needs root
    WorldWritable,         // this user's, 0666
    OtherOwner,            // nobody's (65534), 0644: needs root
    Fifo,                  // a FIFO, 0600
    Symlink,               // this user's link to this user's regular file "<name>.target" (0644)
    LinkToOtherOwner,      // this user's link to "<name>.target", nobody's, 0644: needs root
    LinkToFifo,            // this user's link to a FIFO "<name>.target"
    LinkToLink,            // this user's link to this user's link "<name>.link" to "<name>.target"
    LinkToNothing,         // this user's link to "<name>.target", which is not there
    OtherOwnersLink,       // nobody's link to this user's regular file "<name>.target": needs root
    Directory,
    Missing,
};

// The group of this user's that no one else is in (the primary group, named as the user, with no
// other member listed), or -1. Looked up here on its own, not through the code under test.
inline long privateGroupOfUser()
{
    const passwd *pw = ::getpwuid(::geteuid());
    if (!pw)
        return -1;
    const QByteArray user(pw->pw_name);
    const gid_t gid = pw->pw_gid;
    const group *gr = ::getgrgid(gid);
    if (!gr || user != gr->gr_name)
        return -1;
    for (char **m = gr->gr_mem; *m; ++m)
        if (user != *m)
            return -1;
    return long(gid);
}

// Whether this process can make `kind` (other owners and groups need root).
inline bool canMakeFileKind(FileKind kind)
{
    switch (kind) {
    case FileKind::OtherOwner:
    case FileKind::GroupWritableShared:
    case FileKind::LinkToOtherOwner:
    case FileKind::OtherOwnersLink:
        return ::geteuid() == 0;
    case FileKind::GroupWritablePrivate:
        return privateGroupOfUser() >= 0;
    default:
        return true;
    }
}

// Makes `kind` at path, holding `text` where it holds anything; false when it could not.
inline bool makeFileKind(const QString &path, FileKind kind, const QByteArray &text)
{
    const QByteArray name = QFile::encodeName(path);
    const QString target = path + QStringLiteral(".target");
    const QByteArray targetName = QFile::encodeName(target);
    // Links name their target relative to their own folder, as a dotfile manager's often do.
    auto linkTo = [&path](const QString &to) { return QFile::link(QFileInfo(to).fileName(), path); };
    auto write = [&text](const QString &where, mode_t mode) {
        QFile f(where);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            return false;
        f.close();
        return ::chmod(QFile::encodeName(where).constData(), mode) == 0;
    };
    QFile::remove(path);
    switch (kind) {
    case FileKind::Regular:
        return write(path, 0644);
    case FileKind::OwnerOnly:
        return write(path, 0600);
    case FileKind::GroupWritablePrivate:
        return write(path, 0664) && ::chown(name.constData(), uid_t(-1), gid_t(privateGroupOfUser())) == 0
               && ::chmod(name.constData(), 0664) == 0;
    case FileKind::GroupWritableShared:
        return write(path, 0664) && ::chown(name.constData(), uid_t(-1), 65534) == 0
               && ::chmod(name.constData(), 0664) == 0;
    case FileKind::WorldWritable:
        return write(path, 0666);
    case FileKind::OtherOwner:
        return write(path, 0644) && ::chown(name.constData(), 65534, 65534) == 0;
    case FileKind::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case FileKind::Symlink:
        return write(target, 0644) && linkTo(target);
    case FileKind::LinkToOtherOwner:
        return write(target, 0644) && ::chown(targetName.constData(), 65534, 65534) == 0 && linkTo(target);
    case FileKind::LinkToFifo:
        QFile::remove(target);
        return ::mkfifo(targetName.constData(), 0600) == 0 && linkTo(target);
    case FileKind::LinkToLink: {
        const QString middle = path + QStringLiteral(".link");
        QFile::remove(middle);
        return write(target, 0644) && QFile::link(QFileInfo(target).fileName(), middle) && linkTo(middle);
    }
    case FileKind::LinkToNothing:
        QFile::remove(target);
        return linkTo(target);
    case FileKind::OtherOwnersLink:
        return write(target, 0644) && linkTo(target) && ::lchown(name.constData(), 65534, 65534) == 0;
    case FileKind::Directory:
        return QDir().mkpath(path);
    case FileKind::Missing:
        return true;
    }
    return false;
}

// Lets a reader go that waits for a writer on the FIFO at path: a writer comes and goes at once,
// and the reader sees the end of the data. True when a reader was waiting (a path that leads to
// anything but a FIFO: false).
inline bool releaseFifoReader(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;  // no reader (or no FIFO)
    struct stat st;
    const bool fifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    ::close(fd);
    return fifo;
}

// Runs `call` on a thread of its own while a FIFO (or a link to one) stands at path: true when the
// call never opened the FIFO to read it. A call that opened it and waits there for a writer is
// let go (a writer comes and goes), so the case ends either way; no time limit decides.
inline bool leavesFifoUnopened(const QString &path, const std::function<void()> &call)
{
    std::unique_ptr<QThread> thread(QThread::create(call));
    thread->start();
    bool opened = false;
    while (!thread->wait(10))
        opened = releaseFifoReader(path) || opened;
    return !opened;
}
