#pragma once

// Pictures for the preview's tests, encoded as a receiver would send them (or as it must not).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// A picture of one colour in a format Qt writes ("JPG", "PNG", "BMP", ...).
inline QByteArray encodedPicture(const QSize &size, const char *format, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return bytes;
}

// A small JPEG whose header announces another size (up to 65535 x 65535): a picture "bomb".
inline QByteArray jpegAnnouncing(const QSize &size)
{
    QByteArray bytes = encodedPicture(QSize(16, 16), "JPG");
    const int sof = bytes.indexOf(QByteArray::fromHex("ffc0"));
    bytes[sof + 5] = char(size.height() >> 8);
    bytes[sof + 6] = char(size.height());
    bytes[sof + 7] = char(size.width() >> 8);
    bytes[sof + 8] = char(size.width());
    return bytes;
}

inline QByteArray svgPicture()
{
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                             "<rect width=\"64\" height=\"64\" fill=\"blue\"/></svg>");
}
