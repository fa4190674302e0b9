// fake-receiver: the fake receiver as a program, for the lab's receiver namespace and the demo.
//   fake-receiver --address 10.213.0.2 --control /tmp/rx.sock [--discovery-any] [--out DIR]
// It prints "ready" once every port is bound and the control socket listens.

#include "controlserver.h"
#include "fakereceiver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
// Set by the signal handler and read by the 100 ms timer in main(). A handler may not call into
// Qt, so it does no more than raise this flag.
std::atomic<int> g_stop{0};
void onSignal(int)
{
    g_stop = 1;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A receiver for tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption address("address", "Address to bind (default 127.0.0.2).", "ip", "127.0.0.2");
    const QCommandLineOption control("control", "Unix socket path for the JSON-line control channel.", "path");
    const QCommandLineOption out("out", "Folder for decoded frames (PNG), audio (WAV) and events.jsonl.", "dir");
    const QCommandLineOption pngEvery("png-every", "Write every Nth decoded frame (default 25).", "n", "25");
    const QCommandLineOption name("name", "Name announced to discovery.", "text", "Fake Receiver");
    const QCommandLineOption flags("flags", "Capability bits announced to discovery, hexadecimal.", "hex", "200");
    const QCommandLineOption pin("pin", "PIN that CHECKPASSWORD accepts.", "digits", "1234");
    const QCommandLineOption any("discovery-any",
                                 "Bind the discovery port on every address, so broadcast probes arrive "
                                 "(only inside a network namespace of the lab).");
    parser.addOptions({address, control, out, pngEvery, name, flags, pin, any});
    // Prints the help or an error and exits the process by itself for --help or an unknown option.
    parser.process(app);

    fakereceiver::FakeReceiverConfig config;
    config.address = QHostAddress(parser.value(address));
    // Exit code 2 stands for a bad address; failures to bind or to open the control socket give 1.
    if (config.address.isNull()) {
        std::fprintf(stderr, "fake-receiver: bad address %s\n", qPrintable(parser.value(address)));
        return 2;
    }
    config.discoveryOnAnyAddress = parser.isSet(any);
    config.outputDir = parser.value(out);
    // Text that is no number becomes 0 and is raised to 1, so "abc" writes every decoded frame.
    config.pngEvery = qMax(1, parser.value(pngEvery).toInt());
    config.name = parser.value(name);
    config.flags = parser.value(flags);
    config.pin = parser.value(pin);

    fakereceiver::FakeReceiver receiver(config);
    if (!receiver.start()) {
        std::fprintf(stderr, "fake-receiver: %s\n", qPrintable(receiver.errorString()));
        return 1;
    }
    // Holds a pointer to the receiver. Being declared after it, the server is destroyed first.
    fakereceiver::ControlServer server(&receiver);
    // Without --control the program runs with no control channel and ends on a signal.
    if (parser.isSet(control)) {
        if (!server.listen(parser.value(control))) {
            std::fprintf(stderr, "fake-receiver: control socket: %s\n", qPrintable(server.errorString()));
            return 1;
        }
    }
    // The zero timer lets the slot that emitted quitRequested return before the event loop is told
    // to quit.
    QObject::connect(&server, &fakereceiver::ControlServer::quitRequested, &app,
                     [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });

    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &app, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    // A signal is noticed within about 100 ms, once the event loop runs.
    stopPoll.start(100);

    std::printf("ready\n");
    // Standard output is block-buffered when it goes to a pipe. Without the flush a script waiting
    // for "ready" would not see it.
    std::fflush(stdout);
    const int rc = app.exec();
    // The receiver stops while the control server still exists, so the pointer held there stays
    // valid throughout.
    receiver.stop();
    return rc;
}
