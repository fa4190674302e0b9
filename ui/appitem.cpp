/*
 * Builds one picker row from a title, icon and window id, scaling icon, font and title width by
 * the larger side of the primary screen. The full title stays in title(), while shownTitle()
 * returns the text after elision.
 */
#include "appitem.h"

#include "applistrules.h"
#include "ui_appitem.h"

#include "platform/screen.h"

#include <QFontMetrics>

#include <algorithm>

AppItem::AppItem(QWidget *parent, const QString &title, const QPixmap &pixmap, unsigned long window)
    : QWidget(parent), m_ui(new Ui::AppItem), m_title(title), m_pixmap(pixmap), m_window(window)
{
    m_ui->setupUi(this);
    m_ui->label_name->setText(m_title);

    const QSize screen = platform::primaryScreenSize();
    const int larger = std::max(screen.width(), screen.height());
    const float scale = applistrules::scaleFor(larger);
    // Truncated: a larger side of 3840 gives scale 2 and a 50 pixel icon, 1366 gives 17.
    const int side = static_cast<int>(25 * scale);
    if (!m_pixmap.isNull())
        m_ui->label_icon->setPixmap(m_pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation));

    QFont font = m_ui->label_name->font();
    font.setPixelSize(static_cast<int>(22 * scale));
    font.setWeight(QFont::Normal);
    m_ui->label_name->setFont(font);
    const QFontMetrics metrics(font);
    // Measured with the font just set, since the cut depends on its glyph widths.
    m_ui->label_name->setText(metrics.elidedText(m_title, Qt::ElideRight, applistrules::titleWidth(larger)));
}

AppItem::~AppItem() = default;

QString AppItem::shownTitle() const
{
    return m_ui->label_name->text();
}

QPushButton *AppItem::selectButton() const
{
    return m_ui->btn_select;
}

QPixmap AppItem::shownIcon() const
{
    const QPixmap *shown = m_ui->label_icon->pixmap();
    return shown ? *shown : QPixmap();
}
