/*
 * Draws a small file browser in three columns: a file list, a picture and the source text of the
 * selected file. The widget has a fixed size, the outer columns have fixed widths and the middle
 * one takes the rest. Columns and dividers are added from left to right to a row with no spacing,
 * so their order in the code is their order on screen. File names and source lines come from the
 * local tables, not from disk.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The inset is added to the left padding alone, so a file with inset 11 starts at 6 + 11 = 17
// while the row's highlight still spans the full width.
QWidget *explorerRow(const QString &glyph, const QString &name, int inset, bool selected, QWidget *parent)
{
    auto *row = new Box(Look{selected ? withOpacity(accent(), 0.1) : QColor(Qt::transparent), Qt::transparent, 5}, parent);
    row->setFixedHeight(23);
    auto *line = row->row(6, {6 + inset, 0, 6, 0});
    // The explicit side of 13 gives every glyph the same square, so the names line up. Without it
    // the square would follow the glyph size of 9.5 and be 11.
    line->addWidget(symbol(glyph, selected ? accent() : textSecondary(), 9.5, row, 13));
    line->addWidget(label(name, sans(9.5, selected ? QFont::DemiBold : QFont::Normal), textPrimary(), row));
    line->addStretch(1);
    return row;
}

} // namespace

MediaFilesMock::MediaFilesMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mediaFilesMock"));
    // The height must hold the file list: five rows of 23 and four gaps of 3 make 127, and margins
    // of 9 bring it to 145 of the 164.
    setFixedSize(410, 164);
    auto *browser = surface(this, panel(12));
    auto *columns = browser->row(0);

    auto *explorer = new QWidget(browser);
    explorer->setFixedWidth(142);
    auto *rows = new QVBoxLayout(explorer);
    rows->setContentsMargins(9, 9, 9, 9);
    rows->setSpacing(3);
    // The glyph and name are plain char pointers read with fromLatin1, so entries have to stay
    // within Latin-1.
    const struct {
        const char *glyph;
        const char *name;
        int inset;
        bool selected;
    } files[] = {
        {"chevron.down", "Assets", 0, false},
        {"photo", "hero.png", 11, false},
        {"chevron.left.forwardslash.chevron.right", "logo.svg", 11, true},
        {"film", "demo.mp4", 11, false},
        {"waveform", "theme.m4a", 11, false},
    };
    for (const auto &file : files)
        rows->addWidget(explorerRow(QString::fromLatin1(file.glyph), QString::fromLatin1(file.name), file.inset,
                                    file.selected, explorer));
    rows->addStretch(1);
    columns->addWidget(explorer);
    columns->addWidget(rule(hairline(), 1, true, browser));

    auto *picture = new Box(Look{white(0.025)}, browser);
    // Lets the picture grow in both directions. Its width is what remains: 410 - 142 - 116 - 2 for
    // the dividers = 150.
    picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *tile = shape(76, 76, withOpacity(accent(), 0.13), 17, picture);
    tile->row(0)->addWidget(symbol(QStringLiteral("sparkles"), accent(), 28, tile), 0, Qt::AlignCenter);
    picture->row(0)->addWidget(tile, 0, Qt::AlignCenter);
    columns->addWidget(picture, 1);
    columns->addWidget(rule(hairline(), 1, true, browser));

    auto *source = new QWidget(browser);
    source->setFixedWidth(116);
    auto *lines = new QVBoxLayout(source);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(5);
    const QColor plain = withOpacity(textPrimary(), 0.55);
    const QColor tag = QColor::fromRgbF(0.55f, 0.8f, 0.9f);
    const QColor attribute = QColor::fromRgbF(0.6f, 0.85f, 0.6f);
    // One colour per row, so a row cannot mix colours. The leading spaces are the indentation and
    // are drawn as they stand; a Paragraph would trim them away.
    const std::pair<QString, QColor> code[] = {
        {QStringLiteral("<svg viewBox="), plain},
        {QStringLiteral("  <rect"), tag},
        {QStringLiteral("    fill=\"gold\""), attribute},
        {QStringLiteral("  />"), plain},
        {QStringLiteral("</svg>"), plain},
    };
    for (const auto &[text, colour] : code)
        lines->addWidget(new Line(text, mono(8.5), colour, source));
    // Keeps the source lines together at the top instead of spread over the height.
    lines->addStretch(1);
    columns->addWidget(source);
}

} // namespace kavrit
