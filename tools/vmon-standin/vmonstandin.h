#pragma once

#include "xmonitor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Plays the virtual display driver for one user: serves one device interface, answers the four
// controls, keeps the frame section and the "FWXVMON" monitor. Driven by a poll loop; test
// scripts talk to it line by line on standard input (see README). It sleeps while no client has
// the monitor plugged in, and ends when its X connection closes.
class VmonStandin
{
public:
    struct Options
    {
        int index = -1;  // interface number; -1: the lowest free one
        int width = 1920;
        int height = 1080;
        int intervalMs = 33;     // frame period
        bool xrandr = true;      // declare the monitor to the X server
        bool exitOnEof = false;  // end when standard input closes (tests)
        bool placed = false;     // at x, y instead of to the right of the primary monitor
        int x = 0, y = 0;
    };

    explicit VmonStandin(const Options &options);
    ~VmonStandin();

    // Binds the interface; false (with a message on stderr) when it cannot.
    bool start();
    // Runs until SIGTERM / SIGINT, or until the X server closes the connection; returns the exit
    // code.
    int run();

private:
    struct Client
    {
        int fd = -1;
        bool opened = false;
        bool plugged = false;
        uint32_t pendingWait = 0;  // id of the frame wait not answered yet
        uint64_t seenSection = 0;  // section generation this client was told about
        uint32_t lastFrame = 0;    // last frame handed to this client
        bool awaitingRelease = false;
        uint32_t cancelledWait = 0;  // for the late answer of a test script
    };

    void acceptClient();
    void readClient(int fd);
    void dropClient(int fd);
    void handleControl(Client &c, uint32_t id, uint32_t code);
    void answer(int fd, uint32_t id, uint32_t status, const void *payload, size_t length);
    void answerWait(Client &c);
    void tick();
    bool plugIn(Client &c);
    void plugOut(Client &c);
    bool anyPlugged() const;
    // The frame clock runs only while a client has the monitor plugged in.
    void updateClock();
    void updateMonitor();

    bool makeSection();
    void dropSection();
    size_t layoutPitch() const;
    void renderFrame();

    void readScript();
    std::string command(const std::string &line);
    std::string stats() const;

    Options m_options;
    std::string m_path;
    int m_listen = -1;
    int m_timer = -1;
    bool m_clockRunning = false;
    int m_clockIntervalMs = 0;
    int m_signals = -1;
    bool m_scriptOpen = true;
    bool m_quit = false;
    std::string m_scriptBuffer;
    std::map<int, Client> m_clients;

    // The section.
    std::string m_sectionName;
    int m_sectionFd = -1;
    uint8_t *m_section = nullptr;
    size_t m_sectionSize = 0;
    uint64_t m_sectionGeneration = 0;
    int m_sectionWidth = 0, m_sectionHeight = 0;
    uint32_t m_frame = 0;

    std::unique_ptr<XMonitor> m_monitor;

    // Scripted behaviour.
    std::map<uint32_t, int> m_failures;  // control -> how many more to fail (-1: all)
    bool m_refuseOpen = false;
    int m_pitchMode = 0;  // 0 tight, 1 report 0 (16-pixel rows), 2 explicit
    size_t m_explicitPitch = 0;
    bool m_release = false;
    bool m_noFrame = false;
    bool m_hold = false;
    bool m_undersize = false;
    bool m_late = false;  // answer a cancelled wait before the next one

    // Counters for the scripts.
    unsigned m_connections = 0, m_opens = 0, m_plugIns = 0, m_plugOuts = 0, m_waits = 0, m_answered = 0, m_releases = 0,
             m_cancels = 0, m_missingRelease = 0;
};
