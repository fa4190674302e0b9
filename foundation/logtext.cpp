/*
 * Cuts by bytes before decoding, so a huge message costs no more than the kept part.
 */
#include "logtext.h"

namespace logtext {

QString head(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.left(kMaxLoggedBytes));
}

QDebug operator<<(QDebug line, const Head &h)
{
    line << head(h.bytes);
    if (h.bytes.size() > kMaxLoggedBytes)
        line << "cut, of" << h.bytes.size() << "bytes";
    return line;
}

}  // namespace logtext
