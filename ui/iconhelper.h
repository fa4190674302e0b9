#pragma once

#include <QFont>
#include <QObject>

class QLabel;
class QPushButton;

// Puts a single glyph of an icon font on a label or a button. The font file is registered once
// per helper; without it the widgets keep the application font.
class IconHelper : public QObject
{
public:
    explicit IconHelper(QObject *parent = nullptr);

    void setIcon(QLabel *label, QChar glyph, int pointSize = 10);
    void setIcon(QPushButton *button, QChar glyph, int pointSize = 10);

    // The family to use from what registering the font file gave; empty for none.
    static QString familyFrom(const QStringList &families);
    bool hasIconFont() const { return m_hasFont; }

private:
    QFont m_iconFont;
    bool m_hasFont = false;
};
