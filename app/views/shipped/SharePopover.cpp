/*
 * Turns the current week's story into a shareable picture or post text, from a popover that a
 * button opens below itself. The source is asked for the story afresh at each use, and without one
 * the actions return quietly. The source builds a card widget, renderImage() draws it off screen,
 * and the preview, the clipboard copy and the saved PNG come from such an image. Actions change
 * fields and then call sync(), which rewrites buttons and error strip from them; the costlier
 * syncPreview() is called apart.
 */
#include "app/views/shipped/SharePopover.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/platform/AtomicFile.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace kavrit {

using namespace ThemePalette;

namespace ShippedCardFormats {

QString toRaw(ShippedCardFormat format)
{
    return format == ShippedCardFormat::landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

QSize exportSize(ShippedCardFormat format)
{
    return format == ShippedCardFormat::landscape ? QSize(1200, 630) : QSize(1080, 1350);
}

} // namespace ShippedCardFormats

// weekStart is in seconds since the epoch, and the zone decides which day that second falls on. A
// Monday midnight read in a zone further west is still Sunday and would name the week before.
QString shippedExportFileName(double weekStart, ShippedCardFormat format, const QTimeZone &zone)
{
    // The ISO week-year, not the calendar year: a week that starts in late December may be
    // week 1 of the next year, and "2024-W01" would name a week of January 2024.
    const QDate day = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(weekStart)), zone).date();
    int year = 0;
    // weekNumber() returns the ISO week and writes the year it belongs to through the pointer, so
    // both must come from this one call: Monday 29 December 2025 gives week 1 and 2026.
    const int week = day.weekNumber(&year);
    return QStringLiteral("kavrit-shipped-%1-W%2-%3.png")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(week, 2, 10, QLatin1Char('0'))
        .arg(ShippedCardFormats::toRaw(format));
}

namespace {

// Blocks in a modal dialog; nullopt means it was cancelled or left without a file. It is the
// default m_chooser, so it has to keep the SavePathChooser signature.
std::optional<QString> openSavePanel(QWidget *parent, const QString &suggestedName)
{
    QFileDialog panel(parent);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilter(QStringLiteral("PNG (*.png)"));
    panel.setDefaultSuffix(QStringLiteral("png"));
    panel.selectFile(suggestedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

// Fills in the three colours but leaves %4, the corner radius, open in the returned text; the
// caller must supply it with one more arg().
QString capsuleStyle(const QColor &text, const QColor &fill, const QColor &stroke)
{
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                          " padding: 0 10px; }")
        .arg(cssColor(text), cssColor(fill), cssColor(stroke));
}

} // namespace

// Builds the controls once and leaves their texts, styles and picture to the two sync calls at the
// end. Those read m_segments, m_actions, m_error and m_preview, so they must stay after the code
// that creates them.
SharePopover::SharePopover(ShippedShareSource &source, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_source(source), m_chooser(openSavePanel)
{
    setObjectName(QStringLiteral("sharePopover"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    // Ties the frame to its layout's size hint, so it resizes itself when the error strip or the
    // preview is shown or hidden.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *picker = new QWidget(this);
    auto *pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(2, 2, 2, 2);
    pickerRow->setSpacing(3);
    // The selector keeps this border and background off the segments inside, and matches through
    // the object name set below.
    picker->setStyleSheet(QStringLiteral("QWidget#sharePicker { background: %1; border: 1px solid %2; border-radius: 13px; }")
                              .arg(cssColor(white(0.05)), cssColor(hairline())));
    picker->setObjectName(QStringLiteral("sharePicker"));
    picker->setAttribute(Qt::WA_StyledBackground);
    for (ShippedCardFormat f : {ShippedCardFormat::landscape, ShippedCardFormat::portrait}) {
        auto *segment = new QPushButton(picker);
        segment->setObjectName(QStringLiteral("shareFormat.") + ShippedCardFormats::toRaw(f));
        segment->setFont(ThemePalette::font(12, QFont::DemiBold));
        segment->setFixedHeight(22);
        segment->setCursor(Qt::PointingHandCursor);
        connect(segment, &QPushButton::clicked, this, [this, f] { setFormat(f); });
        pickerRow->addWidget(segment);
        m_segments.append({f, segment});
    }
    column->addWidget(picker, 0, Qt::AlignHCenter);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("sharePreview"));
    m_preview->setFixedHeight(270);
    m_preview->setAlignment(Qt::AlignCenter);
    column->addWidget(m_preview, 0, Qt::AlignHCenter);

    auto row = [this, column](std::initializer_list<const char *> names) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addStretch(1);
        for (const char *name : names)
            line->addWidget(actionButton(QString::fromLatin1(name)));
        line->addStretch(1);
        column->addLayout(line);
    };
    row({"copyImage", "savePNG"});
    auto *divider = new QWidget(this);
    divider->setFixedSize(300, 1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(ThemePalette::divider())));
    column->addWidget(divider, 0, Qt::AlignHCenter);
    row({"postLinkedIn", "postX"});

    m_error = new InlineErrorStrip(QString(), QString(), this);
    m_error->setFixedWidth(384);
    column->addWidget(m_error);

    // After 1.6 s the timer clears the flag and sync() brings the usual title back. Image and post
    // have a timer each, so copying one does not cut short the other's checkmark.
    m_imageReset.setSingleShot(true);
    m_imageReset.setInterval(copiedMs);
    connect(&m_imageReset, &QTimer::timeout, this, [this] {
        m_copiedImage = false;
        sync();
    });
    m_postReset.setSingleShot(true);
    m_postReset.setInterval(copiedMs);
    connect(&m_postReset, &QTimer::timeout, this, [this] {
        m_copiedPost.reset();
        sync();
    });
    connect(&m_source, &ShippedShareSource::storyChanged, this, [this] {
        sync();
        syncPreview();
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        sync();
        syncPreview();
    });
    sync();
    syncPreview();
}

// The name becomes the object name, picks the click handler here and picks title and icon in
// sync(). Both places treat an unlisted name as the X post, so a new action needs a branch in
// each.
QWidget *SharePopover::actionButton(const QString &name)
{
    auto *button = new QPushButton(this);
    button->setObjectName(QStringLiteral("share.") + name);
    button->setFont(ThemePalette::font(12, QFont::Medium));
    button->setFixedHeight(28);
    button->setCursor(Qt::PointingHandCursor);
    // The extra arg() fills the %4 left by capsuleStyle(): 14, half the fixed height of 28, rounds
    // the ends fully.
    button->setStyleSheet(capsuleStyle(textPrimary(), white(0.06), hairline()).arg(14));
    if (name == QLatin1String("copyImage"))
        connect(button, &QPushButton::clicked, this, &SharePopover::copyImage);
    else if (name == QLatin1String("savePNG"))
        connect(button, &QPushButton::clicked, this, &SharePopover::savePNG);
    else if (name == QLatin1String("postLinkedIn"))
        connect(button, &QPushButton::clicked, this, [this] { copyPost(QStringLiteral("in")); });
    else
        connect(button, &QPushButton::clicked, this, [this] { copyPost(QStringLiteral("x")); });
    m_actions.append({name, button});
    return button;
}

void SharePopover::setFormat(ShippedCardFormat format)
{
    if (format == m_format)
        return;
    m_format = format;
    sync();
    syncPreview();
}

// Takes the smaller of two scales, so the card fits into 384 by 270 with its proportions kept.
// Landscape: min(384/1200, 270/630) = 0.32, giving 384 by 201.6. Portrait: min(384/1080, 270/1350)
// = 0.2, giving 216 by 270.
QSizeF SharePopover::previewSize() const
{
    const QSize size = ShippedCardFormats::exportSize(m_format);
    const double s = std::min(384.0 / size.width(), 270.0 / size.height());
    return {size.width() * s, size.height() * s};
}

std::optional<QImage> SharePopover::renderImage() const
{
    const std::optional<ShippedStory> story = m_source.story();
    if (!story)
        return std::nullopt;
    const QSize size = ShippedCardFormats::exportSize(m_format);
    // The card belongs to this function and is deleted on return, so the source must hand over a
    // widget that nothing else deletes.
    std::unique_ptr<QWidget> card(m_source.card(*story, m_format));
    if (!card)
        return std::nullopt;
    card->setAttribute(Qt::WA_DontShowOnScreen);
    card->resize(size);
    card->ensurePolished();
    // With the ratio of 2 set before drawing, the card still paints in its own points: 1200 by 630
    // fills 2400 by 1260 pixels. A new QImage holds undefined pixels, hence the fill.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    card->render(&image);
    return image;
}

// An empty array stands for a missing image and for a failed encode alike; the callers test for
// just that.
QByteArray SharePopover::renderPNG() const
{
    const std::optional<QImage> image = renderImage();
    if (!image)
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG"))
        return {};
    return png;
}

void SharePopover::copyImage()
{
    const QByteArray png = renderPNG();
    if (png.isEmpty())
        return;
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(data);
    m_copiedImage = true;
    // Each copy shows its state for the whole time again.
    m_imageReset.start();
    sync();
}

// Renders before the panel opens, so the file holds the card as it was at the click, even if the
// story changes meanwhile. Cancelling leaves m_saveError alone: an earlier error stays until a
// later save clears or replaces it.
void SharePopover::savePNG()
{
    const std::optional<ShippedStory> story = m_source.story();
    const QByteArray png = renderPNG();
    if (!story || png.isEmpty())
        return;
    const std::optional<QString> path = m_chooser(this, shippedExportFileName(story->report.weekStart, m_format));
    if (!path || path->isEmpty())
        return;
    const platform::WriteOutcome written = platform::writeFileAtomically(*path, png);
    // A save that did not happen says so, here where it was asked for.
    if (written.ok())
        m_saveError.reset();
    else
        m_saveError = L10n::format(L("shipped.share.saveFailed"), {written.reason});
    sync();
}

// A tag other than "in" selects the X text. One optional holds the last copied tag, so copying the
// second post moves the checkmark away from the first.
void SharePopover::copyPost(const QString &tag)
{
    const std::optional<ShippedStory> story = m_source.story();
    if (!story)
        return;
    const QString text = tag == QLatin1String("in") ? m_source.linkedInPost(*story) : m_source.xPost(*story);
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    m_copiedPost = tag;
    m_postReset.start();
    sync();
}

void SharePopover::sync()
{
    for (const auto &[f, segment] : std::as_const(m_segments)) {
        auto *button = static_cast<QPushButton *>(segment);
        button->setText(L(f == ShippedCardFormat::landscape ? "shipped.share.format.landscape" : "shipped.share.format.portrait"));
        const bool chosen = f == m_format;
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 11px;"
                                             " padding: 0 12px; }")
                                  .arg(cssColor(chosen ? black(0.85) : textSecondary()),
                                       cssColor(chosen ? accent() : QColor(Qt::transparent))));
    }
    for (const auto &[name, widget] : std::as_const(m_actions)) {
        auto *button = static_cast<QPushButton *>(widget);
        QString symbol, title;
        // An empty m_copiedPost equals neither tag, so no post button is marked then. The copied
        // state is tested before the names because it overrides the usual title and icon.
        const bool copied = (name == QLatin1String("copyImage") && m_copiedImage)
            || (name == QLatin1String("postLinkedIn") && m_copiedPost == QLatin1String("in"))
            || (name == QLatin1String("postX") && m_copiedPost == QLatin1String("x"));
        if (copied) {
            symbol = QStringLiteral("checkmark");
            title = L("shipped.share.copied");
        } else if (name == QLatin1String("copyImage")) {
            symbol = QStringLiteral("doc.on.doc");
            title = L("shipped.share.copyImage");
        } else if (name == QLatin1String("savePNG")) {
            symbol = QStringLiteral("square.and.arrow.down");
            title = L("shipped.share.savePNG");
        } else if (name == QLatin1String("postLinkedIn")) {
            symbol = QStringLiteral("text.alignleft");
            title = L("shipped.share.postLinkedIn");
        } else {
            symbol = QStringLiteral("bolt.horizontal");
            title = L("shipped.share.postX");
        }
        button->setText(title);
        button->setIcon(QIcon(platform::SymbolGlyphs::pixmap(symbol, textPrimary(), 12, symbolPixels(11))));
    }
    m_error->setVisible(m_saveError.has_value());
    if (m_saveError)
        m_error->setError(*m_saveError, *m_saveError);
}

void SharePopover::syncPreview()
{
    const std::optional<ShippedStory> story = m_source.story();
    m_preview->setVisible(story.has_value());
    if (story) {
        const QSizeF size = previewSize();
        if (const std::optional<QImage> image = renderImage()) {
            // The card drawn at the preview's size, corners rounded and ruled with the hairline.
            QPixmap pixmap(QSize(std::ceil(size.width()), std::ceil(size.height())) * 2);
            // Rounded up to whole points and then doubled: 384 by 201.6 becomes 384 by 202 points,
            // or 768 by 404 pixels. Setting the ratio before the painter opens lets the drawing
            // below use points.
            pixmap.setDevicePixelRatio(2.0);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            // Half a point in from each edge, so the border centred on this path stays inside the
            // pixmap.
            clip.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.setClipPath(clip);
            p.drawImage(QRectF(QPointF(0, 0), size), *image);
            // Clipping ends before the border is drawn, or the outer half of the line would be cut
            // away.
            p.setClipping(false);
            p.setPen(QPen(hairline(), 1));
            p.drawPath(clip);
            p.end();
            m_preview->setPixmap(pixmap);
        }
    }
}

void SharePopover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), raised());
    p.setPen(QPen(hairline(), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- SharePopoverButton -------------------------------------------------------------------

SharePopoverButton::SharePopoverButton(ShippedShareSource &source, QWidget *parent)
    : QWidget(parent), m_source(source)
{
    setObjectName(QStringLiteral("shareButton"));
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    // The width depends on the translated word, so the layout must ask for sizeHint() again, not
    // just repaint.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { updateGeometry(); update(); });
}

// Padding 12, icon 14, gap 6, the text, padding 12. paintEvent() uses the same numbers and font,
// so the two must change together.
QSize SharePopoverButton::sizeHint() const
{
    const QFontMetrics metrics(ThemePalette::font(12.5, QFont::DemiBold));
    return {12 + 14 + 6 + metrics.horizontalAdvance(L("shipped.share")) + 12, 28};
}

void SharePopoverButton::toggle()
{
    // One popover for the page's life, so the chosen format stays.
    if (!m_popover)
        m_popover = new SharePopover(m_source, this);
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    popUpBy(m_popover, this, {PopoverPlacement::Side::below, PopoverPlacement::Align::centre, 6});
}

// Acts on release inside the button, so dragging away before letting go cancels the click.
void SharePopoverButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

void SharePopoverButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, accent());
    const QColor ink = black(0.85);
    platform::SymbolGlyphs::paint(p, QRectF(12, 7, 14, 14), QStringLiteral("square.and.arrow.up"), ink, symbolPixels(12));
    p.setFont(ThemePalette::font(12.5, QFont::DemiBold));
    p.setPen(ink);
    p.drawText(QRectF(12 + 14 + 6, 0, width() - 32, height()), Qt::AlignLeft | Qt::AlignVCenter, L("shipped.share"));
}

} // namespace kavrit
