#pragma once

#include "core/docs/FileOpening.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QSlider;
class QSvgRenderer;

namespace kavrit {

class EmptyStateBlock;
class IconButton;
class MediaEngine;
class MediaEnginePdf;
class MediaEnginePlayer;

// The backdrop of the image and player previews: a faint top light over the inset ground.
class MediaPreviewBackground : public QWidget {
public:
    explicit MediaPreviewBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Video or audio of a local file with its own controls; never starts playing by itself.
// Audio shows artwork, the file's name and its extension above the controls. Without an
// engine (its module could not be loaded) it says so instead.
class PlayerMediaPreview : public MediaPreviewBackground {
    Q_OBJECT
public:
    PlayerMediaPreview(const QString &path, bool audioOnly, MediaEngine *engine, QWidget *parent = nullptr);
    ~PlayerMediaPreview() override;

    // Switches to another file with a new paused player; the same file changes nothing.
    void setPath(const QString &path);
    MediaEnginePlayer *player() const { return m_player.get(); }
    EmptyStateBlock *moduleMissing() const { return m_missing; }
    QString title() const;
    QString extensionLine() const;

    // The title and extension line of an audio file's name.
    static QString titleOf(const QString &path);
    static QString extensionOf(const QString &path);

private:
    void syncControls();

    bool m_audioOnly;
    MediaEngine *m_engine;
    QString m_path;
    std::unique_ptr<MediaEnginePlayer> m_player;
    QWidget *m_video = nullptr;
    EmptyStateBlock *m_missing = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_extension = nullptr;
    IconButton *m_play = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
};

// A PDF document, scaled to the width, pages one under another; without an engine it says
// that the module could not be loaded.
class PdfMediaPreview : public QWidget {
    Q_OBJECT
public:
    PdfMediaPreview(const QString &path, MediaEngine *engine, QWidget *parent = nullptr);
    ~PdfMediaPreview() override;
    // Another file loads and fits; the document shown already keeps its page and zoom.
    void setPath(const QString &path);
    // Null without an engine.
    MediaEnginePdf *document() const { return m_document.get(); }
    EmptyStateBlock *moduleMissing() const { return m_missing; }

private:
    QString m_path;
    std::unique_ptr<MediaEnginePdf> m_document;
    EmptyStateBlock *m_missing = nullptr;
};

namespace SvgContent {
// The SVG with every image reference that would load another file or a remote resource taken
// out (inline data images and references inside the document stay), so the preview shows
// this file and nothing else. Scripts never run in the renderer.
QByteArray ownContentOnly(const QByteArray &svg);
} // namespace SvgContent

// The rendered SVG file, read and parsed off the GUI thread, fitted into the space.
class SvgRenderedPreview : public QWidget {
    Q_OBJECT
public:
    explicit SvgRenderedPreview(const QString &path, QWidget *parent = nullptr);
    ~SvgRenderedPreview() override;
    void setPath(const QString &path);
    bool isLoaded() const;
    bool isValid() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    quint64 m_generation = 0;
    std::shared_ptr<QSvgRenderer> m_renderer;
    bool m_loaded = false;
};

// The preview of a media file by its kind: image viewer, video or audio player, PDF view.
class MediaPreview : public QWidget {
    Q_OBJECT
public:
    MediaPreview(FileMediaKind kind, const QString &path, qint64 byteCount, QWidget *parent = nullptr);
    FileMediaKind kind() const { return m_kind; }
    QWidget *content() const { return m_content; }

private:
    FileMediaKind m_kind;
    QWidget *m_content;
};

} // namespace kavrit
