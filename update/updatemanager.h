#pragma once

#include "updateconfig.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkReply;
class QWidget;
class UpdateMessageDialog;
class UpdateProgressDialog;
class VersionUpdate;

// Asks the update server once whether a newer version exists and wires the offer, the download
// and the install hand-over together. Lives on the GUI thread, as a child of the main window.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    // Hands the verified package to the desktop; true when the opener was started.
    using Opener = std::function<bool(const QString &path)>;
    // Whether the desktop has a system tray, from which a hidden main window can be shown again.
    using TrayCheck = std::function<bool()>;

    explicit UpdateManager(QObject *parent = nullptr);
    ~UpdateManager() override;

    // Sends the check request; the answer arrives later on the event loop.
    void checkUpdate(UpdateConfig config);

    // Replaces the desktop opener (tests inject their own).
    void setOpener(Opener opener);
    // Replaces the system tray test (tests inject their own).
    void setTrayCheck(TrayCheck check);

    VersionUpdate *versionUpdate() const { return m_versionUpdate.get(); }
    UpdateMessageDialog *messageDialog() const { return m_messageDialog.get(); }
    UpdateProgressDialog *progressDialog() const { return m_progressDialog.get(); }

    // The answer time-out of the check request.
    static const int kCheckTimeoutMs = 12000;

signals:
    void EventAlreadyNewestVersion();

private slots:
    void checkUpdateResult();
    void checkTimeout();

private:
    void install(const QString &path);
    void showParentWhenNothingElseShows();

    QNetworkAccessManager m_network;
    QNetworkReply *m_checkReply = nullptr;
    QTimer m_timer;
    // Made in this order and deleted in the reverse one.
    std::unique_ptr<VersionUpdate> m_versionUpdate;
    std::unique_ptr<UpdateProgressDialog> m_progressDialog;
    std::unique_ptr<UpdateMessageDialog> m_messageDialog;
    QWidget *m_parentWidget = nullptr;
    Opener m_opener;
    TrayCheck m_trayCheck;
    bool m_exitAsked = false;  // the progress dialog's Cancel asked the program to end
};
