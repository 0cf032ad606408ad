/*
 * Builds the page that lists the MCP servers of each agent CLI, and the popover that edits where
 * one of them is active. Data goes one way: the manager holds the catalogue, the preferences and
 * the live processes, its three change signals lead to rebuild(), and rebuild() discards the old
 * widgets and makes new ones through section() and row(). A control calls one of the manager's
 * setters and leaves the redraw to those signals. reload() only asks the manager to read again and
 * draws nothing itself. The free functions in MCPPageText turn that state into text without
 * touching a widget.
 */
#include "app/views/mcp/MCPView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPPageContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {

namespace {

using namespace ThemePalette;

QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, bool mono = false)
{
    auto *result = new QLabel(text);
    QFont font = result->font();
    if (mono)
        font.setFamily(QStringLiteral("monospace"));
    font.setPointSizeF(points * 0.75);
    // The cast drops the fraction, so the 11.5 that folderRow() passes gives an 11-pixel font.
    font.setPixelSize(int(points));
    font.setWeight(weight);
    result->setFont(font);
    result->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return result;
}

QLabel *badge(const QString &text, const QColor &color)
{
    QLabel *result = label(text, 10, QFont::DemiBold, color);
    QColor fill = color;
    fill.setAlphaF(0.12);
    result->setFixedHeight(15);
    // This replaces the sheet label() has set, so the text colour has to be given again. A radius
    // of 7 on a height of 15 stays just under half, which gives round ends.
    result->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 0 5px;")
                              .arg(cssColor(color), cssColor(fill)));
    return result;
}

QString switchStyle()
{
    return QStringLiteral("QCheckBox { color: %1; font-size: 11px; spacing: 6px; background: transparent; }"
                          "QCheckBox::indicator { width: 22px; height: 12px; border-radius: 6px; background: %2;"
                          " border: 1px solid %3; }"
                          "QCheckBox::indicator:checked { background: %4; }")
        .arg(cssColor(textSecondary()), cssColor(white(0.12)), cssColor(hairline()), cssColor(accent()));
}

} // namespace

namespace MCPPageText {

QString scopeLabel(const MCPServer &server, const QList<Project> &projects)
{
    if (server.scope.isUser())
        return L("mcp.scope.user");
    // Only a server whose scope is not the user's gets here, and it must carry a project path,
    // since the path is read without a check.
    const QString &path = *server.scope.projectPath;
    for (const Project &project : projects) {
        // The added slash keeps siblings apart: a server in /src/app2 does not match a project at
        // /src/app, while one in /src/app/tools does. The first match in list order wins, so of
        // two nested projects the one listed earlier gives the name.
        if (path == project.path || path.startsWith(project.path + u'/'))
            return project.name;
    }
    return L("mcp.scope.project");
}

QString costLine(const MCPServer &server, const MCPServerPrefs &prefs, const std::optional<MCPLiveProcess> &live)
{
    // The order of the tests matters: a remote server is reported as such whatever `live` holds,
    // and the memory figure is reached only with at least one process id.
    if (!server.isStdio())
        return L("mcp.cost.remote");
    if (!live || live->pids.isEmpty())
        return L("mcp.cost.none");
    // Whole megabytes, rounded down but never below 1: 2560 KB gives 2, while 500 KB gives 1 and
    // not 0.
    const qint64 mb = live->rssKB > 1023 ? live->rssKB / 1024 : 1;
    if (prefs.shared)
        return L("mcp.cost.shared").replace(QStringLiteral("%@"), QString::number(mb));
    return L10n::plural(QStringLiteral("mcp.cost.processes"), live->pids.size()) + QStringLiteral(" \u00b7 ")
        + QString::number(mb) + u' ' + L("mcp.unit.mb");
}

QString scopeSummary(const MCPServerPrefs &prefs, bool *accent)
{
    // Overrides of any kind, or a default of off, set the accent; only a server that is on by
    // default and has no overrides stays plain. The pointer may be null when the caller wants just
    // the text.
    if (accent)
        *accent = !prefs.overrides.isEmpty() || !prefs.defaultEnabled;
    // The count of overrides hides the default: with two overrides and a default of off the text
    // counts 2 rules and does not say "nowhere".
    if (!prefs.overrides.isEmpty())
        return L10n::plural(QStringLiteral("mcp.scope.custom"), prefs.overrides.size());
    return prefs.defaultEnabled ? L("mcp.scope.everywhere") : L("mcp.scope.nowhere");
}

QList<Worktree> worktrees(const std::vector<SurfaceMeta> &surfaces)
{
    QList<Worktree> result;
    for (const SurfaceMeta &surface : surfaces) {
        if (!surface.worktreePath)
            continue;
        const QString &path = *surface.worktreePath;
        // Several surfaces can share one worktree. The first one seen fixes both the position and
        // the branch text, and later ones are dropped even if their branch differs. The scan is
        // linear for each surface, which suits short lists.
        if (std::any_of(result.begin(), result.end(), [&](const Worktree &seen) { return seen.path == path; }))
            continue;
        // Without a recorded branch the folder's own name stands in: /src/trees/login gives
        // "login".
        result.append({path, surface.worktreeBranch.value_or(QFileInfo(path).fileName())});
    }
    return result;
}

} // namespace MCPPageText

MCPView::MCPView(MCPManager &manager, MCPPageContext &context, QWidget *closeButton, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_context(context)
{
    setObjectName(QStringLiteral("mcpPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(28, 28, 28, 28);
    auto *column = new QWidget;
    // 700 is the width with the margins: less 28 on each side it leaves 644 for the column. The
    // stretch of 100 against 1 and 1 below gives the column nearly all the width until it reaches
    // this limit; after that the outer stretches share the rest and keep it centred.
    column->setMaximumWidth(700 - 56);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(label(L("mcp.title"), 22, QFont::Bold, textPrimary()));
    QLabel *subtitle = label(L("mcp.subtitle"), 13, QFont::Normal, textSecondary());
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto *refresh = new IconButton(QStringLiteral("arrow.clockwise"), HelpKey("mcp.refresh"), false, 22);
    refresh->setObjectName(QStringLiteral("mcpRefresh"));
    connect(refresh, &Pressable::clicked, this, &MCPView::reload);
    header->addWidget(refresh, 0, Qt::AlignTop);
    // Adding the button to the layout also makes it a child of this page's widgets. A null button
    // leaves the header with the refresh button alone.
    if (closeButton)
        header->addWidget(closeButton, 0, Qt::AlignTop);
    stack->addLayout(header);

    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(22);
    stack->addWidget(body);
    stack->addStretch(1);
    // The holder's layout is complete before this call, as QScrollArea needs in order to size its
    // widget. The call also switches on the holder's background fill, so the line that switches it
    // off has to come after it.
    scroll->setWidget(holder);
    // The window's ground shows through: a see-through widget that claims the fill would
    // leave what the page before drew.
    holder->setAutoFillBackground(false);

    connect(&m_manager, &MCPManager::catalogChanged, this, &MCPView::rebuild);
    connect(&m_manager, &MCPManager::prefsChanged, this, &MCPView::rebuild);
    connect(&m_manager, &MCPManager::liveProcessesChanged, this, &MCPView::rebuild);
    // Draws what the manager already holds, so the page has content before the first show event
    // asks for a new reading.
    rebuild();
}

// Reads again at every show, not just the first, so changes made while the page was hidden are
// asked for when it comes back.
void MCPView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reload();
}

// The catalogue is loaded for the folders of the projects known at this moment. No redraw follows
// here: the rows change when the manager emits one of the signals connected in the constructor.
void MCPView::reload()
{
    QStringList paths;
    for (const Project &project : m_context.projects())
        paths.append(project.path);
    m_manager.loadCatalog(paths);
    m_manager.refreshProcesses();
}

void MCPView::rebuild()
{
    while (QLayoutItem *item = m_body->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Deletion waits for the event loop because a rebuild may start inside a signal of one
            // of these widgets: if setShared() emits prefsChanged before it returns, the checkbox
            // that was toggled is still on the call stack. Hiding at once keeps the old rows from
            // being drawn over the new ones meanwhile.
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are
        // released separately.
        delete item;
    }
    const QList<MCPServer> &catalog = m_manager.catalog();
    if (catalog.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("mcpEmpty"));
        auto *column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 70, 0, 70);
        column->setSpacing(12);
        auto *symbol = new QLabel;
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setFixedHeight(40);
        symbol->setObjectName(QStringLiteral("puzzlepiece.extension"));
        column->addWidget(symbol);
        QLabel *title = label(L("mcp.empty.title"), 15, QFont::Medium, textPrimary());
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        QLabel *text = label(L("mcp.empty.body"), 13, QFont::Normal, textSecondary());
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        m_body->addWidget(empty);
        // A layout shows a child added to a visible parent only on a later turn of the event loop,
        // so it is shown here directly. It must already be in the layout: shown without a parent,
        // it would open as a window of its own.
        empty->show();
        return;
    }
    // Sections follow the order of MCPClis::all(), and the servers inside each keep the
    // catalogue's order. A CLI with no servers gets no section.
    for (MCPCli cli : MCPClis::all()) {
        QList<MCPServer> servers;
        for (const MCPServer &server : catalog) {
            if (server.cli == cli)
                servers.append(server);
        }
        if (!servers.isEmpty()) {
            QWidget *frame = section(cli, servers);
            m_body->addWidget(frame);
            frame->show();
        }
    }
    QLabel *note = label(L("mcp.note"), 12, QFont::Normal, textSecondary());
    note->setWordWrap(true);
    m_body->addWidget(note);
    note->show();
}

QWidget *MCPView::section(MCPCli cli, const QList<MCPServer> &servers)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("mcpSection-") + MCPClis::rawValue(cli));
    // The rule names this one frame because QLabel derives from QFrame: with a bare QFrame
    // selector every label inside would get the border and the background too. The object name
    // must therefore be set first.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                             .arg(frame->objectName(), cssColor(white(0.05)), cssColor(white(0.07))));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->setContentsMargins(0, 0, 0, 10);
    head->addWidget(label(MCPClis::label(cli), 14, QFont::DemiBold, textPrimary()));
    head->addWidget(label(QString::number(servers.size()), 11, QFont::DemiBold, textSecondary(), true));
    head->addStretch(1);
    // Goes with row(), which offers the sharing switch for claude alone; the sections of the other
    // CLIs say that only the scope can be changed.
    if (cli != MCPCli::claude)
        head->addWidget(label(L("mcp.capability.scopeOnly"), 11, QFont::Normal, textSecondary()));
    column->addLayout(head);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const MCPServer &server : servers)
        rows->addWidget(row(server));
    column->addLayout(rows);
    return frame;
}

QWidget *MCPView::row(const MCPServer &server)
{
    const MCPServerPrefs prefs = m_manager.prefs(server);
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("mcpRow-") + server.id());
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLine->addWidget(label(server.name, 13, QFont::Medium, textPrimary()));
    nameLine->addWidget(badge(MCPPageText::scopeLabel(server, m_context.projects()), textSecondary()));
    // One badge at most: remote comes first, so a server that is not stdio never shows the shared
    // badge, whatever its preferences say.
    if (!server.isStdio())
        nameLine->addWidget(badge(L("mcp.badge.remote"), textSecondary()));
    else if (prefs.shared)
        nameLine->addWidget(badge(L("mcp.badge.shared"), accent()));
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    const auto live = m_manager.liveProcesses().constFind(server.id());
    // A server with no entry in the live map passes nullopt, which costLine() reports as no live
    // process if the server is stdio.
    QLabel *cost = label(MCPPageText::costLine(server, prefs,
                                               live == m_manager.liveProcesses().constEnd() ? std::nullopt
                                                                                             : std::optional(*live)),
                         11, QFont::Normal, textSecondary(), true);
    cost->setObjectName(QStringLiteral("mcpCost"));
    texts->addWidget(cost);
    line->addLayout(texts);
    line->addStretch(1);
    line->addSpacing(8);
    if (server.cli == MCPCli::claude && server.isStdio()) {
        auto *share = new QCheckBox(L("mcp.toggle.shared"));
        share->setObjectName(QStringLiteral("mcpShare"));
        share->setStyleSheet(switchStyle());
        // Set before the connection is made, so that filling in the stored state does not emit
        // toggled into setShared() and write the preference back.
        share->setChecked(prefs.shared);
        // The lambda keeps its own copy of the server, since the reference passed to row() need
        // not last until the switch is used.
        connect(share, &QCheckBox::toggled, this, [this, server](bool on) { m_manager.setShared(on, server); });
        line->addWidget(share);
    }
    bool accentScope = false;
    const QString summary = MCPPageText::scopeSummary(prefs, &accentScope);
    auto *scope = new QToolButton;
    scope->setObjectName(QStringLiteral("mcpScope"));
    scope->setText(QStringLiteral("\u25CE ") + summary);
    scope->setToolTip(L("mcp.scope.help"));
    scope->setFixedHeight(22);
    scope->setCursor(Qt::PointingHandCursor);
    scope->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 11px;"
                                        " padding: 0 8px; font-size: 11px; font-weight: 500; }")
                             .arg(cssColor(accentScope ? accent() : textSecondary()), cssColor(white(0.05)),
                                  cssColor(white(0.07))));
    // The raw pointer to the button is enough here: the lambda runs only from that button's own
    // click, when it still exists.
    connect(scope, &QToolButton::clicked, this, [this, server, scope] { openScope(server, scope); });
    line->addWidget(scope);
    return widget;
}

MCPScopePopover *MCPView::openScope(const MCPServer &server, QWidget *anchor)
{
    // At most one popover is open. The pointer is a QPointer, so it turns null by itself once a
    // popover closed by the user has been deleted, and close() is not called on a dead object.
    if (m_popover)
        m_popover->close();
    // Owned by the page, so rows redrawn behind it leave it open.
    m_popover = new MCPScopePopover(m_manager, m_context, server, this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover->popUp(anchor);
    return m_popover;
}

// The server is copied into m_server, so the popover does not depend on the catalogue entry it was
// opened from. Its folder rows are built once, here, from the projects and surfaces of the moment.
// There is no apply step: each choice goes to the manager at once.
MCPScopePopover::MCPScopePopover(MCPManager &manager, MCPPageContext &context, const MCPServer &server, QWidget *parent)
    : QFrame(parent), m_manager(manager), m_server(server)
{
    setObjectName(QStringLiteral("mcpScopePopover"));
    // The popup flag makes this a window of its own in spite of its parent, and Qt closes it on a
    // click outside. The parent still owns it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFixedWidth(300);
    setStyleSheet(QStringLiteral("QFrame#mcpScopePopover { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(cssColor(raised()), cssColor(hairline())));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(label(L("mcp.scope.title"), 12, QFont::DemiBold, textPrimary()));
    auto *byDefault = new QCheckBox(L("mcp.toggle.default"));
    byDefault->setObjectName(QStringLiteral("mcpDefault"));
    byDefault->setStyleSheet(switchStyle());
    byDefault->setChecked(manager.prefs(server).defaultEnabled);
    connect(byDefault, &QCheckBox::toggled, this, [this](bool on) { m_manager.setDefaultEnabled(on, m_server); });
    column->addWidget(byDefault);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(ThemePalette::divider())));
    column->addWidget(divider);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Past this height the list scrolls: eleven rows of 26 with gaps of 2 need 306 pixels, a
    // twelfth brings it to 334.
    scroll->setMaximumHeight(320);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const Project &project : context.projects()) {
        rows->addWidget(folderRow(project.path, project.name, kavrit::projectColor(project), false));
        // Worktree rows come straight after their project and pass no colour, because folderRow()
        // draws a branch sign for them in place of the swatch.
        for (const auto &worktree : MCPPageText::worktrees(context.surfaces(project.id)))
            rows->addWidget(folderRow(worktree.path, worktree.branch, {}, true));
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // The second selector reaches the list through the viewport. setWidget() has turned on the
    // list's background fill, which would otherwise cover the popover's own ground.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(scroll);
}

QWidget *MCPScopePopover::folderRow(const QString &path, const QString &text, const QColor &swatch, bool worktree)
{
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("mcpFolder:") + path);
    widget->setFixedHeight(26);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(worktree ? 14 : 0, 0, 0, 0);
    line->setSpacing(6);
    if (worktree) {
        line->addWidget(label(QStringLiteral("\u2387"), 9, QFont::Normal, textSecondary()));
    } else {
        auto *dot = new QFrame;
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(swatch)));
        line->addWidget(dot);
    }
    QLabel *name = label(text, 11.5, QFont::Normal, textPrimary());
    line->addWidget(name, 1);
    line->addSpacing(10);
    auto *group = new QButtonGroup(widget);
    const auto overrides = m_manager.prefs(m_server).overrides;
    // Three states come from a map of bools: no entry is 0, true is 1 and false is 2. The numbers
    // index `keys` and serve as button ids, so a folder stored as false opens with "mcp.scope.off"
    // checked. Changing the order means changing all of these and the handler below.
    const int selected = !overrides.contains(path) ? 0 : overrides.value(path) ? 1 : 2;
    const char *keys[] = {"mcp.scope.inherit", "mcp.scope.on", "mcp.scope.off"};
    for (int tag = 0; tag < 3; ++tag) {
        auto *option = new QToolButton;
        option->setText(L(keys[tag]));
        option->setCheckable(true);
        option->setChecked(tag == selected);
        option->setFixedHeight(18);
        option->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; padding: 0 6px;"
                                             " font-size: 10px; border-radius: 4px; }"
                                             "QToolButton:checked { background: %3; color: %4; }")
                                  .arg(cssColor(textSecondary()), cssColor(white(0.05)), cssColor(white(0.14)),
                                       cssColor(textPrimary())));
        // The group is exclusive by default, so checking one of the three options releases the one
        // checked before.
        group->addButton(option, tag);
        line->addWidget(option);
    }
    line->setSpacing(2);
    // idClicked answers clicks only, so the setChecked() calls above write nothing. Id 0 passes
    // nullopt, the counterpart of having no entry; 1 passes true and 2 passes false. The path is
    // copied because the lambda outlives this call.
    connect(group, &QButtonGroup::idClicked, this, [this, path](int tag) {
        m_manager.setOverride(tag == 0 ? std::nullopt : std::optional<bool>(tag == 1), path, m_server);
    });
    return widget;
}

void MCPScopePopover::popUp(QWidget *anchor)
{
    // openScope() calls this last, after setting delete-on-close, so that the attribute already
    // holds when the popover can first be closed.
    popUpBy(this, anchor, {PopoverPlacement::Side::below, PopoverPlacement::Align::end, 4});
}

} // namespace kavrit
