#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// What became of a character to be typed.
enum class TypeResult {
    Typed,    // pressed and released
    Busy,     // no key for it at the moment (every spare key in use, or the map just changed): try again later
    Refused,  // cannot be typed at all (no character, no display)
};

// Synthesised pointer and keyboard input on the local desktop.
class InputInjector
{
public:
    virtual ~InputInjector() = default;

    // Null when there is no display or it cannot take synthetic input.
    static std::unique_ptr<InputInjector> create();

    virtual void moveTo(QPoint rootPosition) = 0;
    virtual void button(int button, bool down) = 0;  // 1 left, 2 middle, 3 right
    virtual void wheel(int steps) = 0;               // positive: away from the user
    // Presses or releases the key that gives keysym in the current map, with no modifier added;
    // a keysym no key gives is pressed through a spare key (Busy while none is free). Releasing
    // a key that is not down is Refused.
    virtual TypeResult key(uint32_t keysym, bool down) = 0;
    // Types one character (down and up), through a spare key when the current map has no key
    // for it (Busy while none is free; Refused when the map has no spare keys at all).
    virtual TypeResult typeCharacter(uint32_t codepoint) = 0;
    // Readies keys for characters about to be typed, in this order: those the current map lacks
    // get spare keys, as many as are free, all in one change of the keyboard map (programs read
    // the map anew after each change).
    virtual void prepareCharacters(const std::vector<uint32_t> &codepoints) = 0;
    // Gives the spare keys their empty mapping back once the characters typed through them have
    // been read (their last use is past the grace period); a spare key still held, or used too
    // recently, keeps its binding. True when some spare keys stay bound: call again later.
    // Destroying the injector gives back every key not held.
    //
    // Spare keys: the keycodes the map leaves without symbols. A program looks up the keysym of
    // a key event in the keyboard map as the map is when it reads the event, not as it was when
    // the key was pressed; so a spare key keeps its keysym (is neither rebound nor given back)
    // until its last press or release is a grace period past, long enough for a program that
    // reads its events 2 s late. Characters already bound type through their key again.
    virtual bool restoreSpareKeys() = 0;
    // Releases every key and button this injector pressed and has not released.
    virtual void releaseAll() = 0;
    virtual void flush() = 0;
};

struct TouchPoint
{
    int id = 0;         // contact 0 or 1
    bool down = false;  // in contact
    QPoint position;    // root-window pixels
};

// A multitouch device for synthesised touches; null where the system offers none.
class TouchDevice
{
public:
    virtual ~TouchDevice() = default;
    static std::unique_ptr<TouchDevice> create(int maxContacts, const QRect &area);
    virtual void report(const TouchPoint *points, int count) = 0;
};

// True when a running process has this executable name (compared in lower case).
bool isProcessRunning(const QString &executableName);

// Top-level windows whose WM_CLASS (instance or class part) equals name, ignoring case.
bool findWindowByClass(const QString &name, unsigned long *window);
// Asks a top-level window to close, as its close button would.
void closeWindow(unsigned long window);

// Starts a program detached, without a shell. False when it could not be started.
bool startProgram(const QString &program, const QStringList &arguments = QStringList());

}  // namespace platform
