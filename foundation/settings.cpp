#include "settings.h"

#include "foundation/qslog/qslog.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <mutex>

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/settings.ini");
}

bool syncSettings(QSettings &settings, const QString &what)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    QLOG_WARN() << "settings: could not write" << what << "to" << settings.fileName()
                << (settings.status() == QSettings::AccessError ? "(access error: disk full or not writable)"
                                                                : "(format error)");
    return false;
}

namespace settingsfile {

bool stillCurrent(const Stamp &read, const Stamp &now, qint64 readAtMs)
{
    if (read.exists != now.exists)
        return false;
    if (!read.exists)
        return true;
    if (read.size != now.size || read.modifiedMs != now.modifiedMs || read.changedMs != now.changedMs)
        return false;
    // The file system stamps a write with a coarse clock: a write in the same tick as our read
    // would leave the stamp as it was. Only a file stamped well before the read is known whole.
    return now.modifiedMs < readAtMs - kStampTickMs && now.changedMs < readAtMs - kStampTickMs;
}

} // namespace settingsfile

namespace {

settingsfile::Stamp stampOf(const QString &path)
{
    // One system call: the toolkit's file information would convert each time stamp through
    // the local time zone, which looks at the zone file on every call.
    settingsfile::Stamp stamp;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    // A file put in place by renaming (as the toolkit saves it) gets a new change time.
    stamp.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    stamp.changedMs = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
    return stamp;
}

qint64 wallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The file as last read, kept for every thread: the engine's workers ask for options every few
// milliseconds, and parsing the file each time cost more than the work they do.
struct Cache {
    std::mutex mutex;
    QString path;
    settingsfile::Stamp stamp;
    qint64 readAtMs = 0;
    std::unique_ptr<QSettings> settings;
};

Cache &cache()
{
    // Never destroyed: a worker may still read an option while the program exits.
    static Cache *c = new Cache;
    return *c;
}

QVariant readValue(const QString &key, const QVariant &defaultValue = QVariant())
{
    const QString path = settingsFilePath();
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const settingsfile::Stamp now = stampOf(path);
    if (!c.settings || c.path != path || !settingsfile::stillCurrent(c.stamp, now, c.readAtMs)) {
        // Stamped and timed before the read: a write during it shows as a change next time.
        c.readAtMs = wallClockMs();
        c.stamp = now;
        c.path = path;
        c.settings.reset(new QSettings(path, QSettings::IniFormat));
    }
    return c.settings->value(key, defaultValue);
}

void writeValue(const QString &key, int value)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, QVariant(value));
    syncSettings(settings, key);
}

} // namespace

int getAspectRatio() { return readValue(QStringLiteral("/other/AspectRatio")).toInt(); }
void setAspectRatio(int value) { writeValue(QStringLiteral("/other/AspectRatio"), value); }

int getMouseEnable() { return readValue(QStringLiteral("/other/MouseEnable"), QStringLiteral("1")).toInt(); }
void setMouseEnable(int value) { writeValue(QStringLiteral("/other/MouseEnable"), value); }

int getSoundEnable() { return readValue(QStringLiteral("/other/sound_enable"), QStringLiteral("1")).toInt(); }
void setSoundEnable(int value) { writeValue(QStringLiteral("/other/sound_enable"), value); }

int getTouchEnable() { return readValue(QStringLiteral("/other/TouchEnable"), QStringLiteral("1")).toInt(); }
void setTouchEnable(int value) { writeValue(QStringLiteral("/other/TouchEnable"), value); }

int getStreamMode() { return readValue(QStringLiteral("stream_mode")).toInt(); }
void setStreamMode(int value) { writeValue(QStringLiteral("stream_mode"), value); }

int getExtendScreenEnable() { return readValue(QStringLiteral("extend_screen_enable"), QStringLiteral("0")).toInt(); }
void setExtendScreenEnable(int value) { writeValue(QStringLiteral("extend_screen_enable"), value); }

QString readAuthUrl() { return readValue(QStringLiteral("/url/auth_url")).toString(); }
QString readConnectUrl() { return readValue(QStringLiteral("/url/connect_url")).toString(); }
QString readLogUrl() { return readValue(QStringLiteral("/url/log_url")).toString(); }
QString readMac2IpUrl() { return readValue(QStringLiteral("/url/mac2ip_url")).toString(); }

QString readPingServerUrl()
{
    QString url = readValue(QStringLiteral("/url/ping_server_url")).toString();
    if (url.startsWith(QLatin1String("http://"), Qt::CaseSensitive))
        url.remove(0, 7);
    return url;
}
