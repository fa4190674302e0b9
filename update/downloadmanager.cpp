/*
 * Passes one package download through to a worker that does the HTTP work. Each download(url)
 * drops the worker in use, makes a new one and forwards its four events, so a listener stays
 * connected to this object while the workers change behind it. pause(), resume() and cancel() act
 * on the newest worker and do nothing to it before the first download.
 */
#include "downloadmanager.h"

#include "downloadmanagerhttp.h"

#include "foundation/logtext.h"

#include <QDebug>

DownloadManager::DownloadManager(QObject *parent) : QObject(parent)
{
}

void DownloadManager::download(QUrl url)
{
    qDebug() << "DownloadManager::download"
             << "(" << logtext::Head{url.toEncoded()} << ")";
    m_url = url;
    if (m_downloader) {
        // Only the newest download reports; an earlier one is dropped with its part file.
        m_downloader->disconnect(this);
        m_downloader->cancel();
    }
    m_downloader = new DownloadManagerHTTP(this);
    // Connected before download(url) is called, because that call emits EventDownloadStart before
    // it returns, and for an address that is neither http nor https EventDownloadError as well.
    connect(m_downloader, &DownloadManagerHTTP::EventDownloadStart, this, &DownloadManager::Slot_EventDownloadStart);
    connect(m_downloader, &DownloadManagerHTTP::EventDownloadError, this, &DownloadManager::Slot_EventDownloadError);
    connect(m_downloader, &DownloadManagerHTTP::EventDownloadFinish, this, &DownloadManager::Slot_EventDownloadFinish);
    connect(m_downloader, &DownloadManagerHTTP::EventDownloadProgress, this,
            &DownloadManager::Slot_EventDownloadProgress);
    m_downloader->download(url);
}

// The part file stays on disk, so resume() can ask for the rest as a byte range if the server
// accepts ranges.
void DownloadManager::pause()
{
    qDebug() << "DownloadManager::pause";
    if (m_downloader)
        m_downloader->pause();
}

void DownloadManager::resume()
{
    qDebug() << "DownloadManager::resume";
    if (m_downloader)
        m_downloader->resume();
    // The worker's resume() sends no start event, so listeners get it from here.
    emit EventDownloadStart();
}

// The worker disconnects its reply before aborting it, so a cancelled transfer reports neither an
// error nor a finish.
void DownloadManager::cancel()
{
    if (m_downloader)
        m_downloader->cancel();
}

void DownloadManager::Slot_EventDownloadStart()
{
    emit EventDownloadStart();
}
void DownloadManager::Slot_EventDownloadFinish(QString file)
{
    emit EventDownloadFinish(file);
}
void DownloadManager::Slot_EventDownloadProgress(qint64 read, qint64 total)
{
    emit EventDownloadProgress(read, total);
}
void DownloadManager::Slot_EventDownloadError()
{
    emit EventDownloadError();
}
