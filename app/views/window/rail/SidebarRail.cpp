/*
 * Builds and paints the sidebar: navigation rows, then a section per project with its surfaces,
 * their panes and its background sessions. Store signals run SidebarRail::refresh(), and data
 * flows down from there: sections get projects, surface rows get surfaces, pane rows get leaves.
 * These levels keep their widgets in hashes by id, reuse those whose id is still present and
 * retire the rest, so hover, expansion and a rename in progress outlive a refresh. Clicks flow the
 * other way, as store calls or as signals the rail passes on.
 */
#include "app/views/window/rail/SidebarRail.h"

#include "app/base/StoredBool.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/ProjectChanges.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/services/chrome/SurfaceTitles.h"
#include "app/services/chrome/Theme.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/views/kit/OwnedMenu.h"
#include "app/views/kit/ProjectEditPopover.h"
#include "app/views/kit/QuotaRow.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/tools/ToolsManager.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
namespace Glyphs = platform::SymbolGlyphs;

namespace {

// A text whose key the tables may not have yet reads in English.

bool hasPaneRows(SurfaceKind kind)
{
    // The chevron's drawing, its click zone and rebuildPanes() share this test, so a kind added
    // here gets all three together.
    return kind == SurfaceKind::terminal || kind == SurfaceKind::revozev;
}

void paintState(QPainter &p, const QRectF &square, RailPaneState state)
{
    p.setPen(Qt::NoPen);
    switch (state) {
    case RailPaneState::attention: p.setBrush(amber()); p.drawEllipse(square); break;
    case RailPaneState::completed: p.setBrush(green()); p.drawEllipse(square); break;
    case RailPaneState::working: break;   // the orb child draws it
    case RailPaneState::neutral:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(textSecondary(), 1));
        // The half-pixel inset keeps the one-pixel ring inside the square; a stroke is centred on
        // its path and would otherwise spill over the edge.
        p.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
}

void paintChevron(QPainter &p, const QRectF &frame, bool expanded)
{
    p.save();
    p.translate(frame.center());
    // The path points right, and a quarter turn clockwise makes it point down for an expanded row.
    p.rotate(expanded ? 90 : 0);
    QPainterPath path;
    path.moveTo(-1.5, -3.5);
    path.lineTo(2.0, 0);
    path.lineTo(-1.5, 3.5);
    p.setPen(QPen(textSecondary(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

QString elided(const QFont &font, const QString &text, int width)
{
    // Callers subtract marks, words and buttons from the row's width, so a narrow rail can bring
    // the room below zero; it is clamped to 0.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

// A row's orb is made the first time the row works: most rows never do before they go.
void showOrb(QWidget *row, ThinkingOrb *&orb, const QRect &frame, bool working)
{
    // The pointer is taken by reference so the row keeps the orb made here. Once made it is shown
    // and hidden, not rebuilt, and its frame is set just this once.
    if (working && !orb) {
        orb = new ThinkingOrb(12, row);
        orb->setGeometry(frame);
    }
    if (orb)
        setShown(orb, working);
}

bool optionHeld(Qt::KeyboardModifiers modifiers)
{
    // Either modifier is enough; they need not be held together.
    return modifiers & (Qt::AltModifier | Qt::ControlModifier);
}

QFont wordFont(RailPaneState state)
{
    QFont mono = monoFont();
    // The heavier weight makes a word wider, so measuring and drawing both take their font from
    // here. Different fonts would let a word that was judged to fit run into the title.
    mono.setWeight(state == RailPaneState::attention ? QFont::DemiBold : QFont::Normal);
    return mono;
}

// Where a row's word goes for a title from `left` to `right` (its close button not counted).
RailWordPlace wordPlace(int left, int right, RailPaneState state, const QString &word, const QFont &titleFont,
                        const QString &title, bool chat)
{
    // No word gives a width of 0, which railWordPlace() answers with none.
    const int w = word.isEmpty() ? 0 : QFontMetrics(wordFont(state)).horizontalAdvance(word);
    return railWordPlace(QFontMetrics(titleFont).horizontalAdvance(title), w, right - left, chat);
}

// A row's status word where `place` puts it: under the title, or right-aligned against
// `right` on the title's line while the whole title (from `left`, in `titleFont`) still fits
// beside it, which a hovered row's close button can take from it; the room left for the title.
int drawStatusWord(QPainter &p, int left, int right, RailPaneState state, const QString &word, const QColor &colour,
                   const QFont &titleFont, const QString &title, RailWordPlace place)
{
    const QFont mono = wordFont(state);
    p.setFont(mono);
    p.setPen(colour);
    if (place == RailWordPlace::below) {
        // The line runs from 20 to 36 in a row 40 high. It starts inside the title's 26-pixel
        // band, whose text is centred and leaves room at the bottom. The title then keeps its full
        // width, so `right` is returned unchanged.
        p.drawText(QRectF(left, kRailRowHeight - 6, right - left, kRailTwoLineRowHeight - kRailRowHeight + 2),
                   Qt::AlignVCenter | Qt::AlignLeft, elided(mono, word, right - left));
        return right;
    }
    // `place` was worked out without the close button, while `right` may allow for it. Take a
    // title of 70, a word of 30 and a left of 82: up to 192 the room is 110 and both fit, but a
    // hovered row ends at 168, the room is 86, and the word gives way so the title stays whole.
    // The chat flag is false because nothing but beside matters here.
    if (place != RailWordPlace::beside
        || wordPlace(left, right, state, word, titleFont, title, false) != RailWordPlace::beside)
        return right;
    const int w = QFontMetrics(mono).horizontalAdvance(word);
    p.drawText(QRectF(right - w, 0, w, kRailRowHeight), Qt::AlignVCenter | Qt::AlignRight, word);
    return right - w - kRailWordGap;
}

void fitRowHeight(QWidget *row, RailWordPlace place)
{
    const int height = place == RailWordPlace::below ? kRailTwoLineRowHeight : kRailRowHeight;
    // Also called from resize handlers, so an unchanged height must not be set again and start
    // another layout round. A fixed height sets the minimum too, hence both tests.
    if (row->height() != height || row->minimumHeight() != height)
        row->setFixedHeight(height);
}

} // namespace

SessionController *railSessionForContent(const AppStore &store, const QUuid &contentID, const QUuid &projectID)
{
    // A pane's content id may itself be a session's id. Otherwise it may name an embedded chat
    // surface, whose payload holds the session id as text.
    if (SessionController *session = store.session(contentID))
        return session;
    const auto embedded = store.embeddedSurface(contentID, projectID);
    if (embedded && embedded->kind == SurfaceKind::chat && embedded->payload) {
        const QUuid id = QUuid::fromString(*embedded->payload);
        // A payload that does not parse as a UUID gives a null id and so no session.
        if (!id.isNull())
            return store.session(id);
    }
    return nullptr;
}

// ---- pane row -------------------------------------------------------------------------------

RailPaneRow::RailPaneRow(AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setFixedHeight(26);
    setAttribute(Qt::WA_Hover);
}

void RailPaneRow::setPane(const Project &project, const SurfaceMeta &surface, const PaneNode &tree,
                          const RailPaneItem &item)
{
    // The members are set before anything else because title(), branch(), session() and
    // wordPlace() below read them. The tree is kept with the item so that the leaf id is looked up
    // in the tree it came from.
    m_project = project;
    m_surface = surface;
    m_tree = tree;
    m_item = item;
    // The orb keeps its 12 points centred on the 7-point mark square.
    showOrb(this, m_orb, QRect(int(40 + 3.5 - 6), 13 - 6, 12, 12), item.state == RailPaneState::working);
    SessionController *s = session();
    // A failed session's tip says why, in the child's own words.
    const QString reason = s && s->status().value == SessionStatus::Case::failed ? s->failureText() : QString();
    // The tip reads title · branch · status word: reason. The branch, the word and the reason are
    // left out when there is no worktree, no session or no failure text.
    QString tip = title();
    if (const auto worktree = branch())
        tip += QStringLiteral(" · ") + *worktree;
    if (s)
        tip += QStringLiteral(" · ") + statusWord() + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    setToolTip(tip);
    // The number is the pane's place in the tree, not in the sorted list: a leaf with index 2 is
    // named 3 even when it needs attention and stands first.
    setAccessibleName(L10n::format(L("sidebar.paneNumber"), {item.originalIndex + 1}));
    fitRowHeight(this, wordPlace());
    update();
}

// The sum is 71, or 89 with a branch mark. paintEvent() lays out the mark and icon by the same
// steps, so a change to one needs the other changed too.
int RailPaneRow::titleLeft() const
{
    // The state mark and the icon, and the branch mark of a worktree's surface.
    return 40 + 7 + 6 + 12 + 6 + (branch() ? 12 + 6 : 0);
}

RailWordPlace RailPaneRow::wordPlace() const
{
    SessionController *s = session();
    // Without a session there is no status to name, so the row stays one line high.
    if (!s)
        return RailWordPlace::none;
    const auto surface = embedded();
    return kavrit::wordPlace(titleLeft(), width() - 8, m_item.state, statusWord(), captionFont(), title(),
                             surface && surface->kind == SurfaceKind::chat);
}

void RailPaneRow::resizeEvent(QResizeEvent *)
{
    // A new width changes the room for the title, and in a chat pane the word can move between the
    // two lines, which changes the height.
    fitRowHeight(this, wordPlace());
}

std::optional<SurfaceMeta> RailPaneRow::embedded() const
{
    // A leaf can be empty. That gives no surface here, and session() handles it the same way.
    const auto content = m_tree.contentID(m_item.id);
    if (!content)
        return std::nullopt;
    return m_store.embeddedSurface(*content, m_project.id);
}

std::optional<QString> RailPaneRow::branch() const
{
    const auto surface = embedded();
    return surface ? surface->worktreeBranch : std::nullopt;
}

SessionController *RailPaneRow::session() const
{
    const auto content = m_tree.contentID(m_item.id);
    if (!content)
        return nullptr;
    return railSessionForContent(m_store, *content, m_project.id);
}

bool RailPaneRow::isFocusedPane() const
{
    // The row counts as focused when its project is selected, no overlay covers the workspace, its
    // surface is the active one and its leaf has the focus.
    if (m_store.selectedProjectID() != m_project.id || m_store.isOverlayShown())
        return false;
    const auto active = m_store.activeSurface(m_project.id);
    if (!active || active->id != m_surface.id)
        return false;
    // value() gives a null id when the store has recorded no focus for this surface. The first
    // leaf then stands in, so a surface nobody has clicked into still marks a pane.
    QUuid focused = m_store.focusedPanes().value(m_surface.id);
    if (focused.isNull()) {
        const auto leaves = m_tree.leafIDs();
        focused = leaves.empty() ? QUuid() : leaves.front();
    }
    return focused == m_item.id;
}

QString RailPaneRow::title() const
{
    // The surface's tab title comes first, then the session's own title. The placeholder is left
    // for a pane with neither.
    if (const auto surface = embedded())
        return m_store.tabTitle(*surface);
    if (SessionController *s = session())
        return s->displayTitle();
    return L("sidebar.emptyPane");
}

QString RailPaneRow::statusWord() const
{
    SessionController *s = session();
    return s ? kavrit::statusWord(s->status()) : QString();
}

void RailPaneRow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = isFocusedPane();
    if (focused || m_hovering) {
        p.setPen(Qt::NoPen);
        // Focus outranks hover when both apply.
        p.setBrush(focused ? controlActive() : rowHover());
        p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    }
    // The orb's frames: only the ground under it, not the icon and the texts.
    if (m_orb && m_orb->isVisible() && m_orb->geometry().contains(event->rect()))
        return;
    double x = 40;
    paintState(p, QRectF(x, 13 - 3.5, 7, 7), m_item.state);
    x += 7 + 6;
    const QRectF iconFrame(x, 7, 12, 12);
    SessionController *s = session();
    if (s) {
        BrandIcon{s->kind(), 11, s->agentSpec()}.paint(p, iconFrame.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (const auto surface = embedded()) {
        Glyphs::paint(p, iconFrame, surfaceSymbol(surface->kind), textSecondary(), symbolPixels(10));
    } else {
        Glyphs::paint(p, iconFrame, QStringLiteral("rectangle.dashed"), textSecondary(), symbolPixels(10));
    }
    x += 12 + 6;
    if (branch())
        Glyphs::paint(p, QRectF(x, 7, 12, 12), QStringLiteral("arrow.triangle.branch"), accent(), symbolPixels(9));
    // The branch mark above does not advance x, because titleLeft() already counts its 18 pixels.
    x = titleLeft();

    QColor titleColor = focused ? textPrimary() : textSecondary();
    QColor wordColor = textSecondary();
    // These two states colour the title as well as the word and override the brighter title of a
    // focused pane.
    if (m_item.state == RailPaneState::attention)
        titleColor = wordColor = amber();
    else if (m_item.state == RailPaneState::completed)
        titleColor = wordColor = green();

    // The title gets what the word leaves. In a row 240 wide the edge starts at 232; a word of 40
    // beside the title moves it to 188, which leaves 117 pixels from a left of 71.
    int right = width() - 8;
    if (s)
        right = drawStatusWord(p, int(x), right, m_item.state, statusWord(), wordColor, captionFont(), title(),
                               wordPlace());
    p.setFont(captionFont());
    p.setPen(titleColor);
    p.drawText(QRectF(x, 0, right - x, kRailRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
               elided(captionFont(), title(), int(right - x)));
}

void RailPaneRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the row and released elsewhere does not count as a click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Copied first, because the store's signals run refresh(), which can call setPane() and
    // overwrite these members while the calls below still need them.
    const Project project = m_project;
    const QUuid surface = m_surface.id, leaf = m_item.id;
    // Project, surface and leaf are set from the outside in, the same three that isFocusedPane()
    // tests.
    m_store.select(project);
    m_store.activateSurface(surface, project);
    m_store.focusPane(leaf, project.id);
}

void RailPaneRow::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void RailPaneRow::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

// ---- surface row ----------------------------------------------------------------------------

class RailSurfaceRow::Line : public QWidget {
public:
    explicit Line(RailSurfaceRow *row)
        : QWidget(row)
        , m_row(row)
        , m_close(new IconButton(QStringLiteral("xmark"), QString(), false, 16, this))
    {
        setFixedHeight(26);
        setAttribute(Qt::WA_Hover);
        m_close->hide();
        connect(m_close, &Pressable::clicked, this, [this] { requestClose(); });
    }

    void requestClose()
    {
        // The store gets a copy of the project, since its signals can lead to setSurface() and
        // overwrite the row's own.
        const Project project = m_row->m_project;
        m_row->m_store.requestCloseSurface(m_row->m_meta.id, project);
    }

    void sync()
    {
        // Set on each sync, not once in the constructor, so that a change of language reaches it
        // through retranslate() and refresh().
        m_close->setToolTip(L("shell.tab.close"));
        const auto &meta = m_row->m_meta;
        QString tip = m_row->m_store.tabTitle(meta);
        if (meta.worktreeBranch)
            tip += QStringLiteral(" · ") + *meta.worktreeBranch;
        // A chat has no pane rows: its own row says what its session does.
        const auto status = meta.kind == SurfaceKind::chat ? m_row->surfaceStatus() : std::nullopt;
        // The tip names the status, and for a failed chat adds the session's failure text when
        // there is one.
        if (status) {
            tip += QStringLiteral(" · ") + kavrit::statusWord(*status);
            if (SessionController *chat = m_row->m_store.chatSession(meta);
                chat && status->value == SessionStatus::Case::failed && !chat->failureText().isEmpty())
                tip += QStringLiteral(": ") + chat->failureText();
        }
        setToolTip(tip);
        // The frame is centred on 50, 13, the middle of the mark's column on the title's line.
        // Without a status, which is the case for a surface that is not a chat, the flag is false
        // and an existing orb is hidden.
        showOrb(this, m_orb, QRect(46 + 4 - 6, 13 - 6, 12, 12),
                status && railPaneState(status) == RailPaneState::working);
        fitRowHeight(this, m_row->wordPlace());
        update();
    }

    // The chevron, the state mark, the icon and a worktree's branch mark come first.
    int titleLeft() const { return 28 + 12 + 6 + 8 + 8 + 12 + 8 + (m_row->m_meta.worktreeBranch ? 12 + 8 : 0); }

    // Italic text measures differently, so wordPlace() and the paint both ask here for the font.
    QFont titleFont() const
    {
        QFont font = bodyFont();
        font.setItalic(m_row->m_meta.isPreview);
        return font;
    }

    // The same conditions as for a focused pane, less the leaf: the project is selected, no
    // overlay is shown and this surface is the active one.
    bool isActive() const
    {
        const AppStore &store = m_row->m_store;
        if (store.selectedProjectID() != m_row->m_project.id || store.isOverlayShown())
            return false;
        const auto active = store.activeSurface(m_row->m_project.id);
        return active && active->id == m_row->m_meta.id;
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The 16-pixel button ends 8 from the right edge and is centred in the first 26 pixels, so
        // in a two-line row it stays level with the title.
        m_close->move(width() - 8 - 16, 5);
        fitRowHeight(this, m_row->wordPlace());
    }

    void enterEvent(QEnterEvent *) override
    {
        m_hovering = true;
        m_close->show();
        update();
    }

    void leaveEvent(QEvent *) override
    {
        m_hovering = false;
        m_close->hide();
        update();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        const auto &meta = m_row->m_meta;
        // The first 40 pixels, the indent and the chevron, toggle the pane rows without selecting
        // the surface. For a kind without pane rows that area acts like the rest of the row.
        if (hasPaneRows(meta.kind) && event->position().x() < 28 + 12) {
            m_row->setPanesExpanded(!m_row->m_panesExpanded);
            return;
        }
        // Taken as copies, since select() can set off a refresh that rewrites m_project and m_meta
        // before activateSurface() runs.
        const Project project = m_row->m_project;
        const QUuid id = meta.id;
        m_row->m_store.select(project);
        m_row->m_store.activateSurface(id, project);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        OwnedMenu menu(this);
        QAction *close = menu->addAction(L("shell.tab.close"));
        // Dismissing the menu returns null, which also differs from `close`, so nothing happens.
        if (menu.exec(event->globalPos()) != close)
            return;
        // Once this handler and its menu, a child of this row, are gone: the close removes the row.
        QMetaObject::invokeMethod(
            &m_row->m_store,
            [store = QPointer<AppStore>(&m_row->m_store), id = m_row->m_meta.id, project = m_row->m_project] {
                // The call is posted to the store, not to the row, and carries its id and project
                // by value. It therefore still runs when the row has been deleted in the meantime.
                if (store)
                    store->requestCloseSurface(id, project);
            },
            Qt::QueuedConnection);
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &meta = m_row->m_meta;
        const AppStore &store = m_row->m_store;
        const bool active = isActive();
        if (active || m_hovering) {
            p.setPen(Qt::NoPen);
            p.setBrush(active ? controlActive() : rowHover());
            p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
        }
        // The orb's frames: only the ground under it.
        if (m_orb && m_orb->isVisible() && m_orb->geometry().contains(event->rect()))
            return;
        // The columns start at 28 for the chevron, 46 for the mark, 62 for the icon and 82 for the
        // branch mark, or for the title when there is none.
        double x = 28;
        if (hasPaneRows(meta.kind))
            paintChevron(p, QRectF(x, 4, 12, 18), m_row->m_panesExpanded);
        x += 12 + 6;
        // For a chat this is its session's status, for other kinds the most urgent one among the
        // panes. With no session the mark's place stays empty, but the columns after it keep their
        // positions.
        const auto status = m_row->surfaceStatus();
        if (status) {
            const RailPaneState state = railPaneState(status);
            if (state == RailPaneState::working && meta.kind == SurfaceKind::chat) {
                // The orb draws itself.
            } else if (state == RailPaneState::working) {
                // A working surface that is not a chat gets a still, faint dot, as sync() shows an
                // orb for chats alone; the orbs are on the pane rows.
                p.setPen(Qt::NoPen);
                p.setBrush(white(0.2));
                p.drawEllipse(QRectF(x, 9, 8, 8));
            } else {
                paintState(p, QRectF(x, 9, 8, 8), state);
            }
        }
        x += 8 + 8;
        const QRectF iconFrame(x, 7, 12, 12);
        const PaneNode tree = m_row->tree();
        if (meta.kind == SurfaceKind::terminal) {
            // The icon follows the first filled pane: the brand of the session under that content
            // id, else the terminal's own symbol.
            const auto contents = tree.contentIDs();
            SessionController *first = contents.empty() ? nullptr : store.session(contents.front());
            if (first)
                BrandIcon{first->kind(), 12, first->agentSpec()}.paint(p, iconFrame);
            else
                Glyphs::paint(p, iconFrame, surfaceSymbol(meta.kind), textSecondary(), symbolPixels(11));
        } else {
            const bool accented = meta.kind == SurfaceKind::revozev || meta.kind == SurfaceKind::revozevTask
                                  || meta.kind == SurfaceKind::plan;
            Glyphs::paint(p, iconFrame, surfaceSymbol(meta.kind), accented ? accent() : textSecondary(),
                          symbolPixels(11));
        }
        x += 12 + 8;
        if (meta.worktreeBranch)
            Glyphs::paint(p, QRectF(x, 7, 12, 12), QStringLiteral("arrow.triangle.branch"), accent(),
                          symbolPixels(9));
        x = titleLeft();
        int right = width() - 8;
        // Makes room for the close button, 16 wide with a gap of 8. drawStatusWord() tests the
        // word again against this shorter edge.
        if (m_hovering)
            right -= 16 + 8;
        // statusWord() is empty for surfaces that are not chats, so their line shows the mark
        // without a word.
        if (const QString word = m_row->statusWord(); !word.isEmpty()) {
            const RailPaneState state = railPaneState(status);
            const QColor colour = state == RailPaneState::attention   ? amber()
                                  : state == RailPaneState::completed ? green()
                                                                      : textSecondary();
            right = drawStatusWord(p, int(x), right, state, word, colour, titleFont(), store.tabTitle(meta),
                                   m_row->wordPlace());
        }
        // From two panes on, the row shows filled against total: three panes with one empty read
        // 2/3. It sits left of the word, or at the right edge without one, and takes its width
        // plus 8 from the title.
        const auto leaves = tree.leafIDs();
        if (leaves.size() >= 2) {
            const QString count = QStringLiteral("%1/%2").arg(tree.contentIDs().size()).arg(leaves.size());
            const int w = QFontMetrics(monoFont()).horizontalAdvance(count);
            p.setFont(monoFont());
            p.setPen(textSecondary());
            p.drawText(QRectF(right - w, 0, w, kRailRowHeight), Qt::AlignVCenter | Qt::AlignRight, count);
            right -= w + 8;
        }
        const QFont font = titleFont();
        p.setFont(font);
        p.setPen(active ? textPrimary() : textSecondary());
        p.drawText(QRectF(x, 0, right - x, kRailRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   elided(font, store.tabTitle(meta), int(right - x)));
    }

private:
    RailSurfaceRow *m_row;
    IconButton *m_close;
    ThinkingOrb *m_orb = nullptr;
    bool m_hovering = false;
};

RailSurfaceRow::RailSurfaceRow(AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_line(new Line(this))
    , m_panes(new QVBoxLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The line comes first and the pane rows live in a nested layout, so their positions count
    // from 0 whatever stands above.
    layout->addWidget(m_line);
    m_panes->setContentsMargins(0, 0, 0, 0);
    m_panes->setSpacing(0);
    layout->addLayout(m_panes);
}

PaneNode RailSurfaceRow::tree() const
{
    // A surface the store has no tree for yet uses m_freshTree. It is a member and not made on
    // each call, so its leaf keeps one id between refreshes and its row can be found again.
    const auto it = m_store.surfaceTrees().constFind(m_meta.id);
    return it != m_store.surfaceTrees().constEnd() ? *it : m_freshTree;
}

void RailSurfaceRow::setSurface(const Project &project, const SurfaceMeta &meta)
{
    m_project = project;
    // Compared before m_meta is overwritten below. An update to the same surface keeps the
    // fallback tree; another surface gets a new one.
    if (meta.id != m_meta.id)
        m_freshTree = PaneNode::single();
    m_meta = meta;
    m_line->sync();
    rebuildPanes();
}

void RailSurfaceRow::setPanesExpanded(bool expanded)
{
    // The rows are made or retired by rebuildPanes(); the line needs a repaint of its own to turn
    // the chevron.
    m_panesExpanded = expanded;
    rebuildPanes();
    m_line->update();
}

std::optional<SessionStatus> RailSurfaceRow::surfaceStatus() const
{
    // A chat tab's state is its session's, as a pane's is.
    if (m_meta.kind == SurfaceKind::chat) {
        SessionController *chat = m_store.chatSession(m_meta);
        return chat ? std::optional(chat->status()) : std::nullopt;
    }
    std::vector<std::optional<SessionStatus>> statuses;
    // A content without a session adds an empty entry, which mostUrgentStatus() skips. When they
    // are all empty the surface has no status.
    for (const QUuid &content : tree().contentIDs()) {
        SessionController *s = railSessionForContent(m_store, content, m_project.id);
        statuses.push_back(s ? std::optional(s->status()) : std::nullopt);
    }
    return mostUrgentStatus(statuses);
}

QString RailSurfaceRow::statusWord() const
{
    // Other kinds leave the wording to their pane rows.
    if (m_meta.kind != SurfaceKind::chat)
        return {};
    const auto status = surfaceStatus();
    return status ? kavrit::statusWord(*status) : QString();
}

RailWordPlace RailSurfaceRow::wordPlace() const
{
    const QString word = statusWord();
    if (word.isEmpty())
        return RailWordPlace::none;
    // The close button is left out of this width on purpose: counting it would let a chat row
    // change its height as the pointer enters and leaves. Only the drawing takes it into account.
    return kavrit::wordPlace(m_line->titleLeft(), m_line->width() - 8, railPaneState(surfaceStatus()), word,
                             m_line->titleFont(), m_store.tabTitle(m_meta), true);
}

std::vector<RailPaneRow *> RailSurfaceRow::paneRows() const
{
    std::vector<RailPaneRow *> rows;
    // Read from the layout because the rows are wanted in screen order, which the hash does not
    // keep.
    for (int i = 0; i < m_panes->count(); ++i) {
        if (auto *row = qobject_cast<RailPaneRow *>(m_panes->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

void RailSurfaceRow::rebuildPanes()
{
    std::vector<RailPaneItem> items;
    const PaneNode t = tree();
    // For a collapsed surface, or a kind without pane rows, `items` stays empty. The loops below
    // then retire the rows that were there, with no separate path for collapsing.
    if (hasPaneRows(m_meta.kind) && m_panesExpanded) {
        const auto leaves = t.leafIDs();
        for (size_t i = 0; i < leaves.size(); ++i) {
            const auto content = t.contentID(leaves[i]);
            SessionController *s = content ? railSessionForContent(m_store, *content, m_project.id) : nullptr;
            // The index is the place in tree order, recorded before the sort. It breaks ties and
            // gives the pane its number.
            items.push_back({leaves[i], int(i), railPaneState(s ? std::optional(s->status()) : std::nullopt)});
        }
        items = sortedPaneItems(std::move(items));
    }
    QHash<QUuid, RailPaneRow *> kept;
    for (int i = 0; i < int(items.size()); ++i) {
        // take() removes the entry, so what is left in m_paneRows after the loop belongs to panes
        // that are gone. An unknown id gives null, and a row is made for it.
        RailPaneRow *row = m_paneRows.take(items[i].id);
        if (!row)
            row = new RailPaneRow(m_store, this);
        row->setPane(m_project, m_meta, t, items[i]);
        // Rows already in place are not touched. Going from A, B, C to C, A, B moves C to the
        // front, after which A and B stand where they belong. A new row has index -1 and so is
        // inserted as well.
        if (m_panes->indexOf(row) != i) {
            m_panes->removeWidget(row);
            m_panes->insertWidget(i, row);
        }
        setShown(row, true);
        kept.insert(items[i].id, row);
    }
    // What the loop did not take has no pane any more. The map is replaced afterwards, so it holds
    // no pointer to a retired row.
    for (RailPaneRow *gone : std::as_const(m_paneRows))
        retireView(gone, m_panes);
    m_paneRows = kept;
}

// ---- background session row -----------------------------------------------------------------

RailSessionRow::RailSessionRow(AppStore &store, SessionController &session, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_session(&session)
    , m_close(new IconButton(QStringLiteral("xmark"), QString(), false, 16, this))
{
    setFixedHeight(26);
    setAttribute(Qt::WA_Hover);
    m_close->hide();
    // The button and the context menu share requestClose(), so a live session is asked about in
    // both cases.
    connect(m_close, &Pressable::clicked, this, [this] { requestClose(); });
    sync();
}

QString RailSessionRow::title() const
{
    return m_session ? m_session->displayTitle() : QString();
}

QString RailSessionRow::statusWord() const
{
    return m_session ? kavrit::statusWord(m_session->status()) : QString();
}

void RailSessionRow::sync()
{
    m_close->setToolTip(L("sidebar.closeSession"));
    if (m_session) {
        const bool failed = m_session->status().value == SessionStatus::Case::failed;
        // Failure text is read for a failed session alone, and an empty one leaves no colon behind
        // in the tip.
        const QString reason = failed ? m_session->failureText() : QString();
        setToolTip(title() + QStringLiteral(" · ") + statusWord() + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        // The mark's square sits where a surface row has its own.
        showOrb(this, m_orb, QRect(46 + 4 - 6, 13 - 6, 12, 12),
                railPaneState(m_session->status()) == RailPaneState::working);
    }
    // Runs without a session too: wordPlace() then gives none and the row returns to one line.
    fitRowHeight(this, wordPlace());
    update();
}

// The title starts at 82, the column surface rows use, and the room ends 8 from the edge. The
// close button is not counted, so hovering does not change the height.
RailWordPlace RailSessionRow::wordPlace() const
{
    if (!m_session)
        return RailWordPlace::none;
    // The state mark and the icon come first.
    return kavrit::wordPlace(46 + 8 + 8 + 12 + 8, width() - 8, railPaneState(m_session->status()), statusWord(),
                             bodyFont(), title(), m_session->isChat());
}

void RailSessionRow::requestClose()
{
    if (!m_session)
        return;
    // With the confirmation on, a live session is not closed here: it is handed to the store as
    // pending and the row stays. Otherwise it closes at once.
    if (m_session->isLive() && confirmsSessionClose()) {
        m_store.setSessionPendingClose(m_session);
        return;
    }
    m_store.closeSession(m_session);
}

void RailSessionRow::showInPane()
{
    if (m_session)
        m_store.select(m_session);
}

void RailSessionRow::paintEvent(QPaintEvent *event)
{
    // Without a session the row paints nothing at all, as what follows reads from it.
    if (!m_session)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        p.setPen(Qt::NoPen);
        p.setBrush(rowHover());
        p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    }
    // When just the orb's own area is repainted the ground is enough. A larger area goes on to the
    // icon and texts.
    if (m_orb && m_orb->isVisible() && m_orb->geometry().contains(event->rect()))
        return;
    const RailPaneState state = railPaneState(m_session->status());
    // There is no chevron here, so the mark starts directly in the column surface rows keep for
    // theirs.
    double x = 46;
    paintState(p, QRectF(x, 9, 8, 8), state);
    x += 8 + 8;
    BrandIcon{m_session->kind(), 12, m_session->agentSpec()}.paint(p, QRectF(x, 7, 12, 12));
    x += 12 + 8;   // where wordPlace() starts the title

    QColor titleColor = textSecondary();
    QColor wordColor = textSecondary();
    // Unlike a surface row, which colours its word alone, the title takes the state's colour as
    // well.
    if (state == RailPaneState::attention)
        titleColor = wordColor = amber();
    else if (state == RailPaneState::completed)
        titleColor = wordColor = green();
    int right = width() - 8;
    if (m_hovering)
        right -= 16 + 8;
    right = drawStatusWord(p, int(x), right, state, statusWord(), wordColor, bodyFont(), title(), wordPlace());
    p.setFont(bodyFont());
    p.setPen(titleColor);
    p.drawText(QRectF(x, 0, right - x, kRailRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
               elided(bodyFont(), title(), int(right - x)));
}

void RailSessionRow::resizeEvent(QResizeEvent *)
{
    m_close->move(width() - 8 - 16, 5);
    fitRowHeight(this, wordPlace());
}

void RailSessionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showInPane();
}

void RailSessionRow::contextMenuEvent(QContextMenuEvent *event)
{
    OwnedMenu menu(this);
    QAction *show = menu->addAction(L("sidebar.showInPane"));
    QAction *close = menu->addAction(L("sidebar.closeSession"));
    // A dismissed menu gives null and matches neither action. Both calls are queued on the row
    // itself, so Qt drops them if the row is deleted first.
    const QAction *chosen = menu.exec(event->globalPos());
    // Once this handler and its menu, a child of this row, are gone: both take the row away.
    if (chosen == show)
        QMetaObject::invokeMethod(this, &RailSessionRow::showInPane, Qt::QueuedConnection);
    else if (chosen == close)
        QMetaObject::invokeMethod(this, &RailSessionRow::requestClose, Qt::QueuedConnection);
}

void RailSessionRow::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    m_close->show();
    update();
}

void RailSessionRow::leaveEvent(QEvent *)
{
    m_hovering = false;
    m_close->hide();
    update();
}

// ---- project section ------------------------------------------------------------------------

class ProjectSection::Header : public QWidget {
public:
    explicit Header(ProjectSection *section)
        : QWidget(section)
        , m_section(section)
        , m_pencil(new IconButton(QStringLiteral("pencil"), QString(), false, 18, this))
        , m_plus(new IconButton(QStringLiteral("plus"), QString(), false, 18, this))
    {
        setFixedHeight(30);
        setAttribute(Qt::WA_Hover);
        setAcceptDrops(true);
        m_pencil->hide();
        m_plus->hide();
        connect(m_pencil, &Pressable::clicked, this,
                [this] { emit m_section->editProjectRequested(m_section->m_project.id, this); });
        connect(m_plus, &Pressable::clicked, this, [this] {
            m_section->m_store.requestNewWorkspace(m_section->m_project, SessionKind::claude, false);
        });
    }

    void sync()
    {
        const bool collapsed = m_section->isCollapsed();
        // Kept aside instead of set as the tooltip, because the header has several zones and
        // event() picks the text by the pointer's position.
        m_chevronTip = L(collapsed ? "project.expand" : "project.collapse");
        m_pencil->setToolTip(L("project.editHelp"));
        m_plus->setToolTip(L("workspace.new.menu"));
        showButtons();
        update();
    }

    void showButtons()
    {
        // While renaming, the buttons stay hidden even under the pointer, as the field reaches
        // into their part of the header.
        const bool on = m_hovering && !m_section->isRenaming();
        m_pencil->setVisible(on);
        m_plus->setVisible(on);
        placeButtons();
    }

    void placeButtons()
    {
        // Two 18-pixel buttons with a margin and a gap of 6, centred in the 30-pixel header.
        // paintEvent() gives up 2 * 18 + 2 * 6 = 48 pixels for them, so the two sums belong
        // together.
        m_plus->move(width() - 6 - 18, 6);
        m_pencil->move(width() - 6 - 18 - 6 - 18, 6);
    }

    // The left edge is 42, where paintEvent() starts the name. beginRename() uses it to lay the
    // field over the text.
    QRect nameRect() const { return QRect(6 + 13 + 6 + 11 + 6, 0, width() / 2, height()); }

protected:
    bool event(QEvent *e) override
    {
        // The tip has to be set before QWidget::event() shows it. Left of 19 it is the chevron's,
        // left of 36 the swatch's, and over the name an empty text shows none.
        if (e->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(e);
            const int x = help->pos().x();
            setToolTip(x < 6 + 13 ? m_chevronTip : x < 6 + 13 + 6 + 11 ? L("project.editHelp") : QString());
        }
        return QWidget::event(e);
    }

    void resizeEvent(QResizeEvent *) override { placeButtons(); }

    void enterEvent(QEnterEvent *) override
    {
        m_hovering = true;
        showButtons();
        update();
    }

    void leaveEvent(QEvent *) override
    {
        m_hovering = false;
        showButtons();
        update();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A set m_pressAt means a left press that began here and has not turned into a drag. Both
        // the drag and the click depend on it.
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !m_pressAt)
            return;
        if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the drag starts, so that a release afterwards is not taken for a click on
        // the header.
        m_pressAt.reset();
        // Must be set before exec(): acceptsDropText() compares the payload with this id, and a
        // section would refuse the drag without it.
        m_section->m_store.setDraggingProjectID(m_section->m_project.id);
        // Qt deletes the drag object once it is done, and the drag owns its mime data. exec()
        // returns when the drag has ended, and headers it passes over meanwhile can reorder the
        // projects.
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setText(projectDragPayload(m_section->m_project.id));
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release without a remembered press follows a drag, a press elsewhere or a
        // double-click, and does nothing.
        if (!m_pressAt || event->button() != Qt::LeftButton)
            return;
        m_pressAt.reset();
        const int x = event->position().x();
        // Left of 19 is the chevron, left of 39 the swatch with 3 pixels of the gap after it, and
        // the rest selects the project.
        if (x < 6 + 13) {
            m_section->chevronClicked(event->modifiers());
        } else if (x < 6 + 13 + 6 + 11 + 3) {
            emit m_section->editProjectRequested(m_section->m_project.id, this);
        } else {
            const Project project = m_section->m_project;
            m_section->m_store.select(project);
        }
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Overriding this handler also keeps the second press from mousePressEvent(), which the
        // base class would call. The release that follows finds no m_pressAt and does not select
        // again.
        if (event->button() == Qt::LeftButton && event->position().x() >= 6 + 13 + 6 + 11 + 3)
            m_section->beginRename();
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        OwnedMenu menu(this);
        QAction *edit = menu->addAction(L("project.edit"));
        QAction *remove = menu->addAction(L("sidebar.removeProject"));
        // A dismissed menu returns null and matches neither branch.
        QAction *chosen = menu.exec(event->globalPos());
        if (chosen == edit) {
            emit m_section->editProjectRequested(m_section->m_project.id, this);
        } else if (chosen == remove) {
            // Once this handler and its menu are gone: the removal deletes this section.
            QMetaObject::invokeMethod(m_section, &ProjectSection::requestRemove, Qt::QueuedConnection);
        }
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasText() && m_section->acceptsDropText(event->mimeData()->text())) {
            event->acceptProposedAction();
            // Reorder live while the dragged header passes over this one.
            const auto dragged = projectFromDragPayload(event->mimeData()->text());
            // A header dragged over itself asks for no move.
            if (dragged && *dragged != m_section->m_project.id)
                emit m_section->moveProjectRequested(*dragged, m_section->m_project.id);
        } else {
            event->ignore();
        }
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (event->mimeData()->hasText() && m_section->acceptsDropText(event->mimeData()->text()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dropEvent(QDropEvent *event) override
    {
        // dropText() checks the payload again and ends the drag in the store. The move may already
        // have been made while entering, so this can ask for it a second time.
        if (event->mimeData()->hasText() && m_section->dropText(event->mimeData()->text()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Project &project = m_section->m_project;
        const QColor color = projectColor(project);
        const bool current = m_section->isCurrent();
        // Moved in by half a pixel so the one-pixel outline of the current project falls inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(current ? QPen(withOpacity(color, 0.22), 1) : Qt::NoPen);
        p.setBrush(current ? withOpacity(color, 0.10) : m_hovering ? rowHover() : QColor(Qt::transparent));
        p.drawRoundedRect(box, ShellRadius::row, ShellRadius::row);

        double x = 6;
        paintChevron(p, QRectF(x, 7, 13, 16), !m_section->isCollapsed());
        x += 13 + 6;
        const QRectF swatch(x, 9.5, 11, 11);
        if (current) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(color, 0.25));
            p.drawRoundedRect(swatch.adjusted(-2, -2, 2, 2), 5, 5);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(swatch, ShellRadius::chip, ShellRadius::chip);
        x += 11 + 6;

        // The line is filled from the right, and what is drawn moves this edge left: the buttons'
        // 48 pixels, 12 for the dot, then the change counts. The name is elided to what is left.
        int right = width() - 6;
        if (m_hovering && !m_section->isRenaming())
            right -= 2 * 18 + 2 * 6;
        if (SessionController *attention = firstAttention()) {
            // Green is the starting value, which idle and done keep; the other cases replace it.
            QColor dot = green();
            switch (attention->status().value) {
            case SessionStatus::Case::failed: dot = red(); break;
            case SessionStatus::Case::ready: dot = textMuted(); break;
            case SessionStatus::Case::working: dot = white(0.2); break;
            case SessionStatus::Case::waiting: dot = amber(); break;
            case SessionStatus::Case::idle:
            case SessionStatus::Case::done: break;
            }
            p.setBrush(dot);
            p.drawEllipse(QRectF(right - 6, 12, 6, 6));
            right -= 6 + 6;
        }
        if (m_section->m_changes) {
            if (const auto stat = m_section->m_changes->stat(project.id)) {
                p.setFont(monoFont());
                const QFontMetrics fm(monoFont());
                // Deletions are drawn first because they stand further right, so 12 added and 3
                // deleted lines read +12 -3. A count of zero is left out and takes no room.
                if (stat->deletions >= 1) {
                    const QString t = QStringLiteral("-%1").arg(stat->deletions);
                    const int w = fm.horizontalAdvance(t);
                    p.setPen(red());
                    p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter, t);
                    right -= w + 4;
                }
                if (stat->additions >= 1) {
                    const QString t = QStringLiteral("+%1").arg(stat->additions);
                    const int w = fm.horizontalAdvance(t);
                    p.setPen(green());
                    p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter, t);
                    right -= w + 4;
                }
            }
        }
        // The rename field lies over this spot, so the name is not painted beneath it.
        if (!m_section->isRenaming()) {
            QFont font = headlineFont();
            font.setWeight(current ? QFont::DemiBold : QFont::Medium);
            p.setFont(font);
            p.setPen(current ? textPrimary() : textSecondary());
            p.drawText(QRectF(x, 0, right - 4 - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       elided(font, project.name, int(right - 4 - x)));
        }
    }

private:
    SessionController *firstAttention() const
    {
        // The first match in the store's order wins, not the most urgent one.
        for (SessionController *s : m_section->m_store.sessions()) {
            if (s->projectID() == m_section->m_project.id && s->needsAttention())
                return s;
        }
        return nullptr;
    }

    ProjectSection *m_section;
    IconButton *m_pencil;
    IconButton *m_plus;
    bool m_hovering = false;
    std::optional<QPoint> m_pressAt;
    QString m_chevronTip;
};

namespace {

// Return commits, Escape cancels, losing the focus commits.
class RenameFilter : public QObject {
public:
    explicit RenameFilter(ProjectSection *section)
        : QObject(section)
        , m_section(section)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning true swallows the key, so Escape ends the rename and does nothing further in
        // the field or its parents.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_section->endRename(false);
            return true;
        }
        // The event goes on to the field. Hiding the field in endRename() can bring another focus
        // loss here, which that method's guard ignores.
        if (event->type() == QEvent::FocusOut)
            m_section->endRename(true);
        return false;
    }

private:
    ProjectSection *m_section;
};

} // namespace

ProjectSection::ProjectSection(AppStore &store, ProjectChanges *changes, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_changes(changes)
    , m_header(new Header(this))
    , m_empty(new QLabel(this))
    , m_surfaceBox(new QWidget(this))
    , m_surfaceLayout(new QVBoxLayout(m_surfaceBox))
    , m_background(new QLabel(m_surfaceBox))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ShellSpace::xs);
    layout->addWidget(m_header);
    layout->addWidget(m_surfaceBox);
    m_surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_surfaceLayout->setSpacing(ShellSpace::xs);
    // The box has a fixed order: the empty line at 0, surface rows from 1, the background label,
    // then session rows. refreshSurfaces() and refreshBackground() work out their positions from
    // it.
    m_surfaceLayout->addWidget(m_empty);

    m_empty->setFixedHeight(26);
    m_empty->setContentsMargins(28, 0, 0, 0);
    m_empty->setFont(captionFont());
    setTextColour(m_empty, withOpacity(textSecondary(), 0.5));

    m_surfaceLayout->addWidget(m_background);
    m_background->hide();
    m_background->setFixedHeight(22);
    m_background->setContentsMargins(28, 0, 0, 0);
    m_background->setFont(captionFont());
    setTextColour(m_background, withOpacity(textSecondary(), 0.7));
}

void ProjectSection::setProject(const Project &project)
{
    // Compared before m_project is replaced. A changed name or colour is not a move and does not
    // force a new count.
    const bool moved = project.id != m_project.id || project.path != m_project.path;
    m_project = project;
    // Runs ahead of refresh(), whose own followChanges(false) then finds folder and count already
    // recorded and asks for nothing more.
    followChanges(moved);
    refresh();
}

void ProjectSection::followChanges(bool force)
{
    // The active worktree's path goes into the choice of folder, so switching worktrees changes
    // the folder and triggers a new count.
    const auto worktree = m_store.activeWorktree(m_project.id);
    const QString folder =
        ProjectChanges::countingPath(m_project, worktree ? std::optional<QString>(worktree->first) : std::nullopt);
    // Counts this project's sessions that are waiting, idle or done. When one of two working
    // sessions finishes, the count goes from 0 to 1 and the changes are read again. A negative
    // stored count means none has been taken yet and does not count as a difference.
    int settled = 0;
    for (SessionController *s : m_store.sessions()) {
        const auto state = s->status().value;
        settled += s->projectID() == m_project.id
            && (state == SessionStatus::Case::waiting || state == SessionStatus::Case::idle
                || state == SessionStatus::Case::done);
    }
    // An agent that finished a turn or a session that ended leaves new changes behind.
    const bool changed = force || folder != m_watchedFolder || (m_settledCount >= 0 && settled != m_settledCount);
    // Recorded whether or not a refresh follows, so the next call compares with the present state.
    m_watchedFolder = folder;
    m_settledCount = settled;
    if (changed && m_changes)
        m_changes->refresh(m_project, folder);
}

bool ProjectSection::isCurrent() const
{
    return m_store.selectedProjectID() == m_project.id && !m_store.isOverlayShown();
}

bool ProjectSection::isCollapsed() const
{
    return m_store.collapsedProjects().contains(m_project.id);
}

void ProjectSection::refresh()
{
    followChanges(false);
    m_empty->setText(L("shell.empty.noSurface.title"));
    m_background->setText(L("sidebar.background"));
    m_background->setToolTip(L("sidebar.backgroundHelp"));
    // Collapsing hides the box with everything in it. The rows inside are still refreshed, so they
    // are up to date when it opens.
    setShown(m_surfaceBox, !isCollapsed());
    refreshSurfaces();
    refreshBackground();
    m_header->sync();
}

void ProjectSection::refreshSurfaces()
{
    const auto tabs = m_store.tabSurfaces(m_project.id);
    setShown(m_empty, tabs.empty());
    QHash<QUuid, RailSurfaceRow *> kept;
    int index = 1;   // after the empty line
    for (const SurfaceMeta &meta : tabs) {
        // The same reuse as in rebuildPanes(): what is taken stays, and what remains in m_rows
        // afterwards is retired. A kept row also keeps whether its panes are expanded.
        RailSurfaceRow *row = m_rows.take(meta.id);
        if (!row)
            row = new RailSurfaceRow(m_store, m_surfaceBox);
        row->setSurface(m_project, meta);
        if (m_surfaceLayout->indexOf(row) != index) {
            m_surfaceLayout->removeWidget(row);
            m_surfaceLayout->insertWidget(index, row);
        }
        setShown(row, true);
        kept.insert(meta.id, row);
        ++index;
    }
    for (RailSurfaceRow *gone : std::as_const(m_rows))
        retireView(gone, m_surfaceLayout);
    m_rows = kept;
}

void ProjectSection::refreshBackground()
{
    // What the project's panes and chats show; every other session of it runs in the background.
    QSet<QUuid> shown = m_store.embeddedSurfaceIDs(m_project.id);
    // A chat surface stands for its session, so the session's id joins the set. Otherwise an open
    // chat would appear a second time as a background row.
    for (const SurfaceMeta &meta : m_store.surfaces(m_project.id))
        if (SessionController *chat = m_store.chatSession(meta))
            shown.insert(chat->id());
    QHash<QUuid, RailSessionRow *> kept;
    // Found anew each time, because the label moves down as surface rows are inserted above it.
    // refreshSurfaces() therefore runs first.
    int index = m_surfaceLayout->indexOf(m_background) + 1;
    for (SessionController *s : m_store.sessions(m_project.id)) {
        if (shown.contains(s->id()))
            continue;
        RailSessionRow *row = m_sessionRows.take(s->id());
        // A row is tied to its session when made, and the map is keyed by session id, so a reused
        // row still shows the right one.
        if (!row)
            row = new RailSessionRow(m_store, *s, m_surfaceBox);
        row->sync();
        if (m_surfaceLayout->indexOf(row) != index) {
            m_surfaceLayout->removeWidget(row);
            m_surfaceLayout->insertWidget(index, row);
        }
        setShown(row, true);
        kept.insert(s->id(), row);
        ++index;
    }
    for (RailSessionRow *gone : std::as_const(m_sessionRows))
        retireView(gone, m_surfaceLayout);
    m_sessionRows = kept;
    // The heading appears only with at least one session under it.
    setShown(m_background, !kept.isEmpty());
}

std::vector<RailSessionRow *> ProjectSection::sessionRows() const
{
    std::vector<RailSessionRow *> rows;
    // The layout holds labels and surface rows too; the cast picks out session rows and keeps
    // their screen order.
    for (int i = 0; i < m_surfaceLayout->count(); ++i) {
        if (auto *row = qobject_cast<RailSessionRow *>(m_surfaceLayout->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

std::vector<RailSurfaceRow *> ProjectSection::surfaceRows() const
{
    std::vector<RailSurfaceRow *> rows;
    for (int i = 0; i < m_surfaceLayout->count(); ++i) {
        if (auto *row = qobject_cast<RailSurfaceRow *>(m_surfaceLayout->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

void ProjectSection::chevronClicked(Qt::KeyboardModifiers modifiers)
{
    if (optionHeld(modifiers)) {
        // With a modifier the click acts on all projects. If one of three is collapsed, `all` is
        // false and the three collapse; the next such click finds them collapsed and opens them.
        // With no projects there is nothing to set.
        bool all = !m_store.projects().isEmpty();
        for (const Project &p : m_store.projects())
            all = all && m_store.collapsedProjects().contains(p.id);
        for (const Project &p : m_store.projects())
            m_store.setProjectCollapsed(p.id, !all);
    } else {
        m_store.setProjectCollapsed(m_project.id, !isCollapsed());
    }
}

int ProjectSection::liveSessionCount() const
{
    int count = 0;
    // A bool adds 0 or 1, so sessions count when they belong to this project and are live.
    for (SessionController *s : m_store.sessions())
        count += s->projectID() == m_project.id && s->isLive();
    return count;
}

void ProjectSection::requestRemove()
{
    const int live = liveSessionCount();
    const std::vector<AppStore::LiveRun> runs = m_store.liveRuns(m_project.id);
    // Held as a copy, so that both the direct signal and the dialog's answer name the project
    // asked about, whatever the section shows by then.
    const QUuid id = m_project.id;
    // With nothing running there is nothing to lose, and the removal is requested without a
    // question.
    if (live == 0 && runs.empty()) {
        emit removeProjectRequested(id);
        return;
    }
    // The question names each run that goes with the project and what goes of it, as a run's
    // own tab does.
    QStringList lines;
    if (live > 0)
        lines.append(L10n::plural(QStringLiteral("quit.subtitle"), live));
    for (const AppStore::LiveRun &run : runs) {
        lines.append(L10n::format(L("sidebar.removeProject.run"),
                                  {m_store.liveRunTitle(run),
                                   RevozevBoard::standingText(run.phase, run.run),
                                   CloseSurfaceSheet::runText(run.phase, run.resumable)}));
    }
    // A question still open is replaced, so its list matches what runs now.
    if (m_confirm)
        m_confirm->deleteLater();
    m_confirm = new QMessageBox(QMessageBox::Warning, L("sidebar.removeProject"), lines.join(u'\n'),
                                QMessageBox::NoButton, window());
    QPushButton *remove = m_confirm->addButton(L("common.remove"), QMessageBox::DestructiveRole);
    QPushButton *cancel = m_confirm->addButton(L("common.cancel"), QMessageBox::RejectRole);
    // Removing stops the sessions and runs: Return keeps them, as Escape does.
    m_confirm->setDefaultButton(cancel);
    m_confirm->setEscapeButton(cancel);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    // The section is the connection's context, so an answer that comes after the section is
    // deleted has no effect. Cancel and Escape simply emit nothing.
    connect(m_confirm, &QMessageBox::buttonClicked, this, [this, remove, id](QAbstractButton *button) {
        if (button == remove)
            emit removeProjectRequested(id);
    });
    // open() returns at once, without a nested event loop; the answer arrives through
    // buttonClicked.
    m_confirm->open();
}

bool ProjectSection::isRenaming() const
{
    return (m_rename && m_rename->isVisible()) || m_renaming;
}

void ProjectSection::beginRename()
{
    // Set before the buttons are refreshed below, since showButtons() and the header's paint ask
    // isRenaming().
    m_renaming = true;
    // Made and styled on first use: a field (and a style sheet) per project would slow
    // every start.
    if (!m_rename) {
        m_rename = new QLineEdit(m_header);
        m_rename->hide();
        m_rename->setFrame(false);
        m_rename->setFont(headlineFont());
        m_rename->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border-radius: 4px; padding: 1px 4px; }")
                                    .arg(controlHover().name(QColor::HexArgb), textPrimary().name()));
        // The filter is a child of the section and is installed once, with the field that is
        // reused for later renames.
        m_rename->installEventFilter(new RenameFilter(this));
        connect(m_rename, &QLineEdit::returnPressed, this, [this] { endRename(true); });
    }
    m_rename->setText(m_project.name);
    m_rename->setPlaceholderText(L("project.namePlaceholder"));
    const QRect r = m_header->nameRect();
    // The field starts at 38, so with its padding and frame the text sits near the painted name at
    // 42. In a header 240 wide it gets 240 - 42 - 60 = 138 pixels, and in a narrow one no less
    // than 60.
    m_rename->setGeometry(r.x() - 4, 5, std::max(60, m_header->width() - r.x() - 60), 20);
    m_rename->show();
    m_header->showButtons();
    m_header->update();
    // Focus and selection wait for the next turn of the event loop, when the field is shown and
    // the double-click has been handled. With the field as context, the call is dropped if the
    // field has gone.
    QTimer::singleShot(0, m_rename, [field = m_rename] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void ProjectSection::endRename(bool commit)
{
    // Return, Escape and a loss of focus can all lead here for one rename. The first decides and
    // later ones return.
    if (!m_renaming)
        return;
    // Must come before hide(), which can take the focus away and call this method again with
    // commit set. An Escape would then save the draft after all.
    m_renaming = false;
    const QString draft = m_rename->text();
    m_rename->hide();
    m_header->showButtons();
    m_header->update();
    const QString trimmed = draft.trimmed();
    // A blank draft or an unchanged name ends the rename without a signal. The shown name is not
    // changed here; it comes back through setProject().
    if (commit && !trimmed.isEmpty() && trimmed != m_project.name)
        emit renameProjectRequested(m_project.id, trimmed);
}

bool ProjectSection::acceptsDropText(const QString &text) const
{
    // The payload must parse and also match the drag the store knows of, so text that merely looks
    // like a payload is refused. Testing `dragged` first matters: two empty optionals would
    // compare equal.
    const auto dragged = projectFromDragPayload(text);
    return dragged && m_store.draggingProjectID() == dragged;
}

bool ProjectSection::dropText(const QString &text)
{
    if (!acceptsDropText(text))
        return false;
    const QUuid dragged = *projectFromDragPayload(text);
    // The drag ends in the store before the move is requested. Dropping a project on itself still
    // counts as accepted but moves nothing.
    m_store.setDraggingProjectID(std::nullopt);
    if (dragged != m_project.id)
        emit moveProjectRequested(dragged, m_project.id);
    return true;
}

// ---- navigation rows ------------------------------------------------------------------------

RailActionRow::RailActionRow(const QString &symbol, const QColor &countColor, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_countColor(countColor)
{
    setFixedHeight(28);
    setAttribute(Qt::WA_Hover);
}

void RailActionRow::setTitle(const QString &title)
{
    m_title = title;
    update();
}

void RailActionRow::setCount(std::optional<int> count)
{
    // syncActions() calls this on each refresh, so an equal value returns without a repaint.
    if (count == m_count)
        return;
    m_count = count;
    update();
}

void RailActionRow::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void RailActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_active || m_hovering) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_active ? controlActive() : rowHover());
        p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    }
    Glyphs::paint(p, QRectF(8, 4, 20, 20), m_symbol, m_active ? accent() : textSecondary(), symbolPixels(12));
    int right = width() - 8;
    // Zero and no count both leave the badge out. Otherwise it is 8 wider than its digits, and the
    // title gives up that width and a further 4.
    if (m_count && *m_count >= 1) {
        const QString digits = QString::number(*m_count);
        const int w = QFontMetrics(monoFont()).horizontalAdvance(digits) + 8;
        const QRectF badge(right - w, 6, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_countColor, 0.13));
        p.drawRoundedRect(badge, ShellRadius::panel, ShellRadius::panel);
        p.setFont(monoFont());
        p.setPen(m_countColor);
        p.drawText(badge, Qt::AlignCenter, digits);
        right -= w + 4;
    }
    p.setFont(bodyFont());
    p.setPen(m_active ? textPrimary() : textSecondary());
    p.drawText(QRectF(36, 0, right - 36, height()), Qt::AlignVCenter | Qt::AlignLeft,
               elided(bodyFont(), m_title, right - 36));
}

void RailActionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void RailActionRow::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void RailActionRow::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

namespace {

struct NavEntry {
    const char *symbol;
    const char *key;   // null: the literal title below
    // Without a page the row opens the selected project's surface through openRevozev() instead of
    // an overlay.
    std::optional<OverlayPage> page;
};

// m_actions is filled in this order, and retranslate() and syncActions() pair the two by index. An
// entry added here gets its row, title and state from those loops.
const NavEntry navEntries[] = {
    {"magnifyingglass", "shell.nav.search", OverlayPage::palette},
    {"wand.and.stars", "sidebar.revozev", std::nullopt},
    {"dot.radiowaves.left.and.right", "sidebar.discover", OverlayPage::discover},
    {"shippingbox.fill", nullptr, OverlayPage::shipped},
    {"server.rack", "sidebar.servers", OverlayPage::servers},
    {"puzzlepiece.extension", "sidebar.mcp", OverlayPage::mcp},
    {"clock.arrow.circlepath", "sidebar.history", OverlayPage::history},
    {"dollarsign.circle", "sidebar.cost", OverlayPage::cost},
};

} // namespace

void SidebarRail::toggleOverlay(AppStore &store, OverlayPage page)
{
    // Read before the loop closes the pages; afterwards it would be false and a second click could
    // not close its page. With quota open, asking for quota closes it, while asking for cost
    // closes quota and opens cost.
    const bool open = store.isShown(page);
    for (OverlayPage each : {OverlayPage::config, OverlayPage::discover, OverlayPage::settings, OverlayPage::quota,
                             OverlayPage::servers, OverlayPage::shipped, OverlayPage::history, OverlayPage::cost,
                             OverlayPage::mcp})
        store.setShown(each, false);
    store.setShown(page, !open);
}

// Only the action rows show the counts: the sections stay as they are.
void SidebarRail::setServerCount(int count)
{
    // Checked before storing, so an unchanged count repaints nothing.
    if (count == m_serverCount)
        return;
    m_serverCount = count;
    syncActions();
}

void SidebarRail::setActiveRunCount(int count)
{
    if (count == m_runCount)
        return;
    m_runCount = count;
    syncActions();
}

// ---- rail -----------------------------------------------------------------------------------

SidebarRail::SidebarRail(AppStore &store, ProjectChanges *changes, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_changes(changes)
    , m_title(new QLabel(this))
    , m_projectsHeader(new QLabel(this))
    , m_addProject(new IconButton(QStringLiteral("plus"), QString(), false, 18))
    , m_settings(new IconButton(QStringLiteral("gearshape"), QString(), false, 22))
    , m_config(new IconButton(QStringLiteral("slider.horizontal.3"), QString(), false, 22))
    , m_newSession(new IconButton(QStringLiteral("plus.circle"), QString(), false, 24))
    , m_quota(new QuotaRow)
    , m_sectionLayout(new QVBoxLayout)
{
    setAutoFillBackground(false);
    // The paint fills the whole rail, so a mark's frame repaints from here, not from the window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, ShellSpace::xxl, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    header->setSpacing(ShellSpace::m);
    header->addWidget(new KavritMarkView(17, this));
    m_title->setText(QStringLiteral("Kavrit"));
    m_title->setFont(headlineFont());
    setTextColour(m_title, textPrimary());
    header->addWidget(m_title);
    header->addStretch();
    // The name leads back to the start page from any project.
    m_home = new Pressable(this);
    m_home->setObjectName(QStringLiteral("railHome"));
    m_home->setCursor(Qt::PointingHandCursor);
    m_home->setFixedHeight(46);
    // Setting the layout on the button makes the mark and the title its children, so the whole
    // strip is one click target.
    m_home->setLayout(header);
    layout->addWidget(m_home);
    connect(m_home, &Pressable::clicked, this, [this] {
        // Overlays are hidden as well as the selection cleared, since an open page would otherwise
        // remain shown.
        m_store.hideOverlays();
        m_store.setSelectedProjectID(std::nullopt);
    });

    auto *nav = new QVBoxLayout;
    nav->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    nav->setSpacing(ShellSpace::xxs);
    for (const NavEntry &entry : navEntries) {
        // The count's colour is fixed here: rows that open a page use success(), the one without a
        // page info().
        auto *row = new RailActionRow(QString::fromLatin1(entry.symbol), entry.page ? success() : info(), this);
        nav->addWidget(row);
        m_actions.push_back(row);
        // Copied into a local so the click handler captures the value itself.
        const std::optional<OverlayPage> page = entry.page;
        connect(row, &RailActionRow::clicked, this, [this, page] {
            // The palette has its own setter and does not take part in the toggling of pages. The
            // row without a page needs a selected project, and without one the click does nothing.
            if (page == OverlayPage::palette) {
                m_store.setShowPalette(true);
            } else if (page) {
                toggleOverlay(m_store, *page);
            } else if (const auto project = m_store.selectedProject()) {
                m_store.openRevozev(project->id);
            }
        });
    }
    layout->addLayout(nav);

    auto *projectsRow = new QHBoxLayout;
    projectsRow->setContentsMargins(14, 10, 10, ShellSpace::xs);
    m_projectsHeader->setFont(sectionFont());
    setTextColour(m_projectsHeader, textSecondary());
    projectsRow->addWidget(m_projectsHeader);
    projectsRow->addStretch();
    projectsRow->addWidget(m_addProject);
    layout->addLayout(projectsRow);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Styled on the bar alone: a style sheet on the area would restyle every row below it.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("railProjectList"));
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, ShellSpace::m);
    listLayout->setSpacing(ShellSpace::s);
    m_sectionLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionLayout->setSpacing(ShellSpace::s);
    listLayout->addLayout(m_sectionLayout);
    // Takes up the spare height, so a few sections stay at the top instead of spreading over the
    // area.
    listLayout->addStretch();
    scroll->setWidget(list);
    // The area fills the widget it holds; the rail's own paint shows through instead.
    list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    auto *quotaBox = new QHBoxLayout;
    quotaBox->setContentsMargins(ShellSpace::m, ShellSpace::xs, ShellSpace::m, ShellSpace::m);
    quotaBox->addWidget(m_quota);
    layout->addLayout(quotaBox);
    connect(m_quota, &QuotaRow::toggled, this, [this] { toggleOverlay(m_store, OverlayPage::quota); });

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("railBottomBar"));
    // paintEvent() fills the bottom 40 pixels of the rail as this bar's ground, so the two heights
    // have to agree.
    bottom->setFixedHeight(40);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(10, 0, 10, 0);
    bottomRow->addWidget(m_settings);
    bottomRow->addWidget(m_config);
    bottomRow->addStretch();
    bottomRow->addWidget(m_newSession);
    layout->addWidget(bottom);

    connect(m_addProject, &Pressable::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, L("shell.rail.addProject"), QDir::homePath());
        // A cancelled dialog returns an empty path, and nothing is added.
        if (!folder.isEmpty())
            m_store.select(m_store.addProject(folder));
    });
    connect(m_settings, &Pressable::clicked, this, [this] { toggleOverlay(m_store, OverlayPage::settings); });
    connect(m_config, &Pressable::clicked, this, [this] { toggleOverlay(m_store, OverlayPage::config); });
    connect(m_newSession, &Pressable::clicked, this, [this] { m_store.setShowLauncher(true); });

    // One slot serves these signals because refresh() rebuilds from the store's present state and
    // does not need to know what changed. An extra call costs time but gives the same rows.
    for (auto signal : {&AppStore::projectsChanged, &AppStore::sessionsChanged, &AppStore::selectionChanged,
                        &AppStore::surfacesChanged, &AppStore::collapsedProjectsChanged, &AppStore::sheetsChanged})
        connect(&m_store, signal, this, &SidebarRail::refresh);
    connect(&m_store, &AppStore::storeChanged, this, &SidebarRail::refresh);
    // refresh() reaches the headers' sync(), which repaints the added and deleted counts.
    if (m_changes)
        connect(m_changes, &ProjectChanges::statsChanged, this, [this] { update(); refresh(); });
    connect(&L10n::shared(), &L10n::languageChanged, this, &SidebarRail::retranslate);
    // Sets the texts and ends in refresh(), which also makes the first sections.
    retranslate();
}

std::vector<ProjectSection *> SidebarRail::sections() const
{
    std::vector<ProjectSection *> list;
    // Walks the layout to give the sections in the order they are shown.
    for (int i = 0; i < m_sectionLayout->count(); ++i) {
        if (auto *s = qobject_cast<ProjectSection *>(m_sectionLayout->itemAt(i)->widget()))
            list.push_back(s);
    }
    return list;
}

void SidebarRail::retranslate()
{
    m_projectsHeader->setText(L("sidebar.projects"));
    m_home->setToolTip(L("sidebar.home"));
    m_home->setAccessibleName(L("sidebar.home"));
    m_addProject->setToolTip(L("shell.rail.addProject"));
    m_settings->setToolTip(L("sidebar.settings"));
    m_newSession->setToolTip(L("sidebar.newSession"));
    m_config->setToolTip(L("sidebar.config"));
    for (size_t i = 0; i < m_actions.size(); ++i) {
        const char *key = navEntries[i].key;
        m_actions[i]->setTitle(key ? L(key) : QStringLiteral("Shipped"));
    }
    refresh();
}

void SidebarRail::syncActions()
{
    for (size_t i = 0; i < m_actions.size(); ++i) {
        const auto page = navEntries[i].page;
        // A row with a page is lit while that page is open; the one without asks the store whether
        // its surface is active.
        m_actions[i]->setActive(page ? m_store.isShown(*page) : m_store.isRevozevActive());
        // The run count goes to the row without a page and the server count to the servers row.
        // The remaining rows have no count set.
        if (!page)
            m_actions[i]->setCount(m_runCount >= 1 ? std::optional(m_runCount) : std::nullopt);
        else if (page == OverlayPage::servers)
            m_actions[i]->setCount(m_serverCount);
    }
}

void SidebarRail::refresh()
{
    syncActions();
    m_settings->setActive(m_store.showSettings());
    m_config->setActive(m_store.showConfig());
    syncQuota();
    QHash<QUuid, ProjectSection *> kept;
    int index = 0;
    for (const Project &project : m_store.projects()) {
        // Sections are reused by project id, so a reorder moves widgets and leaves an open rename
        // field alive inside its section.
        ProjectSection *section = m_sections.take(project.id);
        if (!section) {
            section = new ProjectSection(m_store, m_changes, this);
            // Connected once, when the section is made, so a refresh does not add second
            // connections. The first three signals are passed on as they are; edit requests are
            // handled here.
            connect(section, &ProjectSection::removeProjectRequested, this, &SidebarRail::removeProjectRequested);
            connect(section, &ProjectSection::renameProjectRequested, this, &SidebarRail::renameProjectRequested);
            connect(section, &ProjectSection::moveProjectRequested, this, &SidebarRail::moveProjectRequested);
            connect(section, &ProjectSection::editProjectRequested, this, &SidebarRail::editProject);
        }
        section->setProject(project);
        if (m_sectionLayout->indexOf(section) != index) {
            m_sectionLayout->removeWidget(section);
            m_sectionLayout->insertWidget(index, section);
        }
        setShown(section, true);
        kept.insert(project.id, section);
        ++index;
    }
    // Sections still in the old map belong to projects the store no longer lists.
    for (ProjectSection *gone : std::as_const(m_sections))
        retireView(gone, m_sectionLayout);
    m_sections = kept;
}

void SidebarRail::syncQuota()
{
    m_quota->setPageOpen(m_store.showQuota());
    // Without a tools manager the row is shown. With one, a connection for either of the two kinds
    // is enough.
    setShown(m_quota, !m_tools || m_tools->isConnected(SessionKind::claude) || m_tools->isConnected(SessionKind::codex));
}

void SidebarRail::setToolsManager(ToolsManager *tools)
{
    // Drops the old manager's connections to the rail, or its later sign-in changes would go on
    // calling syncQuota().
    if (m_tools)
        m_tools->disconnect(this);
    m_tools = tools;
    // The sign-ins decide the quota row alone; the project rows do not depend on them.
    if (tools)
        connect(tools, &ToolsManager::authStatesChanged, this, &SidebarRail::syncQuota);
    syncQuota();
}

void SidebarRail::editProject(const QUuid &projectID, QWidget *anchor)
{
    // The id is looked up when asked for, so a project that has gone opens no popover.
    const auto project = m_store.project(projectID);
    if (!project)
        return;
    auto *popover = new ProjectEditPopover(*project, this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    connect(popover, &ProjectEditPopover::renameRequested, this, [this](const QUuid &id, const QString &name) {
        // The project is read again at this point, because its name may have changed while the
        // popover was open. Blank and unchanged names are ignored, as in endRename().
        const auto current = m_store.project(id);
        const QString trimmed = name.trimmed();
        if (current && !trimmed.isEmpty() && trimmed != current->name)
            emit renameProjectRequested(id, trimmed);
    });
    connect(popover, &ProjectEditPopover::presetChosen, this, &SidebarRail::projectPresetChosen);
    connect(popover, &ProjectEditPopover::customColorChosen, this, &SidebarRail::projectCustomColorChosen);
    // The popover is the context, so the connection ends when it is closed and deleted. It is
    // handed the lookup's result, which is empty once the project is gone.
    connect(&m_store, &AppStore::projectsChanged, popover,
            [this, popover, projectID] { popover->setCurrentProject(m_store.project(projectID)); });
    popover->popUp(anchor);
}

void SidebarRail::setWallpaper(WallpaperGuard *wallpaper)
{
    WallpaperGuard::follow(m_wallpaper, wallpaper, this);
}

void SidebarRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor ground = railBase();
    if (m_wallpaper)
        ground.setAlphaF(float(m_wallpaper->chromeOpacity()));
    // The rail promises an opaque paint, so Qt does not clear it beforehand. Source mode writes
    // the ground's alpha straight over the last frame; blending would add up a translucent ground
    // with each repaint.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), ground);
    // Back to blending for the bottom bar's fill and its one-pixel divider, which lie on top of
    // the ground.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int bottom = height() - 40;
    p.fillRect(QRect(0, bottom, width(), 40), softFill());
    p.fillRect(QRect(0, bottom, width(), 1), divider());
}

} // namespace kavrit
