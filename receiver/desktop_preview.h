#pragma once

// The preview window: shows the receiver's screen live (pictures from ImageLoader) and sends the
// user's presses, drags, releases and the toolbar's Home/Back keys to it (desktop_eventhelper).
// One window lives as long as the main window; startPreview/stopPreview run a preview in it.

#include <QByteArray>
#include <QPoint>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QPropertyAnimation;
class QPushButton;
class ImageLoader;
class PreviewDecoder;
class desktop_eventhelper;
class desktop_preview_toolbar;

namespace Ui {
class desktop_preview;
}

class desktop_preview : public QWidget
{
    Q_OBJECT

public:
    explicit desktop_preview(QWidget *parent = nullptr);
    ~desktop_preview() override;

    // The window hidden while a preview runs and shown again when it stops.
    void setMainWindow(QWidget *mainWindow);

    // Starts the screenshot loader and the event sender for the receiver at castIp (dotted IPv4)
    // and shows the window; the main window is hidden. While a preview of the same address runs
    // it only shows the window again; another address restarts both workers.
    void startPreview(const QString &castIp);
    // Stops and deletes both workers, hides the window, shows the main window and puts
    // "Loading..." back in the picture area.
    void stopPreview();
    // True between startPreview and stopPreview.
    bool isPreviewing() const;
    // Hands one picture to the decoder (off the GUI thread; only the newest waiting picture is
    // decoded). A JPEG of at most 8K pixels is then shown stretched over the picture area;
    // anything else changes nothing (logged). Nothing happens while no preview runs.
    void showImage(const QByteArray &image);
    // The running preview's decoder, null while none runs (diagnostics and tests).
    const PreviewDecoder *decoder() const { return m_decoder; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void closeButtonEvent(bool checked);
    void toggleFullscreen();
    void showNormalWindow();
    void showToolBar();
    void hideToolBar();
    void showRightMenu();
    void hideRightMenu();
    void onMenuClicked(int hint);
    void on_btn_close_clicked();
    void on_btn_mini_clicked();
    void showPicture(const QImage &picture);

private:
    enum class Gesture { None, Drag, Touch };

    void applyFullscreenLook();
    void placeToolbarAndArrow();
    QPoint picturePos(const QPoint &windowPos) const;
    void stopWorkers();

    QScopedPointer<Ui::desktop_preview> m_ui;
    QWidget *m_mainWindow = nullptr;
    QPushButton *m_btnResize = nullptr;
    QPushButton *m_arrowButton = nullptr;
    desktop_preview_toolbar *m_toolbar = nullptr;
    QPropertyAnimation *m_showAnimation = nullptr;
    QPropertyAnimation *m_hideAnimation = nullptr;

    std::unique_ptr<ImageLoader> m_loader;
    // Made and deleted with the loader: a picture of a stopped preview is never shown.
    PreviewDecoder *m_decoder = nullptr;
    std::unique_ptr<desktop_eventhelper> m_sender;
    // The window manager drags the window (the pointer is its until the button goes up).
    bool m_systemMove = false;
    bool m_systemMoveTried = false;
    QString m_previewAddress;
    bool m_fullScreen = false;
    QPoint m_toolbarHiddenPos;
    QPoint m_toolbarShownPos;
    QPoint m_dragOffset;
    Gesture m_gesture = Gesture::None;
};
