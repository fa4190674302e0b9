/*
 * Takes an update from the server's answer to a checked file. parseReply() has the rules judge the
 * answer, stores the package address and digest, and reports the outcome by signal.
 * startDownload() then hands the stored address to the download manager, whose signals come back
 * through the slots here and are passed on. A finished download is first compared with the stored
 * digest, so listeners hear of success only after the check.
 */
#include "versionupdate.h"

#include "downloadmanager.h"
#include "skipversion.h"
#include "updaterules.h"

#include "foundation/logtext.h"
#include "foundation/qslog/qslog.h"

#include <QCryptographicHash>
#include <QFile>

// The manager is a child of this object and is deleted with it.
VersionUpdate::VersionUpdate(QObject *parent) : QObject(parent), m_downloadManager(new DownloadManager(this))
{
    connect(m_downloadManager, &DownloadManager::EventDownloadStart, this, &VersionUpdate::Slot_EventDownloadStart);
    connect(m_downloadManager, &DownloadManager::EventDownloadError, this, &VersionUpdate::Slot_EventDownloadError);
    connect(m_downloadManager, &DownloadManager::EventDownloadFinish, this, &VersionUpdate::Slot_EventDownloadFinish);
    connect(m_downloadManager, &DownloadManager::EventDownloadProgress, this,
            &VersionUpdate::Slot_EventDownloadProgress);
}

// Needs setCheckUrl() beforehand: with no check address each package is refused and no new version
// is reported.
void VersionUpdate::parseReply(QByteArray reply)
{
    // From the network: quoted, escaped and cut, so it can neither forge log lines nor flood them.
    QLOG_DEBUG() << "update answer:" << logtext::Head{reply};
    const UpdateReplyDecision d = evaluateUpdateReply(reply, getSkipVersionNumber(), m_checkUrl);
    if (d.outcome == UpdateReplyDecision::Outcome::ParseError) {
        updaterLog("version check failed");
        emit EventAlreadyNewestVersion();
        return;
    }
    if (d.outcome == UpdateReplyDecision::Outcome::NotObject)
        return;
    // An answer whose "code" is not 0 leaves the earlier address and digest in place. A refused
    // address is stored as an empty one, which makes startDownload() do nothing.
    if (d.replacesPackage) {
        m_md5Code = d.md5Code;
        m_packageUrl = d.packageAccepted ? QUrl(d.packageUrl, QUrl::TolerantMode) : QUrl();
        if (d.notDebianPackage)
            QLOG_DEBUG() << "package refused, not a Debian package (.deb):" << logtext::Head{d.packageUrl.toUtf8()};
        else if (!d.packageAccepted && !d.packageUrl.isEmpty())
            QLOG_DEBUG() << "package address refused:" << logtext::Head{d.packageUrl.toUtf8()};
    }
    switch (d.outcome) {
    case UpdateReplyDecision::Outcome::AlreadyNewest:
        emit EventAlreadyNewestVersion();
        break;
    case UpdateReplyDecision::Outcome::NoPackage:
        updaterLog("update offered without a usable package address or digest");
        break;
    case UpdateReplyDecision::Outcome::SkipVersion:
        updaterLog("this is skip version");
        break;
    case UpdateReplyDecision::Outcome::NewVersion:
        // Listeners get the raw answer, not the decision, and read what they display from it
        // themselves.
        emit EventNewVersion(reply);
        break;
    default:
        break;
    }
}

void VersionUpdate::startDownload()
{
    if (m_packageUrl.isEmpty())
        return;
    m_downloadManager->download(QUrl(m_packageUrl));
}

void VersionUpdate::cancelDownload()
{
    m_downloadManager->cancel();
}

// False also when the file cannot be opened or read, or when the expected digest is empty. The
// hash reads from the open file, so the package is not loaded into memory as a whole.
bool VersionUpdate::checkFileMd5(QString file, QString md5)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&f))
        return false;
    return md5Matches(hash.result().toHex(), md5);
}

void VersionUpdate::Slot_EventDownloadStart()
{
    emit EventDownloadStart();
}
void VersionUpdate::Slot_EventDownloadProgress(qint64 read, qint64 total)
{
    emit EventDownloadProgress(read, total);
}
void VersionUpdate::Slot_EventDownloadError()
{
    emit EventDownloadError();
}

void VersionUpdate::Slot_EventDownloadFinish(QString file)
{
    // Emitted before hashing, which runs right here and returns only when the whole file is read.
    emit EventCheckingFile();
    // Compares with the digest stored at this moment, not with one remembered from the download's
    // start.
    if (checkFileMd5(file, m_md5Code)) {
        emit EventDownloadFinish(file);
        return;
    }
    emit EventCheckingFileFailed();
    updaterLog("MD5 check failed");
    // A file that is not the offered package is of no use to anyone.
    QFile::remove(file);
}
