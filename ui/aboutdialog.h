#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class AboutDialog;
}

// The program's version, the legal notice from the translations and a link to the maker's
// website (a setting). Shown modeless; OK or the close button hide it.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    static const char *const kVersionName;

    // The dialog at a scale (dialogmetrics::scaleForLargerSide of the primary screen).
    static QSize dialogSize(float scale);
    // The rich text of the website line: the prefix, then a link whose href is quoted and whose
    // address is escaped both in the href and in the shown text.
    static QString websiteHtml(const QString &prefix, const QString &address);

    // Opens in the middle of the primary monitor.
    void setVisible(bool visible) override;

private slots:
    void on_btn_OK_clicked();
    void on_btn_close_clicked();

private:
    QScopedPointer<Ui::AboutDialog> m_ui;
    float m_scale = 1.0f;
};
