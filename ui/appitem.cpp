#include "appitem.h"

#include "applistrules.h"
#include "ui_appitem.h"

#include "platform/screen.h"

#include <QFontMetrics>

#include <algorithm>

AppItem::AppItem(QWidget *parent, const QString &title, const QPixmap &pixmap, unsigned long window)
    : QWidget(parent), ui(new Ui::AppItem), m_title(title), m_pixmap(pixmap), m_window(window)
{
    ui->setupUi(this);
    ui->label_name->setText(m_title);

    const QSize screen = platform::primaryScreenSize();
    const int larger = std::max(screen.width(), screen.height());
    const float scale = applistrules::scaleFor(larger);
    const int side = static_cast<int>(25 * scale);
    if (!m_pixmap.isNull())
        ui->label_icon->setPixmap(m_pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation));

    QFont font = ui->label_name->font();
    font.setPixelSize(static_cast<int>(22 * scale));
    font.setWeight(QFont::Normal);
    ui->label_name->setFont(font);
    const QFontMetrics metrics(font);
    ui->label_name->setText(metrics.elidedText(m_title, Qt::ElideRight, applistrules::titleWidth(larger)));
}

AppItem::~AppItem() = default;

QString AppItem::shownTitle() const
{
    return ui->label_name->text();
}

QPushButton *AppItem::selectButton() const
{
    return ui->btn_select;
}

QPixmap AppItem::shownIcon() const
{
    const QPixmap *shown = ui->label_icon->pixmap();
    return shown ? *shown : QPixmap();
}
