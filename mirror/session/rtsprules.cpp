/*
 * Builds the control session's requests as byte strings and binary property lists, and turns the
 * receiver's answers into plain structs. A SETUP needs its body built first, since the head
 * carries the body's length; OPTIONS and SET_PARAMETER are complete in one call. The readers check
 * the form of an answer before using its values and otherwise return defaults or leave the output
 * alone. No state is kept between calls, so counting CSeq is up to the caller.
 */
#include "rtsprules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>

#include <plist/plist.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace rtsprules {

namespace {

const char kUserAgent[] = "User-Agent: Quorix (Quorix 1.0)\r\n";

struct PlistFree
{
    void operator()(void *p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The library allocates the output buffer, so its bytes are copied before it is freed. If no
// buffer comes back the result is an empty array. The tree stays with the caller.
QByteArray toBinary(plist_t root)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out(bin, bin ? int(length) : 0);
    if (bin)
        plist_to_bin_free(bin);
    return out;
}

// {"streams": [inner]}; takes over inner.
QByteArray streamsBody(plist_t inner)
{
    // Only the root needs an owner: appending and setting hand each child to its parent, so
    // freeing the root frees streams and inner too.
    PlistPtr root(plist_new_dict());
    plist_t streams = plist_new_array();
    plist_array_append_item(streams, inner);
    plist_dict_set_item(root.get(), "streams", streams);
    return toBinary(root.get());
}

PlistPtr fromBinary(const QByteArray &body)
{
    // A body without the binary magic never reaches the parser. When parsing fails, root is still
    // null and the caller gets an empty pointer.
    if (body.size() < 8 || !body.startsWith("bplist00"))
        return PlistPtr();
    plist_t root = nullptr;
    plist_from_bin(body.constData(), uint32_t(body.size()), &root);
    return PlistPtr(root);
}

int clampToInt(uint64_t value)
{
    // Signed sources land here as their two's complement: keep the low bit and the sign.
    const int64_t v = int64_t(value);
    // For example, 2^64 - 5 has become -5 by the cast and passes unchanged, while 2^40 is cut to
    // INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// A string node through leadingInt, an integer node as its value. False for any other node.
bool readNumber(plist_t node, int *out)
{
    if (!node)
        return false;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        // The text still belongs to the node and must not be freed here. At most 64 bytes of it
        // are copied, which bounds the work for a long string.
        const char *text = plist_get_string_ptr(node, &length);
        if (!text)
            return false;
        *out = leadingInt(QByteArray(text, int(qMin<uint64_t>(length, 64))));
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        *out = clampToInt(value);
        return true;
    }
    default:
        return false;
    }
}

// Presence is reported apart from the value because 0 also stands for an unusable node: with
// "mousePort" sent as a string, *present is true and the result is 0.
int readPort(plist_t dict, const char *key, bool *present = nullptr)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (present)
        *present = node != nullptr;
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value <= 65535 ? int(value) : 0;
}

QByteArray ascii(const QString &text)
{
    return text.toLatin1();
}

}  // namespace

QByteArray videoSetupBody(const MachineInfo &machine, bool extendScreen)
{
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "type", plist_new_uint(110));
    plist_dict_set_item(inner, "windowStream", plist_new_bool(1));
    // The receiver knows only the client type of newer desktops: always announced.
    plist_dict_set_item(inner, "window8upVersion", plist_new_bool(1));
    // For a normal screen the key is left out altogether, not sent as false.
    if (extendScreen)
        plist_dict_set_item(inner, "extend_screen", plist_new_bool(1));
    plist_dict_set_item(inner, "machine_name", plist_new_data(machine.name.constData(), uint64_t(machine.name.size())));
    plist_dict_set_item(inner, "machine_ip", plist_new_data(machine.ip.constData(), uint64_t(machine.ip.size())));
    plist_dict_set_item(inner, "machine_mac_address",
                        plist_new_data(machine.mac.constData(), uint64_t(machine.mac.size())));
    plist_dict_set_item(inner, "showKeyboardMenu", plist_new_bool(1));
    return streamsBody(inner);
}

QByteArray audioSetupBody()
{
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "type", plist_new_uint(96));
    plist_dict_set_item(inner, "audioFormat", plist_new_uint(0x1000000));
    return streamsBody(inner);
}

QByteArray videoSetupHead(const QString &address, int cseq, int aspectRatio, int bodyLength)
{
    // One arg() call with both texts fills %1 and %2 in a single pass, so a percent sign inside
    // the address is not taken for a placeholder. bodyLength must be the byte count of the body
    // written right after this head.
    return ascii(QStringLiteral("SETUP rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(address, QString::number(cseq)))
           + kUserAgent
           + ascii(QStringLiteral("AspectRatio: %1\r\nContent-Length: %2\r\n\r\n")
                       .arg(QString::number(aspectRatio), QString::number(bodyLength)));
}

QByteArray audioSetupHead(const QString &address, int cseq, int bodyLength)
{
    return ascii(QStringLiteral("SETUP rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(address, QString::number(cseq)))
           + kUserAgent + ascii(QStringLiteral("Content-Length: %1\r\n\r\n").arg(bodyLength));
}

QByteArray teardownHead(const QString &address, int cseq, int bodyLength)
{
    return ascii(QStringLiteral("TEARDOWN rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(address, QString::number(cseq)))
           + kUserAgent + ascii(QStringLiteral("Content-Length: %1\r\n\r\n").arg(bodyLength));
}

QByteArray optionsRequest(const QString &address, int cseq, int presentation)
{
    return ascii(QStringLiteral("OPTIONS rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(address, QString::number(cseq)))
           + kUserAgent + ascii(QStringLiteral("PPTSlideShow: %1\r\nContent-Length: 0\r\n\r\n").arg(presentation));
}

QByteArray setParameterRequest(const QString &address, int cseq, int aspectRatio)
{
    return ascii(QStringLiteral("SET_PARAMETER rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(address, QString::number(cseq)))
           + kUserAgent + ascii(QStringLiteral("Content-Length: 0\r\nAspectRatio: %1\r\n\r\n").arg(aspectRatio));
}

int leadingInt(const QByteArray &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping after each digit keeps value * 10 well inside 64 bits, however long the run of
        // digits. The cap is 2^31, one above INT_MAX, so that "-2147483648" still reaches INT_MIN;
        // without the sign, the final qBound brings it down to 2147483647.
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return int(qBound<int64_t>(INT_MIN, value, INT_MAX));
}

bool readVideoSetupAnswer(const QByteArray &body, CastSize *cast)
{
    if (body.isEmpty() || body.size() > kSetupAnswerMax)
        return false;
    PlistPtr root = fromBinary(body);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return false;
    // The values go to locals first and are stored only when all four were read, so an answer
    // lacking "feature" cannot leave a new width beside an old frame rate in *cast.
    int width = 0, height = 0, framerate = 0, feature = 0;
    if (!readNumber(plist_dict_get_item(root.get(), "casting_win_width"), &width)
        || !readNumber(plist_dict_get_item(root.get(), "casting_win_height"), &height)
        || !readNumber(plist_dict_get_item(root.get(), "Framerate"), &framerate)
        || !readNumber(plist_dict_get_item(root.get(), "feature"), &feature))
        return false;
    cast->width = width;
    cast->height = height;
    cast->framerate = framerate;
    cast->feature = feature;
    return true;
}

AudioPorts readAudioSetupAnswer(const QByteArray &body)
{
    AudioPorts ports;
    if (body.isEmpty() || body.size() > kSetupAnswerMax)
        return ports;
    PlistPtr root = fromBinary(body);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return ports;
    // streams and stream are borrowed from root, so everything needed from them is read before
    // root is released at return.
    plist_t streams = plist_dict_get_item(root.get(), "streams");
    if (!streams || plist_get_node_type(streams) != PLIST_ARRAY || plist_array_get_size(streams) < 1)
        return ports;
    plist_t stream = plist_array_get_item(streams, 0);
    if (!stream || plist_get_node_type(stream) != PLIST_DICT)
        return ports;
    ports.dataPort = readPort(stream, "dataPort");
    ports.controlPort = readPort(stream, "controlPort");
    ports.mousePort = readPort(stream, "mousePort", &ports.hasMousePort);
    return ports;
}

OptionsAnswer readOptionsAnswer(const QByteArray &bytes)
{
    OptionsAnswer answer;
    // Set before the early returns, so that the caller can tell a reply without new values
    // (answered, no update) from silence.
    answer.answered = !bytes.isEmpty();
    const int headEnd = bytes.indexOf("\r\n\r\n");
    const int lengthAt = bytes.indexOf("Content-Length: ");
    if (headEnd < 0 || lengthAt < 0)
        return answer;
    // 16 is the length of "Content-Length: ". For "Content-Length: 85" leadingInt stops at the
    // carriage return and gives 85. The number only tells whether a body is expected; it does not
    // set where the body ends.
    if (leadingInt(bytes.mid(lengthAt + 16, 32)) == 0)
        return answer;
    QByteArray body = bytes.mid(headEnd + 4);
    // Cut at the first zero byte, because the JSON parser reports an error for anything but blanks
    // after the object.
    const int zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return answer;
    const QJsonObject o = doc.object();
    static const char *const kEys[] = {"casting_win_width", "casting_win_height", "Framerate", "feature"};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        const QLatin1String key(kEys[i]);
        if (!o.contains(key))
            return answer;
        bool ok = false;
        const double number = o.value(key).toVariant().toDouble(&ok);
        // The bounds are applied while the number is still a double, since converting an
        // out-of-range double to int is undefined. A string such as "1280" converts as well; one
        // that is no number gives 0.
        values[i] = ok ? int(qBound<double>(INT_MIN, number, INT_MAX)) : 0;
    }
    // Only bit 0 counts: a "feature" of 3 goes on, while 2 drops the sizes just read.
    if (!(values[3] & 1))
        return answer;
    answer.update = true;
    answer.width = values[0];
    answer.height = values[1];
    // A frame rate below 1 becomes 20 here, whereas width and height are passed on as read.
    answer.framerate = values[2] < 1 ? 20 : values[2];
    return answer;
}

PointerChoice pointerChoice(int mousePort, bool extendScreen, int mouseEnable)
{
    PointerChoice choice;
    // At most one of the two flags ends up true, so the pointer is not both sent and drawn into
    // the frames.
    if (mousePort > 0 && !extendScreen)
        choice.makeSender = true;
    else
        choice.drawCursor = mouseEnable == 1;
    return choice;
}

int presentationValue(const QString &executable, const QRect &windowFrame, const QSize &screen,
                      const QStringList &programs)
{
    if (executable.isEmpty() || !programs.contains(executable, Qt::CaseSensitive))
        return 0;
    // Position and size must both match: on a 1920x1080 screen, a window of 1920x1053 at (0, 27),
    // below a panel, gives 0.
    return windowFrame == QRect(QPoint(0, 0), screen) ? 1 : 0;
}

QStringList presentationPrograms()
{
    return {QStringLiteral("wpp.exe"), QStringLiteral("POWERPNT.EXE"), QStringLiteral("wps.exe"), QStringLiteral("wpp"),
            QStringLiteral("wps")};
}

}  // namespace rtsprules
