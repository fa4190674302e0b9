#pragma once

#include <QDateTime>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;

// One download of the update package: HEAD to learn its length and whether byte ranges are
// accepted, then GET into a new "<file>.part" in the Downloads folder, progress and stall reports,
// and the final name. A download that fails leaves no part file behind.
class DownloadManagerHTTP : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManagerHTTP(QObject *parent = nullptr);
    ~DownloadManagerHTTP() override;

    // The final path; known once the HEAD answer arrived.
    QString filePath() const { return m_filePath; }

    // The moment the file name is taken from (the current time when not set).
    void setNameTime(const QDateTime &time) { m_nameTime = time; }

    static const int kStallMs = 5000;
    // What Qt may hold unread of the body: the rest waits in the socket until it is written out.
    static const qint64 kReadBufferBytes = 256 * 1024;

    // Tests: another bound than kMaxPackageBytes for the whole file.
    void setMaxPackageBytes(qint64 bytes) { m_maxBytes = bytes; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 read, qint64 total);
    void EventDownloadError();

public slots:
    void download(QUrl url);
    void pause();
    void resume();
    // Drops the transfer and its part file.
    void cancel();

private slots:
    void download();
    void finishedHead();
    void finished();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void readyRead();
    void error(QNetworkReply::NetworkError code);
    void timeout();

private:
    enum class Answer { Pending, Good, Failed, Restarted };
    Answer checkAnswer();
    void detachReply();
    bool appendBody();
    void takeData();
    void report();
    void fail(const char *why);
    void removePartFile();

    QUrl m_url;
    QString m_filePath;
    QString m_fileName;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkRequest m_request;
    QNetworkReply *m_reply = nullptr;
    std::unique_ptr<QFile> m_partFile;
    qint64 m_contentLength = 0;
    bool m_rangesAccepted = false;
    qint64 m_received = 0;
    qint64 m_offset = 0;
    QTimer m_timer;
    QDateTime m_nameTime;

    bool m_rangeAsked = false;     // the running GET asked for a range
    bool m_answerChecked = false;  // status and range of the running GET looked at
    bool m_failed = false;         // the running GET can no longer give a good file
    bool m_errorReported = false;  // EventDownloadError sent for the running GET's failure
    qint64 m_getBytes = 0;         // bytes the running GET wrote to the part file
    qint64 m_maxBytes;
    bool m_reported = false;  // progress reported for the running GET
};
