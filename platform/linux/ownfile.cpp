#include "platform/ownfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

const char *describeOwnFile(OwnFile state)
{
    switch (state) {
    case OwnFile::Usable:
        return "a file of this user";
    case OwnFile::Missing:
        return "missing";
    case OwnFile::Link:
        return "a symbolic link";
    case OwnFile::NotRegular:
        return "no regular file (a FIFO, socket, device or folder)";
    case OwnFile::OtherOwner:
        return "another user's file";
    case OwnFile::WritableByOthers:
        return "writable by its group or by others";
    case OwnFile::Unreadable:
        return "not readable, or too large";
    }
    return "?";
}

OwnFile judgeOwnFile(unsigned mode, unsigned owner, unsigned effectiveUser)
{
    if (S_ISLNK(mode))
        return OwnFile::Link;
    if (!S_ISREG(mode))
        return OwnFile::NotRegular;
    if (owner != effectiveUser)
        return OwnFile::OtherOwner;
    if (mode & (S_IWGRP | S_IWOTH))
        return OwnFile::WritableByOthers;
    return OwnFile::Usable;
}

namespace {

// Opens path as a file to judge: the state, and the descriptor when it was opened (-1 otherwise).
OwnFile openToJudge(const QString &path, int flags, int *fd)
{
    *fd = -1;
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (::lstat(name.constData(), &before) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OwnFile::Missing : OwnFile::Unreadable;
    // Links, FIFOs and devices are not even opened: opening a device can do things of its own.
    if (S_ISLNK(before.st_mode))
        return OwnFile::Link;
    if (!S_ISREG(before.st_mode))
        return OwnFile::NotRegular;
    const int opened = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ELOOP)
            return OwnFile::Link;
        if (errno == ENOENT)
            return OwnFile::Missing;
        if (errno == ENXIO)
            return OwnFile::NotRegular;
        return OwnFile::Unreadable;
    }
    // Judged on what was opened: the name may have been given to something else meanwhile.
    struct stat st;
    if (::fstat(opened, &st) != 0) {
        ::close(opened);
        return OwnFile::Unreadable;
    }
    *fd = opened;
    return judgeOwnFile(st.st_mode, st.st_uid, ::geteuid());
}

}  // namespace

OwnFileContent readOwnFile(const QString &path, qint64 maxBytes)
{
    OwnFileContent out;
    int fd = -1;
    out.state = openToJudge(path, O_RDONLY, &fd);
    if (out.state == OwnFile::Usable) {
        QByteArray bytes;
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 || bytes.size() + got > maxBytes) {
                out.state = OwnFile::Unreadable;
                break;
            }
            if (got == 0) {
                out.bytes = bytes;
                break;
            }
            bytes.append(buffer, int(got));
        }
    }
    if (fd >= 0)
        ::close(fd);
    return out;
}

bool keepOwnFilePrivate(const QString &path)
{
    int fd = -1;
    OwnFile state = openToJudge(path, O_RDONLY, &fd);
    if (state == OwnFile::WritableByOthers) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && ::fchmod(fd, st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH)) == 0)
            state = OwnFile::Usable;
    }
    if (fd >= 0)
        ::close(fd);
    return state == OwnFile::Usable;
}

}  // namespace platform
