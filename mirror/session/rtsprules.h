#pragma once

// The control session's wire format: the requests it writes to the receiver's port 51040 and
// the readers of the receiver's answers. Pure functions, no sockets.

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace rtsprules {

// What the video SETUP body tells the receiver about this PC (sent as data nodes, in clear).
struct MachineInfo
{
    QByteArray name;  // host name, UTF-8
    QByteArray ip;    // dotted IPv4 text
    QByteArray mac;   // hardware address text
};

// Binary property lists: {"streams": [ {...} ]}.
QByteArray videoSetupBody(const MachineInfo &machine, bool extendScreen);
QByteArray audioSetupBody();

// Request heads, each ending with the empty line. cseq is written in decimal as it is given.
QByteArray videoSetupHead(const QString &address, int cseq, int aspectRatio, int bodyLength);
QByteArray audioSetupHead(const QString &address, int cseq, int bodyLength);
QByteArray teardownHead(const QString &address, int cseq, int bodyLength);
// Whole requests (no body).
QByteArray optionsRequest(const QString &address, int cseq, int presentation);
QByteArray setParameterRequest(const QString &address, int cseq, int aspectRatio);

// The largest SETUP answer body the session reads; a longer one counts as no answer.
constexpr int kSetupAnswerMax = 4096;

// What the receiver asked for. Defaults until a video SETUP answer says otherwise.
struct CastSize
{
    int width = 1920;
    int height = 1080;
    int framerate = 20;
    int feature = 0;  // bit 0: the receiver's size and frame rate apply
};

// C atoi without its undefined overflow: leading blanks, a sign, decimal digits; saturates.
int leadingInt(const QByteArray &text);

// Reads a video SETUP answer body. When it is a property list whose root dictionary holds all
// four of "casting_win_width", "casting_win_height", "Framerate" and "feature" (string or integer
// nodes), stores them in *cast as read (a text without digits is 0) and returns true; otherwise
// *cast is left alone. What the video pipeline cannot use is its own update() to refuse.
bool readVideoSetupAnswer(const QByteArray &body, CastSize *cast);

struct AudioPorts
{
    int dataPort = 0;
    int controlPort = 0;
    int mousePort = 0;
    bool hasMousePort = false;  // "mousePort" was in the answer (whatever its value)
};

// Reads an audio SETUP answer body: streams[0]'s unsigned integers. A missing node, a node of
// another type, or a value that is no 16-bit port reads as 0.
AudioPorts readAudioSetupAnswer(const QByteArray &body);

// What an OPTIONS answer (the raw bytes read, no parser) asks of the video pipeline.
struct OptionsAnswer
{
    bool answered = false;  // any byte came back
    bool update = false;    // hand the values below to the pipeline (which ignores those <= 0)
    int width = 0;
    int height = 0;
    int framerate = 0;
};
OptionsAnswer readOptionsAnswer(const QByteArray &bytes);

// Who shows the pointer on the receiver. With a mouse port and without the extended screen a
// pointer sender is made and the receiver draws the pointer from it; otherwise the pointer is
// drawn into the frames exactly when "/other/MouseEnable" is 1.
struct PointerChoice
{
    bool makeSender = false;
    bool drawCursor = false;
};
PointerChoice pointerChoice(int mousePort, bool extendScreen, int mouseEnable);

// The "PPTSlideShow" value: 1 when the foreground window belongs to one of the presentation
// programs (exact, case-sensitive executable name) and covers exactly the primary screen.
int presentationValue(const QString &executable, const QRect &windowFrame, const QSize &screen,
                      const QStringList &programs);
// The presentation programs: the Windows file names the receiver's protocol was built on, and the
// Linux programs of the same office suite that stand for them ("wpp" for "wpp.exe", "wps" for
// "wps.exe"; there is no Linux build of "POWERPNT.EXE").
QStringList presentationPrograms();

}  // namespace rtsprules
