#pragma once

#include "core/docs/FileOpening.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPdfDocument;
class QPdfView;
class QSlider;
class QSvgRenderer;
class QVideoWidget;

namespace kavrit {

class IconButton;

// The backdrop of the image and player previews: a faint top light over the inset ground.
class MediaPreviewBackground : public QWidget {
public:
    explicit MediaPreviewBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Video or audio of a local file with its own controls; never starts playing by itself.
// Audio shows artwork, the file's name and its extension above the controls.
class PlayerMediaPreview : public MediaPreviewBackground {
    Q_OBJECT
public:
    PlayerMediaPreview(const QString &path, bool audioOnly, QWidget *parent = nullptr);
    ~PlayerMediaPreview() override;

    // Switches to another file with a new paused player; the same file changes nothing.
    void setPath(const QString &path);
    QMediaPlayer *player() const { return m_player; }
    QString title() const;
    QString extensionLine() const;

    // The title and extension line of an audio file's name.
    static QString titleOf(const QString &path);
    static QString extensionOf(const QString &path);

private:
    void syncControls();

    bool m_audioOnly;
    QString m_path;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QVideoWidget *m_video = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_extension = nullptr;
    IconButton *m_play = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
};

// A PDF document, scaled to the width, pages one under another.
class PdfMediaPreview : public QWidget {
    Q_OBJECT
public:
    explicit PdfMediaPreview(const QString &path, QWidget *parent = nullptr);
    // Another file loads and fits; the document shown already keeps its page and zoom.
    void setPath(const QString &path);
    QPdfDocument *document() const { return m_document; }
    QPdfView *view() const { return m_view; }

private:
    QString m_path;
    QPdfDocument *m_document;
    QPdfView *m_view;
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
