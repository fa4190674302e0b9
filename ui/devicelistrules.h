#pragma once

// The receiver list's bookkeeping, apart from its widgets: how a discovery batch is merged into
// the rows, which rows a refresh drops, when the PC's address change empties the list, and what a
// row's capability text means. QuorixDeviceListView applies the operations to its items.

#include "receiver/deviceinfo.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVector>

namespace devicelist {

// The same receiver reported the same way: address, name and capability text all equal.
bool identical(const DeviceInfo &a, const DeviceInfo &b);
// The same address with another name or capability text: the row is to be replaced.
bool changed(const DeviceInfo &a, const DeviceInfo &b);

// The capability text read as an unsigned hexadecimal number; 0 when it is none.
unsigned capabilityBits(const QString &flags);
bool isWindow(const QString &flags);      // bit 0x200
bool havePassword(const QString &flags);  // bit 0x40

// One change to the rows, in the order it is to be applied to the list's items.
struct RowOp
{
    enum class Kind { Remove, Append };
    Kind kind;
    int index;          // Remove: the row's index at the moment of the removal; Append: new index
    DeviceInfo record;  // Append: the new row's record
};

// At most this many receivers (addresses) are listed: a host that answers from ever new
// addresses cannot grow the list, or the work of one batch, without bound.
constexpr int kMaxReceivers = 64;

// The list's records apart from its widgets. There is at most one row per address, so rows and
// the receivers heard since the last refresh are looked up by address, not searched. Each row's
// record carries its sender's latest reply count (DeviceInfo::replies), which decides whose row
// a quiet receiver takes when the list is full.
struct Records
{
    QList<DeviceInfo> rows;              // one per row, in row order
    QHash<QString, DeviceInfo> rowByIp;  // the same records by address
    QHash<QString, DeviceInfo> recent;   // the newest record of each address heard since the last refresh
    // The address of the receiver connected to last in this run: its row is never given to
    // another (kept across clear(), in memory only).
    QString kept;
    void clear();
};

struct MergeResult
{
    QVector<RowOp> ops;
    QStringList newlyHeard;  // addresses heard for the first time since the last refresh, in order
    int refused = 0;         // records of new addresses turned away because the list is full
    QStringList displaced;   // addresses whose rows went to quiet newcomers, in order
};

// Merges one batch: only the newest record of each address counts (one update per receiver per
// batch). A record identical to its address's row changes nothing but the row's reply count; one
// that differs (name or capability text) removes that row and gets a new one at the end; a new
// address gets a row at the end while fewer than maxRows are listed. When the list is full, a new
// address whose sender is quiet takes the place of the noisiest noisy row, other than the kept
// one (discovery::displacedBy): a flood from many addresses, first to fill the list, cannot keep
// a receiver off it. Every record kept becomes its address's entry in recent.
MergeResult mergeBatch(Records &records, const QList<DeviceInfo> &batch, int maxRows = kMaxReceivers);

// The refresh: drops every row whose address was not heard since the last refresh or was last
// heard with another record, then empties recent. Returns the removals, each index taken at the
// moment of its removal.
QVector<int> refresh(Records &records);

// The refresh runs on every second tick of the 4000 ms timer (the 2nd, 4th, ...).
bool tickRefreshes(int tickNumber);

// The PC's address on a tick: the first one is only stored; a later different one (also to or
// from "UNKNOWN IP") empties the list. `stored` is updated.
enum class AddressCheck { Stored, Same, Changed };
AddressCheck checkAddress(QString &stored, const QString &current);

// Row height and the name's elide width for a primary screen whose larger side is `larger`.
int rowHeight(int larger);
int elideWidth(int larger);
float rowScale(int larger);

}  // namespace devicelist
