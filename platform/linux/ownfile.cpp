#include "platform/ownfile.h"

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

const char *describeOwnFile(OwnFile state)
{
    switch (state) {
    case OwnFile::Usable:
        return "a file of this user";
    case OwnFile::Missing:
        return "missing";
    case OwnFile::Link:
        return "a symbolic link of another user's, or one to another link";
    case OwnFile::NotRegular:
        return "no regular file (a FIFO, socket, device or folder)";
    case OwnFile::OtherOwner:
        return "another user's file";
    case OwnFile::WritableByOthers:
        return "writable by others, or by a group shared with others";
    case OwnFile::Unreadable:
        return "not readable, or too large";
    }
    return "?";
}

bool followsLink(const FileFacts &link, const Reader &reader)
{
    return S_ISLNK(link.mode) && link.owner == reader.user;
}

OwnFile judgeOwnFile(const FileFacts *link, const FileFacts &file, const Reader &reader)
{
    if (link && !followsLink(*link, reader))
        return OwnFile::Link;
    // A link at the name that was not followed, or a link a followed one leads to.
    if (S_ISLNK(file.mode))
        return OwnFile::Link;
    if (!S_ISREG(file.mode))
        return OwnFile::NotRegular;
    if (file.owner != reader.user)
        return OwnFile::OtherOwner;
    if (file.mode & S_IWOTH)
        return OwnFile::WritableByOthers;
    if ((file.mode & S_IWGRP) && !(reader.hasPrivateGroup && file.group == reader.privateGroup))
        return OwnFile::WritableByOthers;
    return OwnFile::Usable;
}

Reader currentReader()
{
    Reader reader;
    reader.user = ::geteuid();
    // The databases may hold long entries: the buffer grows until they fit (up to 1 MiB).
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd *foundUser = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(reader.user, &pw, buffer.data(), buffer.size(), &foundUser)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !foundUser || !pw.pw_name)
        return reader;
    const QByteArray userName(pw.pw_name);
    const gid_t primary = pw.pw_gid;

    std::vector<char> groupBuffer(16384);
    group gr{};
    group *foundGroup = nullptr;
    while ((rc = ::getgrgid_r(primary, &gr, groupBuffer.data(), groupBuffer.size(), &foundGroup)) == ERANGE
           && groupBuffer.size() < (1u << 20))
        groupBuffer.resize(groupBuffer.size() * 2);
    if (rc != 0 || !foundGroup || !gr.gr_name || userName != gr.gr_name)
        return reader;
    for (char **member = gr.gr_mem; member && *member; ++member)
        if (userName != *member)
            return reader;
    reader.hasPrivateGroup = true;
    reader.privateGroup = primary;
    return reader;
}

namespace {

FileFacts factsOf(const struct stat &st)
{
    FileFacts facts;
    facts.mode = st.st_mode;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    return facts;
}

// The reader for a file: whether its group is the user's private group is asked of the databases
// only for a file its group may write.
Reader readerFor(const struct stat &st)
{
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & S_IWGRP) && !(st.st_mode & S_IWOTH))
        return currentReader();
    Reader reader;
    reader.user = ::geteuid();
    return reader;
}

// Where the link at `name` leads, as a path usable from here (a relative target is taken from the
// link's own folder); empty when it cannot be read.
QByteArray linkTarget(const QByteArray &name)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(name.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return QByteArray();
        if (size_t(n) < buffer.size()) {
            const QByteArray target(buffer.data(), int(n));
            const int slash = name.lastIndexOf('/');
            if (target.startsWith('/') || slash < 0)
                return target;
            return name.left(slash + 1) + target;
        }
        if (buffer.size() >= (1u << 16))
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
}

// Opens path as a file to judge: the state, the descriptor when it was opened (-1 otherwise) and
// the file judged (the path, or where this user's link at it leads).
OwnFile openToJudge(const QString &path, int flags, int *fd, QString *file)
{
    *fd = -1;
    *file = path;
    QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (::lstat(name.constData(), &before) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OwnFile::Missing : OwnFile::Unreadable;
    FileFacts link;
    const FileFacts *followed = nullptr;
    if (S_ISLNK(before.st_mode)) {
        link = factsOf(before);
        Reader reader;
        reader.user = ::geteuid();
        if (!followsLink(link, reader))
            return OwnFile::Link;
        name = linkTarget(name);
        if (name.isEmpty())
            return OwnFile::Unreadable;
        *file = QFile::decodeName(name);
        followed = &link;
        // The target as it stands, not followed further: a link to a link is not taken.
        if (::lstat(name.constData(), &before) != 0)
            return errno == ENOENT || errno == ENOTDIR ? OwnFile::Missing : OwnFile::Unreadable;
    }
    // Nothing but a regular file is opened: opening a device can do things of its own.
    const OwnFile seen = judgeOwnFile(followed, factsOf(before), readerFor(before));
    if (seen != OwnFile::Usable)
        return seen;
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
    return judgeOwnFile(followed, factsOf(st), readerFor(st));
}

}  // namespace

OwnFileContent readOwnFile(const QString &path, qint64 maxBytes)
{
    OwnFileContent out;
    int fd = -1;
    out.state = openToJudge(path, O_RDONLY, &fd, &out.file);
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
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    // Never through a link, and nothing but a regular file is opened.
    if (::lstat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::geteuid())
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool usable = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        const mode_t writable = S_IWGRP | S_IWOTH;
        usable = !(st.st_mode & writable) || ::fchmod(fd, st.st_mode & 07777 & ~writable) == 0;
    }
    ::close(fd);
    return usable;
}

bool renameWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system that cannot refuse by itself: a look first, then the plain rename.
        struct stat st;
        if (::lstat(target.constData(), &st) == 0)
            errno = EEXIST;
        else if (errno == ENOENT && ::rename(source.constData(), target.constData()) == 0)
            return true;
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

}  // namespace platform
