/*
 * Reads and writes the byte formats that the fake receiver speaks: RTSP requests, line-based
 * service messages, framed video, and audio, pointer, discovery and screenshot datagrams. The take
 * functions work on a growing stream buffer: they remove a message once it is complete and
 * otherwise ask for more. The parse functions get one whole datagram and report what they could
 * read along with whether it was well formed. The check functions judge content afterwards and
 * return a list of problems, so a request can be framed correctly and still be wrong. Request
 * checks need the body decoded with plistToVariant and stored in the request first.
 */
#include "wireformat.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>

namespace fakereceiver {
namespace wire {

// Serves in both directions: a probe must carry this text, and discoveryReply starts with it.
const char kProbeText[] = "Norvalt392Air";
const char kScreenshotText[] = "getScreenCap";
const unsigned char kEldConfig[4] = {0xf8, 0xe8, 0x50, 0x00};

// Reads byte by byte through an uchar pointer, so p needs no alignment and can point anywhere in a
// datagram. The caller must have made sure that 4 bytes are there; the same goes for the other
// readers and the writer.
quint32 readBE32(const char *p)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(p));
}
quint16 readBE16(const char *p)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(p));
}
quint32 readLE32(const char *p)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p));
}
void writeBE32(char *p, quint32 v)
{
    qToBigEndian<quint32>(v, reinterpret_cast<uchar *>(p));
}

namespace {

// With n at 0 the answer is true. That case occurs: a discovery text of 30 bytes leaves no padding
// to check.
bool allZero(const char *p, int n)
{
    for (int i = 0; i < n; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

// Accepts plain digits and nothing else, so a sign, a space or an empty text fails, while leading
// zeros pass. The value is written on success only; on failure the caller keeps what it had.
bool parseDecimal(const QByteArray &text, qint64 max, qint64 *value)
{
    // Twelve digits are at most 999999999999, which keeps the multiplication below far inside
    // qint64. The range check can therefore wait until after the loop.
    if (text.isEmpty() || text.size() > 12)
        return false;
    qint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return false;
    *value = v;
    return true;
}

// Copies a plist tree into QVariant values, calling itself for dictionaries and arrays. The nodes
// stay in the hands of plistToVariant, which frees the root. The resulting types matter, because
// checkStreamBody compares them exactly.
QVariant nodeToVariant(plist_t node, int depth)
{
    // Limits the recursion, since the nesting depth comes from the input. The root has depth 0, so
    // nodes at depth 33 and below turn into invalid values while the rest of the tree is kept.
    if (!node || depth > 32)
        return QVariant();
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            // The key is a copy that has to be freed here, while the value still belongs to the
            // dictionary and must not be. A key that stays null marks the end.
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), nodeToVariant(value, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list.append(nodeToVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        // Without the conversion the variant would hold a small integer instead of a Bool, and the
        // type checks on the stream flags would fail.
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Integers come out as LongLong, the type that the stream checks ask for. Values from 2 to
        // the 63rd upwards turn negative in this cast.
        return qint64(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        QString text = QString::fromUtf8(s ? s : "");
        free(s);
        return text;
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        // The bytes are copied, so the libplist buffer can be freed right after.
        QByteArray bytes(d, int(len));
        free(d);
        return bytes;
    }
    default:
        // Node types without a case, dates for example, become invalid values instead of failing
        // the whole document.
        return QVariant();
    }
}

// The reverse of nodeToVariant. New child nodes are handed over to their dictionary or array, so
// freeing the root releases the whole tree.
plist_t variantToNode(const QVariant &value)
{
    switch (int(value.type())) {
    case QVariant::Map: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        // A QVariantMap is sorted by key, so the entries are added in that order and not in the
        // order in which the caller listed them.
        for (auto it = map.begin(); it != map.end(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), variantToNode(it.value()));
        return dict;
    }
    case QVariant::List: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList())
            plist_array_append_item(array, variantToNode(item));
        return array;
    }
    case QVariant::Bool:
        return plist_new_bool(value.toBool());
    case QVariant::Double:
        return plist_new_real(value.toDouble());
    // Needs its own case: the default below would turn the bytes into a string node, which comes
    // back as a QString and no longer passes as data.
    case QVariant::ByteArray: {
        const QByteArray b = value.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    default:
        // Takes strings and whatever else QVariant can turn into text. An invalid value ends up as
        // an empty string.
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

}  // namespace

// Takes one request off the front of the buffer. Until head and body are both complete it returns
// NeedMore and changes nothing, so the head is parsed again on the next call. An Error leaves the
// buffer as it is too, so calling again with the same bytes gives the same error. The output is
// written on Taken only.
Take takeRtspRequest(QByteArray &buffer, RtspRequest *out, QString *error)
{
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without a limit, a sender that never finishes its head would make the buffer grow
        // without end.
        if (buffer.size() > kMaxHeadBytes) {
            *error = QStringLiteral("request head longer than %1 bytes").arg(kMaxHeadBytes);
            return Take::Error;
        }
        return Take::NeedMore;
    }
    const int headSize = end + 4;
    // Splitting at LF alone makes a line that ends without CR visible. The cut at the blank line
    // also removes the CR LF of the last line, which is why the check below exempts that one.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    RtspRequest request;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (!line.endsWith('\r') && i + 1 < lines.size()) {
            *error = QStringLiteral("line %1 does not end in CR LF").arg(i + 1);
            return Take::Error;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0) {
            const QList<QByteArray> parts = line.split(' ');
            // A doubled space produces an empty extra part and so a count of four. An empty
            // address in the middle still passes here and is left to checkRequestLine.
            if (parts.size() != 3 || parts.at(0).isEmpty()) {
                *error = QStringLiteral("bad request line: %1").arg(QString::fromLatin1(line.left(200)));
                return Take::Error;
            }
            request.method = parts.at(0);
            request.uri = parts.at(1);
            request.version = parts.at(2);
            continue;
        }
        const int colon = line.indexOf(':');
        // Covers both a missing colon, where the index is -1, and a line that starts with one and
        // so has no name.
        if (colon <= 0) {
            *error = QStringLiteral("bad header line: %1").arg(QString::fromLatin1(line.left(200)));
            return Take::Error;
        }
        // Headers are kept as a list with their order, spelling and repetitions, because
        // checkHeaders compares exactly that. Only the value is trimmed.
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // A request without Content-Length counts as one without a body; whether the header may be
    // missing is decided by the checks.
    qint64 length = 0;
    if (request.hasHeader("Content-Length")
        && !parseDecimal(request.header("Content-Length"), kMaxBodyBytes, &length)) {
        *error = QStringLiteral("bad Content-Length: %1")
                     .arg(QString::fromLatin1(request.header("Content-Length").left(40)));
        return Take::Error;
    }
    if (buffer.size() < headSize + length)
        return Take::NeedMore;
    // Head and body are copied out before the bytes are removed. What follows them stays in the
    // buffer as the start of the next request.
    request.rawHead = buffer.left(headSize);
    request.body = buffer.mid(headSize, int(length));
    buffer.remove(0, headSize + int(length));
    *out = request;
    return Take::Taken;
}

namespace {
QStringList headerNames(const RtspRequest &request)
{
    QStringList names;
    for (const auto &h : request.headers)
        names << QString::fromLatin1(h.first);
    return names;
}

// The limit is 2147483647, so an accepted number fits in an int. Empty text is not a number.
bool isDecimal(const QByteArray &text)
{
    qint64 v = 0;
    return parseDecimal(text, 0x7fffffff, &v);
}

// Adds one entry for each fault and goes on, so a single request can report a wrong address,
// protocol and CSeq together.
void checkRequestLine(const RtspRequest &request, const QString &receiverAddress, QStringList *problems)
{
    // The address must match as a whole; a port, a path or a closing slash makes it a different
    // one.
    if (request.uri != "rtsp://" + receiverAddress.toLatin1())
        problems->append(QStringLiteral("request line names %1, not rtsp://%2")
                             .arg(QString::fromLatin1(request.uri.left(80)), receiverAddress));
    if (request.version != "RTSP/1.0")
        problems->append(QStringLiteral("protocol %1").arg(QString::fromLatin1(request.version.left(40))));
    if (!isDecimal(request.header("CSeq")))
        problems->append(QStringLiteral("CSeq %1").arg(QString::fromLatin1(request.header("CSeq").left(40))));
}

// Compares names, spelling, order and number in one go. A missing, extra, repeated or moved header
// therefore gives the same single problem, which shows both lists.
void checkHeaders(const RtspRequest &request, const QStringList &expected, QStringList *problems)
{
    const QStringList names = headerNames(request);
    if (names != expected)
        problems->append(QStringLiteral("%1 headers %2, expected %3")
                             .arg(QString::fromLatin1(request.method), names.join(QLatin1Char(',')),
                                  expected.join(QLatin1Char(','))));
}

// Reads the decoded plist and not the raw body. It gives up after a wrong structure or type, since
// the key rules that follow depend on both.
void checkStreamBody(const RtspRequest &request, int expectedType, QStringList *problems)
{
    const QVariantList streams = request.plist.toMap().value(QStringLiteral("streams")).toList();
    if (!request.plist.isValid() || request.plist.toMap().size() != 1 || streams.size() != 1
        || streams.first().type() != QVariant::Map) {
        problems->append(QStringLiteral("%1 body is not a dictionary with one \"streams\" array of one dictionary")
                             .arg(QString::fromLatin1(request.method)));
        return;
    }
    const QVariantMap stream = streams.first().toMap();
    // Asks for the exact type because QVariant converts freely: without this, a string "true"
    // would pass for a flag.
    auto has = [&](const char *key, QVariant::Type type) {
        const QVariant v = stream.value(QLatin1String(key));
        return v.isValid() && int(v.type()) == int(type);
    };
    if (!has("type", QVariant::LongLong) || stream.value("type").toLongLong() != expectedType) {
        problems->append(QStringLiteral("%1 stream type %2, expected %3")
                             .arg(QString::fromLatin1(request.method), stream.value("type").toString())
                             .arg(expectedType));
        return;
    }
    QStringList allowed;
    if (expectedType == 110) {
        allowed = QStringList{"type",         "windowStream", "window8upVersion",    "extend_screen",
                              "machine_name", "machine_ip",   "machine_mac_address", "showKeyboardMenu"};
        // The flags must be present and true. The two optional keys may be left out, but when they
        // are there they must be true as well: extend_screen set to false is a problem.
        const bool ok = has("windowStream", QVariant::Bool) && stream.value("windowStream").toBool()
                        && has("machine_name", QVariant::ByteArray) && has("machine_ip", QVariant::ByteArray)
                        && has("machine_mac_address", QVariant::ByteArray) && has("showKeyboardMenu", QVariant::Bool)
                        && stream.value("showKeyboardMenu").toBool()
                        && (!stream.contains("window8upVersion")
                            || (has("window8upVersion", QVariant::Bool) && stream.value("window8upVersion").toBool()))
                        && (!stream.contains("extend_screen")
                            || (has("extend_screen", QVariant::Bool) && stream.value("extend_screen").toBool()));
        if (!ok)
            problems->append(
                QStringLiteral("%1 video stream keys or types wrong").arg(QString::fromLatin1(request.method)));
    } else {
        allowed = QStringList{"type", "audioFormat"};
        if (!has("audioFormat", QVariant::LongLong) || stream.value("audioFormat").toLongLong() != 0x1000000)
            problems->append(QStringLiteral("audio SETUP audioFormat %1").arg(stream.value("audioFormat").toString()));
    }
    // Each key outside the list gets its own problem, so a new key from the sender shows up by
    // name.
    for (const QString &key : stream.keys()) {
        if (!allowed.contains(key))
            problems->append(
                QStringLiteral("%1 body has the unknown key %2").arg(QString::fromLatin1(request.method), key));
    }
}
}  // namespace

// Checks what all control requests share, then the headers and body that belong to the method.
// Every fault found is collected; an empty result means that the request is as expected.
QStringList checkControlRequest(const RtspRequest &request, const QString &receiverAddress)
{
    QStringList problems;
    checkRequestLine(request, receiverAddress, &problems);
    // A missing header is left to checkHeaders, which keeps it from being reported twice.
    if (request.hasHeader("User-Agent") && request.header("User-Agent") != "Quorix (Quorix 1.0)")
        problems.append(
            QStringLiteral("User-Agent %1").arg(QString::fromLatin1(request.header("User-Agent").left(80))));
    const QByteArray length = request.header("Content-Length");
    if (request.method == "SETUP") {
        // This loose reading just picks the set of rules, and checkStreamBody repeats the test
        // strictly. A body that cannot be decoded gives 0 and falls under the video rules, where
        // its structure is then reported.
        const int type = request.plist.toMap().value("streams").toList().value(0).toMap().value("type").toInt();
        if (type == 96) {
            checkHeaders(request, {"CSeq", "User-Agent", "Content-Length"}, &problems);
            checkStreamBody(request, 96, &problems);
        } else {
            checkHeaders(request, {"CSeq", "User-Agent", "AspectRatio", "Content-Length"}, &problems);
            checkStreamBody(request, 110, &problems);
        }
    } else if (request.method == "TEARDOWN") {
        checkHeaders(request, {"CSeq", "User-Agent", "Content-Length"}, &problems);
        checkStreamBody(request, 110, &problems);
    } else if (request.method == "OPTIONS") {
        checkHeaders(request, {"CSeq", "User-Agent", "PPTSlideShow", "Content-Length"}, &problems);
        const QByteArray ppt = request.header("PPTSlideShow");
        if (ppt != "0" && ppt != "1")
            problems.append(QStringLiteral("PPTSlideShow %1").arg(QString::fromLatin1(ppt.left(20))));
        if (length != "0")
            problems.append(QStringLiteral("OPTIONS Content-Length %1").arg(QString::fromLatin1(length.left(20))));
    } else if (request.method == "SET_PARAMETER") {
        // AspectRatio comes last here but before Content-Length in a video SETUP; the lists must
        // not be made alike.
        checkHeaders(request, {"CSeq", "User-Agent", "Content-Length", "AspectRatio"}, &problems);
        if (length != "0")
            problems.append(
                QStringLiteral("SET_PARAMETER Content-Length %1").arg(QString::fromLatin1(length.left(20))));
    } else {
        problems.append(QStringLiteral("unknown method %1").arg(QString::fromLatin1(request.method.left(40))));
    }
    // Looks at the value only where the header belongs to the method and is present. Its absence,
    // or its use in another method, already shows in the header list.
    if ((request.method == "SETUP" || request.method == "SET_PARAMETER") && request.hasHeader("AspectRatio")
        && !isDecimal(request.header("AspectRatio")))
        problems.append(
            QStringLiteral("AspectRatio %1").arg(QString::fromLatin1(request.header("AspectRatio").left(20))));
    return problems;
}

// A keep-alive has its own header list without User-Agent, so a control OPTIONS fails here and a
// keep-alive fails in checkControlRequest, although both use the same method.
QStringList checkKeepAliveRequest(const RtspRequest &request, const QString &receiverAddress)
{
    QStringList problems;
    if (request.method != "OPTIONS")
        problems.append(QStringLiteral("keep-alive method %1").arg(QString::fromLatin1(request.method.left(40))));
    checkRequestLine(request, receiverAddress, &problems);
    checkHeaders(request, {"CSeq", "Name", "Status", "System", "Content-Length"}, &problems);
    const QByteArray status = request.header("Status");
    if (status != "0" && status != "1")
        problems.append(QStringLiteral("keep-alive Status %1").arg(QString::fromLatin1(status.left(20))));
    if (request.header("System") != "1")
        problems.append(
            QStringLiteral("keep-alive System %1").arg(QString::fromLatin1(request.header("System").left(20))));
    // Content-Length is compared as text, so 00 is refused too. The body is checked as well,
    // independently of the announced length.
    if (request.header("Content-Length") != "0" || !request.body.isEmpty())
        problems.append(QStringLiteral("keep-alive with a body"));
    return problems;
}

QStringList checkServiceMessage(const ServiceMessage &message)
{
    QStringList problems;
    // value() gives an empty string when the line is missing, so a message without arguments ends
    // up as a reported problem and not as an access out of range.
    const QString first = message.lines.value(0);
    if (message.keyword == QLatin1String("getserverinfo") && first != QLatin1String("windows"))
        problems.append(QStringLiteral("getserverinfo client kind %1").arg(first.left(40)));
    if (message.keyword == QLatin1String("KEYEVENT") && !isDecimal(first.toLatin1()))
        problems.append(QStringLiteral("KEYEVENT code %1").arg(first.left(40)));
    if (message.keyword == QLatin1String("MIRRORTOUCHEVENT")) {
        if (first != QLatin1String("0") && first != QLatin1String("1") && first != QLatin1String("2"))
            problems.append(QStringLiteral("MIRRORTOUCHEVENT type %1").arg(first.left(40)));
        // Built once and kept for later calls. It accepts {640,360} and {-12,800} but not {1, 2},
        // as no spaces are allowed.
        static const QRegularExpression point(QStringLiteral("^\\{-?\\d+,-?\\d+\\}$"));
        if (!point.match(message.lines.value(1)).hasMatch())
            problems.append(QStringLiteral("MIRRORTOUCHEVENT point %1").arg(message.lines.value(1).left(40)));
    }
    return problems;
}

// Content-Length is written even for an empty body, so the peer can tell where the answer ends. An
// empty CSeq leaves that header out.
QByteArray rtspAnswer(const QByteArray &cseq, const QByteArray &body, int status, const QByteArray &reason)
{
    QByteArray out = "RTSP/1.0 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!cseq.isEmpty())
        out += "CSeq: " + cseq + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

// The messages have no length field, so the keyword decides how many lines belong to one. An
// unfinished message stays in the buffer and is read from its keyword again on the next call.
Take takeServiceMessage(QByteArray &buffer, ServiceMessage *out, QString *error)
{
    // Empty lines between messages (the CR LF CR LF after a PIN) carry nothing.
    int start = 0;
    // Needs both characters, so a single CR at the end of the buffer waits until its LF has
    // arrived.
    while (start + 1 < buffer.size() && buffer.at(start) == '\r' && buffer.at(start + 1) == '\n')
        start += 2;
    if (start > 0)
        buffer.remove(0, start);
    QList<QByteArray> lines;
    int pos = 0;
    // Starts with the keyword line alone and is raised once the keyword is known: 2 lines for
    // KEYEVENT, 3 for MIRRORTOUCHEVENT.
    int needed = 1;
    while (lines.size() < needed) {
        const int nl = buffer.indexOf("\r\n", pos);
        if (nl < 0) {
            if (buffer.size() > kMaxHeadBytes) {
                // In a line without an end there is no place to pick up again, so everything
                // collected is thrown away.
                buffer.clear();
                *error = QStringLiteral("service line longer than %1 bytes").arg(kMaxHeadBytes);
                return Take::Error;
            }
            return Take::NeedMore;
        }
        lines.append(buffer.mid(pos, nl - pos));
        pos = nl + 2;
        if (lines.size() == 1) {
            const QByteArray &keyword = lines.first();
            if (keyword == "getserverinfo" || keyword == "CHECKPASSWORD" || keyword == "KEYEVENT"
                || keyword == "GETPASSWORDCONFIG")
                needed = 2;
            else if (keyword == "MIRRORTOUCHEVENT")
                needed = 3;
            else {
                // Drops just the unknown line, so that reading goes on with the next one. If the
                // unknown message had arguments, they are then read as keywords themselves and
                // give further errors.
                buffer.remove(0, pos);
                *error = QStringLiteral("unknown service message: %1").arg(QString::fromLatin1(keyword.left(200)));
                return Take::Error;
            }
        }
    }
    buffer.remove(0, pos);
    out->keyword = QString::fromLatin1(lines.first());
    // The caller may pass the same object again, so lines from an earlier message have to go
    // first.
    out->lines.clear();
    for (int i = 1; i < lines.size(); ++i)
        out->lines.append(QString::fromUtf8(lines.at(i)));
    return Take::Taken;
}

// Takes one message made of a fixed header and its payload. The header is judged as soon as it is
// complete, before the payload is waited for. An Error removes nothing, so the stream cannot be
// continued by calling again.
Take takeVideoMessage(QByteArray &buffer, VideoMessage *out, QString *error)
{
    if (buffer.size() < kVideoHeaderSize)
        return Take::NeedMore;
    const uchar *h = reinterpret_cast<const uchar *>(buffer.constData());
    const quint32 length = qFromLittleEndian<quint32>(h);
    const quint16 type = qFromLittleEndian<quint16>(h + 4);
    const quint16 reserved = qFromLittleEndian<quint16>(h + 6);
    const quint64 timestamp = qFromLittleEndian<quint64>(h + 8);
    if (type != 256 && type != 257) {
        *error = QStringLiteral("video message of type %1").arg(type);
        return Take::Error;
    }
    // Covers bytes 6 to 7 and everything from 16 to the end of the header. Non-zero bytes there
    // are also a sign that reading has lost its place in the stream.
    if (reserved != 0 || !allZero(buffer.constData() + 16, kVideoHeaderSize - 16)) {
        *error = QStringLiteral("video header has non-zero reserved bytes");
        return Take::Error;
    }
    // Comes before the wait for the payload, so an absurd length fails at once. It also bounds the
    // value for the conversions to int further down.
    if (length > quint32(kMaxVideoPayload)) {
        *error = QStringLiteral("video payload of %1 bytes").arg(length);
        return Take::Error;
    }
    if (quint64(buffer.size()) < kVideoHeaderSize + quint64(length))
        return Take::NeedMore;
    out->length = length;
    out->type = type;
    out->timestamp = timestamp;
    out->payload = buffer.mid(kVideoHeaderSize, int(length));
    buffer.remove(0, kVideoHeaderSize + int(length));
    return Take::Taken;
}

// The upper 32 bits are whole seconds and the lower 32 a fraction of 2 to the 32nd: 5 above and
// 0x80000000 below give 5.5.
double videoTimestampSeconds(quint64 timestamp)
{
    return double(timestamp >> 32) + double(timestamp & 0xffffffffu) / 4294967296.0;
}

// Fills in the fields even when the header is wrong, so the caller can still report them. The
// error is set on a fault but never cleared, so it has to be passed in empty.
AudioPacket parseAudioDatagram(const QByteArray &datagram, QByteArray *payload, QString *error)
{
    AudioPacket p;
    p.size = datagram.size();
    payload->clear();
    // A header with nothing behind it is refused as well, since a packet without sound has no use
    // here.
    if (datagram.size() <= kAudioHeaderSize) {
        *error = QStringLiteral("audio datagram of %1 bytes").arg(datagram.size());
        return p;
    }
    const char *d = datagram.constData();
    p.sequence = readBE16(d + 2);
    p.time = readBE32(d + 4);
    p.payloadSize = datagram.size() - kAudioHeaderSize;
    // The casts are needed where char is signed: 0x80 would otherwise read as -128 and never
    // match.
    p.headerOk = uchar(d[0]) == 0x80 && uchar(d[1]) == 0x60 && d[8] == 1 && d[9] == 0 && d[10] == 0 && d[11] == 0;
    if (!p.headerOk)
        *error = QStringLiteral("audio header %1").arg(QString::fromLatin1(datagram.left(12).toHex(' ')));
    // Replaces a header error set just before, but leaves headerOk alone: an oversized packet can
    // have a correct header and an error at the same time.
    if (datagram.size() > 2048)
        *error = QStringLiteral("audio datagram of %1 bytes (more than 2048)").arg(datagram.size());
    *payload = datagram.mid(kAudioHeaderSize);
    return p;
}

// Reads the fields whenever a full header is there and then judges them. Position and magic are
// therefore available even for a datagram that is refused.
PointerDatagram parsePointerDatagram(const QByteArray &datagram, QByteArray *png, QString *error)
{
    PointerDatagram p;
    p.size = datagram.size();
    png->clear();
    if (datagram.size() < kPointerHeaderSize) {
        *error = QStringLiteral("pointer datagram of %1 bytes").arg(datagram.size());
        return p;
    }
    const char *d = datagram.constData();
    p.magic = readLE32(d);
    p.visible = qint32(readLE32(d + 4));
    p.x = qint32(readLE32(d + 8));
    p.y = qint32(readLE32(d + 12));
    p.pngLength = readLE32(d + 16);
    // The length must fit exactly, neither too long nor too short. The sum is made in 64 bits, as
    // 0xffffffff plus the header would wrap around in 32 and could match by chance.
    const bool lengthOk = quint64(p.pngLength) + kPointerHeaderSize == quint64(datagram.size());
    p.headerOk = p.magic == 0x2929 && allZero(d + 20, 12) && lengthOk;
    // Reports the first fault only, in the order magic, reserved bytes, length.
    if (p.magic != 0x2929)
        *error = QStringLiteral("pointer magic 0x%1").arg(p.magic, 0, 16);
    else if (!allZero(d + 20, 12))
        *error = QStringLiteral("pointer reserved bytes not zero");
    else if (!lengthOk)
        *error =
            QStringLiteral("pointer PNG length %1 in a datagram of %2 bytes").arg(p.pngLength).arg(datagram.size());
    // Depends on the length alone, so an image is also handed out when the magic or the reserved
    // bytes are wrong.
    if (lengthOk)
        *png = datagram.mid(kPointerHeaderSize);
    return p;
}

// Reports the command and text as far as they can be read and sets valid only if the whole layout
// fits. There is no error text; a datagram under 20 bytes gives the initial values.
DiscoveryDatagram parseDiscoveryDatagram(const QByteArray &datagram)
{
    DiscoveryDatagram r;
    if (datagram.size() < 20)
        return r;
    const char *d = datagram.constData();
    r.command = readBE32(d);
    const quint32 textLength = readBE32(d + 12);
    // Both sides are unsigned, and the size check above keeps the difference from going below
    // zero. A length of 0xffffffff is therefore simply too large, and the text stays empty.
    if (textLength <= quint32(datagram.size() - 20))
        r.text = QString::fromLatin1(d + 20, int(textLength));
    // A datagram of 50 bytes has 30 left after the text offset. The limit also keeps the padding
    // check below from starting beyond the end.
    if (datagram.size() != kProbeSize || textLength > 30)
        return r;
    const bool layout =
        allZero(d + 4, 8) && allZero(d + 16, 4) && allZero(d + 20 + textLength, kProbeSize - 20 - int(textLength));
    // Command and text have to belong together; a screenshot command with the probe text is not
    // valid.
    r.valid = layout
              && ((r.command == kProbeCommand && r.text == QLatin1String(kProbeText))
                  || (r.command == kScreenshotCommand && r.text == QLatin1String(kScreenshotText)));
    return r;
}

QByteArray discoveryReply(const QString &name, const QString &ip, const QString &flags)
{
    // The four values are filled in by a single call, so a name that itself contains something
    // like %2 is not replaced again.
    return QStringLiteral("%1:%2:%3:8121:1:flags=%4").arg(QLatin1String(kProbeText), name, ip, flags).toUtf8();
}

// Splits the image into datagrams that each carry a full header, so the receiving side can put
// them in order by index and tell images apart by imageId. Without an image, or with a chunk size
// below 1, the list is empty.
QList<QByteArray> screenshotDatagrams(const QByteArray &jpeg, int chunkPayload, quint32 imageId)
{
    QList<QByteArray> out;
    if (chunkPayload <= 0 || jpeg.isEmpty())
        return out;
    // Rounds up: for 2500 bytes in chunks of 1000, 3499 divided by 1000 gives 3.
    const int chunks = (jpeg.size() + chunkPayload - 1) / chunkPayload;
    for (int i = 0; i < chunks; ++i) {
        // mid() stops at the end of the image, so the last piece may be shorter. Its real size
        // goes into offset 36.
        const QByteArray piece = jpeg.mid(i * chunkPayload, chunkPayload);
        QByteArray d(kScreenshotHeaderSize, '\0');
        writeBE32(d.data(), 1);
        writeBE32(d.data() + 16, quint32(jpeg.size()));
        writeBE32(d.data() + 20, quint32(i));
        // This is the index of the last chunk, so an image that fits in one datagram has 0 here.
        writeBE32(d.data() + 24, quint32(chunks - 1));
        writeBE32(d.data() + 36, quint32(piece.size()));
        writeBE32(d.data() + 40, imageId);
        out.append(d + piece);
    }
    return out;
}

// Returns an invalid value for anything that is not a readable binary plist. The signature is
// tested first, so other forms of plist are not accepted either.
QVariant plistToVariant(const QByteArray &bin)
{
    if (!bin.startsWith("bplist00"))
        return QVariant();
    plist_t root = nullptr;
    plist_from_bin(bin.constData(), uint32_t(bin.size()), &root);
    // The pointer starts as null and stays so when libplist cannot read the data, which makes this
    // the test for failure.
    if (!root)
        return QVariant();
    QVariant v = nodeToVariant(root, 0);
    plist_free(root);
    return v;
}

QByteArray variantToPlist(const QVariant &value)
{
    plist_t root = variantToNode(value);
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // Makes a copy, because the buffer belongs to libplist and has to be given back through its
    // own function.
    QByteArray out(bin, int(length));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

}  // namespace wire
}  // namespace fakereceiver
