/*
 * Registers an icon font and sets single glyphs in it on widgets. Both setIcon overloads share
 * m_iconFont and set its size on each call; setFont copies the font, so widgets set earlier keep
 * their size.
 */
#include "iconhelper.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

IconHelper::IconHelper(QObject *parent) : QObject(parent)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/res/fontawesome-webfont.ttf"));
    // A failed registration gives -1 and so an empty family, leaving m_iconFont at the default
    // font.
    const QString family = familyFrom(id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id));
    if (!family.isEmpty()) {
        m_iconFont = QFont(family);
        m_hasFont = true;
    }
}

QString IconHelper::familyFrom(const QStringList &families)
{
    return families.isEmpty() ? QString() : families.first();
}

void IconHelper::setIcon(QLabel *label, QChar glyph, int pointSize)
{
    m_iconFont.setPointSize(pointSize);
    label->setFont(m_iconFont);
    label->setText(glyph);
}

void IconHelper::setIcon(QPushButton *button, QChar glyph, int pointSize)
{
    m_iconFont.setPointSize(pointSize);
    button->setFont(m_iconFont);
    button->setText(glyph);
}
