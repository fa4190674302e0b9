#include "settings.h"

#include "foundation/ownini.h"
#include "foundation/qslog/qslog.h"
#include "platform/filewatch.h"
#include "platform/ownfile.h"

#include <QCoreApplication>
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
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/settings.ini");
}

bool syncSettings(QSettings &settings, const QString &what)
{
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        // Whatever the umask, the file stays one that its reader takes (only its owner writes it).
        platform::keepOwnFilePrivate(settings.fileName());
        return true;
    }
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

}  // namespace settingsfile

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
struct Cache
{
    std::mutex mutex;
    QString path;
    // What the path was worked out from: the application's and the organisation's names.
    QString appName, orgName;
    // Reports changes to the file, so that an unchanged file costs no look at it.
    std::unique_ptr<platform::FileChangeWatch> watch;
    settingsfile::Stamp stamp;
    qint64 readAtMs = 0;
    std::unique_ptr<OwnIniFile> settings;
};

Cache &cache()
{
    // Never destroyed: a worker may still read an option while the program exits.
    static Cache *c = new Cache;
    return *c;
}

QVariant readValue(const QString &key, const QVariant &defaultValue = QVariant())
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Working the path out looks at the environment and the data folder: done again only when
    // the names it comes from change (start-up sets them before anything reads an option).
    const QString app = QCoreApplication::applicationName(), org = QCoreApplication::organizationName();
    if (c.path.isEmpty() || app != c.appName || org != c.orgName) {
        c.appName = app;
        c.orgName = org;
        const QString path = settingsFilePath();
        if (path != c.path) {
            c.path = path;
            c.settings.reset();
            c.watch.reset(new platform::FileChangeWatch(path));
        }
    }
    // Only a file reported changed has its stamp looked at (the watch is set before the first
    // read, so a write during a read is reported too); where changes cannot be reported, every
    // call looks at the stamp.
    if (!c.settings || c.watch->changed()) {
        const settingsfile::Stamp now = stampOf(c.path);
        if (!c.settings || !settingsfile::stillCurrent(c.stamp, now, c.readAtMs)) {
            // Stamped and timed before the read: a write during it shows as a change next time.
            c.readAtMs = wallClockMs();
            c.stamp = now;
            c.settings.reset(new OwnIniFile(c.path));
        }
    }
    return c.settings->value(key, defaultValue);
}

void writeValue(const QString &key, int value)
{
    const QString path = settingsFilePath();
    // The toolkit reads the file before it writes it, and would wait on a FIFO or take in what
    // others wrote: what the reader refuses is removed first, and the option goes to a new file.
    const platform::OwnFile found = platform::readOwnFile(path, OwnIniFile::kMaxBytes).state;
    if (found == platform::OwnFile::Link || found == platform::OwnFile::NotRegular
        || found == platform::OwnFile::OtherOwner || found == platform::OwnFile::WritableByOthers) {
        QLOG_WARN() << "settings: replacing" << path << "as it is" << platform::describeOwnFile(found);
        QFile::remove(path);
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, QVariant(value));
    syncSettings(settings, key);
}

}  // namespace

int getAspectRatio()
{
    return readValue(QStringLiteral("/other/AspectRatio")).toInt();
}
void setAspectRatio(int value)
{
    writeValue(QStringLiteral("/other/AspectRatio"), value);
}

int getMouseEnable()
{
    return readValue(QStringLiteral("/other/MouseEnable"), QStringLiteral("1")).toInt();
}
void setMouseEnable(int value)
{
    writeValue(QStringLiteral("/other/MouseEnable"), value);
}

int getSoundEnable()
{
    return readValue(QStringLiteral("/other/sound_enable"), QStringLiteral("1")).toInt();
}
void setSoundEnable(int value)
{
    writeValue(QStringLiteral("/other/sound_enable"), value);
}

int getTouchEnable()
{
    return readValue(QStringLiteral("/other/TouchEnable"), QStringLiteral("1")).toInt();
}
void setTouchEnable(int value)
{
    writeValue(QStringLiteral("/other/TouchEnable"), value);
}

int getStreamMode()
{
    return readValue(QStringLiteral("stream_mode")).toInt();
}
void setStreamMode(int value)
{
    writeValue(QStringLiteral("stream_mode"), value);
}

int getExtendScreenEnable()
{
    return readValue(QStringLiteral("extend_screen_enable"), QStringLiteral("0")).toInt();
}
void setExtendScreenEnable(int value)
{
    writeValue(QStringLiteral("extend_screen_enable"), value);
}

QString readAuthUrl()
{
    return readValue(QStringLiteral("/url/auth_url")).toString();
}
QString readConnectUrl()
{
    return readValue(QStringLiteral("/url/connect_url")).toString();
}
QString readLogUrl()
{
    return readValue(QStringLiteral("/url/log_url")).toString();
}
QString readMac2IpUrl()
{
    return readValue(QStringLiteral("/url/mac2ip_url")).toString();
}

QString readPingServerUrl()
{
    QString url = readValue(QStringLiteral("/url/ping_server_url")).toString();
    if (url.startsWith(QLatin1String("http://"), Qt::CaseSensitive))
        url.remove(0, 7);
    return url;
}
