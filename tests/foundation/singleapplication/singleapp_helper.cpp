// A program that uses the single-instance guard as the client does and reports what happens on
// its standard output: "problem <text>" for each thing that kept the guard from being set up,
// "primary" once it runs, "started" per announced copy, "message <id> <hex>" per message. It ends
// normally when its standard input closes.
#include "foundation/singleapplication.h"

#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    SingleApplication app(argc, argv, false, SingleApplication::User, 100);
    for (const QString &problem : app.takeProblems())
        std::printf("problem %s\n", qUtf8Printable(problem));
    std::printf("primary\n");
    std::fflush(stdout);
    QObject::connect(&app, &SingleApplication::instanceStarted, [] {
        std::printf("started\n");
        std::fflush(stdout);
    });
    QObject::connect(&app, &SingleApplication::receivedMessage, [](uint id, const QByteArray &m) {
        std::printf("message %u %s\n", id, m.toHex().constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof(buf)) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QApplication::exec();
}
