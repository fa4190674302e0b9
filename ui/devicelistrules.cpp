/*
 * Keeps the receiver rows as plain data, so that a view only has to replay the changes. A
 * discovery batch goes through mergeBatch, which updates rows, rowByIp and recent together and
 * reports its steps; refresh then compares the rows with recent and starts a new listening period.
 * rows and rowByIp must hold the same records, so a removal or an append touches both. The
 * remaining functions keep no state of their own.
 */
#include "devicelistrules.h"

#include "receiver/discoveryrules.h"

namespace devicelist {

bool identical(const DeviceInfo &a, const DeviceInfo &b)
{
    return a.ip == b.ip && a.flags == b.flags && a.name == b.name;
}

bool changed(const DeviceInfo &a, const DeviceInfo &b)
{
    return a.ip == b.ip && (a.name != b.name || a.flags != b.flags);
}

unsigned capabilityBits(const QString &flags)
{
    bool ok = false;
    // Text that does not parse gives 0 and so claims no capability; "240" has both 0x200 and 0x40
    // set.
    const uint bits = flags.trimmed().toUInt(&ok, 16);
    return ok ? bits : 0u;
}

bool isWindow(const QString &flags)
{
    return capabilityBits(flags) & 0x200u;
}

bool havePassword(const QString &flags)
{
    return capabilityBits(flags) & 0x40u;
}

void Records::clear()
{
    rows.clear();
    rowByIp.clear();
    recent.clear();
}

namespace {

// The row of an address; only called for an address that has one. Rows are few (at most
// kMaxReceivers) and this runs only when a receiver changed or went.
int rowIndex(const QList<DeviceInfo> &rows, const QString &ip)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).ip == ip)
            return i;
    }
    return -1;
}

// The row a quiet newcomer takes, or -1 (discovery::displacedBy over the rows' reply counts).
int displacedRow(const Records &records, int newcomerReplies)
{
    if (discovery::isNoisy(newcomerReplies))
        return -1;
    QVector<int> replies;
    replies.reserve(records.rows.size());
    int kept = -1;
    for (const DeviceInfo &row : records.rows) {
        // Taken before the append, the size is this row's index; kept stays -1 when that receiver
        // has no row.
        if (row.ip == records.kept)
            kept = replies.size();
        replies.append(row.replies);
    }
    return discovery::displacedBy(replies, newcomerReplies, kept);
}

}  // namespace

MergeResult mergeBatch(Records &records, const QList<DeviceInfo> &batch, int maxRows)
{
    // The newest record of each address, in the order the addresses first appear.
    QHash<QString, int> position;
    QList<DeviceInfo> newest;
    for (const DeviceInfo &r : batch) {
        const auto at = position.constFind(r.ip);
        if (at != position.constEnd()) {
            // A later record replaces the earlier one in its place: A1, B1, A2 becomes A2, B1.
            newest[*at] = r;
        } else {
            position.insert(r.ip, newest.size());
            newest.append(r);
        }
    }

    MergeResult result;
    for (const DeviceInfo &r : qAsConst(newest)) {
        const auto row = records.rowByIp.find(r.ip);
        const bool listed = row != records.rowByIp.end();
        if (!listed && records.rows.size() >= maxRows) {
            const int victim = displacedRow(records, r.replies);
            if (victim < 0) {
                ++result.refused;
                continue;
            }
            // The address is noted before removeAt, after which victim would index another row.
            result.displaced.append(records.rows.at(victim).ip);
            records.rowByIp.remove(records.rows.at(victim).ip);
            records.rows.removeAt(victim);
            result.ops.append({RowOp::Kind::Remove, victim, DeviceInfo()});
        }
        // Must be asked before the insert below, which would make the address look already heard.
        if (!records.recent.contains(r.ip))
            result.newlyHeard.append(r.ip);
        records.recent.insert(r.ip, r);
        // The iterator is still valid here: the removal from rowByIp above happens only for an
        // unlisted address.
        if (listed && identical(*row, r)) {
            row->replies = r.replies;
            records.rows[rowIndex(records.rows, r.ip)].replies = r.replies;
            continue;
        }
        if (listed) {
            // A changed record moves to the end: with rows A, B, C, a new B gives Remove 1, then
            // Append 2.
            const int stale = rowIndex(records.rows, r.ip);
            records.rows.removeAt(stale);
            result.ops.append({RowOp::Kind::Remove, stale, DeviceInfo()});
        }
        records.rowByIp.insert(r.ip, r);
        records.rows.append(r);
        result.ops.append({RowOp::Kind::Append, records.rows.size() - 1, r});
    }
    return result;
}

QVector<int> refresh(Records &records)
{
    QVector<int> removed;
    int i = 0;
    while (i < records.rows.size()) {
        const DeviceInfo &row = records.rows.at(i);
        const auto heard = records.recent.constFind(row.ip);
        if (heard == records.recent.constEnd() || !identical(*heard, row)) {
            // row refers into rows, so its address is used before removeAt. i stays put because
            // the next row slides into its place: dropping the first two of three rows returns 0,
            // 0.
            records.rowByIp.remove(row.ip);
            records.rows.removeAt(i);
            removed.append(i);
        } else {
            ++i;
        }
    }
    records.recent.clear();
    return removed;
}

bool tickRefreshes(int tickNumber)
{
    return tickNumber % 2 == 0;
}

AddressCheck checkAddress(QString &stored, const QString &current)
{
    if (stored.isEmpty()) {
        stored = current;
        return AddressCheck::Stored;
    }
    if (stored != current) {
        stored = current;
        return AddressCheck::Changed;
    }
    return AddressCheck::Same;
}

int rowHeight(int larger)
{
    // 1920 gives 80 and 2560 gives 106, rounded down.
    return larger > 960 ? larger * 80 / 1920 : 80;
}

int elideWidth(int larger)
{
    return larger > 960 ? static_cast<int>(static_cast<float>(larger) * 310.0f / 1920.0f) : 310;
}

float rowScale(int larger)
{
    return larger > 960 ? static_cast<float>(larger) / 1920.0f : 1.0f;
}

}  // namespace devicelist
