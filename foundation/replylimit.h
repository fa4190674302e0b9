#pragma once

#include <QtGlobal>

class QNetworkReply;
class QString;

// A bound on what a server's answer may hold in memory. Answers the program reads whole (the
// update check's JSON, the feedback upload's verdict) are small; a server that sends more, or
// never stops, gets its reply aborted instead of filling the memory.
namespace replylimit {

// The update check's and the feedback upload's answers.
constexpr qint64 kAnswerBytes = 64 * 1024;

// Keeps reply's body to at most maxBytes: Qt stops reading from the socket once that much waits
// unread, and the reply is aborted (finishing with QNetworkReply::OperationCanceledError) as soon
// as its announced length or the bytes waiting pass the bound; the abort is logged with what.
void limitBody(QNetworkReply *reply, qint64 maxBytes, const QString &what);

}  // namespace replylimit
