/*
 * Judges whether a file can serve as a holder's photo and loads the picture to show. check names
 * the first fault it finds, while picture silently falls back to the no-photo image.
 */
#include "holders/HolderPhoto.h"

#include "common/Globals.h"
#include "holders/CardStore.h"
#include "platform/FileGuard.h"

#include <QFileInfo>
#include <QImageReader>

namespace HolderPhoto {

namespace {

QPixmap read(const QString& path, const QSize& size) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize full = reader.size();
    // Large pictures are decoded at the size they are shown.
    if (full.isValid() && size.isValid() && (full.width() > 2 * size.width() || full.height() > 2 * size.height()))
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    return QPixmap::fromImageReader(&reader);
}

} // namespace

// The tests on path and file size come first, so the image reader only opens files within
// MaxBytes.
Fault check(const QString& path) {
    if (path.size() > CardStore::PhotoWidth)
        return Fault::PathTooLong;
    const QFileInfo info(path);
    if (path.trimmed().size() < 5 || !info.isFile() || !FileGuard::ownedFile(path).isEmpty())
        return Fault::Missing;
    if (info.size() > MaxBytes)
        return Fault::TooLarge;
    QImageReader reader(path);
    if (!reader.canRead() || !reader.size().isValid())
        return Fault::NotImage;
    return Fault::None;
}

QPixmap noPhoto(const QSize& size) { return read(NoPhotoFile, size); }

QPixmap picture(const QString& photoField, const QSize& size, bool* fromFile) {
    const QString path = photoField.trimmed();
    if (fromFile)
        *fromFile = false;
    if (path.size() >= 5 && QFileInfo(path).isFile() && QFileInfo(path).size() <= MaxBytes &&
        FileGuard::ownedFile(path).isEmpty()) {
        // A file can pass the tests above and still fail to decode; the null pixmap then leads to
        // noPhoto, with fromFile left false.
        QPixmap p = read(path, size);
        if (!p.isNull()) {
            if (fromFile)
                *fromFile = true;
            return p;
        }
    }
    return noPhoto(size);
}

} // namespace HolderPhoto
