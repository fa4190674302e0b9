#include "downloadmanagerhttp.h"

#include "updaterules.h"

#include "foundation/logtext.h"
#include "foundation/qslog/qslog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStandardPaths>

DownloadManagerHTTP::DownloadManagerHTTP(QObject *parent) : QObject(parent), m_maxBytes(kMaxPackageBytes)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kStallMs);
    connect(&m_timer, &QTimer::timeout, this, &DownloadManagerHTTP::timeout);
}

DownloadManagerHTTP::~DownloadManagerHTTP()
{
    if (m_reply)
        pause();
    // No later download takes it up: each one starts a file of its own.
    if (m_partFile)
        removePartFile();
}

void DownloadManagerHTTP::download(QUrl url)
{
    qDebug() << "download: URL=" << logtext::Head{url.toEncoded()};
    // A download started anew drops the one under way, with its part file.
    if (m_reply || m_partFile)
        cancel();
    m_url = url;
    m_fileName = packageFileName(m_nameTime.isValid() ? m_nameTime : QDateTime::currentDateTime(), url);
    m_received = 0;
    m_offset = 0;
    m_filePath.clear();

    if (m_network)
        m_network->deleteLater();
    m_network = new QNetworkAccessManager(this);
    m_request = QNetworkRequest(url);
    // A redirect may only stay on the update server.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        QLOG_DEBUG() << "DownloadManagerHTTP refused address" << logtext::Head{url.toEncoded()};
        emit EventDownloadStart();
        emit EventDownloadError();
        return;
    }

    m_reply = m_network->head(m_request);
    m_timer.start(kStallMs);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finishedHead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadManagerHTTP::error);
    emit EventDownloadStart();
}

void DownloadManagerHTTP::finishedHead()
{
    QNetworkReply *head = m_reply;
    if (!head || sender() != head)
        return;
    m_timer.stop();
    m_rangesAccepted = false;
    m_contentLength = 0;

    const QList<QNetworkReply::RawHeaderPair> headers = head->rawHeaderPairs();
    for (const QNetworkReply::RawHeaderPair &h : headers)
        qDebug() << logtext::Head{h.first} << " = " << logtext::Head{h.second};

    // Only a successful HEAD describes the file; after a failed one the GET is tried all the same.
    const int status = head->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (head->error() == QNetworkReply::NoError && isSuccessStatus(status)) {
        m_contentLength = parseContentLength(head->rawHeader("Content-Length"));
        if (head->hasRawHeader("Accept-Ranges")) {
            const QByteArray value = head->rawHeader("Accept-Ranges");
            m_rangesAccepted = acceptsByteRanges(value);
            qDebug() << "Accept-Ranges = " << logtext::Head{value} << (m_rangesAccepted ? "true" : "false");
        }
    }
    m_reply = nullptr;
    head->disconnect(this);
    head->deleteLater();

    m_request.setRawHeader("Connection", "Keep-Alive");
    m_request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(folder);
    m_filePath = folder + QLatin1Char('/') + m_fileName;
    if (m_partFile) {
        m_partFile->close();
        m_partFile.reset();
    }
    m_partFile = std::make_unique<QFile>(m_filePath + QStringLiteral(".part"));
    // Every download starts a file of its own: whatever lies under the name is no part of it.
    if (m_partFile->exists())
        m_partFile->remove();
    if (!m_partFile->open(QIODevice::ReadWrite | QIODevice::Append)) {
        updaterLog("DownloadManagerHTTP cannot open %s", m_partFile->fileName().toUtf8().constData());
        m_partFile.reset();
        emit EventDownloadError();
        return;
    }
    m_offset = m_partFile->size();
    download();
}

void DownloadManagerHTTP::download()
{
    qDebug() << "download()";
    if (!m_network || !m_partFile)
        return;
    m_rangeAsked = m_rangesAccepted;
    if (!m_rangeAsked && m_partFile->size() > 0) {
        // Without ranges the whole file comes again: never append it to what is there.
        m_partFile->resize(0);
        m_offset = 0;
    }
    if (m_rangeAsked)
        m_request.setRawHeader("Range", rangeHeader(m_offset));
    else
        m_request.setRawHeader("Range", QByteArray());
    m_answerChecked = false;
    m_failed = false;
    m_errorReported = false;
    m_getBytes = 0;
    m_reported = false;
    m_reply = m_network->get(m_request);
    // The body goes to the disk as it comes; what waits for that stays small.
    m_reply->setReadBufferSize(kReadBufferBytes);
    m_timer.start(kStallMs);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadManagerHTTP::downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadManagerHTTP::readyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadManagerHTTP::error);
}

DownloadManagerHTTP::Answer DownloadManagerHTTP::checkAnswer()
{
    if (m_answerChecked)
        return m_failed ? Answer::Failed : Answer::Good;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return m_reply->isFinished() ? (fail("no answer"), Answer::Failed) : Answer::Pending;
    m_answerChecked = true;
    const int status = statusValue.toInt();
    if (!isSuccessStatus(status)) {
        updaterLog("DownloadManagerHTTP status %d", status);
        fail("status");
        return Answer::Failed;
    }
    if (!resumeAnswerMatches(m_rangeAsked, status, m_reply->rawHeader("Content-Range"), m_offset)) {
        // The server did not continue where the part file ends: start the file again.
        QLOG_DEBUG() << "DownloadManagerHTTP range not honoured (" << status
                     << logtext::Head{m_reply->rawHeader("Content-Range")} << "), restarting from 0";
        detachReply();
        m_partFile->resize(0);
        m_offset = 0;
        m_rangesAccepted = false;
        download();
        return Answer::Restarted;
    }
    return Answer::Good;
}

void DownloadManagerHTTP::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesReceived);
    Q_UNUSED(bytesTotal);
    takeData();
}

void DownloadManagerHTTP::readyRead()
{
    takeData();
}

// Qt holds back progress reports that come close together, so the data is also taken whenever
// it arrives: a first burst followed by a quiet spell is then neither left unwritten nor taken for
// a stall.
void DownloadManagerHTTP::takeData()
{
    if (!m_reply || sender() != m_reply)
        return;
    const Answer answer = checkAnswer();
    if (answer == Answer::Restarted || answer == Answer::Pending)
        return;
    if (answer == Answer::Failed) {
        m_reply->readAll();  // an error page is no part of the file
        return;
    }
    if (!appendBody())
        return;
    report();
}

void DownloadManagerHTTP::report()
{
    const qint64 received = m_offset + m_getBytes;
    if (received == m_received && m_reported)
        return;
    m_timer.stop();
    m_reported = true;
    m_received = received;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 total = length.isValid() ? m_offset + length.toLongLong() : -1;
    updaterLog("Download Progress: Received=%lld: Total=%lld", static_cast<long long>(m_received),
               static_cast<long long>(total));
    emit EventDownloadProgress(m_received, total);
    m_timer.start(kStallMs);
}

bool DownloadManagerHTTP::appendBody()
{
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return true;
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 getLength = announced.isValid() ? announced.toLongLong() : -1;
    if (getLength > m_maxBytes - m_offset) {
        // The file can never be complete within the bound: nothing of it is written.
        updaterLog("DownloadManagerHTTP announced %lld bytes, more than %lld, stopped",
                   static_cast<long long>(getLength), static_cast<long long>(m_maxBytes));
        fail("too long");
        m_reply->abort();
        return false;
    }
    const qint64 limit = downloadLimit(m_offset, getLength, m_contentLength, m_maxBytes);
    if (m_offset + m_getBytes + data.size() > limit) {
        // More than the server announced (or an endless body): nothing of it is the package.
        updaterLog("DownloadManagerHTTP body longer than %lld bytes, stopped", static_cast<long long>(limit));
        fail("too long");
        m_reply->abort();
        return false;
    }
    if (m_partFile->write(data) != data.size() || !m_partFile->flush()) {
        updaterLog("DownloadManagerHTTP write failed: %s", m_partFile->errorString().toUtf8().constData());
        fail("write");
        QNetworkReply *reply = m_reply;
        reply->abort();  // finishes the reply: finished() ends in the error state
        return false;
    }
    m_getBytes += data.size();
    return true;
}

void DownloadManagerHTTP::fail(const char *why)
{
    m_failed = true;
    if (!m_errorReported) {
        m_errorReported = true;
        updaterLog("%s %s", "DownloadManagerHTTP::failed", why);
        emit EventDownloadError();
    }
}

void DownloadManagerHTTP::error(QNetworkReply::NetworkError code)
{
    updaterLog("%s %d", "DownloadManagerHTTP::error", static_cast<int>(code));
    if (code == QNetworkReply::InsecureRedirectError && m_reply && sender() == m_reply) {
        QLOG_DEBUG() << "DownloadManagerHTTP redirect refused:" << logtext::Head{m_reply->rawHeader("Location")};
    }
    // The HEAD's error is reported too; the GET is tried after it.
    if (m_reply && sender() == m_reply && m_reply->operation() == QNetworkAccessManager::GetOperation) {
        m_failed = true;
        if (m_errorReported)
            return;
        m_errorReported = true;
    }
    emit EventDownloadError();
}

void DownloadManagerHTTP::timeout()
{
    updaterLog("%s timeout", "DownloadManagerHTTP::timeout");
    emit EventDownloadError();
}

void DownloadManagerHTTP::finished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || sender() != reply)
        return;
    updaterLog("%s ", "DownloadManagerHTTP::finished");
    const Answer answer = checkAnswer();
    if (answer == Answer::Restarted)
        return;
    m_timer.stop();
    if (answer == Answer::Good && reply->error() == QNetworkReply::NoError && appendBody())
        report();  // the tail that came after the last progress report
    if (reply->error() != QNetworkReply::NoError)
        fail("network");
    m_partFile->flush();
    m_partFile->close();
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    if (m_failed) {
        // What came is no package: the next download starts a new file anyway.
        removePartFile();
        return;
    }

    if (QFile::exists(m_filePath))
        QFile::remove(m_filePath);
    const bool renamed = QFile::rename(m_filePath + QStringLiteral(".part"), m_filePath);
    updaterLog("%s rename over %d", m_filePath.toUtf8().constData(), renamed ? 1 : 0);
    if (!renamed) {
        removePartFile();
        emit EventDownloadError();
        return;
    }
    m_partFile.reset();
    emit EventDownloadFinish(m_filePath);
}

void DownloadManagerHTTP::detachReply()
{
    m_timer.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void DownloadManagerHTTP::pause()
{
    qDebug() << "pause() = " << m_received;
    if (!m_reply)
        return;
    const bool get = m_reply->operation() == QNetworkAccessManager::GetOperation;
    detachReply();
    if (m_partFile)
        m_partFile->flush();
    // Only bytes that reached the part file count; a GET that failed keeps what it wrote.
    m_offset = get && m_partFile ? m_partFile->size() : m_offset;
    m_received = 0;
}

void DownloadManagerHTTP::resume()
{
    qDebug() << "resume() = " << m_offset;
    if (!m_partFile) {
        // The last GET has ended and its part file is gone (failed) or renamed: start again.
        if (m_filePath.isEmpty())
            return;
        m_partFile = std::make_unique<QFile>(m_filePath + QStringLiteral(".part"));
        if (!m_partFile->open(QIODevice::ReadWrite | QIODevice::Append)) {
            m_partFile.reset();
            emit EventDownloadError();
            return;
        }
        m_offset = m_partFile->size();
    }
    download();
}

void DownloadManagerHTTP::cancel()
{
    updaterLog("%s", "DownloadManagerHTTP::cancel");
    detachReply();
    removePartFile();
}

void DownloadManagerHTTP::removePartFile()
{
    QString part;
    if (m_partFile) {
        part = m_partFile->fileName();
        m_partFile->close();
        m_partFile.reset();
    } else if (!m_filePath.isEmpty()) {
        part = m_filePath + QStringLiteral(".part");
    }
    if (!part.isEmpty())
        QFile::remove(part);
}
