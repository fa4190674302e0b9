#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMultiMap>
#include <QTemporaryFile>

#include <map>
#include <memory>

class QIODevice;

enum HttpParseState {
    StateStartLine = 0,  // waiting for the first line
    StateHeader = 1,     // reading header lines
    StateBody = 2,       // reading the body
    StateComplete = 3,
    StateAbort = 4,  // the message was rejected
};

// Reads one HTTP-style message (the receiver's RTSP-style replies) as it arrives. One parser per
// message: the caller feeds it while bytes are available and the state is neither complete nor
// aborted, then takes the body.
class HttpRequest
{
public:
    HttpRequest();
    virtual ~HttpRequest();

    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    // One parsing step on the bytes the device already holds (at most one line of the first
    // line and headers, or one piece of the body); never waits. A socket is the usual device.
    void feedFromSocket(QIODevice *socket);

    int getState() const;
    QByteArray getBody() const;

    QByteArray getMethod() const;
    QByteArray getPath() const;  // URL-decoded
    const QByteArray &getRawPath() const;
    QByteArray getVersion() const;
    QHostAddress getPeerAddress() const;

    QByteArray getHeader(const QByteArray &name) const;
    QList<QByteArray> getHeaders(const QByteArray &name) const;
    QMultiMap<QByteArray, QByteArray> getHeaderMap() const;

    QByteArray getParameter(const QByteArray &name) const;
    QList<QByteArray> getParameters(const QByteArray &name) const;
    QMultiMap<QByteArray, QByteArray> getParameterMap() const;

    QByteArray getCookie(const QByteArray &name) const;
    QMap<QByteArray, QByteArray> &getCookieMap();

    // The file that holds an uploaded multipart field, or null.
    QTemporaryFile *getUploadedFile(const QByteArray &fieldName) const;

    static QByteArray urlDecode(const QByteArray &source);

    static const int kMaxSize = 16000;
    static const int kMaxMultiPartSize = 1000000;
    // A reply's header entries (continuation lines included: each repeats the value before it)
    // and the uploaded files of one multipart body are bounded, so a hostile peer cannot make one
    // message hold megabytes of copies or a descriptor per tiny part.
    static const int kMaxHeaderEntries = 100;
    static const int kMaxUploadedFiles = 16;

private:
    void readStartLine(QIODevice *socket);
    void readHeader(QIODevice *socket);
    void readBody(QIODevice *socket);
    // Reads what has arrived of the next line; true when it is complete (then in `line`).
    bool readLine(QIODevice *socket, QByteArray &line);
    void endOfHeaders();
    void decodeRequestParams();
    void extractCookies();
    void parseMultiPartFile();

    QMultiMap<QByteArray, QByteArray> m_headers;
    QMultiMap<QByteArray, QByteArray> m_parameters;
    std::map<QByteArray, std::unique_ptr<QTemporaryFile>> m_uploadedFiles;
    QMap<QByteArray, QByteArray> m_cookies;
    QByteArray m_bodyData;
    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_version;
    HttpParseState m_status = StateStartLine;
    QHostAddress m_peerAddress;
    int m_maxSize = kMaxSize;
    int m_maxMultiPartSize = kMaxMultiPartSize;
    int m_currentSize = 0;
    int m_expectedBodySize = 0;
    QByteArray m_currentHeader;
    QByteArray m_boundary;
    // Made for the first multipart body only: making one looks up the temporary folder, which
    // costs more than parsing a short answer.
    std::unique_ptr<QTemporaryFile> m_multiPartFile;
    QByteArray m_lineBuffer;
};
