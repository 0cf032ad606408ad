/*
 * Shows an SVG file as a rendering, as source text, or as both in a splitter. Both panes are built
 * once and stay alive; the setters only store the new state and call apply, which decides from the
 * source and the presentation what is visible. Captions are drawn by small painted bars that look
 * their text up on each paint.
 */
#include "app/views/editor/SvgPreviewSurface.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/docs/SourceViewer.h"
#include "app/views/editor/MediaPreview.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/kit/ShellKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

namespace kavrit {
namespace {

// A row on the panel colour: a symbol and a caption in the secondary colour.
class CaptionBar final : public QWidget {
public:
    CaptionBar(const QString &symbol, const QString &key, int height, int padding, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_key(key), m_padding(padding)
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ThemePalette::panel());
        const QColor colour = ThemePalette::textSecondary();
        const double glyph = symbolPixels(10.5);
        platform::SymbolGlyphs::paint(p, QRectF(m_padding, 0, glyph + 2, height()), m_symbol, colour, glyph);
        p.setFont(ThemePalette::captionFont());
        p.setPen(colour);
        // The text starts 8 pixels after the glyph box and ends at the right padding. With padding
        // 8 and a glyph of width g it runs from 16 + g to width - 8. The key is translated here,
        // so a new language shows at the next repaint.
        p.drawText(QRectF(m_padding + glyph + 8, 0, width() - m_padding * 2 - glyph - 8, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, L10n::shared().text(m_key));
    }

private:
    QString m_symbol;
    QString m_key;
    int m_padding;
};

QWidget *rule(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(ThemePalette::divider())));
    return line;
}

// Stacks a caption bar, a divider line and the content, which takes all remaining height. The
// content is reparented to the box, so callers may pass a widget without a parent and the box then
// owns it.
QWidget *pane(const QString &symbol, const QString &key, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new CaptionBar(symbol, key, 28, 8, box));
    column->addWidget(rule(box));
    content->setParent(box);
    column->addWidget(content, 1);
    return box;
}

// The rendering's own ground: white at 2.5 % under the picture.
class PreviewGround final : public QWidget {
public:
    explicit PreviewGround(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ThemePalette::white(0.025));
    }
};

} // namespace

// Builds both panes even when there is no source, so that setSource and setPresentation can switch
// later without creating widgets. The splitter is made in the initialiser list because the panes
// need it as their parent.
SvgPreviewSurface::SvgPreviewSurface(const QString &path, const std::optional<QString> &source,
                                     SVGPresentation presentation, bool wraps, QWidget *parent)
    : QWidget(parent), m_text(source), m_presentation(presentation), m_split(new QSplitter(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("svgSurface"));
    auto *ground = new PreviewGround(nullptr);
    auto *groundColumn = new QVBoxLayout(ground);
    groundColumn->setContentsMargins(0, 0, 0, 0);
    m_rendered = new SvgRenderedPreview(path, ground);
    groundColumn->addWidget(m_rendered);
    m_previewPane = pane(QStringLiteral("photo"), QStringLiteral("shell.editor.preview"), ground, m_split);
    m_source = new SourceViewer(source.value_or(QString()), CodeLanguage::html, wraps, nullptr);
    m_sourcePane = pane(QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("shell.editor.source"),
                        m_source, m_split);
    m_previewPane->setMinimumWidth(previewMinWidth);
    m_sourcePane->setMinimumWidth(sourceMinWidth);
    m_split->addWidget(m_previewPane);
    m_split->addWidget(m_sourcePane);
    m_split->setChildrenCollapsible(false);
    // The indices follow the order of the two addWidget calls above: 0 is the rendering, 1 the
    // source. Equal factors share extra width evenly.
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    m_split->setHandleWidth(1);
    m_split->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(cssColor(ThemePalette::divider())));
    m_strip = new CaptionBar(QStringLiteral("info.circle"), QStringLiteral("shell.editor.svg.sourceTooLarge"), 34, 12, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_split, 1);
    column->addWidget(m_strip);
    apply();
}

// Without a source the viewer keeps its old text, but apply hides its pane. An empty string still
// counts as a source and does not bring up the strip.
void SvgPreviewSurface::setSource(const std::optional<QString> &source)
{
    m_text = source;
    if (source)
        m_source->setSource(*source, CodeLanguage::html);
    apply();
}

void SvgPreviewSurface::setPresentation(SVGPresentation presentation)
{
    m_presentation = presentation;
    apply();
}

void SvgPreviewSurface::setWraps(bool wraps)
{
    m_source->setWraps(wraps);
}

// A missing source overrides the presentation: the rendering and the strip show, the source pane
// does not. With a source, split shows both panes and the other two values one each. It has to run
// after every change of m_text or m_presentation.
void SvgPreviewSurface::apply()
{
    const bool hasSource = m_text.has_value();
    m_strip->setVisible(!hasSource);
    m_previewPane->setVisible(!hasSource || m_presentation != SVGPresentation::source);
    m_sourcePane->setVisible(hasSource && m_presentation != SVGPresentation::preview);
    // Alone, a pane may be as narrow as the space.
    const bool both = m_previewPane->isVisibleTo(this) && m_sourcePane->isVisibleTo(this);
    m_previewPane->setMinimumWidth(both ? previewMinWidth : 0);
    m_sourcePane->setMinimumWidth(both ? sourceMinWidth : 0);
}

bool SvgPreviewSurface::previewShown() const
{
    return m_previewPane->isVisibleTo(this);
}

bool SvgPreviewSurface::sourceShown() const
{
    return m_sourcePane->isVisibleTo(this);
}

bool SvgPreviewSurface::tooLargeStripShown() const
{
    return m_strip->isVisibleTo(this);
}

} // namespace kavrit
