#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class messageBox;
}

// A small frameless box: a dark title bar with the program's name, one message line and an OK
// button. It deletes itself when closed; its caller runs it with exec().
class messageBox : public QDialog
{
    Q_OBJECT
public:
    explicit messageBox(QWidget *parent = nullptr);
    ~messageBox() override;

    void setText(const QString &message);

    // The text pixel size for a primary screen of the given size.
    static int pixelSizeFor(const QSize &screen);
    // Where a box of boxSize sits on a screen with that rectangle (desktop coordinates).
    static QPoint positionFor(const QRect &screen, const QSize &boxSize);

private slots:
    void on_btn_close_clicked();

private:
    QScopedPointer<Ui::messageBox> m_ui;
};
