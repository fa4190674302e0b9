#include "ownini.h"

#include "foundation/qslog/qslog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <memory>

namespace {

// A key as QSettings stores it: no empty sections ("/Video//fps" is "Video/fps").
QString normalisedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// QSettings reads its format only from a file named to it: bytes are handed over in a private
// copy (made new, mode 0600), never through the path they were read from. Null when none could
// be made.
std::unique_ptr<QTemporaryFile> privateCopy(const QByteArray &bytes, QString *error)
{
    auto copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/ownini-XXXXXX.ini"));
    if (!copy->open() || copy->write(bytes) != bytes.size() || !copy->flush()) {
        *error = QStringLiteral("no private copy in %1: %2").arg(QDir::tempPath(), copy->errorString());
        return nullptr;
    }
    return copy;
}

}  // namespace

OwnIniFile::OwnIniFile(const QString &path, qint64 maxBytes)
{
    const platform::OwnFileContent content = platform::readOwnFile(path, maxBytes);
    m_state = content.state;
    m_file = content.file;
    if (m_state != platform::OwnFile::Usable) {
        if (m_state != platform::OwnFile::Missing)
            QLOG_WARN() << "not reading" << path << (m_file != path ? "(a link to " + m_file + ")" : QString())
                        << "as it is" << platform::describeOwnFile(m_state) << "; its settings are taken as absent";
        return;
    }
    if (content.bytes.isEmpty())
        return;
    QString error;
    const std::unique_ptr<QTemporaryFile> copy = privateCopy(content.bytes, &error);
    if (!copy) {
        QLOG_WARN() << "cannot read" << path << ":" << error;
        return;
    }
    const QSettings settings(copy->fileName(), QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        m_values.insert(key, settings.value(key));
}

QVariant OwnIniFile::value(const QString &key, const QVariant &defaultValue) const
{
    return m_values.value(normalisedKey(key), defaultValue);
}

bool OwnIniFile::setValueInText(QByteArray *text, const QString &key, const QVariant &value, QString *error)
{
    const std::unique_ptr<QTemporaryFile> copy = privateCopy(*text, error);
    if (!copy)
        return false;
    const QString name = copy->fileName();
    {
        QSettings settings(name, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            *error = QStringLiteral("the private copy %1 could not be written").arg(name);
            return false;
        }
    }
    // QSettings put a new file in place of the copy: read it by the name.
    QFile written(name);
    if (!written.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the private copy %1 could not be read: %2").arg(name, written.errorString());
        return false;
    }
    *text = written.readAll();
    return true;
}
