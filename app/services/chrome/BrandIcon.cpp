/*
 * Draws session and agent icons and the product mark, straight onto a painter or into a
 * transparent pixmap. For an icon, plan() first settles the source: a preset's symbol, then the
 * kind's brand image, then the kind's symbol; paint() follows that plan. Brand images come from an
 * SVG cache shared by the whole process, which has no lock, so lookups belong on the GUI thread.
 * The widgets hold their own copy of the icon or mark and draw it through the same paint methods.
 */
#include "app/services/chrome/BrandIcon.h"

#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

namespace kavrit {
namespace BrandImages {
namespace {

QString &folder()
{
    static QString path = QStringLiteral(":/brand");
    return path;
}

QHash<QString, Image> &cache()
{
    static QHash<QString, Image> images;
    return images;
}

} // namespace

std::optional<Image> lookup(SessionKind kind)
{
    if (!SessionKinds::isBuiltInAgent(kind))
        return std::nullopt;
    const QString key = SessionKinds::toRaw(kind);
    const auto it = cache().constFind(key);
    if (it != cache().cend())
        return *it;
    const QString file = folder() + QLatin1Char('/') + key + QStringLiteral(".svg");
    if (!QFile::exists(file))
        return std::nullopt;
    auto renderer = std::make_shared<QSvgRenderer>(file);
    if (!renderer->isValid())
        return std::nullopt;
    QSizeF size = renderer->defaultSize();
    // One side over 256 is enough: a default size of 512 x 100 becomes 64 x 64, and its aspect
    // ratio is dropped with it.
    if (size.width() > 256 || size.height() > 256)
        size = QSizeF(64, 64);
    const Image image{std::move(renderer), size};
    cache().insert(key, image);
    return image;
}

void setFolderForTesting(const QString &path)
{
    folder() = path;
    // Entries are keyed by kind alone, so images from the old folder would still be returned
    // without this clear.
    cache().clear();
}

qsizetype cacheSizeForTesting() { return cache().size(); }

} // namespace BrandImages

namespace {

// A transparent square of `size` points at the given pixel ratio, drawn by `draw`.
template <typename Draw>
QPixmap squarePixmap(double size, qreal devicePixelRatio, Draw draw)
{
    // Rounds up so the pixmap covers the whole square: 15 points at ratio 1.25 give 18.75, so 19
    // pixels. The floor of 1 keeps a zero size from giving a null pixmap.
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QPixmap pm(side, side);
    // With the ratio set before painting starts, `draw` works in points, not pixels.
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    draw(painter);
    return pm;
}

} // namespace

QString BrandIcon::kindSymbol(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("sparkle");
    case SessionKind::codex: return QStringLiteral("sparkles");
    case SessionKind::gemini: return QStringLiteral("diamond");
    case SessionKind::shell: return QStringLiteral("terminal");
    case SessionKind::service: return QStringLiteral("server.rack");
    case SessionKind::custom: return QStringLiteral("cpu");
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return QStringLiteral("cpu");
}

BrandIcon::Plan BrandIcon::plan() const
{
    Plan p;
    p.glyphSize = size * 0.85;
    if (spec) {
        p.source = Plan::Source::presetSymbol;
        p.symbol = spec->symbol;
        // A colour string that does not parse falls back to the neutral colour, so the symbol
        // still has one.
        if (const auto rgb = parseHexColor(spec->colorHex))
            p.color = QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
        else
            p.color = ThemePalette::neutral();
        return p;
    }
    if (const auto image = BrandImages::lookup(kind)) {
        p.source = Plan::Source::brandImage;
        p.imageSize = image->size;
        p.glyphSize = 0;
        return p;
    }
    p.source = Plan::Source::kindSymbol;
    p.symbol = kindSymbol(kind);
    p.color = SessionKinds::tint(kind);
    return p;
}

void BrandIcon::paint(QPainter &painter, const QRectF &square) const
{
    const Plan p = plan();
    if (p.source != Plan::Source::brandImage) {
        platform::SymbolGlyphs::paint(painter, square, p.symbol, p.color, p.glyphSize);
        return;
    }
    // The plan carries only the image's size, so the renderer is fetched again, from the cache
    // that plan() has just used or filled.
    const auto image = BrandImages::lookup(kind);
    if (!image)
        return;
    // Fitted inside the square keeping the nominal aspect ratio, centred and clipped.
    QSizeF fitted = p.imageSize.isEmpty() ? square.size()
                                          : p.imageSize.scaled(square.size(), Qt::KeepAspectRatio);
    // A 200 x 100 image in a 16 point square is scaled to 16 x 8, so its top edge sits 4 points
    // down.
    const QRectF target(square.center().x() - fitted.width() / 2,
                        square.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(square, Qt::IntersectClip);
    image->renderer->render(&painter, target);
    painter.restore();
}

QPixmap BrandIcon::pixmap(qreal devicePixelRatio) const
{
    return squarePixmap(size, devicePixelRatio, [this](QPainter &painter) {
        paint(painter, QRectF(0, 0, size, size));
    });
}

void KavritMark::paint(QPainter &painter, const QPointF &topLeft) const
{
    // Maps the 1024 grid to points: at size 32 the factor is 0.03125, so grid point (342, 352)
    // lands at (10.6875, 11) from the top left.
    const double s = size / 1024.0;
    const auto at = [&](double x, double y) { return topLeft + QPointF(x * s, y * s); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath square;
    square.addRoundedRect(QRectF(topLeft, QSizeF(size, size)), cornerRadius(), cornerRadius());
    painter.fillPath(square, Qt::black);

    QPainterPath chevron(at(342, 352));
    chevron.lineTo(at(490, 472));
    chevron.lineTo(at(342, 592));
    QPen white(Qt::white, strokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    white.setMiterLimit(10);
    painter.strokePath(chevron, white);

    QPainterPath underline(at(442, 672));
    underline.lineTo(at(682, 672));
    QPen accent(ThemePalette::accent(), strokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    accent.setMiterLimit(10);
    painter.strokePath(underline, accent);
    painter.restore();
}

QPixmap KavritMark::pixmap(qreal devicePixelRatio) const
{
    return squarePixmap(size, devicePixelRatio, [this](QPainter &painter) { paint(painter); });
}

BrandIconView::BrandIconView(const BrandIcon &icon, QWidget *parent)
    : QWidget(parent), m_icon(icon)
{
    setFixedSize(sizeHint());
}

void BrandIconView::setIcon(const BrandIcon &icon)
{
    m_icon = icon;
    // The new icon may have another size, so the fixed size follows it before the repaint.
    setFixedSize(sizeHint());
    update();
}

QSize BrandIconView::sizeHint() const
{
    // Rounds up so a fractional icon size is not cut off: 15.5 gives a widget 16 wide.
    const int side = int(std::ceil(m_icon.size));
    return {side, side};
}

void BrandIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_icon.paint(painter, QRectF(0, 0, m_icon.size, m_icon.size));
}

KavritMarkView::KavritMarkView(double size, QWidget *parent) : QWidget(parent), m_mark{size}
{
    setFixedSize(sizeHint());
}

QSize KavritMarkView::sizeHint() const
{
    const int side = int(std::ceil(m_mark.size));
    return {side, side};
}

void KavritMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_mark.paint(painter);
}

} // namespace kavrit
