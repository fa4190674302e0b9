#pragma once

#include "receiver/deviceinfo.h"
#include "devicelistrules.h"
#include "foundation/hardinfomanager.h"

#include <QListWidget>
#include <QMutex>

#include <functional>
#include <memory>

class NorvaltPasswordDialog;
class QTimer;

// The receivers that discovery reports, one row each (name and Connect), kept in step with the
// discovery batches: a receiver that stops answering is dropped by the refresh on every second
// 4000 ms tick, and a change of the PC's own address empties the list. When the list is full, a
// quiet receiver takes the row of a sender that answers unasked (devicelist::mergeBatch). A click on Connect
// becomes connect_device_signal, after the PIN dialog when the receiver asks for a PIN.
class QuorixDeviceListView : public QListWidget
{
    Q_OBJECT

public:
    explicit QuorixDeviceListView(QWidget *parent = nullptr);
    ~QuorixDeviceListView() override;

    // Merges one discovery batch; the caller keeps the list.
    void addDevices(const DeviceInfoList *devices);
    void clearList();
    void updateListView();
    void showEmptyView();
    void addRow(const DeviceInfo &record);

    // The receiver connected to last: its row is never given to another receiver when the list
    // is full (for the rest of the run; nothing is stored).
    void keepReceiver(const QString &ip) { m_records.kept = ip; }

    // The rows' records, in row order.
    const QList<DeviceInfo> &rows() const { return m_records.rows; }
    // Receivers heard since the last refresh (one per address).
    int recentCount() const { return m_records.recent.size(); }
    int rowHeight() const { return m_rowHeight; }

    // Asks the user for the receiver's PIN and checks it; true when it was accepted. By default
    // the PIN dialog, made on first use and kept. Tests put their own in its place.
    using PinPrompt = std::function<bool(const QString &ip)>;
    void setPinPrompt(PinPrompt prompt) { m_pinPrompt = std::move(prompt); }
    // The address source of the 4000 ms tick; by default the adapter query.
    using AddressSource = std::function<QString()>;
    void setAddressSource(AddressSource source) { m_addressSource = std::move(source); }
    // The refresh timer (tests drive the ticks themselves).
    QTimer *refreshTimer() const { return m_timer.get(); }

signals:
    void connect_device_signal(QString ip, bool isWindow, QString name);

public slots:
    void connect_device(QString ip, bool isWindow, QString name, bool havePassword);
    void updateNetwork();

private:
    void removeRow(int index);
    void runPinRequest(const QString &ip, bool isWindow, const QString &name);
    bool askPin(const QString &ip);

    devicelist::Records m_records;
    QMutex m_mutex;
    int m_refused = 0;    // receivers turned away since the last refresh (the list was full)
    int m_displaced = 0;  // noisy senders' rows given to quiet ones since the last refresh
    int m_rowHeight = 80;
    // Without a parent; the timer goes before the dialog.
    std::unique_ptr<NorvaltPasswordDialog> m_pinDialog;
    std::unique_ptr<QTimer> m_timer;
    QString m_localIp;
    HardInfoManager m_hardInfo;
    int m_ticks = 0;
    bool m_pinRequestPending = false;
    PinPrompt m_pinPrompt;
    AddressSource m_addressSource;
};
