/*
 * Runs the update from the check request to the opened package. checkUpdate() posts a form, and
 * checkUpdateResult() gives a good answer to VersionUpdate, whose signals then drive everything
 * else: the offer dialog, the progress dialog and finally install(). The constructor holds all of
 * this wiring, with direct connections, so a handler runs inside the emit, in the order of
 * connection. The main window is hidden during an offer, and several paths exist to bring it back.
 */
#include "updatemanager.h"

#include "foundation/networkinfo.h"
#include "updatemessagedialog.h"
#include "updateprogressdialog.h"
#include "updaterules.h"
#include "versionupdate.h"

#include "platform/threadid.h"
#include "foundation/qslog/qslog.h"
#include "foundation/replylimit.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// The desktop's opener, started directly (no shell): the package is opened like any document.
bool openWithDesktop(const QString &path)
{
    // The path is one argument, so blanks in it need no quoting. True means only that the process
    // started, not that the package was opened or installed.
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{path});
}

}  // namespace

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent), m_versionUpdate(new VersionUpdate), m_opener(openWithDesktop),
      m_trayCheck(QSystemTrayIcon::isSystemTrayAvailable)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
    connect(&m_timer, &QTimer::timeout, this, &UpdateManager::checkTimeout);

    // With a parent that is no widget m_parentWidget stays null, and each step that hides or shows
    // the main window is passed over.
    if (parent && parent->inherits("QWidget"))
        m_parentWidget = qobject_cast<QWidget *>(parent);

    // The dialogs get no parent widget: the unique_ptrs own them, and hiding the main window does
    // not hide them.
    m_progressDialog = std::make_unique<UpdateProgressDialog>();
    m_messageDialog = std::make_unique<UpdateMessageDialog>();

    VersionUpdate *v = m_versionUpdate.get();
    UpdateProgressDialog *p = m_progressDialog.get();
    UpdateMessageDialog *m = m_messageDialog.get();
    connect(v, &VersionUpdate::EventCheckingFileFailed, p, &UpdateProgressDialog::EventCheckingFileFailed,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventCheckingFile, p, &UpdateProgressDialog::EventCheckingFile, Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadStart, p, &UpdateProgressDialog::EventDownloadStart, Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadFinish, p, &UpdateProgressDialog::EventDownloadFinish,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadError, p, &UpdateProgressDialog::EventDownloadError, Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadProgress, p, &UpdateProgressDialog::EventDownloadProgress,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventNewVersion, m, &UpdateMessageDialog::Slot_EventNewVersion, Qt::DirectConnection);

    connect(
        v, &VersionUpdate::EventNewVersion, v,
        [this](QByteArray) {
            if (m_parentWidget)
                m_parentWidget->hide();
        },
        Qt::DirectConnection);
    // Connected after the progress dialog's own EventDownloadFinish slot, so the dialog has
    // handled the finish before install() may report that the opener failed.
    connect(
        v, &VersionUpdate::EventDownloadFinish, v, [this](QString file) { install(file); }, Qt::DirectConnection);
    connect(
        m, &UpdateMessageDialog::EventdownLoadVersion, m, [this] { m_versionUpdate->startDownload(); },
        Qt::DirectConnection);
    // Declining the offer ends the update for now, so the main window hidden for it returns.
    const auto showParent = [this] {
        if (m_parentWidget)
            m_parentWidget->show();
    };
    connect(m, &UpdateMessageDialog::EventIgnore, m, showParent, Qt::DirectConnection);
    connect(m, &UpdateMessageDialog::EventCancel, m, showParent, Qt::DirectConnection);
    connect(
        v, &VersionUpdate::EventAlreadyNewestVersion, v,
        [this] {
            updaterLog("already newest version");
            emit EventAlreadyNewestVersion();
        },
        Qt::DirectConnection);

    // The progress dialog's Cancel drops a running download and its part file before the program
    // ends.
    connect(
        p, &UpdateProgressDialog::EventCancel, p,
        [this] {
            // Set first, because the same click goes on to reject(), and the handler below must
            // already see that the program is ending.
            m_exitAsked = true;
            m_versionUpdate->cancelDownload();
        },
        Qt::DirectConnection);
    // Escape only hides either dialog. Without a system tray nothing could show the hidden main
    // window again, so it comes back when no window of the updater is left.
    connect(
        m, &QDialog::rejected, m, [this] { showParentWhenNothingElseShows(); }, Qt::DirectConnection);
    connect(
        p, &QDialog::rejected, p,
        [this] {
            // The button box's Cancel also ends in reject(), after it asked the program to end.
            if (!m_exitAsked)
                showParentWhenNothingElseShows();
        },
        Qt::DirectConnection);
}

UpdateManager::~UpdateManager()
{
    // Disconnected before the abort, because abort() emits finished at once and would call
    // checkUpdateResult() on an object being destroyed.
    if (m_checkReply) {
        m_checkReply->disconnect(this);
        m_checkReply->abort();
    }
    // The updater's windows and then the download go with the main window at the end of the run
    // (the members, in the reverse of their order).
}

void UpdateManager::setOpener(Opener opener)
{
    m_opener = std::move(opener);
}

void UpdateManager::setTrayCheck(TrayCheck check)
{
    m_trayCheck = std::move(check);
}

void UpdateManager::showParentWhenNothingElseShows()
{
    // With a tray the window stays hidden, as the user can fetch it from there. An empty
    // m_trayCheck counts as no tray.
    if (!m_parentWidget || m_parentWidget->isVisible() || (m_trayCheck && m_trayCheck()))
        return;
    // QDialog hides itself before it emits rejected, so the dialog just dismissed no longer counts
    // as visible here.
    if (m_messageDialog->isVisible() || m_progressDialog->isVisible())
        return;
    updaterLog("no system tray: the main window comes back");
    m_parentWidget->show();
}

// Returns once the request is posted. The outcome comes through VersionUpdate's signals, while a
// failed request is only logged.
void UpdateManager::checkUpdate(UpdateConfig config)
{
    m_timer.stop();
    updaterLog("updater thread is is %x", static_cast<unsigned>(platform::currentThreadId()));
    updaterLog("APP_NAME:%s", config.APP_NAME.toUtf8().constData());
    updaterLog("APP_UPDATE_URL:%s", config.APP_UPDATE_URL.toUtf8().constData());
    updaterLog("VERSION_NUMBER:%s", config.VERSION_NUMBER.toUtf8().constData());
    updaterLog("VERSION_NAME:%s", config.VERSION_NAME.toUtf8().constData());

    if (config.APP_UPDATE_URL.trimmed().isEmpty()) {
        updaterLog("no update server configured");
        return;
    }
    const QUrl url(config.APP_UPDATE_URL, QUrl::TolerantMode);
    // Set before the request goes out, so the address is in place when parseReply() handles the
    // answer.
    m_versionUpdate->setCheckUrl(url);
    QNetworkRequest request(url);
    updaterLog("local:%s", QLocale().name().toUtf8().constData());

    const QByteArray body = updateCheckForm(config.APP_KEY, config.VERSION_NUMBER, updateCheckMac(getMacAddress()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));

    if (m_checkReply) {
        // One check at a time: an earlier one is dropped.
        m_checkReply->disconnect(this);
        m_checkReply->abort();
        m_checkReply->deleteLater();
    }
    m_checkReply = m_network.post(request, body);
    connect(m_checkReply, &QNetworkReply::finished, this, &UpdateManager::checkUpdateResult);
    // The answer is a short JSON object: an endless one must not fill the memory.
    replylimit::limitBody(m_checkReply, replylimit::kAnswerBytes, QStringLiteral("update check"));
    // One limit for the whole answer, not restarted when data arrives: a reply still running after
    // 12000 ms is aborted even if bytes are coming in.
    m_timer.start(kCheckTimeoutMs);
    updaterLog("update timer start");
}

// Leaves m_checkReply pointing at the finished reply; the next checkUpdate() disposes of it.
void UpdateManager::checkUpdateResult()
{
    m_timer.stop();
    QNetworkReply *reply = m_checkReply;
    if (!reply || sender() != reply)
        return;
    // A time-out ends here too: its abort() finishes the reply with OperationCanceledError, so a
    // partial body is never parsed.
    if (reply->error() != QNetworkReply::NoError) {
        updaterLog("update request errorCode is %d", static_cast<int>(reply->error()));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!isSuccessStatus(status)) {
        updaterLog("update request status is %d", status);
        return;
    }
    m_versionUpdate->parseReply(reply->readAll());
}

void UpdateManager::checkTimeout()
{
    updaterLog("check timeout");
    // abort() emits finished, so checkUpdateResult() runs inside this call and logs the error.
    if (m_checkReply && m_checkReply->isRunning())
        m_checkReply->abort();
}

// Called while EventDownloadFinish is being emitted. exit(0) only asks the event loop to end, so
// this handler and its callers still return normally. If the opener does not start, the program
// keeps running and the progress dialog is given the path.
void UpdateManager::install(const QString &path)
{
    updaterLog("do install %s", path.toUtf8().constData());
    if (m_opener && m_opener(path)) {
        QCoreApplication::exit(0);
        return;
    }
    updaterLog("open installer failed %s", path.toUtf8().constData());
    m_progressDialog->EventInstallerOpenFailed(path);
}
