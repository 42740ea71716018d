#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Holder pictures: a path in Card.Photo, shown from the file, "NoPhoto.bmp" when there is none.
namespace HolderPhoto {

constexpr qint64 MaxBytes = 16 * 1024 * 1024;

enum class Fault { None, Missing, TooLarge, NotImage, PathTooLong };
// Whether a chosen file can be a holder's picture (before its path is stored).
Fault check(const QString& path);

// The picture for a stored Photo value, read at about the given size: the file when the trimmed
// value has at least 5 characters and names a readable picture, else NoPhotoFile. *fromFile
// tells which.
QPixmap picture(const QString& photoField, const QSize& size, bool* fromFile = nullptr);
QPixmap noPhoto(const QSize& size);

} // namespace HolderPhoto
