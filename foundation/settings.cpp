#include "settings.h"

#include "foundation/ownini.h"
#include "foundation/qslog/qslog.h"
#include "platform/filewatch.h"
#include "platform/ownfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
    // Where this user's link at the name leads, and what reports changes there (in the folder of
    // the link's target, which the watch above does not see).
    QString target;
    std::unique_ptr<platform::FileChangeWatch> targetWatch;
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
            c.target.clear();
            c.targetWatch.reset();
        }
    }
    // Only a file reported changed has its stamp looked at (the watch is set before the first
    // read, so a write during a read is reported too); where changes cannot be reported, every
    // call looks at the stamp. Both watches are asked, so that each forgets what it reported.
    const bool nameChanged = c.watch->changed();
    const bool targetChanged = c.targetWatch && c.targetWatch->changed();
    if (!c.settings || nameChanged || targetChanged) {
        // The stamp is the link's target's where this user's link stands at the name.
        const settingsfile::Stamp now = stampOf(c.path);
        if (!c.settings || !settingsfile::stillCurrent(c.stamp, now, c.readAtMs)) {
            // Stamped and timed before the read: a write during it shows as a change next time.
            c.readAtMs = wallClockMs();
            c.stamp = now;
            c.settings.reset(new OwnIniFile(c.path));
            // A target watched from after the read reports "changed" at its first call, so a
            // write to the target in between is looked for then.
            const QString target = c.settings->file() != c.path ? c.settings->file() : QString();
            if (target != c.target) {
                c.target = target;
                c.targetWatch.reset(target.isEmpty() ? nullptr : new platform::FileChangeWatch(target));
            }
        }
    }
    return c.settings->value(key, defaultValue);
}

// Gives a refused file at the name a name of its own beside it: "<name>.refused-<time>", with a
// count after it where that is taken. False when it could not be moved.
bool moveAside(const QString &path, const char *why, const QString &what)
{
    const QString base =
        path + QStringLiteral(".refused-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString error;
    for (int n = 1; n <= 100; ++n) {
        const QString aside = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (platform::renameWithoutReplacing(path, aside, &error)) {
            QLOG_WARN() << "settings:" << path << "is" << why << "; moved aside to" << aside << "and" << what
                        << "written to a new file";
            return true;
        }
        if (!QFileInfo(aside).isSymLink() && !QFileInfo::exists(aside))
            break;  // not refused for the name: the rename itself failed
    }
    QLOG_WARN() << "settings: could not write" << what << "to" << path << "(it is" << why
                << "and could not be moved aside:" << error << ")";
    return false;
}

bool writeValue(const QString &key, const QVariant &value)
{
    // Each write reads the file and puts a whole new one in place: two at once would each drop
    // the other's key.
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    const QString path = settingsFilePath();
    // The file is read as the readers read it (bounded, never waiting on a FIFO, no other user's
    // link followed), and what is written is that text with the key set: nothing else opens the
    // name.
    const platform::OwnFileContent found = platform::readOwnFile(path, OwnIniFile::kMaxBytes);
    QString file = path;
    if (found.state == platform::OwnFile::Usable) {
        // Through this user's link, its target is written and the link stays.
        file = found.file;
    } else if (found.state == platform::OwnFile::Missing && found.file == path) {
        // Nothing there: a new file, in a data folder made where there is none yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
    } else if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        // A folder is not moved: the write below fails and says so.
    } else if (!moveAside(path,
                          found.state == platform::OwnFile::Missing ? "a link of this user's that leads nowhere"
                                                                    : platform::describeOwnFile(found.state),
                          key)) {
        return false;
    }
    QByteArray text = found.bytes;
    QString error;
    if (!OwnIniFile::setValueInText(&text, key, value, &error)) {
        QLOG_WARN() << "settings: could not write" << key << "to" << file << ":" << error;
        return false;
    }
    // Put in place by renaming, as the toolkit saves: a reader never sees half a file.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        QLOG_WARN() << "settings: could not write" << key << "to" << file << "(" << out.errorString()
                    << ": disk full or not writable)";
        return false;
    }
    // Whatever the umask, the file stays writable by its owner only.
    platform::keepOwnFilePrivate(file);
    return true;
}

}  // namespace

int getAspectRatio()
{
    return readValue(QStringLiteral("/other/AspectRatio")).toInt();
}
void setAspectRatio(int value)
{
    writeValue(QStringLiteral("/other/AspectRatio"), QVariant(value));
}

int getMouseEnable()
{
    return readValue(QStringLiteral("/other/MouseEnable"), QStringLiteral("1")).toInt();
}
void setMouseEnable(int value)
{
    writeValue(QStringLiteral("/other/MouseEnable"), QVariant(value));
}

int getSoundEnable()
{
    return readValue(QStringLiteral("/other/sound_enable"), QStringLiteral("1")).toInt();
}
void setSoundEnable(int value)
{
    writeValue(QStringLiteral("/other/sound_enable"), QVariant(value));
}

int getTouchEnable()
{
    return readValue(QStringLiteral("/other/TouchEnable"), QStringLiteral("1")).toInt();
}
void setTouchEnable(int value)
{
    writeValue(QStringLiteral("/other/TouchEnable"), QVariant(value));
}

int getStreamMode()
{
    return readValue(QStringLiteral("stream_mode")).toInt();
}
void setStreamMode(int value)
{
    writeValue(QStringLiteral("stream_mode"), QVariant(value));
}

int getExtendScreenEnable()
{
    return readValue(QStringLiteral("extend_screen_enable"), QStringLiteral("0")).toInt();
}
void setExtendScreenEnable(int value)
{
    writeValue(QStringLiteral("extend_screen_enable"), QVariant(value));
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

QVariant readSetting(const QString &key, const QVariant &defaultValue)
{
    return readValue(key, defaultValue);
}

bool writeSetting(const QString &key, const QVariant &value)
{
    return writeValue(key, value);
}
