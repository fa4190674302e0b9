#pragma once

// The things that can stand at a file's name where a program reads its options by that name:
// made for real, for the tests of what such a reader takes (platform::readOwnFile and its users).
//
//     QVERIFY(makeFileKind(dir + "/Quorix.ini", FileKind::Fifo, "[Video]\nfps=30\n"));

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class FileKind {
    Regular,        // this user's, 0644
    OwnerOnly,      // this user's, 0600
    GroupWritable,  // this user's, 0664
    WorldWritable,  // this user's, 0646
    OtherOwner,     // nobody's (65534), 0644: needs root
    Fifo,           // a FIFO, 0600
    Symlink,        // a link to this user's regular file "<name>.target" holding the text
    Directory,
    Missing,
};

// Whether this process can make `kind` (another user's file needs root).
inline bool canMakeFileKind(FileKind kind)
{
    return kind != FileKind::OtherOwner || ::geteuid() == 0;
}

// Makes `kind` at path, holding `text` where it holds anything; false when it could not.
inline bool makeFileKind(const QString &path, FileKind kind, const QByteArray &text)
{
    const QByteArray name = QFile::encodeName(path);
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
    case FileKind::GroupWritable:
        return write(path, 0664);
    case FileKind::WorldWritable:
        return write(path, 0646);
    case FileKind::OtherOwner:
        return write(path, 0644) && ::chown(name.constData(), 65534, 65534) == 0;
    case FileKind::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case FileKind::Symlink:
        return write(path + QStringLiteral(".target"), 0644)
               && QFile::link(QFileInfo(path).fileName() + QStringLiteral(".target"), path);
    case FileKind::Directory:
        return QDir().mkpath(path);
    case FileKind::Missing:
        return true;
    }
    return false;
}

// Lets a reader go that waits for a writer on the FIFO at path: a writer comes and goes at once,
// and the reader sees the end of the data. True when a reader was waiting.
inline bool releaseFifoReader(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;  // no reader (or no FIFO)
    ::close(fd);
    return true;
}
