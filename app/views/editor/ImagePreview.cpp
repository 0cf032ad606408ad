/*
 * Decodes an image file on a worker thread and shows the result in a scrollable canvas with a zoom
 * toolbar and an info pill floating above it. setPath resets the state and starts the decode; its
 * result goes through showState, which picks the spinner, the failure block or the image. Zoom,
 * resize and language changes end in relayout, which derives button states, texts and geometry
 * from the fit flag, the zoom and the decoded image. The canvas keeps no scale of its own: it asks
 * the preview for the displayed size at each paint.
 */
#include "app/views/editor/ImagePreview.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace kavrit {

namespace ImageDecoding {

// Checks the size before any pixel is decoded, so a file whose format reports no size up front
// also yields none.
std::optional<Result> decode(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The cast makes the product 64-bit, since two large int sides could overflow. The bound is
    // inclusive: 10000 by 10000 is exactly 100,000,000 and still decodes, taking about 381 MB at
    // four bytes a pixel.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
        return std::nullopt;
    Result result;
    // A single-frame file of an animated format counts as a still, so no movie is started for it.
    result.animated = reader.supportsAnimation() && reader.imageCount() > 1;
    if (!reader.read(&result.image) || result.image.isNull())
        return std::nullopt;
    return result;
}

} // namespace ImageDecoding

namespace {

// Blank space on each side of the image. fitScale subtracts it and relayout adds it back, so both
// must use the same value for a fitted image to fill the viewport without scrolling.
constexpr double margin = 12;

// The image at its displayed size over the checkerboard, with rounded corners.
class ImageCanvas final : public QWidget {
public:
    ImageCanvas(ImageMediaPreview *preview, QWidget *parent) : QWidget(parent), m_preview(preview) {}
    // What is painted: the decoded still, or the movie's current frame. The frame rectangle comes
    // from the preview's own image, so movie frames are scaled to that size.
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF shown = m_preview->displayedSize();
        // Centres the image when the canvas is larger: 600 wide on an 800 wide canvas starts at
        // 100. The lower bound of 0 keeps the top left corner reachable.
        const QRectF frame(std::max(0.0, (width() - shown.width()) / 2), std::max(0.0, (height() - shown.height()) / 2),
                           shown.width(), shown.height());
        QPainterPath clip;
        clip.addRoundedRect(frame, 8, 8);
        // The shadow, a few soft layers under the frame.
        for (int i = 6; i >= 1; --i) {
            // Layers run from 12 pixels outside the frame to 2, shifted down by 8. Each is faint
            // (0.24 / 8 = 0.03), and their overlap makes the shadow darkest next to the image.
            // They are drawn before the clip is set, which would cut them off.
            QPainterPath shade;
            shade.addRoundedRect(frame.translated(0, 8).adjusted(-i * 2, -i * 2, i * 2, i * 2), 8 + i * 2, 8 + i * 2);
            p.fillPath(shade, ThemePalette::black(0.24 / 8));
        }
        p.save();
        p.setClipPath(clip);
        p.fillRect(frame, ThemePalette::white(0.055));
        // The loops include the last partial square: a 95 wide frame gets columns 0 to 9, and the
        // clip trims the overhang.
        QPainterPath squares;
        for (int r = 0; r <= int(frame.height() / 10); ++r)
            for (int c = 0; c <= int(frame.width() / 10); ++c)
                if ((r + c) % 2 == 0)
                    squares.addRect(frame.left() + c * 10, frame.top() + r * 10, 10, 10);
        p.fillPath(squares, ThemePalette::white(0.035));
        p.drawImage(frame, image);
        // Drops the clip before the border is drawn; the line is centred on the clip's edge, so
        // its outer half would be lost.
        p.restore();
        p.setPen(QPen(ThemePalette::white(0.10), 1));
        p.drawPath(clip);
    }

private:
    ImageMediaPreview *m_preview;
};

QString byteText(qint64 bytes)
{
    return AppLanguages::locale(L10n::shared().language()).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

ImageMediaPreview::ImageMediaPreview(const QString &path, qint64 byteCount, QWidget *parent)
    : MediaPreviewBackground(parent), m_spinner(new QProgressBar(this)),
      m_failure(new EmptyStateBlock(QStringLiteral("photo.badge.exclamationmark"), L("shell.editor.media.failed.title"),
                                    L("shell.editor.media.failed.body"), 380, nullptr, this)),
      m_scroll(new QScrollArea(this)), m_pill(new QLabel(this)), m_toolbar(new QWidget(this))
{
    setObjectName(QStringLiteral("imagePreview"));
    // Process-wide, so set here on the GUI thread, never from a decoding thread.
    if (QImageReader::allocationLimit() != ImageDecoding::allocationLimitMB)
        QImageReader::setAllocationLimit(ImageDecoding::allocationLimitMB);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 4);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The scroll area is not set to resize its widget, so the canvas has the size relayout gives
    // it.
    m_canvas = new ImageCanvas(this, m_scroll);
    m_scroll->setWidget(m_canvas);
    // The scroll area would fill the canvas with the window colour.
    m_canvas->setAutoFillBackground(false);

    m_pill->setObjectName(QStringLiteral("imageInfoPill"));
    m_pill->setFont(ThemePalette::monoFont());
    m_pill->setFixedHeight(22);
    m_pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 11px; "
                                         "padding: 0 6px; }")
                              .arg(cssColor(ThemePalette::textSecondary()),
                                   cssColor(ThemePalette::withOpacity(ThemePalette::panel(), 0.92)),
                                   cssColor(ThemePalette::hairline())));

    m_toolbar->setObjectName(QStringLiteral("imageToolbar"));
    m_toolbar->setAttribute(Qt::WA_StyledBackground);
    m_toolbar->setStyleSheet(QStringLiteral("#imageToolbar { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                 .arg(cssColor(ThemePalette::withOpacity(ThemePalette::panel(), 0.96)),
                                      cssColor(ThemePalette::hairline())));
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    auto *out = new IconButton(QStringLiteral("minus"), HelpKey("shell.editor.media.zoomOut"), false, 22, m_toolbar);
    m_fitLabel = new QPushButton(m_toolbar);
    m_fitLabel->setObjectName(QStringLiteral("imageFitLabel"));
    m_fitLabel->setFlat(true);
    m_fitLabel->setCursor(Qt::PointingHandCursor);
    m_fitLabel->setMinimumSize(58, 22);
    m_fitLabel->setFont(ThemePalette::monoFont());
    m_fitLabel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                                  .arg(cssColor(ThemePalette::textPrimary())));
    auto *in = new IconButton(QStringLiteral("plus"), HelpKey("shell.editor.media.zoomIn"), false, 22, m_toolbar);
    auto *rule = new QWidget(m_toolbar);
    rule->setFixedSize(1, 14);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(ThemePalette::divider())));
    m_fitButton = new IconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), HelpKey("shell.editor.media.fit"), true,
                                 22, m_toolbar);
    m_actualButton = new IconButton(QStringLiteral("1.magnifyingglass"), HelpKey("shell.editor.media.actualSize"), false, 22,
                                    m_toolbar);
    row->addWidget(out);
    row->addWidget(m_fitLabel);
    row->addWidget(in);
    row->addSpacing(2);
    row->addWidget(rule);
    row->addSpacing(2);
    row->addWidget(m_fitButton);
    row->addWidget(m_actualButton);
    m_toolButtons = {out, in, m_fitButton, m_actualButton};
    connect(out, &IconButton::clicked, this, &ImageMediaPreview::zoomOut);
    connect(in, &IconButton::clicked, this, &ImageMediaPreview::zoomIn);
    connect(m_fitLabel, &QPushButton::clicked, this, &ImageMediaPreview::toggleFit);
    connect(m_fitButton, &IconButton::clicked, this, &ImageMediaPreview::fit);
    connect(m_actualButton, &IconButton::clicked, this, &ImageMediaPreview::actualSize);
    // Has to come last: it reaches relayout, which uses the canvas, label and buttons created
    // above.
    setPath(path, byteCount);
}

ImageMediaPreview::~ImageMediaPreview() = default;

void ImageMediaPreview::setPath(const QString &path, qint64 byteCount)
{
    m_path = path;
    m_byteCount = byteCount;
    m_image = QImage();
    m_failed = false;
    m_fitsWindow = true;
    m_zoom = 1.0;
    // Deleting the old movie also ends its frame signals, which would otherwise paint the previous
    // file's frames on the canvas.
    delete m_movie;
    m_movie = nullptr;
    // A counter rather than the path, so two loads of the same path are told apart too.
    const quint64 generation = ++m_generation;
    showState();
    // The worker captures only a copy of the path and touches no member of the widget.
    const auto decoded = QtConcurrent::run([path] { return ImageDecoding::decode(path); });
    whenReady(decoded, this, [this, generation](const std::optional<ImageDecoding::Result> &result) {
        // A decode of a file left since never shows over the current one's.
        if (generation != m_generation)
            return;
        m_failed = !result;
        if (result) {
            // For an animation this stays the still from the decode, and sizes, fit and pill text
            // are computed from it while the movie changes only the canvas.
            m_image = result->image;
            if (result->animated) {
                m_movie = new QMovie(m_path, QByteArray(), this);
                connect(m_movie, &QMovie::frameChanged, this, [this] {
                    auto *canvas = static_cast<ImageCanvas *>(m_canvas);
                    canvas->image = m_movie->currentImage();
                    canvas->update();
                });
                m_movie->start();
            }
        }
        showState();
    });
}

bool ImageMediaPreview::isAnimated() const
{
    return m_movie != nullptr;
}

void ImageMediaPreview::zoomOut()
{
    m_fitsWindow = false;
    m_zoom = std::max(m_zoom / 1.25, minZoom);
    relayout();
}

void ImageMediaPreview::zoomIn()
{
    m_fitsWindow = false;
    m_zoom = std::min(m_zoom * 1.25, maxZoom);
    relayout();
}

// Leaving fit mode goes to 100 %, not to the zoom used before it.
void ImageMediaPreview::toggleFit()
{
    m_fitsWindow = !m_fitsWindow;
    if (!m_fitsWindow)
        m_zoom = 1.0;
    relayout();
}

// Leaves the stored zoom alone, so a later zoom step continues from it.
void ImageMediaPreview::fit()
{
    m_fitsWindow = true;
    relayout();
}

void ImageMediaPreview::actualSize()
{
    m_fitsWindow = false;
    m_zoom = 1.0;
    relayout();
}

double ImageMediaPreview::fitScale(const QSizeF &base, const QSizeF &space)
{
    const double width = std::max(space.width() - 2 * margin, 1.0);
    const double height = std::max(space.height() - 2 * margin, 1.0);
    return std::min({1.0, width / std::max(base.width(), 1.0), height / std::max(base.height(), 1.0)});
}

QSizeF ImageMediaPreview::displayedSize() const
{
    const QSizeF base = m_image.size();
    // Fits to the whole preview rather than the viewport, so scroll bars coming or going do not
    // change the scale.
    const double scale = m_fitsWindow ? fitScale(base, size()) : m_zoom;
    return {std::max(base.width() * scale, 1.0), std::max(base.height() * scale, 1.0)};
}

QString ImageMediaPreview::zoomLabel() const
{
    // Truncates: two steps in from 1.0 give 1.5625, shown as 156 %.
    return QString::number(int(m_zoom * 100)) + QStringLiteral(" %");
}

QString ImageMediaPreview::fitButtonText() const
{
    return m_fitsWindow ? L("shell.editor.media.fit") : zoomLabel();
}

bool ImageMediaPreview::actualSizeActive() const
{
    // The exact comparison holds because toggleFit and actualSize assign 1.0 itself.
    return !m_fitsWindow && m_zoom == 1.0;
}

QString ImageMediaPreview::infoText() const
{
    if (m_image.isNull())
        return {};
    return QStringLiteral("%1 \u00D7 %2  \u00B7  %3").arg(m_image.width()).arg(m_image.height()).arg(byteText(m_byteCount));
}

void ImageMediaPreview::showState()
{
    const bool shown = !m_image.isNull();
    m_spinner->setVisible(!shown && !m_failed);
    m_failure->setVisible(m_failed);
    m_scroll->setVisible(shown);
    m_pill->setVisible(shown);
    m_toolbar->setVisible(shown);
    // Also clears the canvas while loading, when the image is null.
    static_cast<ImageCanvas *>(m_canvas)->image = m_image;
    relayout();
}

void ImageMediaPreview::relayout()
{
    m_fitLabel->setText(fitButtonText());
    m_fitLabel->setToolTip(L("shell.editor.media.toggleFit"));
    m_fitButton->setActive(m_fitsWindow);
    m_actualButton->setActive(actualSizeActive());
    m_pill->setText(infoText());
    // The scroll area gets its geometry before its viewport is measured for the canvas below.
    m_scroll->setGeometry(rect());
    m_failure->setGeometry(rect());
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    if (!m_image.isNull()) {
        const QSizeF shown = displayedSize();
        const QSize viewport = m_scroll->viewport()->size();
        // At least the viewport's size, so a small image is centred in it; an image shown 2000
        // wide gets a 2024 wide canvas and scrolls.
        m_canvas->resize(std::max(int(std::ceil(shown.width() + 2 * margin)), viewport.width()),
                         std::max(int(std::ceil(shown.height() + 2 * margin)), viewport.height()));
        // Needed even when the canvas keeps its size, as when zooming an image smaller than the
        // viewport.
        m_canvas->update();
    }
    placeOverlays();
}

// Runs after the texts are set, since both positions depend on the adjusted sizes. The overlays
// are siblings of the scroll area, so they stay put while it scrolls and must be raised above it.
void ImageMediaPreview::placeOverlays()
{
    m_pill->adjustSize();
    m_pill->move(width() - m_pill->width() - 12, 12);
    m_toolbar->adjustSize();
    m_toolbar->move((width() - m_toolbar->width()) / 2, height() - m_toolbar->height() - 12);
    m_pill->raise();
    m_toolbar->raise();
}

void ImageMediaPreview::resizeEvent(QResizeEvent *event)
{
    MediaPreviewBackground::resizeEvent(event);
    relayout();
}

void ImageMediaPreview::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The failure block was given translated strings once, in the constructor, so they are set
        // again here; relayout fetches the other texts itself.
        m_failure->setTexts(L("shell.editor.media.failed.title"), L("shell.editor.media.failed.body"));
        relayout();
    }
    MediaPreviewBackground::changeEvent(event);
}

} // namespace kavrit
