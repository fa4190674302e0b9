#pragma once

#include <QByteArray>
#include <QList>

// One cookie as the Set-Cookie / Cookie syntax carries it.
class HttpCookie
{
public:
    HttpCookie();
    HttpCookie(const QByteArray &name, const QByteArray &value, int maxAge, const QByteArray &path = "/",
               const QByteArray &comment = QByteArray(), const QByteArray &domain = QByteArray(), bool secure = false);
    // Parses "name=value; Attribute=value; ..." as a Set-Cookie value carries it.
    explicit HttpCookie(const QByteArray &source);

    QByteArray toByteArray() const;

    // Splits at ';' outside double quotes; the quotes themselves are dropped and every part is
    // trimmed, empty parts are left out.
    static QList<QByteArray> splitCSV(const QByteArray &source);

    void setName(const QByteArray &name) { m_name = name; }
    void setValue(const QByteArray &value) { m_value = value; }
    void setComment(const QByteArray &comment) { m_comment = comment; }
    void setDomain(const QByteArray &domain) { m_domain = domain; }
    void setMaxAge(int maxAge) { m_maxAge = maxAge; }
    void setPath(const QByteArray &path) { m_path = path; }
    void setSecure(bool secure) { m_secure = secure; }
    void setVersion(int version) { m_version = version; }

    QByteArray getName() const { return m_name; }
    QByteArray getValue() const { return m_value; }
    QByteArray getComment() const { return m_comment; }
    QByteArray getDomain() const { return m_domain; }
    int getMaxAge() const { return m_maxAge; }
    QByteArray getPath() const { return m_path; }
    bool getSecure() const { return m_secure; }
    int getVersion() const { return m_version; }

private:
    QByteArray m_name;
    QByteArray m_value;
    QByteArray m_comment;
    QByteArray m_domain;
    int m_maxAge = 0;
    QByteArray m_path;
    bool m_secure = false;
    int m_version = 1;
};
