/*
 * Parses one message step by step: each feedFromSocket() call runs the reader for the current
 * state, which takes what the device holds and moves the state from first line to headers to body.
 * A plain body gathers in memory; a multipart body goes to a temporary file that is split into
 * parameters and uploaded files once it has arrived. Completion then adds query and form
 * parameters and moves cookies out of the headers, so the getters give their full answer only in
 * StateComplete. m_currentSize runs through these steps as the measure against the size limits.
 */
#include "httprequest.h"

#include "httpcookie.h"

#include "foundation/qslog/qslog.h"

#include <QAbstractSocket>
#include <QIODevice>

#include <cctype>

namespace {
const qint64 kMultiPartChunk = 65536;
// Uploaded data need not contain line ends, so reading by line is capped and a longer line comes
// in several pieces.
const qint64 kMultiPartLine = 65536;

// Gives 0 to 15, or -1 for a character that is no hex digit, which lets urlDecode() leave a broken
// escape alone.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

HttpRequest::HttpRequest() = default;

// The map holds no null entries, since parseMultiPartFile() stores a file only after making it.
// The files go with the request, so a pointer from getUploadedFile() must not outlive it.
HttpRequest::~HttpRequest()
{
    for (const auto &file : m_uploadedFiles)
        file.second->close();
}

// An unfinished line stays in m_lineBuffer for the next call, so false means either "wait" or
// "aborted" and callers just return. A line that comes as 10 bytes and then 5 more adds 10 and
// then 15, so it counts as 25 against the limit.
bool HttpRequest::readLine(QIODevice *socket, QByteArray &line)
{
    const int budget = m_maxSize - m_currentSize;
    if (budget <= 0) {
        // The budget ran out exactly at the end of a line while the section goes on: nothing
        // more may be read, and feeding again would read nothing while bytes keep waiting.
        qWarning("HttpRequest: received too many bytes");
        m_status = StateAbort;
        return false;
    }
    QByteArray piece(budget + 1, Qt::Uninitialized);  // readLine() keeps one byte for its NUL
    const qint64 got = socket->readLine(piece.data(), piece.size());
    if (got > 0)
        m_lineBuffer.append(piece.constData(), int(got));
    // The whole buffer counts, so a line that arrives in pieces is counted again each time.
    m_currentSize += m_lineBuffer.size();
    if (!m_lineBuffer.contains('\n')) {
        if (!m_lineBuffer.contains('\r'))
            return false;
        // A CR that ends what has arrived is most likely the first half of a CR LF that the
        // network split: taking the line now would read the LF as the empty line that ends the
        // headers and lose the rest of the reply.
        if (m_lineBuffer.endsWith('\r'))
            return false;
    }
    // Trimming also removes leading blanks, so readHeader() can tell a continuation line only by
    // its missing colon, not by its indentation.
    line = m_lineBuffer.trimmed();
    m_lineBuffer.clear();
    return true;
}

void HttpRequest::readStartLine(QIODevice *socket)
{
    QByteArray line;
    // Empty lines before the first line are skipped: the state stays StateStartLine and the next
    // step reads on.
    if (!readLine(socket, line) || line.isEmpty())
        return;
    // A reply has its parts in other places than a request: "RTSP/1.0 200 OK" puts the protocol in
    // m_method, "200" in m_path and "OK" in m_version.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3) {
        qWarning("HttpRequest: received broken HTTP request, invalid first line");
        m_status = StateAbort;
        return;
    }
    m_method = parts.at(0).trimmed();
    m_path = parts.at(1);
    m_version = parts.at(2);
    // Other devices have no peer, so the address then stays null.
    if (auto *tcp = qobject_cast<QAbstractSocket *>(socket))
        m_peerAddress = tcp->peerAddress();
    m_status = StateHeader;
}

void HttpRequest::readHeader(QIODevice *socket)
{
    QByteArray line;
    if (!readLine(socket, line))
        return;
    const int colon = line.indexOf(':');
    // The empty line is exempt from this limit, so a message with exactly kMaxHeaderEntries
    // entries can still end its headers.
    if (!line.isEmpty() && m_headers.size() >= kMaxHeaderEntries) {
        QLOG_WARN() << "HttpRequest: received too many header lines";
        m_status = StateAbort;
        return;
    }
    if (colon > 0) {
        m_currentHeader = line.left(colon);
        m_headers.insert(m_currentHeader, line.mid(colon + 1).trimmed());
    } else if (!line.isEmpty()) {
        // A continuation adds an entry instead of changing the old one: "A: x" followed by "y"
        // leaves "x" and "x y" under A. value() returns the newest, here "x y". With no header
        // before it, the line is dropped.
        if (m_headers.contains(m_currentHeader))
            m_headers.insert(m_currentHeader, m_headers.value(m_currentHeader) + ' ' + line);
    } else {
        endOfHeaders();
    }
}

// Decides from the headers whether a body follows and where it goes. A non-empty m_boundary is the
// mark for multipart from here on: it selects the temporary file in readBody() and the larger
// limit in feedFromSocket().
void HttpRequest::endOfHeaders()
{
    const QByteArray contentType = m_headers.value("Content-Type");
    if (contentType.startsWith("multipart/form-data")) {
        const int at = contentType.indexOf("boundary=");
        if (at >= 0) {
            m_boundary = contentType.mid(at + 9);
            // The boundary may be sent in quotes, which are not part of the delimiter lines in the
            // body.
            if (m_boundary.size() >= 2 && m_boundary.startsWith('"') && m_boundary.endsWith('"'))
                m_boundary = m_boundary.mid(1, m_boundary.size() - 2);
        }
    }
    const QByteArray contentLength = m_headers.value("Content-Length");
    if (!contentLength.isEmpty()) {
        bool ok = false;
        m_expectedBodySize = contentLength.toInt(&ok);
        if (!ok) {
            // No number (or none that fits): the message has no body.
            m_expectedBodySize = 0;
        } else if (m_expectedBodySize < 0) {
            // Such a length can never be met by the body: reading towards it would spin.
            QLOG_WARN() << "HttpRequest: invalid Content-Length" << m_expectedBodySize;
            m_expectedBodySize = 0;
            m_status = StateAbort;
            return;
        }
    }
    if (m_expectedBodySize == 0) {
        m_status = StateComplete;
    } else if (m_boundary.isEmpty()) {
        // The sum is made in 64 bits because a length near the int maximum would overflow. Head
        // and body share the limit: with 300 bytes counted, a length of 15700 passes and 15701
        // aborts.
        if (qint64(m_currentSize) + m_expectedBodySize > m_maxSize) {
            qWarning("HttpRequest: expected body is too large");
            m_status = StateAbort;
        } else {
            m_status = StateBody;
        }
    } else {
        if (m_expectedBodySize > m_maxMultiPartSize) {
            qWarning("HttpRequest: expected multipart body is too large");
            m_status = StateAbort;
        } else {
            m_status = StateBody;
        }
    }
}

void HttpRequest::readBody(QIODevice *socket)
{
    if (m_boundary.isEmpty()) {
        // Asking for just the missing bytes leaves whatever follows this message in the device. An
        // empty read changes nothing, and the next step tries again.
        const QByteArray piece = socket->read(m_expectedBodySize - m_bodyData.size());
        m_currentSize += piece.size();
        m_bodyData.append(piece);
        if (m_bodyData.size() >= m_expectedBodySize)
            m_status = StateComplete;
        return;
    }

    if (!m_multiPartFile)
        m_multiPartFile.reset(new QTemporaryFile);
    QTemporaryFile &tempFile = *m_multiPartFile;
    if (!tempFile.isOpen() && !tempFile.open()) {
        qCritical("HttpRequest: Error writing temp file for multipart body");
        m_status = StateAbort;
        return;
    }
    // The size of the file is the record of progress: no separate counter is kept between steps.
    const qint64 fileSize = tempFile.size();
    // One step moves at most one chunk, so a body of 150000 bytes takes at least three: 65536,
    // 65536 and 18928.
    const qint64 toRead = qMin<qint64>(m_expectedBodySize - fileSize, kMultiPartChunk);
    const QByteArray piece = socket->read(toRead);
    // Nothing to read gives 0 without a write, so that waiting for data can be told from a failed
    // write below.
    const qint64 written = piece.isEmpty() ? 0 : tempFile.write(piece);
    const qint64 newSize = fileSize + qMax<qint64>(written, 0);
    if (newSize >= m_maxMultiPartSize) {
        qWarning("HttpRequest: received too many multipart bytes");
        m_status = StateAbort;
    } else if (newSize >= m_expectedBodySize) {
        // Writes are buffered, so an error may show only once the data is flushed.
        tempFile.flush();
        if (tempFile.error() != QFileDevice::NoError)
            qCritical("HttpRequest: Error writing temp file for multipart body");
        parseMultiPartFile();
        tempFile.close();
        m_status = StateComplete;
    } else if (written <= 0 && !piece.isEmpty()) {
        // The file refuses the data: it can never reach its expected size.
        qCritical("HttpRequest: Error writing temp file for multipart body");
        m_status = StateAbort;
    }
}

void HttpRequest::feedFromSocket(QIODevice *socket)
{
    switch (m_status) {
    case StateStartLine:
        readStartLine(socket);
        break;
    case StateHeader:
        readHeader(socket);
        break;
    case StateBody:
        readBody(socket);
        break;
    default:
        break;
    }

    // This test comes before the completion step, so a message that finishes above its limit is
    // aborted without its parameters and cookies being decoded. Multipart field values count too,
    // as parseMultiPartFile() adds them to m_currentSize.
    if ((m_boundary.isEmpty() && m_currentSize > m_maxSize)
        || (!m_boundary.isEmpty() && m_currentSize > m_maxMultiPartSize)) {
        qWarning("HttpRequest: received too many bytes");
        m_status = StateAbort;
    }

    // Any call that ends in StateComplete runs this, so feeding a finished message again would add
    // its form parameters twice. Callers must stop at a final state.
    if (m_status == StateComplete) {
        decodeRequestParams();
        extractCookies();
    }
}

// Joins the query and a form body into one list and cuts the query off m_path: "/a?x=1&y" leaves
// "/a" with x as "1" and y as an empty value. The body comes last, so for a name in both,
// getParameter() returns the body's value.
void HttpRequest::decodeRequestParams()
{
    QByteArray rawParameters;
    const int question = m_path.indexOf('?');
    if (question >= 0) {
        rawParameters = m_path.mid(question + 1);
        m_path = m_path.left(question);
    }
    const QByteArray contentType = m_headers.value("Content-Type");
    if (!m_bodyData.isEmpty()
        && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (rawParameters.isEmpty()) {
            rawParameters = m_bodyData;
        } else {
            rawParameters.append('&');
            rawParameters.append(m_bodyData);
        }
    }
    // Splitting comes before decoding, so an escaped separator stays inside its value: "a=1%262"
    // gives a the value "1&2".
    const QList<QByteArray> parts = rawParameters.split('&');
    for (const QByteArray &part : parts) {
        const int eq = part.indexOf('=');
        if (eq >= 0) {
            m_parameters.insert(urlDecode(part.left(eq).trimmed()), urlDecode(part.mid(eq + 1).trimmed()));
        } else if (!part.isEmpty()) {
            m_parameters.insert(urlDecode(part), QByteArray(""));
        }
    }
}

void HttpRequest::extractCookies()
{
    // values() lists the newest entry first and insert() replaces, so for a name in two Cookie
    // headers the earlier header wins, while within one header the later pair does.
    const QList<QByteArray> values = m_headers.values("Cookie");
    for (const QByteArray &value : values) {
        const QList<QByteArray> parts = HttpCookie::splitCSV(value);
        for (const QByteArray &part : parts) {
            const int eq = part.indexOf('=');
            if (eq >= 0)
                m_cookies.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
            else
                m_cookies.insert(part.trimmed(), QByteArray(""));
        }
    }
    // From here on cookies are found only through getCookie() and getCookieMap(), not among the
    // headers.
    m_headers.remove("Cookie");
}

// Each pass of the outer loop handles one part: the first inner loop reads its headers up to the
// empty line, the second its data up to the next boundary. The opening boundary line matches
// nothing in the first loop and is passed over; later ones are consumed by the second.
void HttpRequest::parseMultiPartFile()
{
    qDebug("HttpRequest: parsing multipart temp file");
    QTemporaryFile &tempFile = *m_multiPartFile;
    tempFile.seek(0);
    bool finished = false;
    bool skippedFile = false;
    while (!tempFile.atEnd() && !finished && tempFile.error() == QFileDevice::NoError) {
        QByteArray fieldName;
        QByteArray fileName;
        while (!tempFile.atEnd() && !finished && tempFile.error() == QFileDevice::NoError) {
            const QByteArray line = tempFile.readLine(kMultiPartLine).trimmed();
            if (line.startsWith("Content-Disposition:")) {
                if (line.contains("form-data")) {
                    // The leading blank keeps this from matching inside filename=". The offsets 7
                    // and 11 are the lengths of the two search texts.
                    const int nameAt = line.indexOf(" name=\"");
                    if (nameAt >= 0) {
                        const int start = nameAt + 7;
                        const int end = line.indexOf('"', start);
                        if (end >= 0)
                            fieldName = line.mid(start, end - start);
                    }
                    const int fileAt = line.indexOf(" filename=\"");
                    if (fileAt >= 0) {
                        const int start = fileAt + 11;
                        const int end = line.indexOf('"', start);
                        if (end >= 0)
                            fileName = line.mid(start, end - start);
                    }
                } else {
                    qDebug("HttpRequest: ignoring unsupported content part %s", line.constData());
                }
            } else if (line.isEmpty()) {
                break;
            }
        }

        QByteArray fieldValue;
        std::unique_ptr<QTemporaryFile> uploadedFile;  // a part cut off before its boundary goes with it
        const QByteArray marker = "--" + m_boundary;
        while (!tempFile.atEnd() && !finished && tempFile.error() == QFileDevice::NoError) {
            const QByteArray line = tempFile.readLine(kMultiPartLine);
            if (line.startsWith(marker)) {
                // The line end before the boundary belongs to the boundary, not to the data.
                if (fileName.isEmpty() && !fieldName.isEmpty()) {
                    // Drops the CR LF read with the last data line, so "hello" plus its line end,
                    // 7 bytes, is stored as 5.
                    fieldValue.chop(2);
                    m_parameters.insert(fieldName, fieldValue);
                    qDebug("HttpRequest: set parameter %s=%s", fieldName.constData(), fieldValue.constData());
                } else if (!fileName.isEmpty() && !fieldName.isEmpty()
                           && (uploadedFile || m_uploadedFiles.size() < size_t(kMaxUploadedFiles)
                               || m_uploadedFiles.count(fieldName))) {
                    m_parameters.insert(fieldName, fileName);
                    qDebug("HttpRequest: set parameter %s=%s", fieldName.constData(), fileName.constData());
                    if (!uploadedFile) {
                        // An empty upload still gets its (empty) file.
                        uploadedFile = std::make_unique<QTemporaryFile>();
                        uploadedFile->open();
                    }
                    // A file just made for an empty upload has size 0, and the lower bound keeps
                    // the new size from becoming negative.
                    uploadedFile->resize(qMax<qint64>(uploadedFile->size() - 2, 0));
                    uploadedFile->flush();
                    // Rewinds so that whoever fetches the file reads it from its start.
                    uploadedFile->seek(0);
                    const qint64 size = uploadedFile->size();
                    m_uploadedFiles[fieldName] = std::move(uploadedFile);  // an earlier one of the field goes
                    qDebug("HttpRequest: uploaded file size is %i", int(size));
                }
                // The closing boundary carries two more dashes; whatever follows it is ignored.
                if (line.contains(m_boundary + "--"))
                    finished = true;
                break;
            }
            if (fileName.isEmpty() && !fieldName.isEmpty()) {
                m_currentSize += line.size();
                fieldValue.append(line);
            } else if (!fileName.isEmpty() && !fieldName.isEmpty()) {
                if (!uploadedFile && m_uploadedFiles.size() >= size_t(kMaxUploadedFiles)
                    && !m_uploadedFiles.count(fieldName)) {
                    if (!skippedFile) {
                        QLOG_WARN() << "HttpRequest: too many uploaded files, ignoring the rest";
                        skippedFile = true;
                    }
                    // The data is dropped, but reading goes on to the boundary so that later parts
                    // are still found.
                    continue;
                }
                if (!uploadedFile) {
                    uploadedFile = std::make_unique<QTemporaryFile>();
                    uploadedFile->open();
                }
                uploadedFile->write(line);
                if (uploadedFile->error() != QFileDevice::NoError)
                    qCritical("HttpRequest: error writing temp file, %s", qPrintable(uploadedFile->errorString()));
            }
        }
    }
    if (tempFile.error() != QFileDevice::NoError)
        qCritical("HttpRequest: cannot read temp file, %s", qPrintable(tempFile.errorString()));
}

int HttpRequest::getState() const
{
    return m_status;
}

// Empty for a multipart message, whose content goes to the parameters and uploaded files instead.
QByteArray HttpRequest::getBody() const
{
    return m_bodyData;
}

QByteArray HttpRequest::getMethod() const
{
    return m_method;
}

// Decodes on each call; m_path itself keeps its escapes, and after completion has no query.
QByteArray HttpRequest::getPath() const
{
    return urlDecode(m_path);
}

const QByteArray &HttpRequest::getRawPath() const
{
    return m_path;
}

QByteArray HttpRequest::getVersion() const
{
    return m_version;
}

QHostAddress HttpRequest::getPeerAddress() const
{
    return m_peerAddress;
}

QByteArray HttpRequest::getHeader(const QByteArray &name) const
{
    return m_headers.value(name);
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray &name) const
{
    return m_headers.values(name);
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getHeaderMap() const
{
    return m_headers;
}

QByteArray HttpRequest::getParameter(const QByteArray &name) const
{
    return m_parameters.value(name);
}

// Repeated names keep all their values, newest first; getParameter() returns the newest.
QList<QByteArray> HttpRequest::getParameters(const QByteArray &name) const
{
    return m_parameters.values(name);
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getParameterMap() const
{
    return m_parameters;
}

QByteArray HttpRequest::getCookie(const QByteArray &name) const
{
    return m_cookies.value(name);
}

QMap<QByteArray, QByteArray> &HttpRequest::getCookieMap()
{
    return m_cookies;
}

QTemporaryFile *HttpRequest::getUploadedFile(const QByteArray &fieldName) const
{
    const auto found = m_uploadedFiles.find(fieldName);
    return found == m_uploadedFiles.end() ? nullptr : found->second.get();
}

// Plus signs are replaced first, so that one produced by an escape survives: "a%2Bb+c" becomes
// "a+b c". An escape that is cut short or not hex stays as it is, as in "100%".
QByteArray HttpRequest::urlDecode(const QByteArray &source)
{
    QByteArray buffer(source);
    buffer.replace('+', ' ');
    int percent = buffer.indexOf('%');
    while (percent >= 0) {
        const int hi = percent + 2 < buffer.size() ? hexValue(buffer.at(percent + 1)) : -1;
        const int lo = hi >= 0 ? hexValue(buffer.at(percent + 2)) : -1;
        if (hi >= 0 && lo >= 0)
            buffer.replace(percent, 3, QByteArray(1, char(hi * 16 + lo)));
        // A decoded '%' is not decoded again.
        percent = buffer.indexOf('%', percent + 1);
    }
    return buffer;
}
