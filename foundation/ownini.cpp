#include "ownini.h"

#include "foundation/qslog/qslog.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryFile>

namespace {

// A key as QSettings stores it: no empty sections ("/Video//fps" is "Video/fps").
QString normalisedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

}  // namespace

OwnIniFile::OwnIniFile(const QString &path, qint64 maxBytes)
{
    const platform::OwnFileContent content = platform::readOwnFile(path, maxBytes);
    m_state = content.state;
    if (m_state != platform::OwnFile::Usable) {
        if (m_state != platform::OwnFile::Missing)
            QLOG_WARN() << "not reading" << path << "as it is" << platform::describeOwnFile(m_state)
                        << "; its settings are taken as absent";
        return;
    }
    if (content.bytes.isEmpty())
        return;
    // QSettings reads its format only from a file named to it: the bytes read are handed over in
    // a private copy (made new, mode 0600), never through the path again.
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/ownini-XXXXXX.ini"));
    if (!copy.open() || copy.write(content.bytes) != content.bytes.size() || !copy.flush()) {
        QLOG_WARN() << "cannot read" << path << ": no private copy in" << QDir::tempPath() << copy.errorString();
        return;
    }
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        m_values.insert(key, settings.value(key));
}

QVariant OwnIniFile::value(const QString &key, const QVariant &defaultValue) const
{
    return m_values.value(normalisedKey(key), defaultValue);
}
