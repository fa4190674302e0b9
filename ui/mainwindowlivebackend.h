#pragma once

#include "mainwindowbackend.h"

#include <QPointer>

#include <memory>

class cast;
class desktop_connect_manager;
class desktop_mdns;
class desktop_preview;
class MiniMessagebox;
class UpdateManager;

// Brings a chosen application window to the front before its cast starts; a window that is gone
// is only reported on the debug output.
void bringWindowToFront(unsigned long window);

// The real objects behind the main window: the cast controller, discovery, the connection
// manager, the preview, the virtual monitor, the desktop's windows, the toast and the message box.
class MainWindowLiveBackend : public MainWindowBackend
{
    Q_OBJECT

public:
    explicit MainWindowLiveBackend(QObject *parent = nullptr);
    ~MainWindowLiveBackend() override;

    void start(QWidget *mainWindow) override;
    void shutDown() override;

    void castInitValue(const QString &ip) override;
    void castSetHwnd(unsigned long window) override;
    void castStartMirror() override;
    void castStopMirror() override;

    bool haveManager() const override;
    void createManager(const QString &ip) override;
    void stopManager() override;
    QString managerCastIp() const override;

    bool isPreviewing() const override;
    void stopPreview() override;
    void startPreview(const QString &castIp) override;

    int createVirtualMonitor() override;
    void destroyVirtualMonitor() override;
    bool extendedScreenAvailable() const override;

    unsigned long desktopWindow() const override;
    bool isWindow(unsigned long window) const override;
    void bringWindowToFront(unsigned long window) override;

    void toast(const QString &text) override;
    void showTip(const QString &text) override;
    void checkForUpdate() override;
    void checkDisplayDriver() override;

    desktop_preview *preview() const { return m_preview.get(); }
    QString castAddress() const;

private:
    std::unique_ptr<cast> m_cast;
    std::unique_ptr<desktop_mdns> m_mdns;
    std::unique_ptr<desktop_connect_manager> m_manager;
    QObject *m_managerToken = nullptr;
    std::unique_ptr<desktop_preview> m_preview;
    UpdateManager *m_updater = nullptr;
    std::unique_ptr<MiniMessagebox> m_messageBox;
};
