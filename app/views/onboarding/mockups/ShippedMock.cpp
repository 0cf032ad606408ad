/*
 * Draws the tour's picture of shareable result cards: a landscape card with comparison meters
 * beside a portrait one with a heat grid. The constructor passes a CardSpec and an orientation to
 * card(), which builds the parts common to both and picks the middle section. Meter and HeatGrid
 * paint themselves at fixed sizes, and HeatGrid takes the opacity of each cell from
 * ShippedMock::heat(). Apart from the headline figure, bars stand in for text.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/services/chrome/BrandIcon.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>
#include <QPainter>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The tour's table of activity levels, five rows of twelve hours.
constexpr double heatTable[5][12] = {
    {0.0, 0.0, 0.3, 0.7, 0.9, 0.5, 0.0, 0.0, 0.4, 0.8, 0.6, 0.0},
    {0.0, 0.2, 0.6, 0.9, 0.7, 0.0, 0.0, 0.3, 0.9, 1.0, 0.5, 0.0},
    {0.0, 0.0, 0.4, 0.6, 0.0, 0.0, 0.0, 0.0, 0.5, 0.7, 0.9, 0.3},
    {0.2, 0.0, 0.0, 0.8, 0.9, 0.6, 0.0, 0.0, 0.0, 0.6, 0.4, 0.0},
    {0.0, 0.0, 0.5, 0.7, 0.3, 0.0, 0.0, 0.4, 0.7, 0.5, 0.0, 0.0},
};

// A comparison meter: the track and a fill never narrower than its own height.
class Meter : public QWidget {
public:
    Meter(double fraction, const QColor &colour, QWidget *parent) : QWidget(parent), m_fraction(fraction), m_colour(colour)
    {
        // The painting repeats these numbers, so a change of size has to be made there too.
        setFixedSize(74, 5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.06));
        p.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
        p.setBrush(m_colour);
        // The minimum of 5 makes a tiny or zero fraction a full round dot. A fraction of 0.29
        // gives 74 * 0.29 = 21.46, and 1.0 fills the track.
        p.drawRoundedRect(QRectF(0, 0, std::max(74 * m_fraction, 5.0), 5), 2.5, 2.5);
    }

private:
    double m_fraction;
    QColor m_colour;
};

// Five rows of seven cells, reading the table from its third column.
class HeatGrid : public QWidget {
public:
    // Seven cells of 8 with gaps of 2 make 68 across; five of 7 with gaps of 2 make 43 down. The
    // steps of 10 and 9 used in painting are cell plus gap, so the last cell ends exactly at 68 by
    // 43.
    explicit HeatGrid(QWidget *parent) : QWidget(parent) { setFixedSize(7 * 8 + 6 * 2, 5 * 7 + 4 * 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 7; ++column) {
                // The shift of two shows table columns 2 to 8; the others are never painted. The
                // top left cell reads level 0.3, which heat() turns into an opacity of 0.33.
                p.setBrush(withOpacity(accent(), ShippedMock::heat(row, column + 2)));
                p.drawRoundedRect(QRectF(column * 10, row * 9, 8, 7), 1.5, 1.5);
            }
    }
};

// What differs between the two cards. It is filled by position, so the order of the fields
// matters. `headline` is a font size in points; the bars and the other numbers are lengths in
// pixels.
struct CardSpec {
    int width;
    int spacing;
    int padding;
    double headline;
    double headlineBar;
    QString pillSymbol;
    QColor pillColour;
    double pillBar;
};

// A separate overload from MockKit's card(fillOpacity, radius). The height is fixed at 152 for
// both orientations, so the contents must fit within it; `portrait` changes only the middle
// section.
QWidget *card(const CardSpec &spec, bool portrait, QWidget *parent)
{
    auto *box = new Box(panel(10), parent);
    box->setFixedSize(spec.width, 152);
    auto *stack = box->column(spec.spacing, {spec.padding, spec.padding, spec.padding, spec.padding});

    auto *brand = new QHBoxLayout;
    brand->setSpacing(5);
    brand->addWidget(new KavritMarkView(13, box));
    brand->addWidget(bar(30, 5, white(0.16), box));
    brand->addStretch(1);
    stack->addLayout(brand);

    auto *headline = new QVBoxLayout;
    headline->setSpacing(3);
    addLeading(headline, label(QStringLiteral("+22 h"), font(spec.headline, QFont::Bold), accent(), box));
    addLeading(headline, bar(spec.headlineBar, 5, white(0.16), box));
    stack->addLayout(headline);

    if (portrait) {
        stack->addWidget(rule(hairline(), 1, false, box));
        // The portrait card is 100 wide with 10 of padding, which leaves 80 for the 68 of the
        // grid.
        addLeading(stack, new HeatGrid(box));
    } else {
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        const struct {
            QColor colour;
            double fraction;
        } comparisons[] = {{accent(), 1.0}, {withOpacity(textSecondary(), 0.55), 0.29}};
        for (const auto &comparison : comparisons) {
            auto *line = new QHBoxLayout;
            line->setSpacing(5);
            line->addWidget(bar(26, 5, white(0.1), box));
            line->addWidget(new Meter(comparison.fraction, comparison.colour, box));
            line->addStretch(1);
            lines->addLayout(line);
        }
        stack->addLayout(lines);
    }
    // Takes the spare height so that the pill sits at the bottom of the card.
    stack->addStretch(1);

    auto *pill = new Box(Look{withOpacity(spec.pillColour, 0.1), withOpacity(spec.pillColour, 0.25), -1}, box);
    auto *pillRow = pill->row(4, {7, 4, 7, 4});
    pillRow->addWidget(symbol(spec.pillSymbol, spec.pillColour, 8.5, pill));
    pillRow->addWidget(bar(spec.pillBar, 5, white(0.2), pill));
    addLeading(stack, pill);
    return box;
}

} // namespace

// Gives a cell's opacity. Idle hours and positions outside the table get a faint 0.05, so the grid
// keeps its shape. Other levels start well above that: 0.2 becomes 0.27 and 1.0 becomes 0.75.
double ShippedMock::heat(int row, int column)
{
    if (row < 0 || row > 4 || column < 0 || column > 11)
        return 0.05;
    const double level = heatTable[row][column];
    return level == 0 ? 0.05 : 0.15 + 0.6 * level;
}

ShippedMock::ShippedMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shippedMock"));
    setFixedWidth(300);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // The stretches at both ends centre the pair: 168 + 14 + 100 = 282 of the 300 available.
    row->addStretch(1);
    row->addWidget(card({168, 9, 11, 26, 74, QStringLiteral("square.stack.3d.up.fill"), accent(), 40}, false, this), 0,
                   Qt::AlignTop);
    // The portrait card's stack needs a little more than its 152 points at the landscape
    // card's gaps: it keeps tighter ones so the pill stays inside.
    row->addWidget(card({100, 6, 10, 22, 54, QStringLiteral("flame.fill"), amber(), 26}, true, this), 0, Qt::AlignTop);
    row->addStretch(1);
}

} // namespace kavrit
