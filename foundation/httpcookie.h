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

    void setName(const QByteArray &name) { this->name = name; }
    void setValue(const QByteArray &value) { this->value = value; }
    void setComment(const QByteArray &comment) { this->comment = comment; }
    void setDomain(const QByteArray &domain) { this->domain = domain; }
    void setMaxAge(int maxAge) { this->maxAge = maxAge; }
    void setPath(const QByteArray &path) { this->path = path; }
    void setSecure(bool secure) { this->secure = secure; }
    void setVersion(int version) { this->version = version; }

    QByteArray getName() const { return name; }
    QByteArray getValue() const { return value; }
    QByteArray getComment() const { return comment; }
    QByteArray getDomain() const { return domain; }
    int getMaxAge() const { return maxAge; }
    QByteArray getPath() const { return path; }
    bool getSecure() const { return secure; }
    int getVersion() const { return version; }

private:
    QByteArray name;
    QByteArray value;
    QByteArray comment;
    QByteArray domain;
    int maxAge = 0;
    QByteArray path;
    bool secure = false;
    int version = 1;
};
