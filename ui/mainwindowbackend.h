#pragma once

// What the main window drives besides its own widgets: the cast controller, discovery, the
// connection manager of the receiver in use, the preview, the virtual monitor, windows of the
// desktop, the toast and the message box. MainWindowLiveBackend gives the real ones; tests give
// recording fakes, so that the window's pages and paths can be checked call by call.

#include "receiver/deviceinfo.h"

#include <QObject>
#include <QString>

class QWidget;

class MainWindowBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~MainWindowBackend() override = default;

    // Creates what lives for the whole run (cast controller, preview) and starts discovery.
    virtual void start(QWidget *mainWindow) = 0;
    // Stops every worker and deletes it; nothing is reported afterwards.
    virtual void shutDown() = 0;

    // The cast controller.
    virtual void castInitValue(const QString &ip) = 0;
    virtual void castSetHwnd(unsigned long window) = 0;
    virtual void castStartMirror() = 0;
    virtual void castStopMirror() = 0;

    // The connection manager: at most one.
    virtual bool haveManager() const = 0;
    virtual void createManager(const QString &ip) = 0;  // made and started; reports managerStatus
    virtual void stopManager() = 0;                     // stopped and deleted
    virtual QString managerCastIp() const = 0;

    // The receiver-screen preview.
    virtual bool isPreviewing() const = 0;
    virtual void stopPreview() = 0;
    virtual void startPreview(const QString &castIp) = 0;

    // The virtual monitor (0 when one is held afterwards) and its removal.
    virtual int createVirtualMonitor() = 0;
    virtual void destroyVirtualMonitor() = 0;
    // Whether this system offers the extended screen at all.
    virtual bool extendedScreenAvailable() const = 0;

    // Windows of the desktop.
    virtual unsigned long desktopWindow() const = 0;
    virtual bool isWindow(unsigned long window) const = 0;
    virtual void bringWindowToFront(unsigned long window) = 0;

    // Notices.
    virtual void toast(const QString &text) = 0;
    virtual void showTip(const QString &text) = 0;

    // The update check (its answer comes later, on the event loop).
    virtual void checkForUpdate() = 0;
    // The virtual display driver's check at start-up (its installer is started when needed).
    virtual void checkDisplayDriver() = 0;

signals:
    void castState(int state);
    void devicesFound(const DeviceInfoList &devices);
    void managerStatus(int code);
};
