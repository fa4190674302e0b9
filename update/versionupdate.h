#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class DownloadManager;

// Evaluates the update server's answer, keeps the offered package's address and digest, drives
// its download and checks the downloaded file.
class VersionUpdate : public QObject
{
    Q_OBJECT
public:
    explicit VersionUpdate(QObject *parent = nullptr);

    // The check address the answer came from: the package must lie on the same server.
    void setCheckUrl(const QUrl &url) { m_checkUrl = url; }

    void parseReply(QByteArray reply);
    void startDownload();
    // Drops a running download and its part file.
    void cancelDownload();
    static bool checkFileMd5(QString file, QString md5);

    QUrl packageUrl() const { return m_packageUrl; }
    QString md5Code() const { return m_md5Code; }
    DownloadManager *downloadManager() const { return m_downloadManager; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 read, qint64 total);
    void EventDownloadError();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    void EventNewVersion(QByteArray data);
    void EventAlreadyNewestVersion();

public slots:
    void Slot_EventDownloadStart();
    void Slot_EventDownloadFinish(QString file);
    void Slot_EventDownloadProgress(qint64 read, qint64 total);
    void Slot_EventDownloadError();

private:
    DownloadManager *m_downloadManager = nullptr;
    QString m_md5Code;
    QUrl m_packageUrl;
    QUrl m_checkUrl;
};
