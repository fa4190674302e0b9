#pragma once

#include "platform/ownfile.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// An INI file (QSettings' INI format) that only this user can have written, read once when the
// object is made (platform::readOwnFile: no other user's link followed, no wait on a FIFO). A
// missing file reads as an empty one; so does a file that is no such file (another user's link,
// a FIFO or other special file, another user's file, one that others or a group shared with
// others may write, one larger than the reader takes: 1 MiB unless it says otherwise), with one
// log line naming it and why.
class OwnIniFile
{
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    explicit OwnIniFile(const QString &path, qint64 maxBytes = kMaxBytes);

    // As QSettings::value: "/Video/fps" and "Video/fps" name the same key.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    // What was found at the path.
    platform::OwnFile state() const { return m_state; }
    // The file judged: the path, or where this user's link at it leads.
    QString file() const { return m_file; }

    // The text of an INI file with one key set, as QSettings writes it: `text` (as read) parsed
    // from a private copy, the key set there, the whole file's text back in `text`. False, with
    // the reason in *error, when no private copy could be made or written.
    static bool setValueInText(QByteArray *text, const QString &key, const QVariant &value, QString *error);

private:
    platform::OwnFile m_state = platform::OwnFile::Missing;
    QString m_file;
    QVariantMap m_values;
};
