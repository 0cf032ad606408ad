#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace kavrit {

class AttachmentThumbnailCache;
class ChatSurfaceComposer;

// The shared thumbnail cache of every attachment view.
AttachmentThumbnailCache &attachmentThumbnails();

// A file's thumbnail in a square, or the symbol of its kind until one arrives.
class AttachmentThumbnail : public QWidget {
    Q_OBJECT
public:
    AttachmentThumbnail(const QString &path, double size, bool preview, QWidget *parent = nullptr);
    void setPath(const QString &path);
    bool hasImage() const { return !m_image.isNull(); }
    // The symbol shown without an image: "photo", "film", "waveform", "doc.richtext" or "doc".
    static QString fallbackSymbol(const QString &path);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();

    QString m_path;
    double m_size;
    bool m_preview;
    QString m_key;
    QImage m_image;
};

// One attached file: its thumbnail (the remove button while hovered) and its name. Resting on
// it for 0.14 s asks the owner for the hover preview.
class AttachmentChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int hoverDelayMs = 140;

    explicit AttachmentChip(const QString &path, QWidget *parent = nullptr);
    const QString &path() const { return m_path; }
    bool hovering() const { return m_hovering; }
    QWidget *removeButton() const { return m_remove; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void previewRequested(const QString &path, bool show);
    void removeRequested(const QString &path);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovering(bool hovering);
    void startDelay();

    QString m_path;
    bool m_hovering = false;
    bool m_overRemove = false;
    AttachmentThumbnail *m_thumbnail;
    QWidget *m_remove;
    QTimer *m_delay;
};

// The larger preview of a file: the thumbnail, its name and its type.
class AttachmentHoverPreview : public QWidget {
    Q_OBJECT
public:
    AttachmentHoverPreview(const QString &path, double width, QWidget *parent = nullptr);
    static QString typeDescription(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The composer's row of attachment chips; the owner shows one preview at a time.
class AttachmentsRow : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentsRow(ChatSurfaceComposer *composer, QWidget *parent = nullptr);
    void rebuild();
    QStringList shownPaths() const;
    const QString &previewedPath() const { return m_previewed; }

private:
    QPointer<ChatSurfaceComposer> m_composer;
    QString m_previewed;
    QWidget *m_preview = nullptr;
    QList<AttachmentChip *> m_chips;   // those shown, in order
};

} // namespace kavrit
