#include "httprequest.h"

#include "httpcookie.h"

#include <QAbstractSocket>
#include <QIODevice>

#include <cctype>

namespace {
const qint64 MultiPartChunk = 65536;
const qint64 MultiPartLine = 65536;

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

HttpRequest::~HttpRequest()
{
    for (const auto &file : uploadedFiles)
        file.second->close();
}

bool HttpRequest::readLine(QIODevice *socket, QByteArray &line)
{
    const int budget = maxSize - currentSize;
    if (budget <= 0) {
        // The budget ran out exactly at the end of a line while the section goes on: nothing
        // more may be read, and feeding again would read nothing while bytes keep waiting.
        qWarning("HttpRequest: received too many bytes");
        status = StateAbort;
        return false;
    }
    QByteArray piece(budget + 1, Qt::Uninitialized);  // readLine() keeps one byte for its NUL
    const qint64 got = socket->readLine(piece.data(), piece.size());
    if (got > 0)
        lineBuffer.append(piece.constData(), int(got));
    // The whole buffer counts, so a line that arrives in pieces is counted again each time.
    currentSize += lineBuffer.size();
    if (!lineBuffer.contains('\n')) {
        if (!lineBuffer.contains('\r'))
            return false;
        // A CR that ends what has arrived is most likely the first half of a CR LF that the
        // network split: taking the line now would read the LF as the empty line that ends the
        // headers and lose the rest of the reply.
        if (lineBuffer.endsWith('\r'))
            return false;
    }
    line = lineBuffer.trimmed();
    lineBuffer.clear();
    return true;
}

void HttpRequest::readStartLine(QIODevice *socket)
{
    QByteArray line;
    if (!readLine(socket, line) || line.isEmpty())
        return;
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3) {
        qWarning("HttpRequest: received broken HTTP request, invalid first line");
        status = StateAbort;
        return;
    }
    method = parts.at(0).trimmed();
    path = parts.at(1);
    version = parts.at(2);
    if (auto *tcp = qobject_cast<QAbstractSocket *>(socket))
        peerAddress = tcp->peerAddress();
    status = StateHeader;
}

void HttpRequest::readHeader(QIODevice *socket)
{
    QByteArray line;
    if (!readLine(socket, line))
        return;
    const int colon = line.indexOf(':');
    if (!line.isEmpty() && headers.size() >= MaxHeaderEntries) {
        qWarning("HttpRequest: received too many header lines");
        status = StateAbort;
        return;
    }
    if (colon > 0) {
        currentHeader = line.left(colon);
        headers.insert(currentHeader, line.mid(colon + 1).trimmed());
    } else if (!line.isEmpty()) {
        if (headers.contains(currentHeader))
            headers.insert(currentHeader, headers.value(currentHeader) + ' ' + line);
    } else {
        endOfHeaders();
    }
}

void HttpRequest::endOfHeaders()
{
    const QByteArray contentType = headers.value("Content-Type");
    if (contentType.startsWith("multipart/form-data")) {
        const int at = contentType.indexOf("boundary=");
        if (at >= 0) {
            boundary = contentType.mid(at + 9);
            if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
                boundary = boundary.mid(1, boundary.size() - 2);
        }
    }
    const QByteArray contentLength = headers.value("Content-Length");
    if (!contentLength.isEmpty()) {
        bool ok = false;
        expectedBodySize = contentLength.toInt(&ok);
        if (!ok) {
            // No number (or none that fits): the message has no body.
            expectedBodySize = 0;
        } else if (expectedBodySize < 0) {
            // Such a length can never be met by the body: reading towards it would spin.
            qWarning("HttpRequest: invalid Content-Length %s", contentLength.constData());
            expectedBodySize = 0;
            status = StateAbort;
            return;
        }
    }
    if (expectedBodySize == 0) {
        status = StateComplete;
    } else if (boundary.isEmpty()) {
        if (qint64(currentSize) + expectedBodySize > maxSize) {
            qWarning("HttpRequest: expected body is too large");
            status = StateAbort;
        } else {
            status = StateBody;
        }
    } else {
        if (expectedBodySize > maxMultiPartSize) {
            qWarning("HttpRequest: expected multipart body is too large");
            status = StateAbort;
        } else {
            status = StateBody;
        }
    }
}

void HttpRequest::readBody(QIODevice *socket)
{
    if (boundary.isEmpty()) {
        const QByteArray piece = socket->read(expectedBodySize - bodyData.size());
        currentSize += piece.size();
        bodyData.append(piece);
        if (bodyData.size() >= expectedBodySize)
            status = StateComplete;
        return;
    }

    if (!multiPartFile)
        multiPartFile.reset(new QTemporaryFile);
    QTemporaryFile &tempFile = *multiPartFile;
    if (!tempFile.isOpen() && !tempFile.open()) {
        qCritical("HttpRequest: Error writing temp file for multipart body");
        status = StateAbort;
        return;
    }
    const qint64 fileSize = tempFile.size();
    const qint64 toRead = qMin<qint64>(expectedBodySize - fileSize, MultiPartChunk);
    const QByteArray piece = socket->read(toRead);
    const qint64 written = piece.isEmpty() ? 0 : tempFile.write(piece);
    const qint64 newSize = fileSize + qMax<qint64>(written, 0);
    if (newSize >= maxMultiPartSize) {
        qWarning("HttpRequest: received too many multipart bytes");
        status = StateAbort;
    } else if (newSize >= expectedBodySize) {
        tempFile.flush();
        if (tempFile.error() != QFileDevice::NoError)
            qCritical("HttpRequest: Error writing temp file for multipart body");
        parseMultiPartFile();
        tempFile.close();
        status = StateComplete;
    } else if (written <= 0 && !piece.isEmpty()) {
        // The file refuses the data: it can never reach its expected size.
        qCritical("HttpRequest: Error writing temp file for multipart body");
        status = StateAbort;
    }
}

void HttpRequest::feedFromSocket(QIODevice *socket)
{
    switch (status) {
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

    if ((boundary.isEmpty() && currentSize > maxSize) || (!boundary.isEmpty() && currentSize > maxMultiPartSize)) {
        qWarning("HttpRequest: received too many bytes");
        status = StateAbort;
    }

    if (status == StateComplete) {
        decodeRequestParams();
        extractCookies();
    }
}

void HttpRequest::decodeRequestParams()
{
    QByteArray rawParameters;
    const int question = path.indexOf('?');
    if (question >= 0) {
        rawParameters = path.mid(question + 1);
        path = path.left(question);
    }
    const QByteArray contentType = headers.value("Content-Type");
    if (!bodyData.isEmpty() && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (rawParameters.isEmpty()) {
            rawParameters = bodyData;
        } else {
            rawParameters.append('&');
            rawParameters.append(bodyData);
        }
    }
    const QList<QByteArray> parts = rawParameters.split('&');
    for (const QByteArray &part : parts) {
        const int eq = part.indexOf('=');
        if (eq >= 0) {
            parameters.insert(urlDecode(part.left(eq).trimmed()), urlDecode(part.mid(eq + 1).trimmed()));
        } else if (!part.isEmpty()) {
            parameters.insert(urlDecode(part), QByteArray(""));
        }
    }
}

void HttpRequest::extractCookies()
{
    const QList<QByteArray> values = headers.values("Cookie");
    for (const QByteArray &value : values) {
        const QList<QByteArray> parts = HttpCookie::splitCSV(value);
        for (const QByteArray &part : parts) {
            const int eq = part.indexOf('=');
            if (eq >= 0)
                cookies.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
            else
                cookies.insert(part.trimmed(), QByteArray(""));
        }
    }
    headers.remove("Cookie");
}

void HttpRequest::parseMultiPartFile()
{
    qDebug("HttpRequest: parsing multipart temp file");
    QTemporaryFile &tempFile = *multiPartFile;
    tempFile.seek(0);
    bool finished = false;
    bool skippedFile = false;
    while (!tempFile.atEnd() && !finished && tempFile.error() == QFileDevice::NoError) {
        QByteArray fieldName;
        QByteArray fileName;
        while (!tempFile.atEnd() && !finished && tempFile.error() == QFileDevice::NoError) {
            const QByteArray line = tempFile.readLine(MultiPartLine).trimmed();
            if (line.startsWith("Content-Disposition:")) {
                if (line.contains("form-data")) {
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
        const QByteArray marker = "--" + boundary;
        while (!tempFile.atEnd() && !finished && tempFile.error() == QFileDevice::NoError) {
            const QByteArray line = tempFile.readLine(MultiPartLine);
            if (line.startsWith(marker)) {
                // The line end before the boundary belongs to the boundary, not to the data.
                if (fileName.isEmpty() && !fieldName.isEmpty()) {
                    fieldValue.chop(2);
                    parameters.insert(fieldName, fieldValue);
                    qDebug("HttpRequest: set parameter %s=%s", fieldName.constData(), fieldValue.constData());
                } else if (!fileName.isEmpty() && !fieldName.isEmpty()
                           && (uploadedFile || uploadedFiles.size() < size_t(MaxUploadedFiles)
                               || uploadedFiles.count(fieldName))) {
                    parameters.insert(fieldName, fileName);
                    qDebug("HttpRequest: set parameter %s=%s", fieldName.constData(), fileName.constData());
                    if (!uploadedFile) {
                        // An empty upload still gets its (empty) file.
                        uploadedFile = std::make_unique<QTemporaryFile>();
                        uploadedFile->open();
                    }
                    uploadedFile->resize(qMax<qint64>(uploadedFile->size() - 2, 0));
                    uploadedFile->flush();
                    uploadedFile->seek(0);
                    const qint64 size = uploadedFile->size();
                    uploadedFiles[fieldName] = std::move(uploadedFile);  // an earlier one of the field goes
                    qDebug("HttpRequest: uploaded file size is %i", int(size));
                }
                if (line.contains(boundary + "--"))
                    finished = true;
                break;
            }
            if (fileName.isEmpty() && !fieldName.isEmpty()) {
                currentSize += line.size();
                fieldValue.append(line);
            } else if (!fileName.isEmpty() && !fieldName.isEmpty()) {
                if (!uploadedFile && uploadedFiles.size() >= size_t(MaxUploadedFiles)
                    && !uploadedFiles.count(fieldName)) {
                    if (!skippedFile) {
                        qWarning("HttpRequest: too many uploaded files, ignoring the rest");
                        skippedFile = true;
                    }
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
    return status;
}

QByteArray HttpRequest::getBody() const
{
    return bodyData;
}

QByteArray HttpRequest::getMethod() const
{
    return method;
}

QByteArray HttpRequest::getPath() const
{
    return urlDecode(path);
}

const QByteArray &HttpRequest::getRawPath() const
{
    return path;
}

QByteArray HttpRequest::getVersion() const
{
    return version;
}

QHostAddress HttpRequest::getPeerAddress() const
{
    return peerAddress;
}

QByteArray HttpRequest::getHeader(const QByteArray &name) const
{
    return headers.value(name);
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray &name) const
{
    return headers.values(name);
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getHeaderMap() const
{
    return headers;
}

QByteArray HttpRequest::getParameter(const QByteArray &name) const
{
    return parameters.value(name);
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray &name) const
{
    return parameters.values(name);
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getParameterMap() const
{
    return parameters;
}

QByteArray HttpRequest::getCookie(const QByteArray &name) const
{
    return cookies.value(name);
}

QMap<QByteArray, QByteArray> &HttpRequest::getCookieMap()
{
    return cookies;
}

QTemporaryFile *HttpRequest::getUploadedFile(const QByteArray &fieldName) const
{
    const auto found = uploadedFiles.find(fieldName);
    return found == uploadedFiles.end() ? nullptr : found->second.get();
}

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
