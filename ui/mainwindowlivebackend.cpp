#include "mainwindowlivebackend.h"

#include "mirror/session/cast.h"
#include "receiver/desktop_connect_manager.h"
#include "receiver/desktop_mdns.h"
#include "receiver/desktop_preview.h"
#include "displaydriver.h"
#include "minimessagebox.h"
#include "toast.h"
#include "update/updateconfig.h"
#include "update/updatemanager.h"
#include "mirror/vmon/virtualmonitor.h"

#include "platform/windows.h"
#include "foundation/qslog/qslog.h"

#include <QDebug>

void bringWindowToFront(unsigned long window)
{
    if (!platform::windows::isWindow(window)) {
        qDebug() << "the HWND is no work";
        return;
    }
    platform::windows::bringToFront(window);
}

// The updater is made first, before the window's form, as a child of the window.
MainWindowLiveBackend::MainWindowLiveBackend(QObject *parent) : MainWindowBackend(parent)
{
    m_updater = new UpdateManager(parent);
}

MainWindowLiveBackend::~MainWindowLiveBackend()
{
    shutDown();
}

void MainWindowLiveBackend::start(QWidget *mainWindow)
{
    registerDeviceInfoTypes();
    m_cast = std::make_unique<cast>();
    connect(m_cast.get(), &cast::mirroringStatusSignal, this, &MainWindowBackend::castState);

    // Discovery runs from here to the end of the program.
    m_mdns = std::make_unique<desktop_mdns>();
    m_mdns->startSearch();
    connect(m_mdns.get(), &desktop_mdns::notifyResults, this, &MainWindowBackend::devicesFound);

    m_preview = std::make_unique<desktop_preview>();
    m_preview->setMainWindow(mainWindow);
    Toast::instance();
    m_messageBox = std::make_unique<MiniMessagebox>();
}

void MainWindowLiveBackend::shutDown()
{
    if (m_mdns) {
        m_mdns->stopSearch();
        m_mdns.reset();
    }
    if (m_manager)
        stopManager();
    if (m_preview) {
        if (m_preview->isPreviewing())
            m_preview->stopPreview();
        m_preview.reset();
    }
    if (m_cast) {
        m_cast->stopMirror();
        m_cast.reset();
    }
    m_messageBox.reset();
}

void MainWindowLiveBackend::castInitValue(const QString &ip)
{
    if (m_cast)
        m_cast->initValue(ip);
}

void MainWindowLiveBackend::castSetHwnd(unsigned long window)
{
    if (m_cast)
        m_cast->setHwnd(window);
}

void MainWindowLiveBackend::castStartMirror()
{
    if (m_cast)
        m_cast->startMirror();
}

void MainWindowLiveBackend::castStopMirror()
{
    if (m_cast)
        m_cast->stopMirror();
}

QString MainWindowLiveBackend::castAddress() const
{
    return m_cast ? m_cast->address() : QString();
}

bool MainWindowLiveBackend::haveManager() const
{
    return m_manager != nullptr;
}

void MainWindowLiveBackend::createManager(const QString &ip)
{
    if (m_manager)
        return;
    m_manager = std::make_unique<desktop_connect_manager>(ip);
    // The codes travel through a token of this connection that lives on the GUI thread: when the
    // connection ends the token goes, and with it every code still queued, so a late
    // "connected" never reaches a window that has already left the receiver. (The manager
    // itself lives on its own thread while it runs, so it cannot carry the codes.)
    m_managerToken = new QObject(this);
    connect(
        m_manager.get(), &desktop_connect_manager::report_status_signal, m_managerToken,
        [this](int code) { emit managerStatus(code); }, Qt::QueuedConnection);
    m_manager->start();
}

void MainWindowLiveBackend::stopManager()
{
    if (!m_manager)
        return;
    const std::unique_ptr<desktop_connect_manager> manager = std::move(m_manager);
    delete m_managerToken;
    m_managerToken = nullptr;
    manager->stop();
}

QString MainWindowLiveBackend::managerCastIp() const
{
    return m_manager ? m_manager->getCastIp() : QString();
}

bool MainWindowLiveBackend::isPreviewing() const
{
    return m_preview && m_preview->isPreviewing();
}

void MainWindowLiveBackend::startPreview(const QString &castIp)
{
    if (m_preview)
        m_preview->startPreview(castIp);
}

void MainWindowLiveBackend::stopPreview()
{
    if (m_preview)
        m_preview->stopPreview();
}

int MainWindowLiveBackend::createVirtualMonitor()
{
    return ::createVirtualMonitor();
}

void MainWindowLiveBackend::destroyVirtualMonitor()
{
    ::destroyVirtualMonitor();
}

bool MainWindowLiveBackend::extendedScreenAvailable() const
{
    // The extended screen depends only on the virtual display driver here; a driver that does
    // not answer makes the choice fall back to the main screen.
    return true;
}

unsigned long MainWindowLiveBackend::desktopWindow() const
{
    return platform::windows::desktopWindow();
}

bool MainWindowLiveBackend::isWindow(unsigned long window) const
{
    return platform::windows::isWindow(window);
}

void MainWindowLiveBackend::bringWindowToFront(unsigned long window)
{
    ::bringWindowToFront(window);
}

void MainWindowLiveBackend::toast(const QString &text)
{
    Toast::instance()->toast(text);
}

void MainWindowLiveBackend::showTip(const QString &text)
{
    m_messageBox->showTip(text);
}

void MainWindowLiveBackend::checkForUpdate()
{
    m_updater->checkUpdate(defaultUpdateConfig());
}

void MainWindowLiveBackend::checkDisplayDriver()
{
    ::checkDisplayDriver();
}
