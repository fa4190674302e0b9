#pragma once

// What a peer sent, made fit for the log: at most the first 1 KiB, streamed as a QString, so
// that it is quoted and its line ends and other control characters are escaped: a peer cannot
// write a line of its own into the log, nor flood it.

#include <QByteArray>
#include <QDebug>
#include <QString>

#include <initializer_list>

namespace logtext {

constexpr int kMaxLoggedBytes = 1024;

// The first kMaxLoggedBytes bytes decoded as UTF-8.
QString head(const QByteArray &bytes);

// Streams as head(bytes), followed by the whole length when the bytes were cut:
//   QLOG_DEBUG() << "Receive command: " << logtext::Head{bytes};
struct Head
{
    const QByteArray &bytes;
};
QDebug operator<<(QDebug line, const Head &head);

// A line as the logger builds it from the streamed values (each followed by a blank, a QString
// quoted and escaped), for rules that hand their log lines to the caller.
template <typename... Values>
QString streamed(const Values &...values)
{
    QString text;
    {
        QDebug line(&text);
        (void)std::initializer_list<int>{((void)(line << values), 0)...};
    }
    return text;
}

}  // namespace logtext
