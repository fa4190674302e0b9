#pragma once
// A user's road to a cast through the client program's own window, for the benchmarks that
// measure the program as it is run: find the receiver in the list, Connect, type its PIN, and
// (for a cast) Start casting. It clicks and types into the program's window with xdotool (the X
// server's test extension), on the display of the process it runs in, and follows the program
// by its log. Where the buttons are: the same window, built in this process with the program's
// style, fonts and translation and laid out off the screen, gives their places inside the window.
#include <QString>

namespace windowwalk {

struct Road
{
    long clientPid = 0;
    QString clientLog;   // the program's log file
    QString receiverIp;  // the receiver's address as discovery reports it
    QString receiverName;
    QString pin;
    bool cast = true;  // false: stop once connected
};

// Walks the road; true when the program logged the page the road ends on. What went wrong is
// written to *error.
bool walk(const Road &road, QString *error);

// The environment both the program and the walk run with, so that the window's layout matches:
// the same language.
const char *const kLanguage = "en_US";

}  // namespace windowwalk
