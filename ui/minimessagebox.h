#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class MiniMessagebox;
}

// A small modeless message window: a dark title bar, one centred message and an OK button.
// The main window keeps one for the whole run and shows it again with each new message.
class MiniMessagebox : public QDialog
{
    Q_OBJECT
public:
    explicit MiniMessagebox(QWidget *parent = nullptr);
    ~MiniMessagebox() override;

    // Puts text into the box and shows it without waiting; a box already shown keeps its place
    // and comes to the front.
    void showTip(const QString &text);

    struct Sizing
    {
        QSize size;
        int titlePixels = 0;
        int tipPixels = 0;
    };
    static Sizing sizingFor(int screenWidth);

    QString tipText() const;

    // Opens in the middle of the primary monitor.
    void setVisible(bool visible) override;

private slots:
    void on_btn_ok_clicked();
    void on_btn_close_clicked();

private:
    QScopedPointer<Ui::MiniMessagebox> m_ui;
};
