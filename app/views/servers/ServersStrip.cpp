/*
 * Shows the selected project's servers as a bar of chips, fed by the monitor's server list and the
 * context's projects and selection. A change in either lands in ServersStrip::refresh, which
 * filters the servers through visibleServers, replaces the chips when the list differs and puts
 * the remainder on the count button. Chips and button paint themselves and track their own hover.
 * A stop goes from a chip's menu through a question to its stopRequested signal, which is wired to
 * the monitor.
 */
#include "app/views/servers/ServersStrip.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/RetiredView.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/servers/ServersContext.h"
#include "app/views/servers/ServerActions.h"
#include "app/views/servers/ServersView.h"
#include "core/servers/ServerGroups.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

namespace kavrit {

namespace {

namespace Glyphs = platform::SymbolGlyphs;

// The size drops its fraction, as setPixelSize takes an int: the count button's 11.5 gives an
// 11-pixel font. Measuring and painting must both use this with the same arguments, or the text no
// longer fits its box.
QFont monoFont(double pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(pixels));
    font.setWeight(weight);
    return font;
}

QFont uiFont(double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(int(pixels));
    font.setWeight(weight);
    return font;
}

// The capsule of chips and the count button: brighter fill and a lime outline on hover.
void paintCapsule(QPainter &p, const QRectF &rect, bool hovering)
{
    p.setRenderHint(QPainter::Antialiasing);
    const double r = rect.height() / 2;
    p.setPen(QPen(hovering ? [] { QColor c = ThemePalette::accent(); c.setAlphaF(0.35f); return c; }()
                           : ThemePalette::white(0.07),
                  1));
    p.setBrush(ThemePalette::white(hovering ? 0.085 : 0.05));
    // The half-point inset keeps the one-point outline inside the widget; a chip 22 high gets a
    // radius of 11, which rounds its ends fully.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

} // namespace

ServersStrip::ServersStrip(ServerMonitor &monitor, ServersContext &context, QWidget *parent)
    : QWidget(parent), m_monitor(monitor), m_context(context)
{
    setObjectName(QStringLiteral("serversStrip"));
    // One row high: the workspace below takes every other point.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 5, 12, 5);
    m_row->setSpacing(10);
    // An empty label that holds 14 points in the row: paintEvent draws the glyph there, on the bar
    // itself.
    auto *mark = new QLabel(this);
    mark->setFixedSize(14, 14);
    mark->setObjectName(QStringLiteral("serversMark"));
    m_row->addWidget(mark);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *chips = new QWidget;
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(6);
    // This stretch stays the last item, keeping the chips to the left; refresh inserts each chip
    // just before it.
    m_chipRow->addStretch(1);
    scroll->setWidget(chips);
    scroll->setFixedHeight(24);
    m_row->addWidget(scroll, 1);
    m_more = new MoreServersButton(this);
    m_row->addWidget(m_more);
    connect(m_more, &MoreServersButton::clicked, &m_context, &ServersContext::toggleServersPage);
    connect(&m_monitor, &ServerMonitor::serversChanged, this, &ServersStrip::refresh);
    connect(&m_context, &ServersContext::changed, this, &ServersStrip::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &ServersStrip::retranslate);
    retranslate();
    refresh();
}

// The margin does not go under the 12 points the constructor set: a gutter of 0 gives 12, one of
// 78.6 gives 78. An unchanged margin returns before any layout work.
void ServersStrip::setTitlebarGutter(double gutter)
{
    const int left = int(std::max(gutter, 12.0));
    if (left == m_row->contentsMargins().left())
        return;
    m_row->setContentsMargins(left, 5, 12, 5);
    update();   // the mark sits in the margin
}

// Chips show no translated text of their own, so their tooltips are replaced in place and the
// chips stay. A chip made later takes the current language in its constructor.
void ServersStrip::retranslate()
{
    for (ServerChip *chip : std::as_const(m_chips))
        chip->setToolTip(L10n::format(L("servers.help"), {chip->server().url()}));
    m_more->setToolTip(L("servers.strip.moreHelp"));
}

// The selection stays unset when the selected id matches no project; ServerGroups::visible then
// gets the paths of all projects and no selected one. Should an id come twice, the first entry's
// path counts.
QList<LocalServer> ServersStrip::visibleServers() const
{
    QStringList paths;
    std::optional<QString> selected;
    const auto selectedID = m_context.selectedProject();
    for (const ServersContext::ProjectEntry &p : m_context.projects()) {
        paths.append(p.path);
        if (selectedID == p.id && !selected)
            selected = p.path;
    }
    return ServerGroups::visible(m_monitor.servers(), paths, selected);
}

void ServersStrip::refresh()
{
    // Every server on the machine and every change of projects, selection or pages lands
    // here: only what the bar shows is touched, so an equal list neither relayouts nor
    // repaints it. The bar's own paint shows none of the list.
    const QList<LocalServer> visible = visibleServers();
    // With no server to show as a chip the whole bar hides, the count button inside it included,
    // even when the monitor knows other servers.
    setVisible(!visible.isEmpty());
    // Chips carry nothing but their hover, so they are made afresh for a new list.
    QList<LocalServer> shown;
    for (const ServerChip *chip : std::as_const(m_chips))
        shown.append(chip->server());
    if (shown != visible) {
        // Deleted on a later turn: the stop that took a chip's server away may still be
        // running in the chip's menu or question.
        for (ServerChip *chip : std::as_const(m_chips))
            retireView(chip, m_chipRow);
        m_chips.clear();
        for (const LocalServer &server : visible) {
            auto *chip = new ServerChip(server);
            connect(chip, &ServerChip::stopRequested, &m_monitor, &ServerMonitor::stop);
            // In a row holding just the stretch, count() is 1 and the first chip goes to index 0,
            // the next to index 1, which keeps the order of the list.
            m_chipRow->insertWidget(m_chipRow->count() - 1, chip);
            m_chips.append(chip);
        }
    }
    // Five known servers with two as chips give "+3"; with none left over the button hides. The
    // count goes in first, so the button has its new size before it is shown.
    const int others = int(m_monitor.servers().size() - visible.size());
    m_more->setCount(others);
    m_more->setVisible(others > 0);
}

void ServersStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ThemePalette::white(0.03));
    p.fillRect(QRect(0, height() - 1, width(), 1), ThemePalette::white(0.07));
    Glyphs::paint(p, QRectF(m_row->contentsMargins().left(), 0, 14, height()), QStringLiteral("dot.radiowaves.left.and.right"),
                  ThemePalette::green(), 11);
}

// ---- ServerChip ---------------------------------------------------------------------------

ServerChip::ServerChip(const LocalServer &server, QWidget *parent) : QWidget(parent), m_server(server)
{
    setObjectName(QStringLiteral("serverChip"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(L10n::format(L("servers.help"), {server.url()}));
    setFixedSize(sizeHint());
}

// The widths are those paintEvent steps through and must change with them: margin 10, dot 6, gap
// 7, address, gap 7, label, gap 7, arrow 9, margin 10. An address 100 wide and a label 40 wide
// make 196.
QSize ServerChip::sizeHint() const
{
    const QFontMetrics mono(monoFont(12, QFont::DemiBold));
    const QFontMetrics ui(uiFont(12));
    const int w = 10 + 6 + 7 + mono.horizontalAdvance(ServerActions::address(m_server)) + 7
                  + ui.horizontalAdvance(ServerScan::framework(m_server.command, m_server.processName)) + 7 + 9 + 10;
    return {w, 22};
}

void ServerChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCapsule(p, QRectF(rect()), m_hovering);
    double x = 10;
    p.setPen(Qt::NoPen);
    p.setBrush(ThemePalette::green());
    p.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
    x += 6 + 7;
    const QString address = ServerActions::address(m_server);
    const QFont mono = monoFont(12, QFont::DemiBold);
    p.setFont(mono);
    p.setPen(ThemePalette::textPrimary());
    const int aw = QFontMetrics(mono).horizontalAdvance(address);
    p.drawText(QRectF(x, 0, aw, height()), Qt::AlignVCenter | Qt::AlignLeft, address);
    x += aw + 7;
    const QString label = ServerScan::framework(m_server.command, m_server.processName);
    const QFont ui = uiFont(12);
    p.setFont(ui);
    p.setPen(ThemePalette::textSecondary());
    const int lw = QFontMetrics(ui).horizontalAdvance(label);
    p.drawText(QRectF(x, 0, lw, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += lw + 7;
    // The arrow keeps its room when hidden, so the chip does not change size on hover.
    if (m_hovering)
        Glyphs::paint(p, QRectF(x, 0, 9, height()), QStringLiteral("arrow.up.right"), ThemePalette::accent(), 8.5);
}

void ServerChip::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void ServerChip::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

// Qt sends the release to the widget that was pressed wherever the pointer has gone, so the test
// of the position lets a user drag off the chip to call the click off.
void ServerChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        ServerActions::open(m_server);
}

void ServerChip::contextMenuEvent(QContextMenuEvent *event)
{
    // Asked once the menu is gone, as the servers page asks; a chip whose server went
    // meanwhile asks nothing.
    if (ServerActions::menuChoosesStop(this, event->pos(), m_server))
        QMetaObject::invokeMethod(this, &ServerChip::confirmStop, Qt::QueuedConnection);
}

StopServerPopover *ServerChip::stopQuestion() const { return m_question; }

// One question at a time: m_question is a QPointer, which turns null once the closed popover is
// deleted, and the next request can then open a new one.
void ServerChip::confirmStop()
{
    if (m_question)
        return;
    auto *question = new StopServerPopover(m_server, this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    m_question = question;
    const QPointer<ServerChip> self(this);
    // The question carries its own copy of the server, so a yes stops the one it was asked about.
    // With the chip as the connection's context, a chip deleted first sends nothing.
    const LocalServer server = m_server;
    connect(question, &StopServerPopover::stopChosen, this, [self, server] {
        if (self)
            emit self->stopRequested(server);
    });
    question->popUp(this, rect(), {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 4});
}

// ---- MoreServersButton --------------------------------------------------------------------

MoreServersButton::MoreServersButton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moreServers"));
    setCursor(Qt::PointingHandCursor);
}

// The width follows the digits, as from "+9" to "+10", so the size is fixed anew with each new
// count above zero. m_count is set first because sizeHint reads it.
void MoreServersButton::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    // Hidden without a count: measuring would load its font for nothing.
    if (count > 0)
        setFixedSize(sizeHint());
    update();
}

QSize MoreServersButton::sizeHint() const
{
    return {QFontMetrics(monoFont(11.5, QFont::DemiBold)).horizontalAdvance(QStringLiteral("+%1").arg(m_count)) + 16, 20};
}

void MoreServersButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCapsule(p, QRectF(rect()), m_hovering);
    p.setFont(monoFont(11.5, QFont::DemiBold));
    p.setPen(m_hovering ? ThemePalette::textPrimary() : ThemePalette::textSecondary());
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+%1").arg(m_count));
}

void MoreServersButton::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void MoreServersButton::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

void MoreServersButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace kavrit
