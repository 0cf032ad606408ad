#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kavrit {

// Images pasted or dropped into a chat composer, kept as PNG files in the per-user private
// runtime folder ("attachments" in it). A chat's files are removed when the chat closes;
// whatever an earlier run left is removed at start.
class PastedImageStore : public QObject {
    Q_OBJECT
public:
    // The folder defaults to the per-user runtime folder's "attachments".
    explicit PastedImageStore(QString folder = {}, QObject *parent = nullptr);

    const QString &folder() const { return m_folder; }
    // Decodes the image (any format Qt reads) and writes it as "image-XXXXXXXX.png" owned by
    // the chat surface; none when it does not decode or cannot be written.
    std::optional<QString> save(const QByteArray &imageData, const QUuid &surfaceID);
    // Removes the files pasted into that chat.
    void releaseSurface(const QUuid &surfaceID);
    // Removes every pasted image in the folder (those of an earlier run).
    void removeLeftovers();

private:
    QString m_folder;
    QHash<QUuid, QStringList> m_files;
};

// Saves a pasted image and attaches it to the composer's list; false when nothing was
// attached (the key then goes on to the text editor).
bool savePastedImage(PastedImageStore &store, const QByteArray &imageData, const QUuid &surfaceID, QStringList &attachments);

} // namespace kavrit
