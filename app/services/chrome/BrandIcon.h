#pragma once

#include "core/chat/AgentSpec.h"
#include "core/shell/SessionModels.h"

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QSvgRenderer;

namespace kavrit {

// The brand images compiled in at ":/brand/<kind>.svg" for claude, codex and gemini. Each is
// loaded once per run on the GUI thread and kept; a missing image is looked for again the
// next time.
namespace BrandImages {

struct Image {
    std::shared_ptr<QSvgRenderer> renderer;
    QSizeF size;  // nominal size: images larger than 256 in either side count as 64 x 64
};

std::optional<Image> lookup(SessionKind kind);

// Tests point the lookup at another folder and start from an empty cache.
void setFolderForTesting(const QString &folder);
qsizetype cacheSizeForTesting();

} // namespace BrandImages

// The icon of a session kind or of an agent preset, in a square of `size`.
struct BrandIcon {
    SessionKind kind = SessionKind::shell;
    double size = 16;
    // An agent preset: when present its symbol and colour win over the kind.
    std::optional<AgentSpec> spec;

    // How the icon is drawn: a preset's symbol, the kind's brand image or the kind's symbol.
    struct Plan {
        enum class Source { presetSymbol, brandImage, kindSymbol };
        Source source = Source::kindSymbol;
        QString symbol;      // the symbol name for the two symbol cases
        QColor color;        // its colour
        double glyphSize = 0;
        QSizeF imageSize;    // the brand image's nominal size
        bool operator==(const Plan &) const = default;
    };
    Plan plan() const;

    // The symbol each kind shows when it has no image.
    static QString kindSymbol(SessionKind kind);

    void paint(QPainter &painter, const QRectF &square) const;
    QPixmap pixmap(qreal devicePixelRatio = 1.0) const;
};

// The product mark: a terminal prompt on a black rounded square, designed on a 1024 grid.
struct KavritMark {
    double size = 32;

    double cornerRadius() const { return 234.0 * size / 1024.0; }
    double strokeWidth() const { return 52.0 * size / 1024.0; }

    void paint(QPainter &painter, const QPointF &topLeft = {}) const;
    QPixmap pixmap(qreal devicePixelRatio = 1.0) const;
};

// Widgets that show the two in a fixed square.
class BrandIconView : public QWidget {
    Q_OBJECT
public:
    explicit BrandIconView(const BrandIcon &icon, QWidget *parent = nullptr);
    void setIcon(const BrandIcon &icon);
    const BrandIcon &icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BrandIcon m_icon;
};

class KavritMarkView : public QWidget {
    Q_OBJECT
public:
    explicit KavritMarkView(double size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KavritMark m_mark;
};

} // namespace kavrit
