#include "httpcookie.h"

#include <QtGlobal>

HttpCookie::HttpCookie() = default;

HttpCookie::HttpCookie(const QByteArray &name, const QByteArray &value, int maxAge, const QByteArray &path,
                       const QByteArray &comment, const QByteArray &domain, bool secure)
    : name(name), value(value), comment(comment), domain(domain), maxAge(maxAge), path(path), secure(secure), version(1)
{
}

HttpCookie::HttpCookie(const QByteArray &source)
{
    const QList<QByteArray> parts = splitCSV(source);
    for (const QByteArray &part : parts) {
        QByteArray partName;
        QByteArray partValue;
        const int eq = part.indexOf('=');
        if (eq >= 0) {
            partName = part.left(eq).trimmed();
            partValue = part.mid(eq + 1).trimmed();
        } else {
            partName = part.trimmed();
        }
        if (partName == "Comment") {
            comment = partValue;
        } else if (partName == "Domain") {
            domain = partValue;
        } else if (partName == "Max-Age") {
            maxAge = partValue.toInt();
        } else if (partName == "Path") {
            path = partValue;
        } else if (partName == "Secure") {
            secure = true;
        } else if (partName == "Version") {
            version = partValue.toInt();
        } else if (name.isEmpty()) {
            name = partName;
            value = partValue;
        } else {
            qWarning("HttpCookie: Ignoring unknown %s=%s", partName.constData(), partValue.constData());
        }
    }
}

QByteArray HttpCookie::toByteArray() const
{
    QByteArray out;
    out.append(name);
    out.append('=');
    out.append(value);
    if (!comment.isEmpty())
        out.append("; Comment=").append(comment);
    if (!domain.isEmpty())
        out.append("; Domain=").append(domain);
    if (maxAge != 0)
        out.append("; Max-Age=").append(QByteArray::number(maxAge));
    if (!path.isEmpty())
        out.append("; Path=").append(path);
    if (secure)
        out.append("; Secure");
    out.append("; Version=").append(QByteArray::number(version));
    return out;
}

QList<QByteArray> HttpCookie::splitCSV(const QByteArray &source)
{
    QList<QByteArray> parts;
    bool inQuotes = false;
    QByteArray current;
    for (char c : source) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';' && !inQuotes) {
            const QByteArray trimmed = current.trimmed();
            if (!trimmed.isEmpty())
                parts.append(trimmed);
            current.clear();
        } else {
            current.append(c);
        }
    }
    const QByteArray trimmed = current.trimmed();
    if (!trimmed.isEmpty())
        parts.append(trimmed);
    return parts;
}
