#pragma once

#include "platform/ownfile.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// An INI file (QSettings' INI format) that only this user can have written, read once when the
// object is made (platform::readOwnFile: no link followed, no wait on a FIFO). A missing file
// reads as an empty one; so does a file that is no such file (a link, a FIFO or other special
// file, another user's, one its group or others may write, one larger than the reader takes: 1 MiB
// unless it says otherwise), with one log line naming it and why.
class OwnIniFile
{
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    explicit OwnIniFile(const QString &path, qint64 maxBytes = kMaxBytes);

    // As QSettings::value: "/Video/fps" and "Video/fps" name the same key.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    // What was found at the path.
    platform::OwnFile state() const { return m_state; }

private:
    platform::OwnFile m_state = platform::OwnFile::Missing;
    QVariantMap m_values;
};
