/*
 * Turns cookie text into fields and fields back into text. Parsing first splits the text into
 * trimmed parts, then sorts each part into a known attribute or the cookie's own name and value;
 * writing puts the name and value first and leaves out attributes that are unset.
 */
#include "httpcookie.h"

#include <QtGlobal>

HttpCookie::HttpCookie() = default;

HttpCookie::HttpCookie(const QByteArray &name, const QByteArray &value, int maxAge, const QByteArray &path,
                       const QByteArray &comment, const QByteArray &domain, bool secure)
    : m_name(name), m_value(value), m_comment(comment), m_domain(domain), m_maxAge(maxAge), m_path(path),
      m_secure(secure), m_version(1)
{
}

HttpCookie::HttpCookie(const QByteArray &source)
{
    const QList<QByteArray> parts = splitCSV(source);
    for (const QByteArray &part : parts) {
        QByteArray partName;
        QByteArray partValue;
        // Only the first '=' separates, so "id=a=b; Secure" gives the name "id" with the value
        // "a=b", and "Secure" arrives as a name without a value.
        const int eq = part.indexOf('=');
        if (eq >= 0) {
            partName = part.left(eq).trimmed();
            partValue = part.mid(eq + 1).trimmed();
        } else {
            partName = part.trimmed();
        }
        if (partName == "Comment") {
            m_comment = partValue;
        } else if (partName == "Domain") {
            m_domain = partValue;
        } else if (partName == "Max-Age") {
            m_maxAge = partValue.toInt();
        } else if (partName == "Path") {
            m_path = partValue;
        } else if (partName == "Secure") {
            m_secure = true;
        } else if (partName == "Version") {
            m_version = partValue.toInt();
        } else if (m_name.isEmpty()) {
            m_name = partName;
            m_value = partValue;
        } else {
            qWarning("HttpCookie: Ignoring unknown %s=%s", partName.constData(), partValue.constData());
        }
    }
}

QByteArray HttpCookie::toByteArray() const
{
    QByteArray out;
    out.append(m_name);
    out.append('=');
    out.append(m_value);
    if (!m_comment.isEmpty())
        out.append("; Comment=").append(m_comment);
    if (!m_domain.isEmpty())
        out.append("; Domain=").append(m_domain);
    // Zero is the unset value of m_maxAge, so it is not written.
    if (m_maxAge != 0)
        out.append("; Max-Age=").append(QByteArray::number(m_maxAge));
    if (!m_path.isEmpty())
        out.append("; Path=").append(m_path);
    if (m_secure)
        out.append("; Secure");
    out.append("; Version=").append(QByteArray::number(m_version));
    return out;
}

QList<QByteArray> HttpCookie::splitCSV(const QByteArray &source)
{
    QList<QByteArray> parts;
    bool inQuotes = false;
    QByteArray current;
    for (char c : source) {
        // A quote only toggles the state and is not copied: a="x;y"; b yields the two parts a=x;y
        // and b.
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
    // The last part has no ';' behind it and must be added here.
    const QByteArray trimmed = current.trimmed();
    if (!trimmed.isEmpty())
        parts.append(trimmed);
    return parts;
}
