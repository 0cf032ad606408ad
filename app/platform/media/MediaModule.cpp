// The media module: Qt Multimedia and Qt PDF behind the MediaEngine interface. Built as a
// module the program loads on its first player, PDF view or PDF thumbnail, so start-up maps
// neither them nor the codec and sound libraries they bring.
#include "app/platform/MediaEngine.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QColor>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPalette>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

namespace kavrit {
namespace {

class Player final : public MediaEnginePlayer {
public:
    Player(const QString &path, QWidget *videoView) : m_player(new QMediaPlayer)
    {
        // The output goes with the player. With no sound device at all Qt's FFmpeg backend
        // crashes in its render thread on play, so the player then plays without sound.
        if (!QMediaDevices::audioOutputs().isEmpty())
            m_player->setAudioOutput(new QAudioOutput(m_player));
        if (auto *video = qobject_cast<QVideoWidget *>(videoView))
            m_player->setVideoOutput(video);
        m_player->setSource(QUrl::fromLocalFile(path));
        const auto changed = [this] {
            if (onChanged)
                onChanged();
        };
        QObject::connect(m_player, &QMediaPlayer::playbackStateChanged, m_player, changed);
        QObject::connect(m_player, &QMediaPlayer::durationChanged, m_player, changed);
        QObject::connect(m_player, &QMediaPlayer::positionChanged, m_player, changed);
    }

    ~Player() override
    {
        onChanged = nullptr;
        m_player->pause();
        delete m_player;
    }

    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    bool isPlaying() const override { return m_player->playbackState() == QMediaPlayer::PlayingState; }
    qint64 duration() const override { return m_player->duration(); }
    qint64 position() const override { return m_player->position(); }
    void setPosition(qint64 ms) override { m_player->setPosition(ms); }

private:
    QMediaPlayer *m_player;
};

class Pdf final : public MediaEnginePdf {
public:
    // The document is the view's sibling made before it, so it goes first: a document deleted
    // with the view, as its child, would tell the half-destroyed view that it closed.
    Pdf(const QColor &ground, QWidget *parent) : m_document(new QPdfDocument(parent)), m_view(new QPdfView(parent))
    {
        m_view->setPageMode(QPdfView::PageMode::MultiPage);
        m_view->setPageSpacing(12);
        m_view->setDocumentMargins(QMargins(12, 12, 12, 12));
        QPalette palette = m_view->palette();
        palette.setColor(QPalette::Dark, ground);
        palette.setColor(QPalette::Window, ground);
        palette.setColor(QPalette::Base, ground);
        m_view->setPalette(palette);
        m_view->setBackgroundRole(QPalette::Dark);
        m_view->viewport()->setBackgroundRole(QPalette::Dark);
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setDocument(m_document);
    }

    QWidget *view() const override { return m_view; }

    void load(const QString &path) override
    {
        if (!m_document)
            return;
        m_document->close();
        m_document->load(path);
        m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }

    bool isReady() const override { return m_document && m_document->status() == QPdfDocument::Status::Ready; }
    int pageCount() const override { return m_document ? m_document->pageCount() : 0; }

private:
    // Both belong to the parent widget.
    QPointer<QPdfDocument> m_document;
    QPointer<QPdfView> m_view;
};

class Engine final : public MediaEngine {
public:
    QWidget *makeVideoView(QWidget *parent) override
    {
        auto *video = new QVideoWidget(parent);
        video->setAspectRatioMode(Qt::KeepAspectRatio);
        return video;
    }

    std::unique_ptr<MediaEnginePlayer> makePlayer(const QString &path, QWidget *videoView) override
    {
        return std::make_unique<Player>(path, videoView);
    }

    std::unique_ptr<MediaEnginePdf> makePdf(const QColor &ground, QWidget *parent) override
    {
        return std::make_unique<Pdf>(ground, parent);
    }

    QImage renderFirstPdfPage(const QString &path, QSize pixels) override
    {
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
            return {};
        const QSizeF page = document.pagePointSize(0);
        return page.isEmpty() ? QImage() : document.render(0, page.scaled(QSizeF(pixels), Qt::KeepAspectRatio).toSize());
    }
};

} // namespace
} // namespace kavrit

extern "C" Q_DECL_EXPORT kavrit::MediaEngine *kavrit_media_engine()
{
    static kavrit::Engine engine;
    return &engine;
}
