#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What stands at a path that is to hold a file only this user writes (an options file read by
// its name, perhaps from a folder that others may write to, such as the working folder).
enum class OwnFile {
    Usable,            // this user's regular file that nobody else may write (see judgeOwnFile)
    Missing,           // nothing there (also where this user's link leads nowhere)
    Link,              // a symbolic link of another user's, or one leading to another link
    NotRegular,        // a FIFO, socket, device or folder (also where this user's link leads to one)
    OtherOwner,        // another user's file
    WritableByOthers,  // this user's file, but others, or a group shared with others, may write it
    Unreadable,        // could not be opened or read, or larger than the reader takes
};

// Words for a log line: "a symbolic link of another user's", "another user's file", ...
const char *describeOwnFile(OwnFile state);

// What the system says of a file or of a link: its mode (type and permission bits), its owner and
// its group.
struct FileFacts
{
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
};

// Who reads: the effective user, and the user's private group where there is one (the user's
// primary group when it bears the user's name and lists no other member: systems that give each
// user such a group set the umask to 002, so the user's own files come out group-writable).
struct Reader
{
    unsigned user = 0;
    bool hasPrivateGroup = false;
    unsigned privateGroup = 0;
};

// The rule. `link`: the symbolic link at the name, or nullptr where there is none; `file`: what
// is at the name, or where this user's link leads. Usable: a regular file of the reader's that
// others may not write, and that its group may write only when the group is the reader's private
// group; a link is followed only when it is the reader's own, and only to such a file.
OwnFile judgeOwnFile(const FileFacts *link, const FileFacts &file, const Reader &reader);

// Whether a link at the name is followed at all (it is the reader's own).
bool followsLink(const FileFacts &link, const Reader &reader);

// This process's reader: the effective user, its private group looked up in the user and group
// databases.
Reader currentReader();

struct OwnFileContent
{
    OwnFile state = OwnFile::Missing;
    QByteArray bytes;  // only when Usable
    // The file judged: the path itself, or where this user's link at it leads.
    QString file;
};

// Reads a file only this user can have written. The path is looked at without following a link;
// this user's link is followed to its target, which is looked at the same way (a link's target is
// never opened before it was seen to be a regular file, so no device is ever opened); the file is
// opened without following a link and without waiting (a FIFO never holds the caller, a terminal
// never becomes the process's), and the opened file is judged (judgeOwnFile): only a usable one is
// read, at most maxBytes of it (a larger one is Unreadable).
OwnFileContent readOwnFile(const QString &path, qint64 maxBytes);

// Takes the group's and others' write permission from this user's regular file at path (never
// through a link), whatever its group; true when the file is now usable, false when there is
// nothing there or it is no such file.
bool keepOwnFilePrivate(const QString &path);

// Gives what is at `from` (a file, a link itself, a FIFO, ...) the name `to`, unless something is
// there already; nothing is opened. False with the system's reason in *error when not moved.
bool renameWithoutReplacing(const QString &from, const QString &to, QString *error);

}  // namespace platform
