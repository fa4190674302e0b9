// NorvaltMainWindow: actions, menus, tray icon, option slots, the receiver-screen preview entry,
// help, about and customer-service entries, dragging, the hidden data-folder gesture and the
// window-picker button.

#include "norvaltmainwindow.h"

#include "aboutdialog.h"
#include "applistwidgetv2.h"
#include "mainwindowbackend.h"
#include "previewconfirmdialog.h"
#include "foundation/settings.h"
#include "ui_norvaltmainwindow.h"
#include "foundation/windowshape.h"

#include "foundation/qslog/qslog.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Applied while the menu has not been shown yet: setWindowFlags() hides a visible widget, and the
// translucent background should be set before the native window exists. The flags given here
// replace those the menu had.
void makePopup(QMenu *menu)
{
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(menu);
}

}  // namespace

// Has to run before createMenus() and createTrayIcon(), which add these actions. One action can
// sit in several menus, as m_aboutAction does in the help and tray menus, so a single connection
// serves them all.
void NorvaltMainWindow::createActions()
{
    m_hideAction = new QAction(tr("str_hide"), this);
    m_openAction = new QAction(tr("str_open"), this);
    m_exitAction = new QAction(tr("str_exit"), this);
    m_aboutAction = new QAction(tr("str_about"), this);
    m_faqAction = new QAction(tr("str_faq"), this);
    m_feedbackAction = new QAction(tr("str_feedback"), this);

    m_aspectGroup = new QActionGroup(this);
    m_aspectGroup->setExclusive(true);
    // An action built with a group as its parent joins that group, so no addAction() call is
    // needed.
    m_fullScreenAction = new QAction(tr("str_fullscreen"), m_aspectGroup);
    m_keepRatioAction = new QAction(tr("keep_ratio"), m_aspectGroup);
    m_soundAction = new QAction(tr("str_sound"), this);
    m_mouseAction = new QAction(tr("str_mouse"), this);
    m_touchAction = new QAction(tr("str_touchEnable"), this);
    m_tvMirrorAction = new QAction(tr("str_tvMirror"), this);
    m_streamModeGroup = new QActionGroup(this);
    m_streamModeGroup->setExclusive(true);
    m_speedAction = new QAction(tr("str_speed"), m_streamModeGroup);
    m_qualityAction = new QAction(tr("str_high_quality"), m_streamModeGroup);

    for (QAction *action : {m_fullScreenAction, m_keepRatioAction, m_soundAction, m_mouseAction, m_touchAction,
                            m_speedAction, m_qualityAction})
        action->setCheckable(true);
    // Any stored value other than 1 counts as keeping the ratio, so exactly one of the pair is
    // marked even if the setting holds, say, 2.
    const bool fullScreen = getAspectRatio() == 1;
    m_fullScreenAction->setChecked(fullScreen);
    m_keepRatioAction->setChecked(!fullScreen);
    m_soundAction->setChecked(getSoundEnable() == 1);
    m_mouseAction->setChecked(getMouseEnable() == 1);
    m_touchAction->setChecked(getTouchEnable() == 1);
    // Here 0 selects speed and any other value selects quality, again leaving exactly one mark.
    const bool speed = getStreamMode() == 0;
    m_speedAction->setChecked(speed);
    m_qualityAction->setChecked(!speed);

    // triggered is emitted when the user picks an action and not by setChecked(), so loading the
    // marks above writes nothing back to the settings.
    connect(m_hideAction, &QAction::triggered, this, &NorvaltMainWindow::hideWindow);
    connect(m_openAction, &QAction::triggered, this, &QWidget::showNormal);
    connect(m_exitAction, &QAction::triggered, this, &NorvaltMainWindow::closeApp);
    connect(m_aboutAction, &QAction::triggered, this, &NorvaltMainWindow::showAbout);
    connect(m_faqAction, &QAction::triggered, this, &NorvaltMainWindow::showHelp);
    connect(m_feedbackAction, &QAction::triggered, this, &NorvaltMainWindow::showFeedback);
    connect(m_fullScreenAction, &QAction::triggered, this, &NorvaltMainWindow::changeAspectRadioFullScreen);
    connect(m_keepRatioAction, &QAction::triggered, this, &NorvaltMainWindow::changeAspectRadioKeepRatio);
    connect(m_soundAction, &QAction::triggered, this, &NorvaltMainWindow::enableSound);
    connect(m_mouseAction, &QAction::triggered, this, &NorvaltMainWindow::enableMouse);
    connect(m_touchAction, &QAction::triggered, this, &NorvaltMainWindow::enableTouch);
    connect(m_tvMirrorAction, &QAction::triggered, this, &NorvaltMainWindow::startTVMirror);
    connect(m_speedAction, &QAction::triggered, this, &NorvaltMainWindow::speedFirst);
    connect(m_qualityAction, &QAction::triggered, this, &NorvaltMainWindow::qualityFirst);
}

void NorvaltMainWindow::createMenus()
{
    m_optionsMenu = new QMenu(tr("str_options"), this);

    // Each submenu opens as a window of its own, which is why it goes through makePopup() below
    // just like the menu that holds it.
    m_displayModeMenu = new QMenu(tr("str_display_mode"), this);
    m_displayModeMenu->addAction(m_speedAction);
    m_displayModeMenu->addSeparator();
    m_displayModeMenu->addAction(m_qualityAction);
    m_screenModeMenu = new QMenu(tr("str_screen_mode"), this);
    m_screenModeMenu->addAction(m_fullScreenAction);
    m_screenModeMenu->addSeparator();
    m_screenModeMenu->addAction(m_keepRatioAction);
    m_castContentMenu = new QMenu(tr("str_cast_content"), this);
    m_castContentMenu->addAction(m_soundAction);
    m_castContentMenu->addSeparator();
    m_castContentMenu->addAction(m_mouseAction);

    m_optionsMenu->addMenu(m_screenModeMenu);
    m_optionsMenu->addSeparator();
    m_optionsMenu->addMenu(m_displayModeMenu);
    m_optionsMenu->addSeparator();
    m_optionsMenu->addMenu(m_castContentMenu);
    m_optionsMenu->addSeparator();
    m_optionsMenu->addAction(m_touchAction);
    m_optionsMenu->addSeparator();
    m_optionsMenu->addAction(m_tvMirrorAction);
    // The menus are not shown here to learn their sizes: a shown popup grabs the pointer on X11.
    // Their size hints give the same sizes.
    for (QMenu *menu : {m_screenModeMenu, m_castContentMenu, m_displayModeMenu, m_optionsMenu})
        makePopup(menu);

    m_helpMenu = new QMenu(tr("str_help"), this);
    m_helpMenu->addAction(m_hideAction);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_feedbackAction);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_aboutAction);
    makePopup(m_helpMenu);
}

void NorvaltMainWindow::createTrayIcon()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_openAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_aboutAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_exitAction);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setToolTip(tr("Vantrose"));
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/res/res/icon.png")));
    // Switched on without asking whether the desktop has a tray. closeEvent() and hideWindow()
    // make that check at the moment it matters.
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &NorvaltMainWindow::systemTrayIconActivated);
    makePopup(m_trayMenu);
}

QPoint NorvaltMainWindow::menuPosition(QWidget *button, QMenu *menu) const
{
    // A menu that was never shown has no style applied yet. Without this its size hint could
    // differ from the size it opens with, and the first opening would be misplaced.
    menu->ensurePolished();
    // The rule works in the button's own coordinates, while a popup is positioned on the screen,
    // hence the mapping.
    return button->mapToGlobal(menurules::menuPosition(button->size(), menu->sizeHint(), m_scale));
}

// Moved before it is shown, so the menu doesn't appear elsewhere first. show() returns at once and
// the chosen action arrives later through its triggered signal.
void NorvaltMainWindow::showPopupMenu(QWidget *button, QMenu *menu)
{
    const QPoint at = menuPosition(button, menu);
    menu->move(at);
    menu->show();
}

void NorvaltMainWindow::on_btn_menu_clicked()
{
    showPopupMenu(m_ui->btn_menu, m_optionsMenu);
}

void NorvaltMainWindow::on_btn_question_clicked()
{
    showPopupMenu(m_ui->btn_question, m_helpMenu);
}

void NorvaltMainWindow::systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // isHidden() is false for a minimised window, so the rule sees such a window as not hidden.
    switch (menurules::trayStep(reason, isHidden())) {
    case menurules::TrayStep::Hide:
        hide();
        break;
    case menurules::TrayStep::ShowNormal:
        showNormal();
        break;
    case menurules::TrayStep::Nothing:
        break;
    }
}

// The options: each toggle stores the state the user now sees. Storing the inverse of the stored
// value instead would disagree with the check mark whenever the file holds anything but 0 or 1.
void NorvaltMainWindow::changeAspectRadioFullScreen()
{
    setAspectRatio(1);
}

void NorvaltMainWindow::changeAspectRadioKeepRatio()
{
    setAspectRatio(0);
}

void NorvaltMainWindow::enableSound()
{
    // Qt flips the mark of a checkable action before it emits triggered, so isChecked() is already
    // the new state here. The mouse and touch slots rely on the same order.
    setSoundEnable(menurules::toggledValue(m_soundAction->isChecked()));
}

void NorvaltMainWindow::enableMouse()
{
    setMouseEnable(menurules::toggledValue(m_mouseAction->isChecked()));
}

void NorvaltMainWindow::enableTouch()
{
    setTouchEnable(menurules::toggledValue(m_touchAction->isChecked()));
}

void NorvaltMainWindow::speedFirst()
{
    QLOG_DEBUG() << "speed first...";
    // The exclusive group clears the other entry, so the marks agree with the stored mode even if
    // this slot is called without a click. setChecked() does not emit triggered, so there is no
    // loop.
    m_speedAction->setChecked(true);
    setStreamMode(0);
}

void NorvaltMainWindow::qualityFirst()
{
    QLOG_DEBUG() << "qualityFirst first...";
    m_qualityAction->setChecked(true);
    setStreamMode(1);
}

// On the connected page the entry switches the preview on and off directly. On the cast page it
// asks first, because going on ends the running cast. On other pages it does nothing.
void NorvaltMainWindow::startTVMirror()
{
    if (m_ui->stackedWidget->currentWidget() == m_ui->page_connect_success) {
        if (m_backend->isPreviewing())
            m_backend->stopPreview();
        else
            m_backend->startPreview(m_backend->managerCastIp());
    } else if (m_ui->stackedWidget->currentWidget() == m_ui->page_cast) {
        // The dialog is made on first use and kept, so its OK signal is connected once. A second
        // connection would run the slot twice, and the second run could stop the preview that the
        // first had started.
        if (!m_previewConfirm) {
            m_previewConfirm = std::make_unique<PreviewConfirmDialog>();
            connect(m_previewConfirm.get(), &PreviewConfirmDialog::btnOKClickedSingal, this,
                    &NorvaltMainWindow::discastAndStartPreView);
        }
        m_previewConfirm->show();
    }
}

void NorvaltMainWindow::discastAndStartPreView()
{
    // A confirmation that was still open when the receiver went away has nothing to start.
    if (!m_backend->haveManager()) {
        QLOG_DEBUG() << "no receiver connected: the preview is not started";
        return;
    }
    // Confirming while a preview is already running ends that preview and leaves the cast alone.
    if (m_backend->isPreviewing()) {
        m_backend->stopPreview();
        return;
    }
    // The same code as the stop-cast button, sent before the preview starts. Its steps must leave
    // the manager in place, since the receiver's address is read from it on the next line.
    updatePageWidget(7);
    m_backend->startPreview(m_backend->managerCastIp());
    hideAfterPreviewStart();
}

// The preview hides this window when it starts and shows it again when it stops. The extra hide
// a second later is for a preview that is still starting; when the preview has already stopped
// again (receiver gone, user closed it) it would leave no window at all, so it is dropped.
void NorvaltMainWindow::hideAfterPreviewStart()
{
    // One timer and one connection serve all previews; starting it again only restarts the wait.
    // The lambda asks for the preview state when the second is over, not when the timer is set.
    if (!m_previewHideTimer) {
        m_previewHideTimer = new QTimer(this);
        m_previewHideTimer->setSingleShot(true);
        connect(m_previewHideTimer, &QTimer::timeout, this, [this] {
            if (m_backend->isPreviewing())
                hide();
            else
                QLOG_DEBUG() << "the preview stopped within its first second; the window stays";
        });
    }
    m_previewHideTimer->start(1000);
}

void NorvaltMainWindow::hidePreviewConfirmDialog()
{
    // The dialog exists only after the first request from the cast page, while the step that hides
    // it can come earlier.
    if (m_previewConfirm)
        m_previewConfirm->hide();
}

// The help document is opened from a copy in our cache folder; a faq.pdf of the user's own in
// the documents folder is never touched.
void NorvaltMainWindow::showHelp()
{
    QLOG_DEBUG() << "showHelp";
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // QFile::copy() does not create folders, and the cache folder may not exist yet.
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/faq.pdf");
    QFile old(path);
    // QFile::copy() refuses to overwrite, so an earlier copy is removed first. It is made writable
    // before that because some systems will not delete a read-only file.
    if (old.exists()) {
        old.setPermissions(QFileDevice::ReadUser | QFileDevice::WriteUser);
        old.remove();
    }
    // Also fails when the earlier copy could not be removed; no document is opened then.
    if (!QFile::copy(QStringLiteral(":/res/res/faq.pdf"), path))
        return;
    // A file copied out of Qt resources is read-only. The owner gets write access so that the next
    // call can replace it.
    QFile(path).setPermissions(QFileDevice::ReadUser | QFileDevice::WriteUser);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void NorvaltMainWindow::showAbout()
{
    // Made on first use and then reused. It has no Qt parent, so the unique_ptr is what deletes
    // it.
    if (!m_about) {
        m_about = std::make_unique<AboutDialog>();
    }
    m_about->show();
}

void NorvaltMainWindow::showFeedback()
{
    const QUrl page = menurules::serviceUrl(menurules::readServiceHost(), menurules::readServiceKey());
    // An empty address means there is no page to open, so the call ends with a log line that names
    // the two settings.
    if (page.isEmpty()) {
        QLOG_WARN() << "the customer-service page is not set up (/url/service_host, /url/service_key)";
        return;
    }
    QDesktopServices::openUrl(page);
}

void NorvaltMainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The distance from the window's corner to the pointer is kept for the whole drag. Pressed
        // at (500, 300) with the window at (400, 250), it is (100, 50); moving the pointer to
        // (520, 310) puts the window at (420, 260).
        m_dragOffset = event->globalPos() - pos();
        event->accept();
    }
    const uint32_t now = m_clock->tickCount();
    // Outside the left-button test, so a press of any button counts towards the gesture. The time
    // comes from m_clock, which setClock() can replace.
    if (m_gesture.press(now)) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

void NorvaltMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is checked as well as the flag, so the window does not stick to the pointer
    // if a release never reached it.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
    }
}

void NorvaltMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // The button is not looked at: any release ends the drag, and a new left press is needed to
    // begin another.
    Q_UNUSED(event)
    m_dragging = false;
}

void NorvaltMainWindow::on_btn_app_select_clicked(bool checked)
{
    if (!checked) {
        m_appList->hide();
        return;
    }
    // The picker sits lower when the extended screen's row is shown above the picker's row.
    const int top = m_backend->extendedScreenAvailable() ? 274 : 250;
    // The design coordinates are scaled like the rest of the window. At scale 1.5 the picker goes
    // to x 825 and y 375, or y 411 with the extended screen's row.
    m_appList->move(static_cast<int>(550 * m_scale), static_cast<int>(top * m_scale));
    // m_singleWindow goes along because m_hwnd holds the desktop window while a screen is
    // selected, which is not a choice from the picker.
    m_appList->updateWindowList(m_contentGroup, m_singleWindow, m_hwnd);
    m_appList->show();
    m_appList->raise();
}

void NorvaltMainWindow::hideAppListDialog()
{
    // The button must be unchecked together with the hiding. Left checked, its next click would
    // arrive as unchecked and hide a picker that is already hidden, so a second click would be
    // needed to open it.
    m_ui->btn_app_select->setChecked(false);
    m_appList->hide();
}
