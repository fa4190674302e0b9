/*
 * Turns what the receiver recorded into JSON objects and maps ports to their names and back. Each
 * toJson builds a fresh object from its own record, with "ms" as the common clock value, and
 * changes nothing. Values JSON has no exact form for are converted on the way: bytes inside a
 * property list become hex and the 64-bit video timestamp becomes text. Port names come from one
 * table that both lookups share.
 */
#include "records.h"

#include <QJsonArray>

namespace fakereceiver {

namespace {
// Indexed by the numeric value of Port, so the order here must follow the enum. A new port needs
// its name at the same position and a larger kPortCount, or portName would return a neighbour's
// name or read a null entry.
const char *const kPortNames[kPortCount] = {"discovery", "service", "control", "keepalive", "video",
                                            "audio",     "pointer", "input",   "stop"};

QJsonValue variantToJson(const QVariant &value)
{
    // Bytes are tested for before the general conversion because they need not be text: the two
    // bytes 02 ff come out as "02ff". Maps and lists call back into this function, so bytes nested
    // at depth get the same treatment.
    if (value.type() == QVariant::ByteArray)
        return QString::fromLatin1(value.toByteArray().toHex());
    if (value.type() == QVariant::Map) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), variantToJson(it.value()));
        return object;
    }
    if (value.type() == QVariant::List) {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(variantToJson(item));
        return array;
    }
    return QJsonValue::fromVariant(value);
}
}  // namespace

QString portName(Port port)
{
    return QString::fromLatin1(kPortNames[static_cast<int>(port)]);
}

bool portFromName(const QString &name, Port *port)
{
    for (int i = 0; i < kPortCount; ++i) {
        if (name == QLatin1String(kPortNames[i])) {
            *port = static_cast<Port>(i);
            return true;
        }
    }
    return false;
}

QByteArray RtspRequest::header(const QByteArray &name) const
{
    // Searching from the end makes the latest of several equal headers win.
    for (int i = headers.size() - 1; i >= 0; --i) {
        if (headers.at(i).first == name)
            return headers.at(i).second;
    }
    return QByteArray();
}

bool RtspRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first == name)
            return true;
    }
    return false;
}

QJsonObject RtspRequest::toJson() const
{
    // A JSON object holds one value per key, so a repeated header keeps its last value here, in
    // agreement with header(). The order and the earlier values survive in the headers list alone.
    QJsonObject headerObject;
    for (const auto &h : headers)
        headerObject.insert(QString::fromLatin1(h.first), QString::fromLatin1(h.second));
    QJsonObject o{{"ms", atMs},
                  {"connection", connection},
                  {"method", QString::fromLatin1(method)},
                  {"uri", QString::fromLatin1(uri)},
                  {"version", QString::fromLatin1(version)},
                  {"headers", headerObject},
                  {"bodyLength", body.size()}};
    // A decoded property list takes the place of the raw body. Other bodies are cut to 4096 bytes,
    // while bodyLength still tells the full size.
    if (plist.isValid())
        o.insert("plist", variantToJson(plist));
    else if (!body.isEmpty())
        o.insert("body", QString::fromUtf8(body.left(4096)));
    return o;
}

QJsonObject VideoMessage::toJson() const
{
    // The timestamp goes out as decimal text because a JSON number is a double with 53 bits of
    // precision, too few for 64. A quint32 such as length fits a double exactly.
    return {{"ms", atMs},
            {"connection", connection},
            {"length", double(length)},
            {"type", type},
            {"timestamp", QString::number(timestamp)}};
}

QJsonObject DecodedFrame::toJson() const
{
    return {{"ms", atMs}, {"index", index}, {"width", width}, {"height", height}};
}

QJsonObject AudioPacket::toJson() const
{
    return {{"ms", atMs},
            {"size", size},
            {"headerOk", headerOk},
            {"sequence", sequence},
            {"time", double(time)},
            {"payloadSize", payloadSize},
            {"decodedSamples", decodedSamples}};
}

QJsonObject PointerDatagram::toJson() const
{
    return {{"ms", atMs},
            {"size", size},
            {"headerOk", headerOk},
            {"magic", double(magic)},
            {"visible", visible},
            {"x", x},
            {"y", y},
            {"pngLength", double(pngLength)},
            {"pngOk", pngOk},
            {"imageWidth", imageSize.width()},
            {"imageHeight", imageSize.height()}};
}

QJsonObject ServiceMessage::toJson() const
{
    return {
        {"ms", atMs}, {"connection", connection}, {"keyword", keyword}, {"lines", QJsonArray::fromStringList(lines)}};
}

QJsonObject DiscoveryDatagram::toJson() const
{
    return {{"ms", atMs}, {"sender", sender}, {"command", double(command)}, {"text", text}, {"valid", valid}};
}

QJsonObject ProtocolError::toJson() const
{
    return {{"ms", atMs}, {"port", portName(port)}, {"what", what}};
}

}  // namespace fakereceiver
