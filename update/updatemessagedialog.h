#pragma once

#include <QByteArray>
#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class UpdateMessageDialog;
}

// Offers a newer version with its release notes: Upgrade or Cancel. Escape only hides it (the
// dialog's own reject()); the window's close button ends the program.
class UpdateMessageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateMessageDialog(QWidget *parent = nullptr);
    ~UpdateMessageDialog() override;

    int offeredVersionCode() const { return m_versionCode; }

signals:
    void EventdownLoadVersion();
    void EventCancel();
    void EventIgnore();

public slots:
    void on_BtnOk_clicked();
    void on_BtnCancel_clicked();
    // The whole answer of the update server.
    void Slot_EventNewVersion(QByteArray data);
    void on_BtnIgnore_clicked();

public:
    // Shown in the middle of the primary monitor, each time anew.
    void setVisible(bool visible) override;

protected:
    // The window's close button (Alt+F4 too): the program ends.
    void closeEvent(QCloseEvent *event) override;

private:
    QScopedPointer<Ui::UpdateMessageDialog> m_ui;
    int m_versionCode = 0;
    bool m_forceUpdate = false;
};
