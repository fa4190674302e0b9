/*
 * Gives the updater one lasting object to connect to, while the HTTP worker behind it is replaced
 * for each download.
 */
#pragma once

#include <QObject>
#include <QUrl>

class DownloadManagerHTTP;

// The front of the package download: one DownloadManagerHTTP per download, its events passed on.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);

    // Null before the first download(), and a different object after each further one.
    DownloadManagerHTTP *downloader() const { return m_downloader; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    // read includes bytes kept from before a pause; total is -1 when the server announced no
    // length.
    void EventDownloadProgress(qint64 read, qint64 total);
    void EventDownloadError();

public slots:
    void download(QUrl url);
    void pause();
    void resume();
    void cancel();

private slots:
    void Slot_EventDownloadStart();
    void Slot_EventDownloadFinish(QString file);
    void Slot_EventDownloadProgress(qint64 read, qint64 total);
    void Slot_EventDownloadError();

private:
    QUrl m_url;
    DownloadManagerHTTP *m_downloader = nullptr;
};
