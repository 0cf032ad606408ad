/*
 * Decodes image bytes, writes them again as PNG files in one folder and notes in memory which chat
 * surface each file belongs to. Closing a surface deletes the files noted for it. Files of an
 * earlier run are in no such table, so they are found by their name pattern instead. An empty
 * folder path turns saving and cleaning off.
 */
#include "app/views/chat/composer/PastedImages.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/UserRuntimeDir.h"
#include "core/chatsurface/ChatRules.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace kavrit {
namespace {

const QString filePattern = QStringLiteral("image-*.png");

} // namespace

PastedImageStore::PastedImageStore(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
    if (m_folder.isEmpty()) {
        const QString runtime = platform::UserRuntimeDir::path();
        if (!runtime.isEmpty())
            m_folder = runtime + QStringLiteral("/attachments");
    }
}

std::optional<QString> PastedImageStore::save(const QByteArray &imageData, const QUuid &surfaceID)
{
    if (m_folder.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(imageData);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return std::nullopt;
    if (!QDir().mkpath(m_folder))
        return std::nullopt;
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Eight hex digits of a fresh UUID make the name, as in "image-3F2504E0.png", which
    // filePattern has to keep matching.
    const QString name = QStringLiteral("image-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper()
                         + QStringLiteral(".png");
    const QString path = m_folder + u'/' + name;
    if (!platform::writeFileAtomically(path, png, platform::FileAccess::ownerOnly).ok())
        return std::nullopt;
    // Noted only after the write succeeded, so a failed save leaves nothing to release.
    m_files[surfaceID].append(path);
    return path;
}

void PastedImageStore::releaseSurface(const QUuid &surfaceID)
{
    // take() also drops the entry, so a second release finds an empty list.
    for (const QString &path : m_files.take(surfaceID))
        QFile::remove(path);
}

void PastedImageStore::removeLeftovers()
{
    if (m_folder.isEmpty())
        return;
    const QDir dir(m_folder);
    for (const QFileInfo &entry : dir.entryInfoList({filePattern}, QDir::Files | QDir::NoSymLinks))
        QFile::remove(entry.filePath());
    // The pattern matches this run's files too, so their entries go with them.
    m_files.clear();
}

bool savePastedImage(PastedImageStore &store, const QByteArray &imageData, const QUuid &surfaceID, QStringList &attachments)
{
    const auto path = store.save(imageData, surfaceID);
    if (!path)
        return false;
    ChatRules::addAttachment(attachments, *path);
    return true;
}

} // namespace kavrit
