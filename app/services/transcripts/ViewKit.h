#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// Colours and glyphs the activity sheet and plan views draw with.
namespace kavrit::ViewKit {

QColor windowBackground();   // (0.051, 0.055, 0.067)
QColor panelBackground();    // (0.071, 0.075, 0.086)
QColor textPrimary();        // (0.94, 0.945, 0.96)
QColor textSecondary();      // (0.58, 0.6, 0.65)
QColor accent();
QColor white(double opacity);

QString css(const QColor &color);
// A scroll area's style sheet on a background: a thin light bar, no groove.
QString scrollStyle(const QColor &background);

// A label that paints a symbol ("plus", "xmark", "chevron.down", ...) as an icon-font glyph.
class GlyphLabel : public QLabel {
public:
    GlyphLabel(const QString &symbol, double pixelSize, const QColor &color, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, const QColor &color);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_size;
    QColor m_color;
};

} // namespace kavrit::ViewKit
