#include "norvaltmainwindow.h"

#include "platform/screen.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

NorvaltMainWindow::NorvaltMainWindow(QWidget *parent) : QMainWindow(parent)
{
    buildForm();
    setWindowTitle(tr("Kestrelink"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_panelOffset = static_cast<int>(350 * m_scale);
}

NorvaltMainWindow::~NorvaltMainWindow() = default;

void NorvaltMainWindow::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("NorvaltMainWindow"));
    resize(950, 574);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto *outer = new QHBoxLayout(central);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    m_shadow = new QWidget(central);
    m_shadow->setObjectName(QStringLiteral("widget_shadow"));
    m_shadow->setStyleSheet(
        QStringLiteral("QWidget #widget_shadow{border-image:url(:/res/res/bg_dialog.png);}"));
    auto *strip = new QWidget(central);
    strip->setObjectName(QStringLiteral("widget_16"));
    outer->addWidget(m_shadow, 600);
    outer->addWidget(strip, 350);

    // The shadow's margin around the panel proper.
    auto *shadowLayout = new QVBoxLayout(m_shadow);
    shadowLayout->setSpacing(0);
    shadowLayout->setContentsMargins(0, 0, 0, 0);
    shadowLayout->addStretch(30);
    auto *middle = new QHBoxLayout();
    middle->setSpacing(0);
    middle->addStretch(30);
    auto *main = new QWidget(m_shadow);
    main->setObjectName(QStringLiteral("widget_main"));
    middle->addWidget(main, 540);
    middle->addStretch(30);
    shadowLayout->addLayout(middle, 514);
    shadowLayout->addStretch(30);

    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    auto *title = new QWidget(main);
    title->setObjectName(QStringLiteral("widget_title_hs"));
    auto *titleLayout = new QHBoxLayout(title);
    titleLayout->setSpacing(0);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addSpacing(33);
    m_logo = new QLabel(tr("Screen Share"), title);
    m_logo->setObjectName(QStringLiteral("label_logo"));
    QFont logoFont = m_logo->font();
    logoFont.setPointSize(15);
    m_logo->setFont(logoFont);
    m_logo->setStyleSheet(QStringLiteral("color:#4E7CFF;"));
    titleLayout->addWidget(m_logo, 180);
    titleLayout->addStretch(246);
    m_close = new QPushButton(title);
    m_close->setObjectName(QStringLiteral("btn_close"));
    m_close->setFixedSize(24, 24);
    m_close->setStyleSheet(QStringLiteral(
        "QPushButton#btn_close{background:none;border-radius:0px;"
        "border-image:url(:/res/res/ic_delete.png);}"
        "QPushButton#btn_close:hover{border-image:url(:/res/res/ic_delete_left.png);}"));
    titleLayout->addWidget(m_close, 0, Qt::AlignVCenter);
    titleLayout->addSpacing(21);
    mainLayout->addWidget(title, 72);

    auto *line = new QWidget(main);
    line->setObjectName(QStringLiteral("widget_line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QWidget #widget_line{background:#60ffffff;}"));
    mainLayout->addWidget(line, 1);

    auto *body = new QWidget(main);
    body->setObjectName(QStringLiteral("widget_body"));
    mainLayout->addWidget(body, 442);

    setCentralWidget(central);
    QMetaObject::connectSlotsByName(this);
}

QPoint NorvaltMainWindow::centredPosition(const QSize &screenSize, const QSize &windowSize,
                                          int panelOffset)
{
    return QPoint((panelOffset + screenSize.width() - windowSize.width()) / 2,
                  (screenSize.height() - windowSize.height()) / 2);
}

void NorvaltMainWindow::moveToCenter()
{
    move(centredPosition(platform::primaryScreenSize(), size(), m_panelOffset));
}

void NorvaltMainWindow::on_btn_close_clicked()
{
    QCoreApplication::exit(0);
}
