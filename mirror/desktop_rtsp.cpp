/*
 * Keeps the address, window id and presentation probe of a session, and passes the status given to
 * finished() on unchanged as the notifyStatus signal. The start, stop, pause, session and
 * request-sending steps have empty bodies, and the value-returning ones give 0 or an empty array,
 * so none of them alters the stored state.
 */
#include "desktop_rtsp.h"

#include "platform/power.h"

#include <QThread>

desktop_rtsp::desktop_rtsp(const QString &address, unsigned long window, QObject *parent)
    : QObject(parent), address(address), window(window)
{
}

desktop_rtsp::~desktop_rtsp() = default;

void desktop_rtsp::startRTSP() {}
void desktop_rtsp::stopRTSP() {}
void desktop_rtsp::pause() {}
void desktop_rtsp::resume() {}
void desktop_rtsp::setPresentationProbe(std::function<int()> probe) { presentationProbe = std::move(probe); }
void desktop_rtsp::doWork() {}
void desktop_rtsp::finished(int status) { emit notifyStatus(status); }
void desktop_rtsp::buildSession() {}
void desktop_rtsp::stopMirror() {}
void desktop_rtsp::sendRequestTeardown(QTcpSocket *) {}
void desktop_rtsp::sendRequestVideoSetup() {}
void desktop_rtsp::sendRequestAudioSetup() {}
int desktop_rtsp::sendRequestOptions() { return 0; }
void desktop_rtsp::sendRequestSetParameter(int) {}
QByteArray desktop_rtsp::readSetupAnswer() { return QByteArray(); }
QByteArray desktop_rtsp::videoSetupBody() { return QByteArray(); }
int desktop_rtsp::presentationValue() { return 0; }
