/*
 * Shows a media file in a widget chosen by its kind, with players and PDF views made by a
 * MediaEngine and SVG files rendered by Qt. MediaPreview only picks the content widget; the player
 * and PDF widgets accept a null engine and then show a notice in place of their content. The
 * player widget pushes user input to its player and redraws its controls whenever the player
 * reports a change. SvgRenderedPreview reads, filters and parses on a worker thread, then takes
 * the finished renderer over on the GUI thread, where a generation counter drops results that a
 * later path has replaced.
 */
#include "app/views/editor/MediaPreview.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/Theme.h"
#include "app/views/editor/ImagePreview.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/MediaEngine.h"
#include "app/platform/SymbolGlyphs.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QSvgRenderer>
#include <QThread>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtConcurrent/QtConcurrentRun>

namespace kavrit {

MediaPreviewBackground::MediaPreviewBackground(QWidget *parent) : QWidget(parent) {}

void MediaPreviewBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ThemePalette::inset());
    QLinearGradient light(0, 0, 0, height());
    light.setColorAt(0, ThemePalette::white(0.018));
    light.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), light);
}

namespace {

// The square artwork of an audio file.
class AudioArtwork final : public QWidget {
public:
    explicit AudioArtwork(QWidget *parent) : QWidget(parent) { setFixedSize(210, 210); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        // The half pixel inset puts the one pixel outline, drawn last along this same path, on
        // whole pixels instead of smearing it over two.
        square.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 28, 28);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, ThemePalette::withOpacity(ThemePalette::accent(), 0.18));
        fill.setColorAt(1, ThemePalette::white(0.035));
        p.fillPath(square, fill);
        platform::SymbolGlyphs::paint(p, QRectF(rect()), QStringLiteral("waveform"),
                                      ThemePalette::withOpacity(ThemePalette::accent(), 0.82), symbolPixels(52));
        p.setPen(QPen(ThemePalette::divider(), 1));
        p.drawPath(square);
    }
};

// Formats milliseconds as m:ss, or h:mm:ss from one hour on. Part seconds are dropped and negative
// input counts as zero: 75000 gives 1:15, 3661000 gives 1:01:01, and -5 gives 0:00.
QString clock(qint64 ms)
{
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return l;
}

// Stands in for a player or a PDF view when the media module cannot be loaded: the program
// then still runs, and the preview says why it shows nothing.
class ModuleMissingBlock final : public EmptyStateBlock {
public:
    explicit ModuleMissingBlock(QWidget *parent)
        : EmptyStateBlock(QStringLiteral("exclamationmark.triangle"), L("shell.editor.media.failed.title"),
                          L("shell.editor.media.moduleMissing.body"), 420, nullptr, parent)
    {
        setObjectName(QStringLiteral("mediaModuleMissing"));
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // The base class got its texts as finished strings in the constructor, so they have to be
        // looked up again when the language changes.
        if (event->type() == QEvent::LanguageChange)
            setTexts(L("shell.editor.media.failed.title"), L("shell.editor.media.moduleMissing.body"));
        EmptyStateBlock::changeEvent(event);
    }
};

} // namespace

PlayerMediaPreview::PlayerMediaPreview(const QString &path, bool audioOnly, MediaEngine *engine, QWidget *parent)
    : MediaPreviewBackground(parent), m_audioOnly(audioOnly), m_engine(engine)
{
    setObjectName(audioOnly ? QStringLiteral("audioPreview") : QStringLiteral("videoPreview"));
    // Without an engine the constructor ends here, and the controls, the player and the labels
    // stay null. setPath checks the engine first, so syncControls, which uses the controls
    // unchecked, is not reached in this state.
    if (!engine) {
        m_missing = new ModuleMissingBlock(this);
        (new QVBoxLayout(this))->addWidget(m_missing);
        return;
    }
    auto *controls = new QWidget(this);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    m_play = new IconButton(QStringLiteral("play.fill"), QString(), false, 28, controls);
    m_position = new QSlider(Qt::Horizontal, controls);
    m_position->setObjectName(QStringLiteral("playerPosition"));
    m_time = label(clock(0), ThemePalette::monoFont(), ThemePalette::textSecondary(), controls);
    row->addWidget(m_play);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);
    controls->setFixedHeight(audioOnly ? 64 : 40);

    auto *column = new QVBoxLayout(this);
    if (audioOnly) {
        column->setContentsMargins(24, 0, 24, 0);
        column->setSpacing(16);
        column->addStretch(1);
        column->addWidget(new AudioArtwork(this), 0, Qt::AlignHCenter);
        m_title = label(QString(), ThemePalette::titleFont(), ThemePalette::textPrimary(), this);
        m_title->setAlignment(Qt::AlignHCenter);
        m_extension = label(QString(), ThemePalette::monoFont(), ThemePalette::textSecondary(), this);
        m_extension->setAlignment(Qt::AlignHCenter);
        auto *names = new QVBoxLayout;
        names->setSpacing(4);
        names->addWidget(m_title);
        names->addWidget(m_extension);
        column->addLayout(names);
        controls->setMaximumWidth(560);
        column->addWidget(controls, 0, Qt::AlignHCenter);
        // A centred widget gets its size hint instead of the full column width, so the minimum
        // keeps the slider long enough to use, while the maximum above stops it from growing past
        // 560.
        controls->setMinimumWidth(320);
        column->addStretch(1);
    } else {
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        // Created before setPath runs at the end of the constructor, because makePlayer is handed
        // this view. For audio m_video stays null, and the player is made without a view.
        m_video = engine->makeVideoView(this);
        column->addWidget(m_video, 1);
        column->addWidget(controls);
    }

    connect(m_play, &IconButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
    });
    // sliderMoved fires only while the user drags the handle. The setValue calls in syncControls
    // therefore do not come back here as seeks.
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->setPosition(value);
    });
    setPath(path);
}

// The player goes before the video view it draws into.
PlayerMediaPreview::~PlayerMediaPreview() { m_player.reset(); }

void PlayerMediaPreview::setPath(const QString &path)
{
    // The same path is ignored only while a player exists, so the first call always creates one.
    if (!m_engine || (path == m_path && m_player))
        return;
    m_path = path;
    // The old player goes before the new one is made, so two players never hold the same video
    // view at once.
    m_player.reset();
    m_player = m_engine->makePlayer(path, m_video);
    // The callback captures this without a guard, which holds because the player is owned by this
    // widget and is destroyed in its destructor.
    m_player->onChanged = [this] { syncControls(); };
    if (m_title) {
        m_title->setText(titleOf(path));
        m_extension->setText(extensionOf(path));
    }
    // Sets the controls to the new player's state at once, without waiting for its first change
    // report.
    syncControls();
}

QString PlayerMediaPreview::title() const
{
    return m_title ? m_title->text() : QString();
}

QString PlayerMediaPreview::extensionLine() const
{
    return m_extension ? m_extension->text() : QString();
}

// Cuts at the last dot, and only if something stands before it: "a.tar.gz" gives "a.tar", while
// ".profile" has its dot at index 0 and stays whole. extensionOf uses the same test, giving "GZ"
// for the first and an empty string for the second.
QString PlayerMediaPreview::titleOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString PlayerMediaPreview::extensionOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1).toUpper() : QString();
}

// Copies the player's state into the button, slider and time text. It runs after each switch of
// file and on each change the player reports; without a player everything reads as zero and
// paused.
void PlayerMediaPreview::syncControls()
{
    const bool playing = m_player && m_player->isPlaying();
    m_play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    const qint64 duration = m_player ? m_player->duration() : 0;
    const qint64 position = m_player ? m_player->position() : 0;
    // The range is set before the value, since a slider clamps its value to the current range.
    // Milliseconds are 64 bit and the slider takes int, so both are capped at 2147483647, about
    // 24.8 days.
    m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    // While the user holds the handle it is left alone; otherwise playback would pull it out from
    // under the mouse. The time text goes on following the player.
    if (!m_position->isSliderDown())
        m_position->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
    m_time->setText(clock(position) + QStringLiteral(" / ") + clock(duration));
}

PdfMediaPreview::PdfMediaPreview(const QString &path, MediaEngine *engine, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pdfPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (!engine) {
        // On the players' ground, as the document view would be.
        auto *ground = new MediaPreviewBackground(this);
        m_missing = new ModuleMissingBlock(ground);
        (new QVBoxLayout(ground))->addWidget(m_missing);
        column->addWidget(ground);
        return;
    }
    m_document = engine->makePdf(ThemePalette::inset(), this);
    column->addWidget(m_document->view());
    setPath(path);
}

PdfMediaPreview::~PdfMediaPreview() = default;

void PdfMediaPreview::setPath(const QString &path)
{
    // A path that is set again reloads only if its document has not become ready, so a failed or
    // unfinished load can be repeated.
    if (!m_document || (path == m_path && m_document->isReady()))
        return;
    m_path = path;
    m_document->load(path);
}

namespace SvgContent {

// Copies the document token by token from reader to writer and leaves out the tokens that are not
// wanted. Malformed XML gives an empty array, not the part copied so far.
QByteArray ownContentOnly(const QByteArray &svg)
{
    QXmlStreamReader reader(svg);
    // Names and namespace declarations pass through as written.
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // True if an href, with or without a prefix, holds something other than a data URI or a
    // fragment. "#shape" and " DATA:image/png" stay, because the value is trimmed and the scheme
    // compared without case; "pic.png" counts as elsewhere, and so does an empty value.
    const auto refersElsewhere = [](const QXmlStreamAttributes &attributes) {
        for (const QXmlStreamAttribute &a : attributes) {
            const QStringView name = a.qualifiedName();
            if (name != QLatin1String("href") && !name.endsWith(QLatin1String(":href")))
                continue;
            const QString value = a.value().trimmed().toString();
            if (!value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) && !value.startsWith(u'#'))
                return true;
        }
        return false;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            break;
        // External entities and style sheets go with the document type and instructions.
        if (reader.isDTD() || reader.isProcessingInstruction())
            continue;
        // Namespace processing is off, so a prefix is still part of the name and is cut here:
        // "svg:image" gives "image". Without a colon lastIndexOf returns -1, and mid(0) keeps the
        // whole name.
        const QStringView local = reader.qualifiedName().mid(reader.qualifiedName().lastIndexOf(u':') + 1);
        if (reader.isStartElement()
            && (local == QLatin1String("image") || local == QLatin1String("feImage") || local == QLatin1String("use"))
            && refersElsewhere(reader.attributes())) {
            // Reads on to the matching end tag, so the element's children and its end tag are
            // dropped with it and the output stays balanced.
            reader.skipCurrentElement();
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    return reader.hasError() ? QByteArray() : out;
}

} // namespace SvgContent

SvgRenderedPreview::SvgRenderedPreview(const QString &path, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("svgRendered"));
    setPath(path);
}

SvgRenderedPreview::~SvgRenderedPreview() = default;

void SvgRenderedPreview::setPath(const QString &path)
{
    // The generation test lets the very first call through even for an empty path, which equals
    // the initial m_path. After that the same path is never read again, even if the file has
    // changed on disk.
    if (path == m_path && (m_loaded || m_generation > 0))
        return;
    m_path = path;
    const quint64 generation = ++m_generation;
    m_loaded = false;
    m_renderer.reset();
    QThread *gui = thread();
    using Renderer = std::shared_ptr<QSvgRenderer>;
    // The worker captures only the path and the GUI thread, not the widget, which may be destroyed
    // while the file is still being read.
    QFuture<Renderer> rendered = QtConcurrent::run([path, gui]() -> Renderer {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray own = SvgContent::ownContentOnly(file.readAll());
        // Made here, used and freed on the GUI thread, whichever thread lets go of it last.
        Renderer renderer(new QSvgRenderer(own), [](QSvgRenderer *r) { r->deleteLater(); });
        // Has to happen on the worker, since a QObject can only be pushed away from the thread it
        // lives in. The deleter's deleteLater then runs in the GUI thread's event loop.
        renderer->moveToThread(gui);
        return renderer;
    });
    whenReady(rendered, this, [this, generation](const Renderer &renderer) {
        // A file switched to since this read started wins.
        if (generation != m_generation)
            return;
        m_renderer = renderer;
        // Loaded means that the attempt is over. An unreadable file arrives as a null renderer, so
        // isLoaded is true while isValid is false.
        m_loaded = true;
        if (m_renderer && m_renderer->animated())
            connect(m_renderer.get(), &QSvgRenderer::repaintNeeded, this, qOverload<>(&QWidget::update));
        update();
    });
}

bool SvgRenderedPreview::isLoaded() const
{
    return m_loaded;
}

bool SvgRenderedPreview::isValid() const
{
    return m_renderer && m_renderer->isValid();
}

void SvgRenderedPreview::paintEvent(QPaintEvent *)
{
    if (!m_renderer || !m_renderer->isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QSizeF size = m_renderer->defaultSize();
    if (size.isEmpty())
        size = m_renderer->viewBoxF().size();
    if (size.isEmpty())
        return;
    const QRectF space = QRectF(rect()).adjusted(12, 12, -12, -12);
    // The smaller ratio fits the whole picture and keeps its proportions, enlarging small ones
    // too. In a 224 x 124 widget the space is 200 x 100; a 100 x 100 picture gets min(2, 1) = 1
    // and is drawn at (62, 12).
    const double scale = std::min(space.width() / size.width(), space.height() / size.height());
    // A widget narrower or lower than the 24 pixels of margin makes the space, and so the scale,
    // negative; zero then draws at no size instead of mirrored.
    const QSizeF shown = size * std::max(scale, 0.0);
    const QRectF target(space.center().x() - shown.width() / 2, space.center().y() - shown.height() / 2, shown.width(),
                        shown.height());
    m_renderer->render(&p, target);
}

// Only the image preview takes the byte count. The other kinds are handed the shared engine and
// deal with a null one themselves.
MediaPreview::MediaPreview(FileMediaKind kind, const QString &path, qint64 byteCount, QWidget *parent)
    : QWidget(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("mediaPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    switch (kind) {
    case FileMediaKind::image: m_content = new ImageMediaPreview(path, byteCount, this); break;
    case FileMediaKind::video: m_content = new PlayerMediaPreview(path, false, MediaEngine::shared(), this); break;
    case FileMediaKind::audio: m_content = new PlayerMediaPreview(path, true, MediaEngine::shared(), this); break;
    case FileMediaKind::pdf: m_content = new PdfMediaPreview(path, MediaEngine::shared(), this); break;
    }
    column->addWidget(m_content);
}

} // namespace kavrit
