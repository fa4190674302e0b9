/*
 * Bounds one network reply by running the same check on two of its signals: new headers can end it
 * by the announced length before the body arrives, new data by the bytes still waiting unread.
 */
#include "replylimit.h"

#include "foundation/qslog/qslog.h"

#include <QNetworkReply>
#include <QPointer>

namespace replylimit {

void limitBody(QNetworkReply *reply, qint64 maxBytes, const QString &what)
{
    // One byte more than allowed may wait, so that "more than allowed" can be seen at all.
    reply->setReadBufferSize(maxBytes + 1);
    QPointer<QNetworkReply> guard(reply);
    const auto check = [guard, maxBytes, what] {
        if (!guard || guard->isFinished())
            return;
        const QVariant announced = guard->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = announced.isValid() ? announced.toLongLong() : -1;
        // An unannounced length becomes -1 and passes, so such an answer is caught by its waiting
        // bytes alone. With 65536 allowed, the 65537th unread byte leads to the abort.
        if (length <= maxBytes && guard->bytesAvailable() <= maxBytes)
            return;
        const QString line = QStringLiteral("%1: answer longer than %2 bytes (announced %3), aborted")
                                 .arg(what)
                                 .arg(maxBytes)
                                 .arg(length);
        QLOG_WARN() << line.toUtf8().constData();
        guard->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

}  // namespace replylimit
