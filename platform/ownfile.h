#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What stands at a path that is to hold a file only this user writes (an options file read by
// its name, perhaps from a folder that others may write to, such as the working folder).
enum class OwnFile {
    Usable,            // a regular file of this user that neither its group nor others may write
    Missing,           // nothing there
    Link,              // a symbolic link: never followed
    NotRegular,        // a FIFO, socket, device or folder
    OtherOwner,        // another user's file
    WritableByOthers,  // this user's file, but its group or others may write it
    Unreadable,        // could not be opened or read, or larger than the reader takes
};

// Words for a log line: "a symbolic link", "another user's file", ...
const char *describeOwnFile(OwnFile state);

// The rule over what the system says of an opened file: its mode (type and permission bits), its
// owner, and the effective user of this process.
OwnFile judgeOwnFile(unsigned mode, unsigned owner, unsigned effectiveUser);

struct OwnFileContent
{
    OwnFile state = OwnFile::Missing;
    QByteArray bytes;  // only when Usable
};

// Reads a file only this user can have written. The path is looked at without following a link,
// opened without following one and without waiting (a FIFO never holds the caller, a terminal
// never becomes the process's), and the opened file is judged (judgeOwnFile): only a usable one
// is read, at most maxBytes of it (a larger one is Unreadable).
OwnFileContent readOwnFile(const QString &path, qint64 maxBytes);

// Takes the group's and others' write permission from this user's regular file at path (never
// through a link); true when the file is now usable (judgeOwnFile), false when there is nothing
// there or it is no such file.
bool keepOwnFilePrivate(const QString &path);

}  // namespace platform
