/*
 * Decides when a window needs a shape and builds that shape from a picture's alpha. paintedRegion
 * goes down the rows: rowRuns lists a row's painted stretches, rows with equal runs extend one
 * band, and addBand turns a finished band into rectangles.
 */
#include "shaperules.h"

#include <QVector>

namespace shaperules {

bool needsShape(platform::sysinfo::Compositor state)
{
    switch (state) {
    case platform::sysinfo::Compositor::Absent:
    case platform::sysinfo::Compositor::CheckFailed:
        return true;
    case platform::sysinfo::Compositor::Present:
    case platform::sysinfo::Compositor::NoDisplay:
        break;
    }
    return false;
}

namespace {

// The runs of one row as [start, end) pairs.
void rowRuns(const QRgb *row, int width, int minAlpha, QVector<int> *runs)
{
    runs->clear();
    int x = 0;
    while (x < width) {
        while (x < width && qAlpha(row[x]) < minAlpha)
            ++x;
        if (x == width)
            break;
        const int start = x;
        while (x < width && qAlpha(row[x]) >= minAlpha)
            ++x;
        runs->append(start);
        runs->append(x);
    }
}

void addBand(const QVector<int> &runs, int top, int bottom, QVector<QRect> *rects)
{
    for (int i = 0; i + 1 < runs.size(); i += 2)
        rects->append(QRect(runs[i], top, runs[i + 1] - runs[i], bottom - top));
}

}  // namespace

QRegion paintedRegion(const QImage &picture, int minAlpha)
{
    if (picture.isNull())
        return QRegion();
    if (!picture.hasAlphaChannel())
        return QRegion(picture.rect());
    // Premultiplying keeps the alpha as it is.
    QImage image = picture;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);

    // Bands in y-x order that do not overlap, as QRegion keeps them.
    QVector<QRect> rects;
    QVector<int> band;
    QVector<int> runs;
    int bandTop = 0;
    for (int y = 0; y < image.height(); ++y) {
        rowRuns(reinterpret_cast<const QRgb *>(image.constScanLine(y)), image.width(), minAlpha, &runs);
        // An equal row only extends the open band. With the run [2, 5) in rows 0 to 3 and other
        // runs in row 4, the band is closed at y = 4 as QRect(2, 0, 3, 4). At row 0 the band is
        // still empty, so closing it adds nothing.
        if (y > 0 && runs == band)
            continue;
        addBand(band, bandTop, y, &rects);
        band.swap(runs);
        bandTop = y;
    }
    // No differing row follows the last band, so it is closed here.
    addBand(band, bandTop, image.height(), &rects);

    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), rects.size());
    return region;
}

}  // namespace shaperules
