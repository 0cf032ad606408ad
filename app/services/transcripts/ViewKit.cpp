#include "app/services/transcripts/ViewKit.h"

#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"

#include <QPainter>

namespace kavrit::ViewKit {

QColor windowBackground() { return QColor::fromRgbF(0.051f, 0.055f, 0.067f); }
QColor panelBackground() { return QColor::fromRgbF(0.071f, 0.075f, 0.086f); }
QColor textPrimary() { return QColor::fromRgbF(0.94f, 0.945f, 0.96f); }
QColor textSecondary() { return QColor::fromRgbF(0.58f, 0.6f, 0.65f); }
QColor accent() { return ThemePalette::accent(); }

QColor white(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QString css(const QColor &color)
{
    return cssColor(color);
}

QString scrollStyle(const QColor &background)
{
    return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: rgba(255,255,255,0.16); border-radius: 4px; min-height: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(css(background));
}

namespace {

// The icon font's names for the symbols these views use.
QString ligature(const QString &symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("list_alt")},
        {QStringLiteral("chevron.down"), QStringLiteral("expand_more")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("circle"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("plus"), QStringLiteral("add")},
    };
    return names.value(symbol, symbol);
}

} // namespace

GlyphLabel::GlyphLabel(const QString &symbol, double pixelSize, const QColor &color, QWidget *parent)
    : QLabel(parent), m_symbol(symbol), m_size(pixelSize), m_color(color)
{
    setMinimumSize(static_cast<int>(pixelSize) + 2, static_cast<int>(pixelSize) + 2);
}

void GlyphLabel::setSymbol(const QString &symbol, const QColor &color)
{
    m_symbol = symbol;
    m_color = color;
    update();
}

void GlyphLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    platform::SymbolGlyphs::paint(painter, QRectF(rect()), ligature(m_symbol), m_color, m_size);
}

} // namespace kavrit::ViewKit
