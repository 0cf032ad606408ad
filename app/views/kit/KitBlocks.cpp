/*
 * Builds four reusable blocks: a centred empty state, a shortcut line, an error strip and a
 * collapsible section header. The empty state and the error strip keep their full texts and show
 * them cut to the room they have, the one in place(), the other while painting. The shortcut line
 * and the header hold a HoverFade, whose repaint requests carry the hover into their paintEvent(),
 * where child colours and the visibility of the actions are brought up to date.
 */
#include "app/views/kit/KitBlocks.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace {

// A symbol of a fixed frame, drawn in a colour that may change.
class GlyphView : public QWidget {
public:
    // Lets the mouse through, so hover and clicks reach the widget it sits in. Whoever changes a
    // field afterwards must call update(), as the fields are plain and nothing watches them.
    GlyphView(const QString &symbol, double points, QSize frame, QColor c, QWidget *parent)
        : QWidget(parent), symbol(symbol), points(points), c(c)
    {
        setFixedSize(frame);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString symbol;
    double points;
    QColor c;
    double rotation = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (rotation != 0) {
            p.translate(rect().center() + QPointF(0.5, 0.5));
            p.rotate(rotation);
            p.translate(-(rect().center() + QPointF(0.5, 0.5)));
        }
        Glyphs::paint(p, rect(), symbol, c, symbolPixels(points));
    }
};

// Wraps text to at most `lines` lines of `width`, the last cut with an ellipsis.
QString elideToLines(const QString &text, const QFont &font, double width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    int consumed = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString piece = text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        // The last allowed line takes all the text that is left and lets elidedText() cut it. With
        // `lines` at 2, a text that wraps to three shows its first line whole and a second one
        // ending in an ellipsis; a text that fits in two goes through the other branch uncut.
        if (i == lines - 1 && consumed < text.size())
            out.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
        else
            out.append(piece.trimmed());
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

} // namespace

// --- EmptyStateBlock ----------------------------------------------------------------------

EmptyStateBlock::EmptyStateBlock(std::optional<QString> glyph, const QString &title, const QString &body,
                                 double maxWidth, QWidget *action, QWidget *parent)
    : QWidget(parent)
    , m_glyph(std::move(glyph))
    , m_maxWidth(maxWidth)
    , m_column(new QWidget(this))
    , m_title(new QLabel(m_column))
    , m_body(new QLabel(m_column))
    , m_action(action)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    column->setSpacing(ShellSpace::m);
    if (showsGlyph()) {
        m_glyphView = new GlyphView(*m_glyph, 28, QSize(44, 40), withOpacity(textSecondary(), 0.6), m_column);
        column->addWidget(m_glyphView, 0, Qt::AlignHCenter);
    }
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_title->setFont(titleFont());
    setTextColour(m_title, textPrimary());
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_body->setObjectName(QStringLiteral("emptyStateBody"));
    m_body->setFont(captionFont());
    setTextColour(m_body, textSecondary());
    m_body->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_body, 0, Qt::AlignHCenter);
    if (m_action) {
        auto *holder = new QWidget(m_column);
        auto *pad = new QVBoxLayout(holder);
        pad->setContentsMargins(0, ShellSpace::m, 0, 0);
        m_action->setParent(holder);
        pad->addWidget(m_action);
        column->addWidget(holder, 0, Qt::AlignHCenter);
    }
    setTexts(title, body);
}

bool EmptyStateBlock::showsGlyph() const { return m_glyph.has_value() && m_maxWidth >= glyphMinWidth; }

// A tenth of the height, capped at 48 from a height of 480 on: 300 gives 30, 600 gives 48. place()
// centres the column in what is left above this strip, so the block sits a little over the middle.
double EmptyStateBlock::bottomStripHeight() const { return std::min(height() * 0.1, 48.0); }

QRect EmptyStateBlock::contentGeometry() const { return m_column->geometry(); }

void EmptyStateBlock::setTexts(const QString &title, const QString &body)
{
    m_fullTitle = title;
    // The label holds the cut text, so the full body is kept in a property for place() to cut
    // again at each new size.
    m_body->setProperty("fullText", body);
    m_body->setVisible(!body.isEmpty());
    place();
}

void EmptyStateBlock::setTextKeys(const char *titleKey, const char *bodyKey)
{
    // Connects on the first call only, which is why the key is tested before it is stored. The
    // handler reads the members, so later keys need no new connection; it also replaces texts
    // given through setTexts() in between.
    if (!m_titleKey)
        connect(&L10n::shared(), &L10n::languageChanged, this, [this] { setTexts(L(m_titleKey), L(m_bodyKey)); });
    m_titleKey = titleKey;
    m_bodyKey = bodyKey;
    setTexts(L(titleKey), L(bodyKey));
}

void EmptyStateBlock::growToText(int lines, int minimumHeight)
{
    m_bodyLines = std::max(1, lines);
    // Set before setFixedHeight(), whose resize can run place() at once and must find the growing
    // mode on. The place() below covers the case where the height was already the minimum and no
    // resize comes.
    m_grownFrom = minimumHeight;
    setFixedHeight(minimumHeight);
    place();
}

void EmptyStateBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void EmptyStateBlock::place()
{
    // The 24 is side room, added back in the column's width limit below. A block 300 wide with a
    // maximum of 260 has text of 260 and a column of at most 284; one 200 wide has 176 and 200.
    const double textWidth = std::max(0.0, std::min(m_maxWidth, double(width()) - 24.0));
    // A title wider than the room wraps to a second line rather than losing its end.
    m_title->setText(elideToLines(m_fullTitle, m_title->font(), textWidth, 2));
    const QString body = m_body->property("fullText").toString();
    const double strip = bottomStripHeight();
    const double above = height() - strip;
    // A short block gives up the glyph first, then the body's second line, so the title and
    // the body are never squashed.
    if (m_glyphView)
        m_glyphView->setVisible(showsGlyph());
    QSize size;
    if (m_grownFrom) {
        // All of its text, at the height it needs; a new height places it again.
        if (!body.isEmpty())
            m_body->setText(elideToLines(body, m_body->font(), textWidth, m_bodyLines));
        m_column->adjustSize();
        size = m_column->sizeHint();
        const int wanted = std::max(*m_grownFrom, size.height() + int(2 * ShellSpace::m));
        // The height set here comes back through resizeEvent() to place(). The text is wrapped by
        // width alone, so the second pass wants the same height and goes on to position the
        // column.
        if (height() != wanted) {
            setFixedHeight(wanted);
            return;
        }
    }
    // Tries the body with all its lines, then with one fewer each time until the column fits above
    // the strip; at one line it stays as it is. A visible glyph goes at the first size that does
    // not fit, before a line is dropped, and stays away for the rest of this call.
    for (int lines = m_bodyLines; lines >= 1 && !m_grownFrom; --lines) {
        if (!body.isEmpty())
            m_body->setText(elideToLines(body, m_body->font(), textWidth, lines));
        m_column->adjustSize();
        size = m_column->sizeHint();
        if (size.height() > above && m_glyphView && m_glyphView->isVisible()) {
            m_glyphView->hide();
            m_column->adjustSize();
            size = m_column->sizeHint();
        }
        if (size.height() <= above)
            break;
    }
    size.setWidth(std::min(size.width(), int(std::ceil(textWidth)) + 24));
    const int x = int(std::round((width() - size.width()) / 2.0));
    // Still too tall: the bottom strip gives its room too.
    const double room = size.height() > above ? height() : above;
    const int y = int(std::round((room - size.height()) / 2.0));
    // A block 60 high has a strip of 6; a column of 80 is then centred in the full 60 and y comes
    // to -10. Clamped to 0, the column keeps its top in view and loses its bottom.
    m_column->setGeometry(x, std::max(0, y), size.width(), size.height());
}

// --- ShortcutRow --------------------------------------------------------------------------

ShortcutRow::ShortcutRow(const QString &symbol, const QString &title, const QStringList &keys, QWidget *parent)
    : Pressable(parent)
    , m_symbol(symbol)
    , m_title(new QLabel(title, this))
    , m_hover(new HoverFade(this))
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(28);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    row->setSpacing(ShellSpace::l);
    auto *glyph = new GlyphView(symbol, 12, QSize(16, 16), textSecondary(), this);
    m_glyph = glyph;
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    m_title->setFont(bodyFont());
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *keyRow = new QHBoxLayout();
    keyRow->setSpacing(ShellSpace::xxs);
    for (const QString &key : keys)
        keyRow->addWidget(new Keycap(key, this), 0, Qt::AlignVCenter);
    row->addLayout(keyRow);
    setTextColour(m_title, textSecondary());
}

bool ShortcutRow::isHovering() const { return m_hover->on(); }

int ShortcutRow::keycapCount() const { return int(findChildren<Keycap *>().size()); }

void ShortcutRow::paintEvent(QPaintEvent *)
{
    const double amount = m_hover->amount();
    const QColor text = fadeBetween(textSecondary(), textPrimary(), amount);
    // The colours are compared first because changing them asks for a new paint; setting them each
    // time could make every paint cause the next.
    if (m_title->palette().color(QPalette::WindowText) != text)
        setTextColour(m_title, text);
    auto *glyph = static_cast<GlyphView *>(m_glyph);
    if (glyph->c != text) {
        glyph->c = text;
        glyph->update();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fadeBetween(white(0), rowHover(), amount));
    p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
}

// --- InlineErrorStrip ---------------------------------------------------------------------

namespace {

// A plain text button: the label inside a pressable area.
class TextButton : public Pressable {
public:
    explicit TextButton(QWidget *parent)
        : Pressable(parent)
        , label(new QLabel(this))
    {
        auto *fill = new QHBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(label);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QLabel *label;
};

} // namespace

InlineErrorStrip::InlineErrorStrip(const QString &message, const QString &details, QWidget *parent)
    : QWidget(parent)
    , m_message(new QLabel(this))
    , m_copied(this, copiedMs, [this] { retranslate(); })
{
    setFixedHeight(26);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    row->setSpacing(ShellSpace::s);
    row->addWidget(new GlyphView(QStringLiteral("exclamationmark.circle"), 11, QSize(14, 14), danger(), this), 0,
                   Qt::AlignVCenter);
    m_message->setFont(captionFont());
    setTextColour(m_message, textPrimary());
    // Ignoring the label's own width lets a long message shrink to the space left beside the
    // button instead of widening the strip; paintEvent() cuts the text to that width.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addSpacing(ShellSpace::xs);
    auto *copy = new TextButton(this);
    copy->label->setFont(captionFont());
    setTextColour(copy->label, textSecondary());
    connect(copy, &Pressable::clicked, this, &InlineErrorStrip::copyDetails);
    // Has to be set before retranslate() below, which reaches the label through it.
    m_copy = copy;
    row->addWidget(copy, 0, Qt::AlignVCenter);
    setError(message, details);
    retranslate();
    connect(&L10n::shared(), &L10n::languageChanged, this, &InlineErrorStrip::retranslate);
}

void InlineErrorStrip::setError(const QString &message, const QString &details)
{
    // The label gets the full message for now; the next paint cuts it, starting from this property
    // so that a strip made wider shows more again.
    m_message->setProperty("fullText", message);
    m_message->setText(message);
    m_details = details;
}

void InlineErrorStrip::copyDetails()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_details);
    // What was copied is the details, not the message shown. The button's label changes only in
    // retranslate(), which the constructor handed to m_copied as its callback.
    m_copied.raise();
}

QString InlineErrorStrip::copyTitle() const { return static_cast<TextButton *>(m_copy)->label->text(); }

void InlineErrorStrip::retranslate()
{
    QLabel *label = static_cast<TextButton *>(m_copy)->label;
    label->setText(m_copied.on() ? QStringLiteral("\u2713 ") + L("shell.error.copied") : L("shell.error.copy"));
    setTextColour(label, m_copied.on() ? success() : textSecondary());
}

void InlineErrorStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(danger(), 0.1));
    const QString full = m_message->property("fullText").toString();
    const QString cut = QFontMetricsF(m_message->font()).elidedText(full, Qt::ElideRight, m_message->width());
    // Setting the text schedules another paint, so an unchanged cut must be left alone.
    if (cut != m_message->text())
        m_message->setText(cut);
}

void InlineErrorStrip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// --- PanelSectionHeader -------------------------------------------------------------------

PanelSectionHeader::PanelSectionHeader(const QString &label, qint64 count, bool collapsed, QWidget *actions,
                                       QWidget *parent)
    : Pressable(parent)
    , m_label(label)
    , m_count(count)
    , m_collapsed(collapsed)
    , m_actions(actions)
    , m_hover(new HoverFade(this))
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(26);
    setCursor(Qt::ArrowCursor);
    connect(this, &Pressable::clicked, this, [this] { setCollapsed(!m_collapsed); });
    if (m_actions) {
        m_actions->setParent(this);
        // An explicit hide() keeps the actions from appearing along with the header when it is
        // first shown; updateActions() brings them in on hover.
        m_actions->hide();
    }
}

void PanelSectionHeader::setCollapsed(bool collapsed)
{
    // Setting the current value again emits nothing. The member changes before the signal, so a
    // slot that asks the header sees the new state.
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    update();
    Q_EMIT collapsedChanged(collapsed);
}

void PanelSectionHeader::setCount(qint64 count)
{
    m_count = count;
    update();
}

void PanelSectionHeader::setLabel(const QString &label)
{
    m_label = label;
    update();
}

bool PanelSectionHeader::isHovering() const { return m_hover->on(); }

QString PanelSectionHeader::countText() const { return QString::asprintf("%lld", static_cast<long long>(m_count)); }

void PanelSectionHeader::updateActions()
{
    if (!m_actions)
        return;
    // The flag, not the fading amount, decides: the actions go at the first paint after the
    // pointer leaves, while the background is still fading.
    if (m_hover->on() != m_actions->isVisible())
        m_actions->setVisible(m_hover->on());
    const QSize s = m_actions->sizeHint();
    m_actions->setGeometry(width() - 8 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void PanelSectionHeader::paintEvent(QPaintEvent *)
{
    const double amount = m_hover->amount();
    updateActions();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), fadeBetween(white(0), rowHover(), amount));
    double x = 8;
    const QRectF chevron(x, 0, 14, height());
    p.save();
    p.translate(chevron.center());
    // The chevron points right when collapsed and is turned a quarter clockwise, to point down,
    // when open. The two translations make it turn about its own centre rather than the widget's
    // corner.
    p.rotate(m_collapsed ? 0 : 90);
    p.translate(-chevron.center());
    Glyphs::paint(p, chevron, QStringLiteral("chevron.right"), textSecondary(), symbolPixels(8.5) * 1.3);
    p.restore();
    x += 14 + 4;
    QFont section = sectionFont();
    section.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(section);
    p.setPen(textSecondary());
    const double labelWidth = QFontMetricsF(section).horizontalAdvance(m_label);
    p.drawText(QRectF(x, 0, labelWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    // The label starts at 8 + 14 + 4 = 26, so one 60 wide puts the count at 26 + 60 + 4 = 90. Its
    // width is measured with the letter spacing already set; without that the count could run into
    // a long label.
    x += labelWidth + 4;
    p.setFont(monoFont());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, countText());
}


} // namespace kavrit
