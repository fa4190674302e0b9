#include "norvaltmainwindow.h"

#include <QLabel>
#include <QVBoxLayout>

NorvaltMainWindow::NorvaltMainWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Kestrelink"));
    setStyleSheet(QStringLiteral("background-color:#20242f; color:white;"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("NorvaltClient"), this), 0, Qt::AlignCenter);
    resize(800, 520);
}
