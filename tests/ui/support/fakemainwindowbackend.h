/*
 * Stands in for the real backend behind the main window: a test sets the public fields to choose
 * the answers, lets the window act, and then compares the recorded calls. Starting or stopping the
 * manager or the preview also flips the matching field, so later queries agree with what the
 * window has done. Queries are not recorded, only actions are.
 */
#pragma once

// A main-window backend that records every call in order and answers from its fields, for the
// window's tests.

#include "ui/mainwindowbackend.h"

#include <QStringList>

class FakeMainWindowBackend : public MainWindowBackend
{
public:
    QStringList calls;
    bool manager = false;
    QString castIp = QStringLiteral("10.213.0.2");
    bool previewing = false;
    int createResult = 0;
    bool extended = true;
    unsigned long desktop = 0x1a5;
    // isWindow() looks here, so removing an id plays a window that has been closed. It starts with
    // the same id as desktop.
    QList<unsigned long> liveWindows{0x1a5};
    bool started = false;
    // Lets a test read the calls made while the window is torn down, when the fake itself is
    // already gone. The list must outlive the fake.
    QStringList *sink = nullptr;  // receives the calls when the fake is deleted

    ~FakeMainWindowBackend() override
    {
        if (sink)
            *sink = calls;
    }

    bool shut = false;

    void start(QWidget *) override
    {
        started = true;
        calls << "start";
    }
    void shutDown() override
    {
        shut = true;
        calls << "shutDown";
    }

    void castInitValue(const QString &ip) override { calls << "initValue " + ip; }
    // Window ids are logged in hex without a prefix: 0x1a5 gives "setHwnd 1a5".
    void castSetHwnd(unsigned long w) override { calls << "setHwnd " + QString::number(w, 16); }
    void castStartMirror() override { calls << "startMirror"; }
    void castStopMirror() override { calls << "stopMirror"; }

    bool haveManager() const override { return manager; }
    // The address is only logged; managerCastIp() goes on answering with castIp.
    void createManager(const QString &ip) override
    {
        manager = true;
        calls << "createManager " + ip;
    }
    void stopManager() override
    {
        manager = false;
        calls << "stopManager";
    }
    QString managerCastIp() const override { return manager ? castIp : QString(); }

    bool isPreviewing() const override { return previewing; }
    void stopPreview() override
    {
        previewing = false;
        calls << "stopPreview";
    }
    void startPreview(const QString &ip) override
    {
        previewing = true;
        calls << "startPreview " + ip;
    }

    // Logs the attempt even when createResult is set to play a failure.
    int createVirtualMonitor() override
    {
        calls << "createVirtualMonitor";
        return createResult;
    }
    void destroyVirtualMonitor() override { calls << "destroyVirtualMonitor"; }
    bool extendedScreenAvailable() const override { return extended; }

    unsigned long desktopWindow() const override { return desktop; }
    bool isWindow(unsigned long w) const override { return liveWindows.contains(w); }
    void bringWindowToFront(unsigned long w) override { calls << "bringToFront " + QString::number(w, 16); }

    void toast(const QString &text) override { calls << "toast " + text; }
    void showTip(const QString &text) override { calls << "showTip " + text; }
    void checkForUpdate() override { calls << "checkForUpdate"; }
    void checkDisplayDriver() override { calls << "checkDisplayDriver"; }

    // The calls made since the last take, and forgets them.
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    // The calls without the ones a test does not look at.
    static QStringList only(const QStringList &list, const QStringList &prefixes)
    {
        QStringList out;
        for (const QString &c : list) {
            for (const QString &p : prefixes) {
                if (c.startsWith(p)) {
                    out << c;
                    break;
                }
            }
        }
        return out;
    }
};
