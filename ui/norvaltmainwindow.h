#pragma once

#include "foundation/clock.h"
#include "receiver/deviceinfo.h"
#include "menurules.h"
#include "pagerules.h"

#include <QMainWindow>
#include <QScopedPointer>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>

namespace Ui {
class NorvaltMainWindow;
}

class AboutDialog;
class ApplistWidgetV2;
class MainWindowBackend;
class PreviewConfirmDialog;
class QAction;
class QActionGroup;
class QButtonGroup;
class QMenu;
class QTimer;

// The program's one top-level window and the hub of the client: a frameless, translucent window
// whose visible panel is the left part. It owns the cast controller, discovery, the connection
// manager of the receiver in use and the preview (through its backend), and turns what they
// report into page changes: searching, nothing found, receiver list, connected, casting.
class NorvaltMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // With the real cast controller, discovery, connection manager and preview.
    explicit NorvaltMainWindow(QWidget *parent = nullptr);
    // With the given backend, which the window takes over (tests pass fakes).
    explicit NorvaltMainWindow(MainWindowBackend *backend, QWidget *parent = nullptr);
    ~NorvaltMainWindow() override;

    // Centres the visible panel (not the whole window) on the primary screen.
    void moveToCenter();
    void showLoading(const QString &text);
    void refreshDevices();
    void initCastContent();
    void startCast();
    void stopCast();
    void bringCastWindowToFront();

    // The left offset that centring adds for the panel: 350 at scale 1.
    int panelOffset() const { return m_panelOffset; }
    float scale() const { return m_scale; }
    // x and y for a window of windowSize on a screen of screenSize, with the panel offset.
    static QPoint centredPosition(const QSize &screenSize, const QSize &windowSize, int panelOffset);

    // For tests and the walk-through: the form's objects and the window's state.
    Ui::NorvaltMainWindow *form() const { return m_ui.data(); }
    int currentPage() const;
    bool isSearching() const { return m_searching; }
    unsigned long captureWindow() const { return m_hwnd; }
    bool isSingleWindow() const { return m_singleWindow; }
    QButtonGroup *contentGroup() const { return m_contentGroup; }
    QTimer *searchTimer() const { return m_searchTimer.get(); }
    QString receiverName() const { return m_deviceName; }

    // The menus, the tray icon and the window picker, for tests and screenshots.
    QMenu *optionsMenu() const { return m_optionsMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QMenu *trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    ApplistWidgetV2 *appList() const { return m_appList; }
    PreviewConfirmDialog *previewConfirm() const { return m_previewConfirm.get(); }
    AboutDialog *aboutDialog() const { return m_about.get(); }
    // Where the options and help menus open, in global coordinates.
    QPoint menuPosition(QWidget *button, QMenu *menu) const;
    // The clock of the hidden gesture and of the spacing of cast restarts (tests hand in their
    // own); it must outlive the window.
    void setClock(const Clock &clock) { m_clock = &clock; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void on_btn_close_clicked();
    void deviceAvailibleList(const DeviceInfoList &data);
    void on_btn_refresh_clicked();
    void on_clicked_connect_device(QString ip, bool iswindow, QString name);
    void updatePageWidget(int code);
    void on_btn_start_cast_clicked();
    void on_btn_disconnect_clicked();
    void on_btn_dis_cast_clicked();
    void on_btn_app_select_clicked(bool checked);
    void castWindowSelect(int select);
    void on_btn_refresh_2_clicked();
    void trunToUnfindDevice();
    void on_btn_menu_clicked();
    void on_btn_question_clicked();
    void startTVMirror();
    void discastAndStartPreView();
    void showHelp();
    void showAbout();
    void showFeedback();
    void enableTouch();
    void enableSound();
    void enableMouse();
    void changeAspectRadioFullScreen();
    void changeAspectRadioKeepRatio();
    void speedFirst();
    void qualityFirst();
    void closeApp();
    // The help menu's Hide: without a tray icon the window is minimised instead, as on closing.
    void hideWindow();
    void hideAppListDialog();
    void systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void castState(int state);

private:
    void construct();
    void createActions();
    void createMenus();
    void createTrayIcon();
    void showPopupMenu(QWidget *button, QMenu *menu);
    void hideAfterPreviewStart();
    void hidePreviewConfirmDialog();
    void initScale();
    void scaleFonts();
    pagerules::Context context() const;
    void run(const QVector<pagerules::Step> &steps);
    void leaveExtendedScreen();
    void restartCast();
    void onRestartTimer();
    unsigned long pickerWindowAt(int id) const;

    QScopedPointer<Ui::NorvaltMainWindow> m_ui;
    MainWindowBackend *m_backend = nullptr;
    float m_scale = 1.0f;
    QString m_deviceName;
    QString m_deviceIp;
    unsigned long m_hwnd = 0;
    static constexpr int kScreenId = -3;  // the content group's ids of the two screen choices
    static constexpr int kExtendId = -4;
    bool m_searching = false;
    std::unique_ptr<QTimer> m_searchTimer;
    bool m_singleWindow = false;
    QButtonGroup *m_contentGroup = nullptr;
    int m_panelOffset = 350;
    bool m_castRunning = false;
    uint32_t m_lastRestart = 0;
    int m_pendingRestarts = 0;
    QTimer *m_restartTimer = nullptr;

    // Menus, tray and options.
    QAction *m_hideAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_faqAction = nullptr;
    QAction *m_feedbackAction = nullptr;
    QActionGroup *m_aspectGroup = nullptr;
    QAction *m_fullScreenAction = nullptr;
    QAction *m_keepRatioAction = nullptr;
    QAction *m_soundAction = nullptr;
    QAction *m_mouseAction = nullptr;
    QAction *m_touchAction = nullptr;
    QAction *m_tvMirrorAction = nullptr;
    QActionGroup *m_streamModeGroup = nullptr;
    QAction *m_speedAction = nullptr;
    QAction *m_qualityAction = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QMenu *m_displayModeMenu = nullptr;
    QMenu *m_screenModeMenu = nullptr;
    QMenu *m_castContentMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    ApplistWidgetV2 *m_appList = nullptr;
    // Dialogs of their own, without a parent; they go with the window.
    std::unique_ptr<AboutDialog> m_about;
    std::unique_ptr<PreviewConfirmDialog> m_previewConfirm;
    QTimer *m_previewHideTimer = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
    menurules::PressGesture m_gesture;
    const Clock *m_clock = &Clock::system();
};
