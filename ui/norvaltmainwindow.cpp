/*
 * Turns what the backend reports, and what the user clicks, into pages of one stacked widget.
 * Manager codes and cast states are paired with a snapshot from context(), pagerules answers with
 * a list of steps, and run() carries them out in order; the start, disconnect and stop-cast
 * buttons send codes 6, 4 and 7 down the same path. The capture source is held in m_hwnd and
 * m_singleWindow, which the selection code writes and the validity check and window raising read.
 * A search runs beside this with its own flag and timer, and cast restarts are spaced by a second
 * timer.
 */
#include "norvaltmainwindow.h"

#include "aboutdialog.h"
#include "applistwidgetv2.h"
#include "displaydriver.h"
#include "mainwindowbackend.h"
#include "mainwindowlivebackend.h"
#include "previewconfirmdialog.h"
#include "quorixdevicelistview.h"
#include "receiver/connectstatus.h"
#include "foundation/settings.h"
#include "ui_norvaltmainwindow.h"
#include "foundation/windowplacement.h"
#include "foundation/windowshape.h"

#include "platform/screen.h"
#include "foundation/qslog/qslog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

using pagerules::Step;

NorvaltMainWindow::NorvaltMainWindow(QWidget *parent) : QMainWindow(parent)
{
    m_backend = new MainWindowLiveBackend(this);
    construct();
}

NorvaltMainWindow::NorvaltMainWindow(MainWindowBackend *backend, QWidget *parent)
    : QMainWindow(parent), m_backend(backend)
{
    // Qt's object tree deletes the backend with the window's other children, which happens after
    // the destructor body and after members such as m_ui are gone.
    m_backend->setParent(this);
    construct();
}

void NorvaltMainWindow::construct()
{
    // The form has to exist before the connections and widget calls below. setupUi() also connects
    // the slots named on_<object>_<signal>, so the buttons have no connect() call here.
    m_ui.reset(new Ui::NorvaltMainWindow);
    m_ui->setupUi(this);

    setWindowTitle(tr("Kestrelink"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);

    createActions();
    createMenus();
    createTrayIcon();
    // Connected ahead of start(), so that a state emitted while the backend starts already reaches
    // castState().
    connect(m_backend, &MainWindowBackend::castState, this, &NorvaltMainWindow::castState);
    m_backend->start(this);
    connect(m_backend, &MainWindowBackend::devicesFound, this, &NorvaltMainWindow::deviceAvailibleList);
    connect(m_backend, &MainWindowBackend::managerStatus, this, &NorvaltMainWindow::updatePageWidget);
    connect(m_ui->listWidget, &QuorixDeviceListView::connect_device_signal, this,
            &NorvaltMainWindow::on_clicked_connect_device);
    m_appList = new ApplistWidgetV2(this);
    // A child widget appears together with its parent unless it was hidden explicitly.
    m_appList->hide();
    // The panel, and the window picker where it reaches into the transparent strip beside it.
    WindowShape::follow(this, {m_ui->widget_shadow, m_appList->panel()});
    m_ui->btn_menu->hide();

    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &NorvaltMainWindow::onRestartTimer);

    // Besides scaling, this starts the first device search, so the widgets and connections it
    // relies on must be in place by now.
    initScale();
    m_backend->checkForUpdate();
    // leaveExtendedScreen() acts on this flag, and this window has made no virtual monitor yet.
    setExtendScreenEnable(0);
    m_backend->checkDisplayDriver();
}

NorvaltMainWindow::~NorvaltMainWindow()
{
    // The cast ends before the virtual monitor it may be capturing is taken away, the same order
    // as in leaveExtendedScreen().
    stopCast();
    m_backend->destroyVirtualMonitor();
    // Every worker ends before it is deleted, so none reports into a half-destroyed window.
    m_backend->shutDown();
    m_searchTimer.reset();
}

// The window and its fonts grow with screens larger than the 1920-pixel design.
void NorvaltMainWindow::initScale()
{
    const menurules::WindowScale scaled = menurules::windowScale(platform::primaryScreenSize());
    // Set before scaleFonts(), which multiplies by it; the popup menus and the window picker are
    // placed with the same factor later.
    m_scale = scaled.scale;
    if (scaled.resize)
        resize(scaled.size);
    m_panelOffset = scaled.panelOffset;
    scaleFonts();
    refreshDevices();
    m_ui->widget_select_app->hide();
}

// Sizes are worked out from the base values in the table and not from the current fonts, so a
// second call would not enlarge them twice. The product is cut to whole pixels: at scale 1.5, 22
// becomes 33 and 25 becomes 37.
void NorvaltMainWindow::scaleFonts()
{
    const struct
    {
        QWidget *widget;
        int base;
    } sizes[] = {
        {m_ui->label_loading, 22},     {m_ui->label_devices_scan, 22},    {m_ui->btn_refresh, 22},
        {m_ui->label_app_select, 22},  {m_ui->label_screen_select, 22},   {m_ui->label_exend_screen_select, 22},
        {m_ui->label_select_cast, 22}, {m_ui->label_connect_success, 18}, {m_ui->btn_start_cast, 22},
        {m_ui->btn_disconnect, 22},    {m_ui->label_had_cast_tip, 22},    {m_ui->btn_dis_cast, 22},
        {m_ui->btn_refresh_2, 22},     {m_ui->label_unfind_device, 22},   {m_ui->label_logo, 25},
    };
    for (const auto &entry : sizes) {
        QFont font = entry.widget->font();
        font.setPixelSize(static_cast<int>(entry.base * m_scale));
        font.setWeight(QFont::Normal);
        entry.widget->setFont(font);
    }
}

// The index is compared with the pagerules page constants, so the order of the pages in the form
// must match those constants.
int NorvaltMainWindow::currentPage() const
{
    return m_ui->stackedWidget->currentIndex();
}

// Half of panelOffset ends up in x. With an offset of 350, a 1000x700 window on a 1920x1080 screen
// gets x = (350 + 1920 - 1000) / 2 = 635 instead of 460, and y = (1080 - 700) / 2 = 190.
QPoint NorvaltMainWindow::centredPosition(const QSize &screenSize, const QSize &windowSize, int panelOffset)
{
    return QPoint((panelOffset + screenSize.width() - windowSize.width()) / 2,
                  (screenSize.height() - windowSize.height()) / 2);
}

void NorvaltMainWindow::moveToCenter()
{
    const QRect screen = windowplacement::primaryMonitor();
    move(windowplacement::onMonitor(screen, centredPosition(screen.size(), size(), m_panelOffset)));
}

void NorvaltMainWindow::showLoading(const QString &text)
{
    m_ui->stackedWidget->setCurrentWidget(m_ui->page_loading);
    m_ui->label_loading->setText(text);
}

// A search ends in one of two ways: deviceAvailibleList() shows the list, or the timer runs out
// and trunToUnfindDevice() shows the page for nothing found. Each call starts the full 5000 ms
// again.
void NorvaltMainWindow::refreshDevices()
{
    m_searching = true;
    showLoading(tr("finde devices"));
    // Made and connected once. Connecting again on each search would run the slot several times
    // per timeout.
    if (!m_searchTimer) {
        m_searchTimer = std::make_unique<QTimer>();
        connect(m_searchTimer.get(), &QTimer::timeout, this, &NorvaltMainWindow::trunToUnfindDevice);
    }
    m_searchTimer->stop();
    m_searchTimer->start(5000);
}

void NorvaltMainWindow::trunToUnfindDevice()
{
    // The timer repeats by default, so it is stopped by hand here.
    m_searchTimer->stop();
    // The loading page also serves while connecting, and a device report does not stop the timer,
    // so the page alone is not proof of a search. m_searching stays true here, which lets a late
    // report still switch to the device list.
    if (currentPage() == pagerules::kPageLoading && m_searching)
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_unfind_devices);
}

void NorvaltMainWindow::deviceAvailibleList(const DeviceInfoList &data)
{
    m_ui->listWidget->addDevices(&data);
    // Only the first report of a search changes the page. Later ones just update the list, so they
    // don't pull the user away from connecting or casting.
    if (m_searching) {
        m_ui->stackedWidget->setCurrentWidget(m_ui->page_device_list);
        m_ui->btn_menu->hide();
        m_searching = false;
    }
}

void NorvaltMainWindow::on_btn_refresh_clicked()
{
    m_ui->listWidget->clearList();
    refreshDevices();
}

void NorvaltMainWindow::on_btn_refresh_2_clicked()
{
    on_btn_refresh_clicked();
}

// Changes no page itself; the pages follow from the status codes that arrive through
// updatePageWidget().
void NorvaltMainWindow::on_clicked_connect_device(QString ip, bool iswindow, QString name)
{
    Q_UNUSED(iswindow)
    // A second click that was queued before the first one switched the page away from the list.
    if (m_backend->haveManager()) {
        QLOG_DEBUG() << "already connecting to" << m_deviceIp << "; ignored" << ip;
        return;
    }
    // Name and address are stored before the manager is made, because handling its status codes
    // reads both.
    m_deviceName = name;
    m_deviceIp = ip;
    m_backend->createManager(ip);
}

pagerules::Context NorvaltMainWindow::context() const
{
    pagerules::Context ctx;
    ctx.page = currentPage();
    ctx.haveManager = m_backend->haveManager();
    ctx.previewing = m_backend->isPreviewing();
    // For a single window a live id is not enough, as the system can give the id of a closed
    // window to a new one, so the picker must also confirm that it is the same window. The desktop
    // needs only the first test.
    ctx.castWindowValid = m_backend->isWindow(m_hwnd) && (!m_singleWindow || m_appList->isSameWindow(m_hwnd));
    return ctx;
}

// Reached both from the manager's signal and from the buttons' slots, so a click and a reported
// status obey the same rules.
void NorvaltMainWindow::updatePageWidget(int code)
{
    QLOG_DEBUG() << "update page widget " << code;
    if (code == CONNECT_STATUS_CONNECTED)
        m_ui->listWidget->keepReceiver(m_deviceIp);
    // The context is taken once, before the first step runs, so the list is not affected by what
    // its own steps change.
    run(pagerules::pageSteps(code, context()));
}

void NorvaltMainWindow::castState(int state)
{
    QLOG_DEBUG() << "NorvaltMainWindow::castState"
                 << " state " << state;
    run(pagerules::castSteps(state, context()));
}

// The steps run strictly in the order given. The switch has no default, so a compiler that checks
// enum switches can point out a Step that is not handled here.
void NorvaltMainWindow::run(const QVector<Step> &steps)
{
    for (Step step : steps) {
        switch (step) {
        case Step::ShowConnecting:
            showLoading(tr("connect_to%1").arg(m_deviceName));
            break;
        case Step::HideMenuButton:
            m_ui->btn_menu->hide();
            break;
        case Step::ShowMenuButton:
            m_ui->btn_menu->show();
            break;
        case Step::ShowDeviceList:
            m_ui->stackedWidget->setCurrentWidget(m_ui->page_device_list);
            break;
        case Step::ShowConnectSuccess:
            m_ui->stackedWidget->setCurrentWidget(m_ui->page_connect_success);
            break;
        case Step::ShowCast:
            m_ui->stackedWidget->setCurrentWidget(m_ui->page_cast);
            break;
        case Step::SetCastTip:
            m_ui->label_had_cast_tip->setText(tr("have_cast_device%1").arg(m_deviceName));
            break;
        case Step::UncheckAppSelect:
            m_ui->btn_app_select->setChecked(false);
            break;
        case Step::HidePicker:
            m_appList->hide();
            break;
        case Step::HidePreviewConfirm:
            hidePreviewConfirmDialog();
            break;
        case Step::StopManager:
            // Asked afresh and not taken from the snapshot, since an earlier step may have ended
            // the manager.
            if (m_backend->haveManager())
                m_backend->stopManager();
            break;
        case Step::StopCast:
            stopCast();
            break;
        case Step::DestroyVirtualMonitor:
            m_backend->destroyVirtualMonitor();
            break;
        case Step::InitCastContent:
            initCastContent();
            break;
        case Step::InitKeepAlive:
            if (m_backend->haveManager())
                m_backend->castInitValue(m_backend->managerCastIp());
            break;
        case Step::WindowGone:
            QLOG_DEBUG() << "the hwnd is unavailable";
            m_backend->toast(tr("the hwnd is unavailable"));
            break;
        case Step::BringCastWindowToFront:
            bringCastWindowToFront();
            break;
        case Step::StartCast:
            startCast();
            break;
        case Step::MoveToCenter:
            moveToCenter();
            break;
        case Step::ShowNormal:
            showNormal();
            break;
        case Step::ShowMinimized:
            showMinimized();
            break;
        case Step::StopPreview:
            m_backend->stopPreview();
            break;
        case Step::ClearList:
            m_ui->listWidget->clearList();
            break;
        case Step::ShowSourceChangedTip:
            m_backend->showTip(tr("Input source change,please reconnect!"));
            break;
        case Step::LogGetServerFailed:
            QLOG_DEBUG() << "Get Server Property  failed!";
            break;
        case Step::LogOnConnectSuccess:
            QLOG_DEBUG() << "the current Widget is page_connect_success";
            break;
        case Step::LogOnCast:
            QLOG_DEBUG() << "the current Widget is page_cast";
            break;
        case Step::ScheduleRestart:
            // When no wait is due this re-enters run() through on_btn_start_cast_clicked() and
            // code 6, and the inner list finishes before the next step of this one.
            restartCast();
            break;
        case Step::LogCode4:
        case Step::LogCode6:
        case Step::LogCode7:
        case Step::LogCode17:
            QLOG_DEBUG() << "update page widget " << pagerules::loggedCode(step);
            break;
        }
    }
}

// Resets the choice of cast content to the whole screen. The extended-screen row is shown, and its
// button joins the group, only where the backend offers such a screen.
void NorvaltMainWindow::initCastContent()
{
    const bool extended = m_backend->extendedScreenAvailable();
    m_ui->widget_cast_extend->setVisible(extended);
    // Deleting the old group drops its idClicked connection, so a click is not handled twice after
    // a second call. On the first call the pointer is null and the delete does nothing.
    delete m_contentGroup;
    m_contentGroup = new QButtonGroup(this);
    // castWindowSelect() tells the choices apart by id: kScreenId and kExtendId are the screens,
    // and any other id is looked up in the picker.
    m_contentGroup->addButton(m_ui->btn_screen_select, kScreenId);
    if (extended)
        m_contentGroup->addButton(m_ui->btn_expansion_screen_select, kExtendId);
    m_ui->btn_screen_select->setChecked(true);
    m_appList->resetWindowList(m_contentGroup);
    m_ui->btn_app_select->setChecked(false);
    m_appList->hide();
    connect(m_contentGroup, &QButtonGroup::idClicked, this, &NorvaltMainWindow::castWindowSelect);
    setExtendScreenEnable(0);
    // setChecked() emits no idClicked, so the state that castWindowSelect() would set for the
    // whole screen is written here directly.
    m_hwnd = m_backend->desktopWindow();
    m_singleWindow = false;
    m_backend->castSetHwnd(m_hwnd);
    m_backend->castInitValue(m_backend->managerCastIp());
}

// Must be called while the stored flag still has its old value: callers set it to 0 only
// afterwards, otherwise the test below would return early and leave the monitor in place.
void NorvaltMainWindow::leaveExtendedScreen()
{
    if (getExtendScreenEnable() != 1)
        return;
    // A cast of the extended screen would go on sending the emptied monitor.
    if (m_castRunning) {
        stopCast();
        // The cast is not started again here; the receiver's address is only handed over anew, as
        // in the InitKeepAlive step.
        if (m_backend->haveManager())
            m_backend->castInitValue(m_backend->managerCastIp());
    }
    m_backend->destroyVirtualMonitor();
}

void NorvaltMainWindow::castWindowSelect(int select)
{
    QLOG_DEBUG() << "NorvaltMainWindow::castWindowSelect" << select;
    if (select == kScreenId) {
        leaveExtendedScreen();
        m_hwnd = m_backend->desktopWindow();
        setExtendScreenEnable(0);
        m_singleWindow = false;
    } else if (select == kExtendId) {
        m_hwnd = m_backend->desktopWindow();
        m_singleWindow = false;
        // Zero means the monitor was made. The capture window is the desktop either way, so the
        // stored flag alone marks the extended screen.
        if (m_backend->createVirtualMonitor() == 0) {
            setExtendScreenEnable(1);
        } else {
            QLOG_WARN() << "the extended screen is not available: the virtual monitor cannot be made";
            setExtendScreenEnable(0);
            // Moves the mark back to the plain screen without calling this slot again, since
            // idClicked follows clicks and not setChecked(). m_hwnd and m_singleWindow already fit
            // that choice.
            m_ui->btn_screen_select->setChecked(true);
        }
    } else {
        leaveExtendedScreen();
        setExtendScreenEnable(0);
        m_singleWindow = true;
        m_hwnd = pickerWindowAt(select);
    }
    m_backend->castSetHwnd(m_hwnd);
}

unsigned long NorvaltMainWindow::pickerWindowAt(int id) const
{
    return m_appList->windowAt(id);
}

void NorvaltMainWindow::on_btn_start_cast_clicked()
{
    // Restarts call this slot as well, possibly from a timer, and by then the receiver may be
    // gone.
    if (!m_backend->haveManager()) {
        QLOG_DEBUG() << "no receiver connected: the cast is not started";
        return;
    }
    m_backend->castInitValue(m_backend->managerCastIp());
    updatePageWidget(6);
}

void NorvaltMainWindow::on_btn_disconnect_clicked()
{
    updatePageWidget(4);
}

void NorvaltMainWindow::on_btn_dis_cast_clicked()
{
    updatePageWidget(7);
}

void NorvaltMainWindow::startCast()
{
    // Records that this window asked for a cast, not that the receiver accepted it.
    // leaveExtendedScreen() uses it to decide whether something has to be stopped.
    m_castRunning = true;
    m_backend->castStartMirror();
}

// May be called with no cast running, as the destructor does.
void NorvaltMainWindow::stopCast()
{
    m_castRunning = false;
    m_backend->castStopMirror();
}

void NorvaltMainWindow::bringCastWindowToFront()
{
    // With a whole screen as the source there is no single window to raise.
    if (m_singleWindow)
        m_backend->bringWindowToFront(m_hwnd);
}

// CastState 3: a restart comes more than 1000 ms after the previous one; the wait is a timer, so
// the window goes on painting and handling events meanwhile.
void NorvaltMainWindow::restartCast()
{
    const int delay = pagerules::restartDelay(m_clock->tickCount(), m_lastRestart);
    // A request that comes while others wait joins the queue even if no delay is due. After a
    // quiet spell, a request at tick 5000 runs at once; two more at 5300 and 5400 are counted, the
    // first runs after tick 6000 and the second more than 1000 ms after that.
    if (m_pendingRestarts == 0 && delay == 0) {
        if (currentPage() == pagerules::kPageConnectSuccess)
            on_btn_start_cast_clicked();
        // Noted even when the page did not allow a start, so the next request is spaced from this
        // attempt.
        m_lastRestart = m_clock->tickCount();
        return;
    }
    ++m_pendingRestarts;
    // A running wait is left alone, so a burst of requests cannot keep pushing it back.
    if (!m_restartTimer->isActive())
        m_restartTimer->start(delay);
}

void NorvaltMainWindow::onRestartTimer()
{
    // Qt's default coarse timers may fire up to 5% early, so the delay is worked out again and any
    // remainder is waited for.
    const int delay = pagerules::restartDelay(m_clock->tickCount(), m_lastRestart);
    if (delay > 0) {
        m_restartTimer->start(delay);
        return;
    }
    --m_pendingRestarts;
    // The page is checked when the wait ends, because the user may have left it meanwhile. The
    // request is then used up without a start.
    if (currentPage() == pagerules::kPageConnectSuccess)
        on_btn_start_cast_clicked();
    m_lastRestart = m_clock->tickCount();
    if (m_pendingRestarts > 0)
        m_restartTimer->start(pagerules::restartDelay(m_clock->tickCount(), m_lastRestart));
}

// Minimised once a cast is out, the window may be restored by the window manager (a task bar)
// rather than by this program; hidden for the preview or to the tray and shown again, it must
// come back on the screen.
void NorvaltMainWindow::changeEvent(QEvent *event)
{
    windowplacement::forgetIconicStartOnRestore(this, event);
    QMainWindow::changeEvent(event);
}

void NorvaltMainWindow::closeEvent(QCloseEvent *event)
{
    // Without a tray icon a hidden window could never be brought back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        event->ignore();
        showMinimized();
        return;
    }
    // With a tray the default handler lets the window close, and the tray menu's open action can
    // show it again.
    QMainWindow::closeEvent(event);
}

void NorvaltMainWindow::hideWindow()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    hide();
}

void NorvaltMainWindow::on_btn_close_clicked()
{
    // Ends the event loop without sending a close event, so the tray check in closeEvent() plays
    // no part.
    QCoreApplication::exit(0);
}

void NorvaltMainWindow::closeApp()
{
    QCoreApplication::exit(0);
}

// Menus, options, the tray, the preview entry, dragging and the picker button: norvaltmainwindow_menus.cpp.
