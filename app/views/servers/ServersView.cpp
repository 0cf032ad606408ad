/*
 * Builds the servers page: a card per group of servers, a row per server, and a popover that asks
 * before a stop. Server, project and language changes all end in ServersView::rebuild, which
 * groups the monitor's servers, makes the cards anew and carries over the rows whose server is
 * unchanged; on a hidden page it just notes that the page is stale, and showEvent catches up. A
 * row paints itself and tests clicks against the same rectangles it draws. A stop goes from the
 * row through StopServerPopover to the row's stopConfirmed signal, wired to the monitor.
 */
#include "app/views/servers/ServersView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/window/panes/PaneControls.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/servers/ServersContext.h"
#include "app/views/servers/ServerActions.h"
#include "core/servers/ServerGroups.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {

namespace {

namespace Glyphs = platform::SymbolGlyphs;

// setPixelSize takes whole pixels, and std::round takes these halves up: 11.5 gives 12, 12.5 gives
// 13 and 13.5 gives 14.
QFont pageFont(double pixels, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(int(std::round(pixels)));
    f.setWeight(weight);
    return f;
}

// Plain text is set because QLabel otherwise guesses the format: a project name or a command that
// looks like HTML would be rendered as markup.
QLabel *label(const QString &text, const QFont &f, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    setTextColour(l, color);
    return l;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A group's rounded card: the tinted square, the title and the count, the rows with
// separators, and the note of the background tools.
class GroupCard : public QWidget {
public:
    // The title starts at 14 + 18 = 32: paintEvent draws the tinted square at 14, 10 wide, which
    // leaves 8 before the title. The square is not in the layout, so a change to one side has to
    // be made in both.
    GroupCard(const QString &title, const QColor &tint, int count, const std::optional<QString> &note, QWidget *parent)
        : QWidget(parent), m_tint(tint)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *head = new QHBoxLayout;
        head->setContentsMargins(14 + 18, 12, 14, 8);
        head->setSpacing(8);
        head->addWidget(label(title, pageFont(14, QFont::DemiBold), ThemePalette::textPrimary(), this));
        auto *badge = label(QString::number(count), pageFont(11, QFont::DemiBold, true), ThemePalette::textSecondary(), this);
        badge->setObjectName(QStringLiteral("groupCount"));
        badge->setContentsMargins(5, 1, 5, 1);
        badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,18); border-radius: 7px;"));
        head->addWidget(badge);
        head->addStretch(1);
        column->addLayout(head);
        m_rows = new QVBoxLayout;
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
        column->addLayout(m_rows);
        if (note) {
            auto *n = label(*note, pageFont(11.5), withAlpha(ThemePalette::textSecondary(), 0.8), this);
            n->setObjectName(QStringLiteral("groupNote"));
            n->setWordWrap(true);
            n->setContentsMargins(14, 10, 14, 10);
            column->addWidget(n);
        } else {
            column->addSpacing(6);
        }
    }
    // Adding the row to the layout makes this card its parent, which rebuild relies on for the
    // kept rows it has detached. The caller marks the last row, and that one gets no separator.
    void addRow(QWidget *row, bool last)
    {
        m_rows->addWidget(row);
        if (last)
            return;
        auto *separator = new QWidget(this);
        separator->setObjectName(QStringLiteral("rowSeparator"));
        separator->setFixedHeight(1);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(14, 0, 0, 0);
        line->addWidget(separator);
        separator->setAutoFillBackground(true);
        QPalette pal = separator->palette();
        pal.setColor(QPalette::Window, ThemePalette::hairline());
        separator->setPalette(pal);
        m_rows->addLayout(line);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ThemePalette::hairline(), 1));
        p.setBrush(ThemePalette::white(0.055));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(m_tint);
        p.drawRoundedRect(QRectF(14, 12 + 3, 10, 10), 3, 3);
    }

private:
    QColor m_tint;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace

ServersView::ServersView(ServerMonitor &monitor, ServersContext &context, QWidget *closeButton, QWidget *parent)
    : QWidget(parent), m_monitor(monitor), m_context(context)
{
    setObjectName(QStringLiteral("serversPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The selector keeps the rule to the scroll area; without it the widgets inside would take the
    // transparent background as well.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The window's ground shows through, as behind every page.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(28, 28, 28, 28);
    auto *column = new QWidget(content);
    // The stretch of 100 against 1 on either side lets the column take nearly all the width until
    // it reaches 700; then the sides share what is left. A content 1000 wide has 944 within its
    // margins, so 244 is split between them.
    column->setMaximumWidth(700);
    centring->addStretch(1);
    centring->addWidget(column, 100);
    centring->addStretch(1);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = label(QString(), pageFont(22, QFont::Bold), ThemePalette::textPrimary(), column);
    m_subtitle = label(QString(), pageFont(13), ThemePalette::textSecondary(), column);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    if (closeButton)
        header->addWidget(closeButton, 0, Qt::AlignTop);
    stack->addLayout(header);

    m_empty = new QWidget(column);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 70, 0, 70);
    empty->setSpacing(12);
    auto *glyph = new QLabel(m_empty);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setFont(Glyphs::font(34));
    glyph->setText(Glyphs::materialName(QStringLiteral("server.rack")));
    setTextColour(glyph, ThemePalette::textSecondary());
    m_emptyTitle = label(QString(), pageFont(15, QFont::Medium), ThemePalette::textPrimary(), m_empty);
    m_emptyBody = label(QString(), pageFont(13), ThemePalette::textSecondary(), m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyBody->setAlignment(Qt::AlignCenter);
    m_emptyBody->setWordWrap(true);
    empty->addWidget(glyph);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyBody);
    stack->addWidget(m_empty);

    m_groups = new QVBoxLayout;
    m_groups->setSpacing(22);
    stack->addLayout(m_groups);
    stack->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);   // setWidget turns it on

    connect(&m_monitor, &ServerMonitor::serversChanged, this, &ServersView::rebuild);
    connect(&m_context, &ServersContext::changed, this, &ServersView::rebuild);
    // The fixed labels change at once even on a hidden page. Group titles and notes are translated
    // as the cards are made, so they need the rebuild.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        retranslate();
        rebuild();
    });
    retranslate();
    rebuild();
}

void ServersView::retranslate()
{
    m_title->setText(L("servers.title"));
    m_subtitle->setText(L("servers.subtitle"));
    m_emptyTitle->setText(L("servers.empty.title"));
    m_emptyBody->setText(L("servers.empty.body"));
}

QStringList ServersView::groupTitles() const
{
    return m_titles;
}

// isHidden() reads the flag rebuild set on the widget itself; isVisible() would also be false
// whenever the page or a parent is not showing.
bool ServersView::showsEmptyState() const
{
    return !m_empty->isHidden();
}

// Qt has cleared the hidden flag by the time this event comes, so rebuild gets past its check and
// clears m_stale.
void ServersView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        rebuild();
}

// The constructor's call comes before the page is shown, when isHidden() is true, and m_built lets
// it through so that the page starts with its cards. Later calls on a hidden page stop after
// setting m_stale; however many come, one rebuild on showing makes up for them, because it reads
// the current lists.
void ServersView::rebuild()
{
    // The page stays in the window once opened, hidden behind the others: it follows the
    // machine's servers only while it shows.
    if (m_built && isHidden()) {
        m_stale = true;
        return;
    }
    m_built = true;
    m_stale = false;
    const QList<ServersContext::ProjectEntry> projects = m_context.projects();
    QList<ServerGroups::ProjectRef> refs;
    for (const auto &p : projects)
        refs.append({p.id, p.path});
    const QList<ServerGroups::Group> groups = ServerGroups::groups(m_monitor.servers(), refs);

    // Rows keep their open question while their server stays; everything else is redrawn.
    // What goes is deleted on a later turn: the stop that took its server away may still be
    // running in the row's menu or question.
    QHash<QString, ServerRow *> kept;
    // Rows are children of their cards. Taking them out first keeps the deletion of a card from
    // deleting a row, and its open question, that a new card is to show.
    for (ServerRow *row : std::as_const(m_rows))
        row->setParent(nullptr);
    for (QWidget *card : std::as_const(m_cards))
        retireView(card, m_groups);
    m_cards.clear();
    m_titles.clear();
    m_empty->setVisible(m_monitor.servers().isEmpty());
    for (const ServerGroups::Group &group : groups) {
        QString title;
        QColor tint = ThemePalette::textSecondary();
        std::optional<QString> note;
        // A project group takes its name and colour from the project; the other two kinds keep the
        // secondary tint, and the tools group alone has a note.
        switch (group.kind) {
        case ServerGroups::Group::Kind::project:
            for (const auto &p : projects)
                if (p.id == group.project) {
                    title = p.name;
                    tint = p.tint;
                }
            break;
        case ServerGroups::Group::Kind::outside: title = L("servers.group.other"); break;
        case ServerGroups::Group::Kind::tools:
            title = L("servers.group.tools");
            note = L("servers.tools.note");
            break;
        }
        m_titles.append(title);
        auto *card = new GroupCard(title, tint, int(group.servers.size()), note, this);
        for (qsizetype i = 0; i < group.servers.size(); ++i) {
            const LocalServer &server = group.servers[i];
            // Rows taken out here are in use again; those still in m_rows after the loop have lost
            // their place. From rows A and B and servers A and C, A moves to its new card, C gets
            // a new row and B is retired.
            ServerRow *row = m_rows.take(server.id());
            // The same id with other details also gets a new row, since a row sets up its command
            // line and height from the server given to its constructor.
            if (!row || row->server() != server) {
                if (row)
                    retireView(row);
                row = new ServerRow(server);
                // Connected when the row is made and not again: a kept row still has its
                // connection, and a second would send each stop twice.
                connect(row, &ServerRow::stopConfirmed, &m_monitor, &ServerMonitor::stop);
            }
            kept.insert(server.id(), row);
            card->addRow(row, i == group.servers.size() - 1);
        }
        m_groups->addWidget(card);
        m_cards.append(card);
    }
    for (ServerRow *row : std::as_const(m_rows))
        retireView(row);
    m_rows = kept;
}

// ---- ServerRow ----------------------------------------------------------------------------

ServerRow::ServerRow(const LocalServer &server, QWidget *parent) : QWidget(parent), m_server(server)
{
    setObjectName(QStringLiteral("serverRow"));
    setMouseTracking(true);
    const bool hasCommand = server.command.has_value();
    setMinimumHeight(hasCommand ? 56 : 40);
    if (hasCommand) {
        // The text stays empty until resizeEvent knows the width to shorten it to; the tooltip has
        // the full command.
        m_command = label(QString(), pageFont(11, QFont::Normal, true), withAlpha(ThemePalette::textSecondary(), 0.65), this);
        m_command->setToolTip(*server.command);
    }
}

// The buttons are rectangles, not widgets: paintEvent draws them and mouseReleaseEvent tests them,
// both from here. In a row 700 by 56 the stop button starts at x 662, y 16; the copy button
// follows at x 626 and the open button at 590.
QRectF ServerRow::stopButton() const
{
    return QRectF(width() - 14 - 24, height() / 2.0 - 12, 24, 24);
}

QRectF ServerRow::copyButton() const
{
    return stopButton().translated(-24 - 12, 0);
}

QRectF ServerRow::openButton() const
{
    return copyButton().translated(-24 - 12, 0);
}

// The command runs from 33, under the address, to 12 before the open button: 33 to 578 in a row
// 700 wide. It is cut from the full command at each resize, not from the label's text, so a wider
// row shows more again. A row too narrow gives a width of 0 rather than a negative one.
void ServerRow::resizeEvent(QResizeEvent *)
{
    if (!m_command)
        return;
    const int left = 14 + 7 + 12;
    const int right = int(openButton().left()) - 12;
    const QFontMetrics fm(m_command->font());
    m_command->setGeometry(left, height() / 2 + 2, std::max(0, right - left), fm.height());
    m_command->setText(fm.elidedText(*m_server.command, Qt::ElideMiddle, std::max(0, right - left)));
}

void ServerRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering)
        p.fillRect(rect(), ThemePalette::white(0.03));
    // With a command, a row 56 high centres the address on 19, in a box from 9 to 29, and the
    // command starts at 30; without one the address is centred in the row.
    const double mid = m_command ? height() / 2.0 - 9 : height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(ThemePalette::green());
    p.drawEllipse(QRectF(14, height() / 2.0 - 3.5, 7, 7));
    const double x = 14 + 7 + 12;
    const QFont mono = pageFont(13.5, QFont::DemiBold, true);
    const QString address = ServerActions::address(m_server);
    p.setFont(mono);
    p.setPen(ThemePalette::textPrimary());
    const int aw = QFontMetrics(mono).horizontalAdvance(address);
    p.drawText(QRectF(x, mid - 10, aw, 20), Qt::AlignVCenter, address);
    p.setFont(pageFont(12.5));
    p.setPen(ThemePalette::textSecondary());
    p.drawText(QRectF(x + aw + 8, mid - 10, 200, 20), Qt::AlignVCenter,
               ServerScan::framework(m_server.command, m_server.processName));

    const auto button = [&](const QRectF &r, const QString &symbol, const QColor &fg, const QColor &bg, double size) {
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawEllipse(r);
        Glyphs::paint(p, r, symbol, fg, size);
    };
    // Open and copy show only under the pointer, and mouseReleaseEvent takes their clicks under
    // the same condition. The stop button is drawn and answers without it, just fainter.
    if (m_hovering) {
        button(openButton(), QStringLiteral("arrow.up.right"), ThemePalette::textSecondary(), ThemePalette::white(0.06), 11.5);
        button(copyButton(), QStringLiteral("doc.on.doc"), ThemePalette::textSecondary(), ThemePalette::white(0.06), 11.5);
    }
    const QColor red = ThemePalette::red();
    button(stopButton(), QStringLiteral("power"), m_hovering ? red : ThemePalette::textSecondary(),
           withAlpha(red, m_hovering ? 0.12 : 0.05), 12);
}

void ServerRow::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void ServerRow::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

// The stop button asks first; open and copy act at once. A click elsewhere on the row does
// nothing, unlike on a chip, where it opens the server.
void ServerRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (stopButton().contains(at))
        confirmStop();
    else if (m_hovering && openButton().contains(at))
        ServerActions::open(m_server);
    else if (m_hovering && copyButton().contains(at))
        ServerActions::copyURL(m_server);
}

void ServerRow::contextMenuEvent(QContextMenuEvent *event)
{
    // Asked once the menu is gone; a row whose server went meanwhile asks nothing.
    if (ServerActions::menuChoosesStop(this, event->pos(), m_server))
        QMetaObject::invokeMethod(this, &ServerRow::confirmStop, Qt::QueuedConnection);
}

// While m_question is set a further request does nothing, so the button and the menu cannot stack
// two questions on one row.
void ServerRow::confirmStop()
{
    if (m_question)
        return;
    auto *question = new StopServerPopover(m_server, this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    m_question = question;
    QPointer<ServerRow> self(this);
    // The lambda holds its own copy of the server, so the signal passes on the one the question
    // was about.
    const LocalServer server = m_server;
    connect(question, &StopServerPopover::stopChosen, this, [self, server] {
        if (self)
            emit self->stopConfirmed(server);
    });
    question->popUp(this, stopButton().toRect());
}

// ---- StopServerPopover --------------------------------------------------------------------

StopServerPopover::StopServerPopover(const LocalServer &server, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_keep(new PopoverActionRow(QStringLiteral("arrow.uturn.backward"), ThemePalette::textPrimary(), L("servers.stopKeep"),
                                  L("servers.stopKeepSub"), QStringLiteral("esc"), this)),
      m_stop(new PopoverActionRow(QStringLiteral("power"), ThemePalette::red(), L("servers.stop"), L("servers.stopSub"),
                                  QString(), this))
{
    setObjectName(QStringLiteral("stopServerPopover"));
    // The window is a rectangle but paintEvent fills a rounded one; without translucency the
    // corners would show a background of their own.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(250);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    auto *head = new QVBoxLayout;
    head->setContentsMargins(6, 4, 6, 8);
    head->setSpacing(4);
    head->addWidget(label(L("servers.stopTitle"), pageFont(13.5, QFont::DemiBold), ThemePalette::textPrimary(), this));
    auto *line = new QHBoxLayout;
    line->setSpacing(5);
    auto *dot = new QLabel(this);
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(ThemePalette::green().name()));
    line->addWidget(dot);
    line->addWidget(label(ServerActions::address(server), pageFont(11.5, QFont::Normal, true), ThemePalette::textSecondary(), this));
    line->addWidget(label(ServerScan::framework(server.command, server.processName), pageFont(11.5),
                          ThemePalette::textSecondary(), this));
    line->addStretch(1);
    head->addLayout(line);
    column->addLayout(head);
    column->addWidget(m_keep);
    column->addWidget(m_stop);
    // Closing is all that keeping takes: stopChosen is emitted by the stop row alone, so a popup
    // closed in another way stops nothing.
    connect(m_keep, &Pressable::clicked, this, &QWidget::close);
    connect(m_stop, &Pressable::clicked, this, [this] {
        // The popup is off the screen before the stop is handled. The row and the chip set
        // WA_DeleteOnClose on it, which deletes on a later turn of the event loop, so the object
        // is still alive for the signal after close().
        close();
        emit stopChosen();
    });
}

void StopServerPopover::popUp(QWidget *anchor, const QRect &at, PopoverPlacement placement)
{
    popUpBy(this, anchor, placement, at);
}

void StopServerPopover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemePalette::hairline(), 1));
    p.setBrush(ThemePalette::raised());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace kavrit
