#pragma once

#include <QMainWindow>

class QLabel;
class QPushButton;
class QWidget;

// The program's one top-level window: a frameless, translucent window whose visible panel is the
// left part; the strip on the right stays transparent.
class NorvaltMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit NorvaltMainWindow(QWidget *parent = nullptr);
    ~NorvaltMainWindow() override;

    // Centres the visible panel (not the whole window) on the primary screen.
    void moveToCenter();

    // The left offset that centring adds for the panel: 350 at scale 1.
    int panelOffset() const { return m_panelOffset; }

    // x and y for a window of windowSize on a screen of screenSize, with the panel offset.
    static QPoint centredPosition(const QSize &screenSize, const QSize &windowSize, int panelOffset);

private slots:
    void on_btn_close_clicked();

private:
    void buildForm();

    float m_scale = 1.0f;
    int m_panelOffset = 350;
    QWidget *m_shadow = nullptr;
    QLabel *m_logo = nullptr;
    QPushButton *m_close = nullptr;
};
