#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QColor;
class QWidget;

namespace kavrit {

// A player of one local file, paused until told to play.
class MediaEnginePlayer {
public:
    virtual ~MediaEnginePlayer() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 ms) = 0;

    // Set by the owner; called on the GUI thread when the playing state, the duration or the
    // position changes.
    std::function<void()> onChanged;
};

// A PDF document in a view of its own, scaled to the width, pages one under another.
class MediaEnginePdf {
public:
    virtual ~MediaEnginePdf() = default;

    // Belongs to the parent it was made with.
    virtual QWidget *view() const = 0;
    // Another file, fitted to the width; an unreadable one leaves the view empty.
    virtual void load(const QString &path) = 0;
    virtual bool isReady() const = 0;
    virtual int pageCount() const = 0;
};

// Qt Multimedia and Qt PDF, which live in a module of their own (loaded by
// MediaEngine::shared()): nothing here names their types, so a start that shows no player, no
// PDF and no PDF thumbnail maps neither them nor the codecs and sound libraries they pull.
class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    // The engine, loaded on first use (on the GUI thread); null when its module cannot be
    // loaded, with the reason logged once.
    static MediaEngine *shared();
    static bool isLoaded();

    // A widget that shows the video of the players given it, keeping the aspect ratio.
    virtual QWidget *makeVideoView(QWidget *parent) = 0;
    // A paused player of `path`; its picture goes to `videoView` (one of makeVideoView) unless null.
    virtual std::unique_ptr<MediaEnginePlayer> makePlayer(const QString &path, QWidget *videoView) = 0;
    // An empty document view on the `ground` colour.
    virtual std::unique_ptr<MediaEnginePdf> makePdf(const QColor &ground, QWidget *parent) = 0;
    // The first page of a PDF within `pixels`, or a null image; safe on any thread.
    virtual QImage renderFirstPdfPage(const QString &path, QSize pixels) = 0;
};

} // namespace kavrit

// The module's one entry point.
extern "C" kavrit::MediaEngine *kavrit_media_engine();
