/*
 * Lets the user change a project's name and colour without changing the project itself. m_current
 * is a copy: edits leave as signals carrying its id, and the owner is expected to answer through
 * setCurrentProject, which replaces the copy and has refreshView bring chip, swatches and path in
 * line. So a clicked preset gets its tick only after that answer. The popover's own state is the
 * typed name, whether the picker is open, and the picker's colour in m_hsb.
 */
#include "app/views/kit/ProjectEditPopover.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/Pressable.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/kit/SpectrumColorPicker.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QConicalGradient>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace {

// One round swatch: preset colour or the custom one.
class Swatch : public Pressable {
public:
    Swatch(bool custom, QWidget *parent)
        : Pressable(parent), custom(custom), hover(new HoverFade(this))
    {
        setFixedSize(26, 26);
        setAttribute(Qt::WA_Hover);
    }
    bool custom;
    std::optional<QColor> colour;  // the custom colour, or the preset's
    bool selected = false;         // presets: chosen; custom: the picker is open
    HoverFade *hover;

protected:
    // The hit area is the 26-point circle.
    bool hits(const QPointF &point) const override
    {
        // Cuts off the corners of the 26 by 26 square: the point (1, 1) is about 17 from the
        // centre (13, 13), so a press there does not count.
        const QPointF d = point - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= 13;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        // A chosen preset keeps its size under the pointer; the others and the custom swatch grow
        // by up to 12 % at a hover amount of 1, from 20 to 22.4, which still fits the 26-pixel
        // widget.
        const bool grows = custom || !selected;
        const double d = 20 * (grows ? 1 + 0.12 * hover->amount() : 1.0);
        const QRectF disc(c.x() - d / 2, c.y() - d / 2, d, d);
        p.setPen(Qt::NoPen);
        // The inset is half the 1.5 pen width, so the ring's stroke stays inside the widget.
        const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        // With no custom colour to show, the swatch is a hue wheel with a plus, ringed only while
        // the picker is open. The seven stops run from 0 to 6/6, so the last hue meets the first
        // where the sweep closes.
        if (custom && !colour) {
            QConicalGradient wheel(c, 0);
            for (int k = 0; k <= 6; ++k)
                wheel.setColorAt(k / 6.0, toColor(hsbToRgb(k / 6.0, 0.85, 0.95)));
            p.setBrush(wheel);
            p.drawEllipse(disc);
            Glyphs::paint(p, rect(), QStringLiteral("plus"), black(0.6), symbolPixels(8.5) * 1.2);
            if (selected) {
                p.setPen(QPen(white(0.5), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(ring);
            }
            return;
        }
        p.setBrush(colour.value_or(Qt::gray));
        p.drawEllipse(disc);
        // A custom colour in use is ringed whether or not the picker is open; a preset is ringed,
        // and ticked below, only when chosen.
        if (custom || selected) {
            p.setPen(QPen(white(0.9), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ring);
        }
        if (!custom && selected)
            Glyphs::paint(p, rect(), QStringLiteral("checkmark"), black(0.65), symbolPixels(8.5) * 1.2);
    }
};

// The project colour chip of the name row.
class Chip : public QWidget {
public:
    explicit Chip(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(rect()), ShellRadius::chip, ShellRadius::chip);
    }
};

// Gives nothing both when the project has no custom colour and when its hex text cannot be parsed;
// the custom swatch then shows the wheel.
std::optional<QColor> customColourOf(const Project &project)
{
    if (!project.customColorHex)
        return std::nullopt;
    const std::optional<Rgb> rgb = parseHexColor(*project.customColorHex);
    if (!rgb)
        return std::nullopt;
    return toColor(*rgb);
}

} // namespace

ProjectEditPopover::ProjectEditPopover(const Project &project, QWidget *parent)
    : QFrame(parent)
    , m_current(project)
    , m_chip(new Chip(this))
    , m_name(new QLineEdit(project.name, this))
    , m_colorLabel(new QLabel(this))
    , m_custom(nullptr)
    , m_picker(new SpectrumColorPicker({0, 0.8, 0.9}, this))
    , m_path(new QLabel(this))
{
    setFixedWidth(fixedWidth);
    setAttribute(Qt::WA_StyledBackground, false);
    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(ShellSpace::l);

    auto *nameRow = new QWidget(this);
    nameRow->setObjectName(QStringLiteral("nameRow"));
    auto *nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(10, ShellSpace::m, 10, ShellSpace::m);
    nameLayout->setSpacing(ShellSpace::m);
    m_chip->setParent(nameRow);
    nameLayout->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_name->setParent(nameRow);
    m_name->setFrame(false);
    m_name->setFont(ThemePalette::font(14, QFont::Medium));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    QPalette pal = m_name->palette();
    pal.setColor(QPalette::Text, textPrimary());
    pal.setColor(QPalette::PlaceholderText, withOpacity(textSecondary(), 0.7));
    m_name->setPalette(pal);
    nameLayout->addWidget(m_name, 1);
    content->addWidget(nameRow);
    // The frame around the name field is drawn by the popover's paintEvent, and its colour depends
    // on the field's focus. The filter is how the popover learns of focus changes and repaints.
    m_name->installEventFilter(this);
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        Q_EMIT renameRequested(m_current.id, m_name->text());
        close();
    });
    connect(m_name, &QLineEdit::textChanged, this, [this] { update(); });

    auto *section = new QVBoxLayout();
    section->setSpacing(ShellSpace::m);
    QFont labelFont = ThemePalette::font(9.5, QFont::DemiBold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    m_colorLabel->setFont(labelFont);
    QPalette labelPal = m_colorLabel->palette();
    labelPal.setColor(QPalette::WindowText, withOpacity(textSecondary(), 0.8));
    m_colorLabel->setPalette(labelPal);
    section->addWidget(m_colorLabel);
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(9);
    // Ten presets, then the custom swatch at index 10, six to a row: index 5 ends the first row, 6
    // starts the second, and 10 lands in row 1, column 4.
    for (int i = 0; i < 11; ++i) {
        auto *swatch = new Swatch(i == 10, this);
        if (i < 10) {
            swatch->colour = projectPalette()[size_t(i)];
            connect(swatch, &Pressable::clicked, this, [this, i] { selectPreset(i); });
            m_presets.append(swatch);
        } else {
            connect(swatch, &Pressable::clicked, this, [this] { setSpectrumOpen(!m_spectrumOpen); });
            m_custom = swatch;
        }
        grid->addWidget(swatch, i / 6, i % 6, Qt::AlignLeft);
    }
    // The empty seventh column takes the spare width, so the swatches stay packed to the left.
    grid->setColumnStretch(6, 1);
    section->addLayout(grid);
    m_picker->hide();
    section->addSpacing(0);
    section->addWidget(m_picker);
    content->addLayout(section);
    // Both signals send the picker's colour on; they differ only in the persist flag, false for
    // changed and true for committed.
    connect(m_picker, &SpectrumColorPicker::changed, this, [this] { applySpectrum(false); });
    connect(m_picker, &SpectrumColorPicker::committed, this, [this] { applySpectrum(true); });

    m_path->setFont(ThemePalette::font(10.5, QFont::Normal, Design::monospaced));
    QPalette pathPal = m_path->palette();
    pathPal.setColor(QPalette::WindowText, withOpacity(textSecondary(), 0.75));
    m_path->setPalette(pathPal);
    content->addWidget(m_path);

    retranslate();
    connect(&L10n::shared(), &L10n::languageChanged, this, &ProjectEditPopover::retranslate);
    refreshView();
    loadSpectrumFromProject();
}

void ProjectEditPopover::popUp(QWidget *anchor)
{
    // Turns the widget into a popup window. This comes before popUpBy because setWindowFlags hides
    // a widget that is showing, and the translucent background has to be set before the window is
    // created for the corners outside the rounded panel to stay clear.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    popUpBy(this, anchor, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 4});
}

QString ProjectEditPopover::name() const { return m_name->text(); }

void ProjectEditPopover::setCurrentProject(const std::optional<Project> &current)
{
    // Without a project the popover keeps showing the last one it had.
    if (!current)
        return;
    // Compared before m_current is overwritten, or the two would always be equal. The picker is
    // reloaded only for a moved preset without a custom colour: a custom colour coming back from
    // the picker is left alone, since the trip through hex can lose the hue of a grey and shift
    // the picker under the user's hand. The name field also keeps what was typed.
    const bool presetMoved = current->colorIndex != m_current.colorIndex;
    m_current = *current;
    if (presetMoved && !m_current.customColorHex)
        loadSpectrumFromProject();
    refreshView();
}

std::optional<int> ProjectEditPopover::selectedPreset() const
{
    // A custom hex means no preset is chosen, even if the text cannot be parsed.
    if (m_current.customColorHex)
        return std::nullopt;
    // Wraps an index from outside 0 to 9 onto the ten presets, negatives included: 13 gives 3, and
    // -1 gives -1, then 9, then 9.
    return int(((m_current.colorIndex % 10) + 10) % 10);
}

void ProjectEditPopover::selectPreset(int index) { Q_EMIT presetChosen(m_current.id, index); }

void ProjectEditPopover::setSpectrumOpen(bool open)
{
    if (open == m_spectrumOpen)
        return;
    m_spectrumOpen = open;
    m_picker->setVisible(open);
    refreshView();
    // The width is fixed, so this fits the height to the picker just shown or hidden; it must
    // follow setVisible to measure the new content.
    adjustSize();
}

void ProjectEditPopover::loadSpectrumFromProject()
{
    // Starts the picker from the custom colour, or from the project's preset colour when there is
    // none. Text that does not parse leaves picker and m_hsb as they were.
    const QString text = m_current.customColorHex ? *m_current.customColorHex : hexString(projectColor(m_current));
    const std::optional<Hsb> hsb = hexToHSB(text);
    if (!hsb)
        return;
    m_hsb = *hsb;
    m_picker->setValue(m_hsb);
}

void ProjectEditPopover::applySpectrum(bool persist)
{
    m_hsb = m_picker->value();
    Q_EMIT customColorChosen(m_current.id, hsbToHex(m_hsb.hue, m_hsb.saturation, m_hsb.brightness), persist);
}

void ProjectEditPopover::refreshView()
{
    // The casts here rely on the constructor: m_chip is made as a Chip, and m_custom and the
    // entries of m_presets as Swatch.
    static_cast<Chip *>(m_chip)->colour = projectColor(m_current);
    m_chip->update();
    const std::optional<int> selected = selectedPreset();
    for (int i = 0; i < m_presets.size(); ++i) {
        auto *swatch = static_cast<Swatch *>(m_presets[i]);
        // An empty optional equals no index, so with a custom colour every preset loses its tick.
        swatch->selected = selected == i;
        swatch->update();
    }
    auto *custom = static_cast<Swatch *>(m_custom);
    custom->colour = customColourOf(m_current);
    custom->selected = m_spectrumOpen;
    custom->update();
    const QString path = QDir::toNativeSeparators(m_current.path);
    const QString home = QDir::homePath();
    QString shown = path;
    // Shortens the home folder to a tilde. The slash in the test matters: with home /home/me,
    // /home/me/app becomes ~/app, while /home/merge/app stays whole.
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        shown = QLatin1Char('~') + path.mid(home.size());
    m_path->setToolTip(path);
    // The 28 is the layout's 14-pixel margin on both sides. Cutting in the middle keeps the start
    // and the last folder readable, and the tooltip holds the full path.
    m_path->setText(QFontMetricsF(m_path->font()).elidedText(shown, Qt::ElideMiddle, fixedWidth - 28));
}

void ProjectEditPopover::retranslate()
{
    m_name->setPlaceholderText(L("project.namePlaceholder"));
    m_colorLabel->setText(L("project.colorLabel"));
    m_custom->setToolTip(L("project.customColor"));
}

void ProjectEditPopover::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

bool ProjectEditPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QFrame::eventFilter(watched, event);
}

// Every way of closing ends here, a click outside the popup included, so the typed name is sent
// without Enter. It is sent even when unchanged or empty; the receiver has to cope with both.
void ProjectEditPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT renameRequested(m_current.id, m_name->text());
}

void ProjectEditPopover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(raised());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The row is a direct child, so its geometry is already in the popover's coordinates. Children
    // paint after their parent, which puts this box behind the chip and the transparent name
    // field.
    if (QWidget *row = findChild<QWidget *>(QStringLiteral("nameRow"))) {
        const QRectF box = QRectF(row->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_name->hasFocus() ? withOpacity(accent(), 0.45) : hairline(), 1));
        p.setBrush(white(0.06));
        p.drawRoundedRect(box, ShellRadius::panel, ShellRadius::panel);
    }
}

} // namespace kavrit
