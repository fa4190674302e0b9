#pragma once

#include <QDialog>
#include <QPointer>
#include <QScopedPointer>
#include <QTimer>

class QPropertyAnimation;
namespace Ui {
class Toast;
}

// The process-wide transient notice: a dark, partly transparent panel with one line of white
// text that fades in on the primary screen, stays for a while and fades out. Worker threads
// only emit showMessageSignal; everything else runs on the GUI thread.
class Toast : public QDialog
{
    Q_OBJECT
public:
    // The one toast of the process, created on first use (on the GUI thread) and never deleted.
    static Toast *instance();

    // Geometry of the panel on a primary screen with this rectangle (desktop coordinates).
    struct Layout
    {
        QSize size;
        QPoint pos;
        int pixelSize = 0;
    };
    static Layout layoutFor(const QRect &screen);
    // The panel grown for a text that does not fit the layout's one line: as wide as the line
    // needs (textWidth, the label's padding and the corners added), at most 90 % of the screen,
    // and as tall as the lines the text then wraps to (lineHeight each); centred again by the
    // same rule. A text that fits keeps the layout as it is.
    static Layout fitText(const QRect &screen, const Layout &layout, int textWidth, int lineHeight);

    static const int kDefaultMs = 2000;
    static const int kFadeMs = 350;

    // For tests: whether a fade-out is under way.
    bool fadingOut() const { return !m_fadeOut.isNull(); }
    QString text() const;

signals:
    void showMessageSignal(const QString &message, int millsecond);

public slots:
    void showMessage(const QString &message, int millsecond);
    void toast(const QString &message);

protected:
    explicit Toast(QWidget *parent = nullptr);
    ~Toast() override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyLayout(const QString &text = QString());
    void fadeIn();
    void fadeOut();

    QTimer m_timer;
    QScopedPointer<Ui::Toast> m_ui;
    QPointer<QPropertyAnimation> m_fadeIn;
    QPointer<QPropertyAnimation> m_fadeOut;
};
