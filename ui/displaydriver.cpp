/*
 * Decides at start-up whether the virtual display driver needs installing and, if so, launches the
 * installer in the background. checkDisplayDriver compares the driver's state and version, then
 * hands runInstaller a source and a private folder; the installer is copied there, made executable
 * and started. g_started limits this to one attempt per run, and g_source can replace the embedded
 * installer. The outcome is only logged, from a handler that needs a running event loop.
 */
#include "displaydriver.h"

#include "foundation/startup.h"
#include "mirror/vmon/virtualmonitor.h"

#include "platform/registry.h"
#include "foundation/qslog/qslog.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// The installer's resource lives in its own resource file; this pulls it into the program.
static void initInstallerResource()
{
    // Q_INIT_RESOURCE must be used outside any namespace, hence a global function rather than one
    // in the anonymous namespace below.
    Q_INIT_RESOURCE(driverinstaller);
}

namespace {

const char kEmbeddedInstaller[] = ":/res/EDisplayDriverInstall.exe";
const char kInstallerName[] = "EDisplayDriverInstall.exe";

QString g_source;
bool g_started = false;

}  // namespace

int getVirtualMonitorDriverVersion()
{
    const QString text =
        platform::registry::readValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\VirtualMonitor"),
                                      QStringLiteral("Quorix Virtual Monitor Assistant4"), QStringLiteral("0"));
    bool ok = false;
    // Text that is not a number, or one too large for int, clears ok and counts as version 0,
    // which driverIsCurrent treats as outdated.
    const int version = text.trimmed().toInt(&ok);
    return ok ? version : 0;
}

bool driverIsCurrent(int ready, int version)
{
    // The limit itself is too old: 20201101 leads to an install, 20201102 does not.
    return ready != 0 && version > displaydriver::kRequiredAbove;
}

bool checkDisplayDriver()
{
    if (driverIsCurrent(isMonitorDriverReady(), getVirtualMonitorDriverVersion())) {
        QLOG_DEBUG() << "Virtual Display driver ready.";
        return false;
    }
    QLOG_DEBUG() << "Install Virtual Display driver...";
    if (g_started) {
        QLOG_DEBUG() << "the installer has run already";
        return false;
    }
    // Set before the attempt, so a failed copy or start is not tried again in this run either.
    g_started = true;
    initInstallerResource();
    const QString source = g_source.isEmpty() ? QString::fromLatin1(kEmbeddedInstaller) : g_source;
    return displaydriver::runInstaller(source, displaydriver::installerFolder());
}

namespace displaydriver {

QString installerFolder()
{
    return appDataFolder() + QStringLiteral("/installer");
}

bool preparePrivateFolder(const QString &folder, QString *why)
{
    // Only the parents are made here, with default modes; the last folder comes from mkdir so that
    // it is private from the moment it exists. A failure here shows up as a failing mkdir.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot create it");
        return false;
    }
    // EEXIST also stands for a plain file or a symbolic link of that name. lstat does not follow
    // links, so a link to a directory is refused as well.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("not a directory");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("owned by another user");
        return false;
    }
    // Reached only for a directory of this user. A folder that already existed may be open to
    // others, and its mode is tightened here before anything is copied into it.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        *why = QStringLiteral("cannot make it private");
        return false;
    }
    return true;
}

bool runInstaller(const QString &source, const QString &folder)
{
    QString why;
    if (!preparePrivateFolder(folder, &why)) {
        QLOG_ERROR() << "Install Virtual Display driver: folder" << folder << why;
        return false;
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(kInstallerName);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first. On a first
    // run there is nothing to remove and the false result is only logged.
    const bool removed = QFile::remove(path);
    QLOG_DEBUG() << "Remove file " << path << " " << (removed ? "true" : "false");
    if (!QFile::copy(source, path)) {
        QLOG_ERROR() << "Install Virtual Display driver: cannot copy the installer to" << path;
        return false;
    }
    // The copy takes over the source's permissions, and an embedded resource is read-only; without
    // the owner's execute bit the start below would fail.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Not parented and not deleted while it runs: the installer must not be killed when the
    // program ends before it does. Once started, the process deletes itself when it finishes.
    auto owned = std::make_unique<QProcess>();
    QProcess *process = owned.get();
    process->setProgram(path);
    process->setWorkingDirectory(folder);
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, path](int code, QProcess::ExitStatus status) {
                         // Standard error is merged into this output, so the log line carries both
                         // streams. A crash counts as failure whatever the exit code says.
                         const QByteArray output = process->readAll().trimmed();
                         if (status == QProcess::NormalExit && code == 0)
                             QLOG_INFO() << "Virtual Display driver installer finished:" << output;
                         else
                             QLOG_ERROR() << "Virtual Display driver installer failed, code" << code
                                          << (status == QProcess::CrashExit ? "(crashed)" : "") << output;
                         process->deleteLater();
                     });
    process->start(QIODevice::ReadOnly);
    // Blocks the caller for up to five seconds, for the start only. On failure the unique_ptr
    // still owns the process object and deletes it on return.
    if (!process->waitForStarted(5000)) {
        QLOG_ERROR() << "Install Virtual Display driver: cannot start" << path << process->errorString();
        return false;
    }
    // From here on the finished handler's deleteLater is what frees the object.
    owned.release();
    QLOG_DEBUG() << "Install Virtual Display driver: " << path;
    return true;
}

void setInstallerSource(const QString &source)
{
    g_source = source;
}

void resetForTest()
{
    g_started = false;
}

}  // namespace displaydriver
