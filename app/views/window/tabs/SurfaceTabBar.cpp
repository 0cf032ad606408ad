/*
 * Shows one project's surfaces as a strip of tabs and turns clicks, drags, renames and menu
 * choices into calls on the AppStore. Data comes back the other way: a store signal runs
 * SurfaceTabBar::refresh, which reads the surfaces again, reuses tab widgets by id, hands each its
 * data through setTab and ends in layoutTabs. A tab never changes its own title or place; it asks
 * the store and is updated by a later refresh. The bar remembers which tab is being dragged, and
 * the tabs check drops against that. Tab widths depend on the scroll area's width, so a resize
 * leads to refresh as well.
 */
#include "app/views/window/tabs/SurfaceTabBar.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/services/chrome/WindowConfigurator.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/views/kit/OwnedMenu.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/window/rail/RailRules.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/SurfaceList.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
namespace Glyphs = platform::SymbolGlyphs;

namespace {

// Vertical places are worked out from this height: the 15 px close button sits at (32 - 15) / 2 =
// 8 and a 12 px mark at (32 - 12) / 2 = 10.
constexpr int barHeight = 32;


// Fades the last 6 % of the strip into the bar's ground while tabs are hidden.
class StripFade : public QWidget {
public:
    explicit StripFade(QWidget *parent)
        : QWidget(parent)
    {
        // The fade lies on top of the last tabs, so it must let the mouse through or they could
        // not be clicked there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient fade(0, 0, width(), 0);
        // Both stops are the chrome colour and differ in alpha alone, so the tabs dim into the
        // ground without a change of hue.
        fade.setColorAt(0, withOpacity(chrome(), 0));
        fade.setColorAt(1, chrome());
        p.fillRect(rect(), fade);
    }
};

} // namespace

// ---- tab ------------------------------------------------------------------------------------

namespace {

// Gives the rename field its Escape key. The tab is its parent, so the filter lives as long as the
// tab it points to.
class RenameKeys : public QObject {
public:
    explicit RenameKeys(SurfaceTab *tab)
        : QObject(tab)
        , m_tab(tab)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The cast holds because the type is tested first: && stops before it for any other event.
        // Returning true keeps Escape from the field and whatever is behind it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_tab->cancelRename();
            return true;
        }
        return false;
    }

private:
    SurfaceTab *m_tab;
};

} // namespace

SurfaceTab::SurfaceTab(AppStore &store, SurfaceTabBar &bar, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_bar(bar)
    , m_close(new IconButton(QStringLiteral("xmark"), QString(), false, 15, this))
{
    setFixedHeight(barHeight);
    setAttribute(Qt::WA_Hover);
    setAcceptDrops(true);
    m_close->hide();
    connect(m_close, &Pressable::clicked, this, [this] {
        // The store gets a copy because its signals run refresh, and setTab then assigns m_project
        // anew. A reference to the member could change while the call is still using it. The
        // handlers for rename, release and closing the others copy for the same reason.
        const Project project = m_project;
        m_store.requestCloseSurface(m_meta.id, project);
    });
}

// Called by refresh for new and kept tabs alike, so it must not disturb what the user is doing: a
// rename in progress keeps its typed text, and only the placeholder behind it is renewed. The
// width is set before syncClose, which places the button from it.
void SurfaceTab::setTab(const Project &project, const SurfaceMeta &meta, bool active, bool closable, int width)
{
    m_project = project;
    m_meta = meta;
    m_active = active;
    m_closable = closable;
    setFixedWidth(width);
    QString tip = m_store.tabTitle(meta);
    if (meta.worktreeBranch)
        tip += QStringLiteral(" · ") + *meta.worktreeBranch;
    setToolTip(tip);
    m_close->setToolTip(L("shell.tab.close"));
    if (m_rename)
        m_rename->setPlaceholderText(m_store.tabTitle(meta));
    syncMark();
    syncClose();
    update();
}

// Brings the mark at the tab's left in line with the chat session's status: an orb while it works,
// a dot for any other status, nothing without a session. The last status is kept in m_markStatus
// to tell whether the kind of mark has to change.
void SurfaceTab::syncMark()
{
    SessionController *session = m_store.chatSession(m_meta);
    const std::optional<SessionStatus> status = session ? std::optional(session->status()) : std::nullopt;
    const bool working = status && status->value == SessionStatus::Case::working;
    const bool wasWorking = m_markStatus && m_markStatus->value == SessionStatus::Case::working;
    // The widget is replaced only when its kind may change. Going from one idle status to another
    // recolours the dot in place, and working to working leaves the orb untouched, so frequent
    // refreshes do not restart it.
    if (!status || !m_markStatus || working != wasWorking) {
        delete m_mark;
        m_mark = nullptr;
        if (status && working)
            m_mark = new ThinkingOrb(12, this);
        else if (status)
            m_mark = new StatusDot(*status, 7, this);
    } else if (auto *dot = qobject_cast<StatusDot *>(m_mark)) {
        dot->setStatus(*status);
    }
    m_markStatus = status;
    if (m_mark) {
        const int size = working ? 12 : 7;
        m_mark->setFixedSize(size, size);
        m_mark->move(12, (barHeight - size) / 2);
        // A mark made while the title is being edited stays hidden, as the field covers its place;
        // cancelRename shows it later.
        setShown(m_mark, !isRenaming());
    }
}

bool SurfaceTab::closeButtonShown() const
{
    // A tab that cannot be closed never shows the button, not even under the pointer. refresh
    // passes closable as false when the project has a single tab.
    return m_closable && (m_hovering || m_active);
}

void SurfaceTab::syncClose()
{
    setShown(m_close, closeButtonShown());
    // Leaves 12 px at the right edge: in a tab 200 wide the button starts at 173. Title and rename
    // field end 6 px before it, at 167.
    m_close->move(width() - 12 - 15, (barHeight - 15) / 2);
}

bool SurfaceTab::isRenaming() const
{
    // Asks isHidden and not isVisible: a field inside a window that is itself hidden still counts
    // as being edited.
    return m_rename && !m_rename->isHidden();
}

QLineEdit *SurfaceTab::renameEditor()
{
    // Made on the first rename: a field per tab would slow every start.
    if (!m_rename) {
        m_rename = new QLineEdit(this);
        m_rename->hide();
        m_rename->setFrame(false);
        m_rename->setFont(bodyFont());
        QPalette field = m_rename->palette();
        // The field has no ground of its own, so the tab's colour shows through. This is why
        // paintEvent must leave out the title during a rename: it would be seen behind the typed
        // text.
        field.setColor(QPalette::Base, Qt::transparent);
        field.setColor(QPalette::Text, textPrimary());
        m_rename->setPalette(field);
        m_rename->setPlaceholderText(m_store.tabTitle(m_meta));
        m_rename->installEventFilter(new RenameKeys(this));
        connect(m_rename, &QLineEdit::returnPressed, this, &SurfaceTab::commitRename);
    }
    return m_rename;
}

void SurfaceTab::beginRename()
{
    renameEditor();
    m_rename->setText(m_store.tabTitle(m_meta));
    const int right = closeButtonShown() ? width() - 12 - 15 - 6 : width() - 12;
    // Starts where the title does without a mark. In a tab 200 wide with its close button shown
    // the field is 167 - 12 = 155 wide; a very narrow tab still gets 20.
    m_rename->setGeometry(12, 6, std::max(20, right - 12), barHeight - 12);
    m_rename->show();
    if (m_mark)
        m_mark->hide();
    update();
    // Focus is taken on the next turn of the event loop, after the double click or context menu
    // that started the rename has finished and can no longer take it back. With the field as the
    // timer's context, nothing runs if it is deleted first.
    QTimer::singleShot(0, m_rename, [field = m_rename] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void SurfaceTab::commitRename()
{
    // Nothing is committed when no rename is open, so a late call cannot send an old draft to the
    // store.
    if (!isRenaming())
        return;
    // The draft is read before cancelRename, which does the closing for both ways out: commit is a
    // cancel followed by the store call. The text goes to the store as typed, even when empty.
    const QString draft = m_rename->text();
    cancelRename();
    const Project project = m_project;
    m_store.renameSurface(m_meta.id, draft, project.id);
}

// Puts the tab back to its painted title without telling the store. The text left in the field
// does no harm, since beginRename fills it anew.
void SurfaceTab::cancelRename()
{
    if (m_rename)
        m_rename->hide();
    if (m_mark)
        m_mark->show();
    update();
}

// Closes the project's other tabs except those that have a worktree path. It first collects what
// would be stopped; with nothing live it closes at once, otherwise one question covers the whole
// list.
void SurfaceTab::closeOthers()
{
    const Project project = m_project;
    const QUuid self = m_meta.id;
    std::vector<QUuid> closing;
    // A set, so a session shown in two of the tabs is counted once in the question.
    QSet<QUuid> live;
    for (const SurfaceMeta &meta : m_store.tabSurfaces(project.id)) {
        if (meta.id == self || meta.worktreePath)
            continue;
        closing.push_back(meta.id);
        live.unite(m_store.liveSessionsShown(meta, project.id));
    }
    // A run whose tab would ask before it closes alone asks here too, by name, saying what goes
    // as its own tab's question does.
    QStringList stopping;
    for (const AppStore::LiveRun &run : m_store.liveRuns(project.id)) {
        if (std::find(closing.begin(), closing.end(), run.surface.id) == closing.end())
            continue;
        stopping.append(L10n::format(L("shell.tab.closeOthers.run"),
                                     {m_store.liveRunTitle(run),
                                      RevozevBoard::standingText(run.phase, run.run),
                                      CloseSurfaceSheet::runText(run.phase, run.resumable)}));
    }
    AppStore &store = m_store;
    // Holds its own copies of the project and the list, because it may run long after this method
    // has returned. The list is the one the question was asked about: a tab opened while the
    // question stands is not closed. It calls closeSurface and not requestCloseSurface, as the
    // asking has been done here for all of them.
    auto close = [&store, project, closing] {
        for (const QUuid &id : closing)
            store.closeSurface(id, project);
    };
    if (live.isEmpty() && stopping.isEmpty()) {
        close();
        return;
    }
    // The session count becomes the first line, with the runs below it, one to a line.
    if (!live.isEmpty())
        stopping.prepend(L10n::plural(QStringLiteral("quit.subtitle"), live.size()));
    // A question still open from an earlier choice holds an older list, so it is dropped and asked
    // anew.
    if (m_confirm)
        m_confirm->deleteLater();
    m_confirm = new QMessageBox(QMessageBox::Warning, L("shell.tab.closeOthers"), stopping.join(u'\n'),
                                QMessageBox::NoButton, window());
    QPushButton *ok = m_confirm->addButton(L("common.close"), QMessageBox::DestructiveRole);
    QPushButton *cancel = m_confirm->addButton(L("common.cancel"), QMessageBox::RejectRole);
    // Return keeps the tabs, as Escape does.
    m_confirm->setDefaultButton(cancel);
    m_confirm->setEscapeButton(cancel);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    // The store is the context, not this tab, and the window is the box's parent, so the answer
    // still counts if the tab is deleted while the question is open.
    connect(m_confirm, &QMessageBox::buttonClicked, &store, [ok, close](QAbstractButton *button) {
        if (button == ok)
            close();
    });
    m_confirm->open();
}

// A text is accepted only if it reads as a surface payload and names the tab this bar is dragging
// now. Other text is refused, and so is the id of a tab that this bar did not start dragging.
bool SurfaceTab::acceptsDropText(const QString &text) const
{
    const auto dragged = surfaceFromDragPayload(text);
    return dragged && m_bar.dragging() == dragged;
}

bool SurfaceTab::dropText(const QString &text)
{
    // The check is repeated at the drop, with one case more: a tab dropped on itself passes
    // acceptsDropText, but there is nothing to move and the result is false.
    const auto dragged = surfaceFromDragPayload(text);
    if (!dragged || m_bar.dragging() != dragged || *dragged == m_meta.id)
        return false;
    m_store.moveSurface(*dragged, m_meta.id, m_project.id);
    m_bar.setDragging(std::nullopt);
    return true;
}

void SurfaceTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_active || m_hovering)
        p.fillRect(rect(), m_active ? controlActive() : rowHover());
    if (m_active)
        p.fillRect(QRect(0, height() - 2, width(), 2), accent());
    // While a dragged tab is over this one, a line at its left edge marks it as the target.
    if (m_targeted)
        p.fillRect(QRect(0, 0, 2, height()), accent());
    if (isRenaming())
        return;
    // Title and marks share one running x: with an orb the next item starts at 12 + 12 + 6 = 30,
    // and after a branch glyph the title starts at 48. The mark is a child widget, so only its
    // width is counted here.
    double x = 12;
    if (m_mark)
        x += m_mark->width() + 6;
    if (m_meta.worktreeBranch) {
        Glyphs::paint(p, QRectF(x, 10, 12, 12), QStringLiteral("arrow.triangle.branch"), accent(), symbolPixels(9));
        x += 12 + 6;
    }
    const int right = closeButtonShown() ? width() - 12 - 15 - 6 : width() - 12;
    QFont font = bodyFont();
    font.setItalic(m_meta.isPreview);
    p.setFont(font);
    p.setPen(m_active ? textPrimary() : textSecondary());
    // The title is cut to the room left between the marks and the close button, so it is shortened
    // further while the pointer is over the tab and the button shows.
    const QString title = QFontMetrics(font).elidedText(m_store.tabTitle(m_meta), Qt::ElideRight, int(right - x));
    p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
}

void SurfaceTab::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    syncClose();
    update();
}

void SurfaceTab::leaveEvent(QEvent *)
{
    m_hovering = false;
    syncClose();
    update();
}

void SurfaceTab::resizeEvent(QResizeEvent *)
{
    syncClose();
}

void SurfaceTab::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
}

// Turns a held press into a drag once the pointer has gone the platform's drag distance, so a
// slightly shaky click stays a click.
void SurfaceTab::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_pressAt)
        return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Forgetting the press here keeps the release that ends the drag from activating the tab.
    m_pressAt.reset();
    // Must come before exec, which blocks until the drop: the tabs' drag events arrive during it
    // and compare the payload with this id.
    m_bar.setDragging(m_meta.id);
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setText(surfaceDragPayload(m_meta.id));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

// A tab is activated on release and not on press, since until then the press may still become a
// drag. The second press of a double click arrives as mouseDoubleClickEvent and sets no m_pressAt,
// so its release does not activate again.
void SurfaceTab::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressAt || event->button() != Qt::LeftButton)
        return;
    m_pressAt.reset();
    const Project project = m_project;
    const QUuid id = m_meta.id;
    m_store.activateSurface(id, project);
}

void SurfaceTab::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        beginRename();
}

void SurfaceTab::contextMenuEvent(QContextMenuEvent *event)
{
    OwnedMenu menu(this);
    QAction *rename = menu->addAction(L("shell.tab.rename"));
    QAction *others = menu->addAction(L("shell.tab.closeOthers"));
    menu->addSeparator();
    QAction *close = menu->addAction(L("shell.tab.close"));
    // A menu dismissed without a choice matches none of the three actions and nothing happens.
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == rename) {
        beginRename();
    } else if (chosen == others) {
        closeOthers();
    } else if (chosen == close) {
        // Once this handler and its menu are gone: the close deletes this tab, the menu's parent.
        QMetaObject::invokeMethod(&m_store, [store = QPointer<AppStore>(&m_store), id = m_meta.id, project = m_project] {
            if (store)
                store->requestCloseSurface(id, project);
        }, Qt::QueuedConnection);
    }
}

void SurfaceTab::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText() && acceptsDropText(event->mimeData()->text())) {
        // Enter, leave and drop each set m_targeted and repaint; the drop must clear it too, as no
        // leave event follows a drop.
        m_targeted = true;
        update();
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SurfaceTab::dragMoveEvent(QDragMoveEvent *event)
{
    // Asked again on every move, because the answer depends on what the bar is dragging at that
    // moment.
    if (event->mimeData()->hasText() && acceptsDropText(event->mimeData()->text()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SurfaceTab::dragLeaveEvent(QDragLeaveEvent *)
{
    m_targeted = false;
    update();
}

void SurfaceTab::dropEvent(QDropEvent *event)
{
    m_targeted = false;
    update();
    if (event->mimeData()->hasText() && dropText(event->mimeData()->text()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- bar ------------------------------------------------------------------------------------

SurfaceTabBar::SurfaceTabBar(AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scroll(new QScrollArea(this))
    , m_strip(new QWidget)
    , m_overflow(new IconButton(QStringLiteral("chevron.down"), QString(), false, 22))
    , m_revozev(new IconButton(QStringLiteral("wand.and.stars"), QString(), false, 24))
    , m_plus(new IconButton(QStringLiteral("plus"), QString(), false, 24))
    , m_runDot(new QWidget(m_revozev))
    , m_fade(new StripFade(this))
{
    // Over the wand's top trailing corner, 5 points across with 3 points of padding.
    m_runDot->setGeometry(24 - 3 - 5, 3, 5, 5);
    m_runDot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_runDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(ThemePalette::blue().name()));
    m_runDot->hide();
    // The window is looked up at the time of the double click, so it is right even if the bar was
    // put into another window after it was made.
    connect(this, &SurfaceTabBar::titlebarDoubleClicked, this,
            [this] { WindowConfigurator::performTitlebarDoubleClick(window()); });
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip is sized by hand in layoutTabs; a resizable area would stretch it to the viewport
    // instead. Both scroll bars are off, and tabs that do not fit are reached through the overflow
    // menu.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The width open to tabs is known only once the layout has resized the scroll area, so its
    // viewport is watched besides the bar itself.
    m_scroll->viewport()->installEventFilter(this);
    m_strip->setAutoFillBackground(false);
    m_strip->installEventFilter(this);
    m_scroll->setWidget(m_strip);
    row->addWidget(m_scroll, 1);
    row->addWidget(m_overflow);
    row->addWidget(m_revozev);
    row->addSpacing(ShellSpace::s);
    row->addWidget(m_plus);
    row->addSpacing(ShellSpace::s);
    // The overflow button keeps its place while hidden, so the tabs' strip does not change
    // width when it comes and goes (which would change which tabs fit).
    QSizePolicy overflowPolicy = m_overflow->sizePolicy();
    overflowPolicy.setRetainSizeWhenHidden(true);
    m_overflow->setSizePolicy(overflowPolicy);
    m_overflow->hide();

    connect(m_overflow, &Pressable::clicked, this, &SurfaceTabBar::showOverflowMenu);
    connect(m_revozev, &Pressable::clicked, this, [this] {
        if (const auto p = project())
            m_store.openRevozev(p->id);
    });
    connect(m_plus, &Pressable::clicked, this, [this] {
        if (const auto p = project())
            m_store.requestNewWorkspace(*p, std::nullopt, false);
    });
    m_plus->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_plus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { newSurfaceMenu()->popup(m_plus->mapToGlobal(at)); });

    // Any of these signals leads to a full refresh. That is cheap enough to repeat because tabs
    // are reused by id, and it spares the bar from tracking which part changed.
    for (auto signal : {&AppStore::projectsChanged, &AppStore::selectionChanged, &AppStore::surfacesChanged,
                        &AppStore::sessionsChanged, &AppStore::sheetsChanged, &AppStore::shellChanged})
        connect(&m_store, signal, this, &SurfaceTabBar::refresh);
    connect(&m_store, &AppStore::storeChanged, this, &SurfaceTabBar::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &SurfaceTabBar::retranslate);
    // Comes last, since it also does the first refresh, which needs the layout and all the buttons
    // in place.
    retranslate();
}

// Pins the bar to one project, or to none, and ends following the selection; followSelectedProject
// turns that on again. Without a project the strip is empty and the wand and plus buttons are
// hidden.
void SurfaceTabBar::setProject(const std::optional<QUuid> &projectID)
{
    m_follow = false;
    m_projectID = projectID;
    refresh();
}

void SurfaceTabBar::followSelectedProject()
{
    m_follow = true;
    refresh();
}

void SurfaceTabBar::setTitlebarGutter(double gutter)
{
    // The gutter moves the first tab to the right and is taken off the room for tabs, so a
    // negative value, which would push tabs out on the left, becomes 0.
    m_gutter = std::max(0.0, gutter);
    refresh();
}

// Looks the project up in the store at each call, so callers see its present state. It is empty
// when no id is set, and callers must expect that.
std::optional<Project> SurfaceTabBar::project() const
{
    const auto id = m_follow ? m_store.selectedProjectID() : m_projectID;
    return id ? m_store.project(*id) : std::nullopt;
}

double SurfaceTabBar::available() const
{
    // With a scroll area 600 wide and a gutter of 80 the tabs share 520; a gutter wider than the
    // area gives 0, not a negative width.
    return std::max(0.0, m_scroll->width() - m_gutter);
}

int SurfaceTabBar::tabWidth() const
{
    // Counts the tabs in m_order, so it is right only once refresh has filled that list.
    return int(SurfaceTabs::width(int(m_order.size()), available()));
}

std::vector<SurfaceMeta> SurfaceTabBar::hiddenTabs() const
{
    const auto p = project();
    return p ? SurfaceTabs::overflow(m_store.tabSurfaces(p->id), available()) : std::vector<SurfaceMeta>{};
}

std::vector<SurfaceTab *> SurfaceTabBar::tabs() const
{
    std::vector<SurfaceTab *> list;
    for (const QUuid &id : m_order)
        list.push_back(m_tabs.value(id));
    return list;
}

void SurfaceTabBar::retranslate()
{
    m_overflow->setToolTip(L("shell.tab.overflow"));
    m_revozev->setToolTip(L("revozev.subtitle"));
    m_plus->setToolTip(L("shell.rail.newSurface"));
    refresh();
}

// Rebuilds the bar from the store. Tabs whose surface is still there keep their widget, and with
// it a rename, a hover or a drag in progress; new ones are made and the rest removed. It can be
// called at any time and as often as needed.
void SurfaceTabBar::refresh()
{
    const auto p = project();
    const std::vector<SurfaceMeta> metas = p ? m_store.tabSurfaces(p->id) : std::vector<SurfaceMeta>{};
    const auto active = p ? m_store.activeSurface(p->id) : std::nullopt;
    QHash<QUuid, SurfaceTab *> kept;
    m_order.clear();
    // Taken from metas and not from tabWidth(), because m_order has just been cleared and would
    // count 0 tabs.
    const int width = int(SurfaceTabs::width(int(metas.size()), available()));
    for (const SurfaceMeta &meta : metas) {
        // take removes the tab from m_tabs, so what is left there after the loop are exactly the
        // tabs whose surface is gone.
        SurfaceTab *tab = m_tabs.take(meta.id);
        if (!tab)
            tab = new SurfaceTab(m_store, *this, m_strip);
        tab->setTab(*p, meta, active && active->id == meta.id, metas.size() > 1, width);
        // A child made after its parent was shown stays hidden until it is shown itself.
        setShown(tab, true);
        kept.insert(meta.id, tab);
        m_order.push_back(meta.id);
    }
    // Deleted on a later turn: a tab's own close button or answer may still be running in it.
    for (SurfaceTab *gone : std::as_const(m_tabs)) {
        // Hidden at once, since the deletion comes later and the tab would otherwise stay in the
        // strip until then.
        gone->hide();
        gone->deleteLater();
    }
    m_tabs = kept;
    m_revozev->setActive(active && active->kind == SurfaceKind::revozev);
    setShown(m_revozev, p.has_value());
    setShown(m_runDot, showsRunDot());
    setShown(m_plus, p.has_value());
    const bool collapsed = m_store.shellCollapse().panelAuto || m_store.shellCollapse().panelManual;
    // Keeps 34 px free at the right while the panel is collapsed, by itself or by hand. The scroll
    // area gets its new width only when the layout next runs; the viewport's resize then brings
    // another refresh with the right tab width.
    layout()->setContentsMargins(0, 0, collapsed ? 34 : 0, 0);
    layoutTabs();
}

// Places the tabs side by side in m_order, starting after the gutter. Tabs that do not fit are
// placed too, beyond the visible part.
void SurfaceTabBar::layoutTabs()
{
    const int width = tabWidth();
    int x = int(m_gutter);
    for (const QUuid &id : m_order) {
        SurfaceTab *tab = m_tabs.value(id);
        tab->setFixedWidth(width);
        tab->move(x, 0);
        x += width + int(SurfaceTabs::spacing);
    }
    // At least as wide as the scroll area, so the empty part beside the last tab belongs to the
    // strip and its double clicks reach the event filter.
    m_strip->resize(std::max(x, m_scroll->width()), barHeight);
    const bool hidden = !hiddenTabs().empty();
    setShown(m_overflow, hidden);
    const QRect strip = m_scroll->geometry();
    const int fade = int(strip.width() * 0.06);
    // QRect::right() is the last pixel inside, hence the + 1. For a strip 600 wide starting at 0
    // the fade is 36 wide and begins at 564. It is one pixel lower than the bar so as not to cover
    // the divider.
    m_fade->setGeometry(strip.right() + 1 - fade, 0, fade, barHeight - 1);
    setShown(m_fade, hidden);
    // Raised above the scroll area, or the tabs would be drawn over it.
    m_fade->raise();
    m_scroll->viewport()->update();
}

void SurfaceTabBar::showOverflowMenu()
{
    const auto p = project();
    if (!p)
        return;
    QMenu menu(this);
    for (const SurfaceMeta &meta : hiddenTabs()) {
        // The entry keeps just the id and asks for the project when it is chosen, so it acts on
        // the project the bar shows at that time.
        const QUuid id = meta.id;
        menu.addAction(m_store.tabTitle(meta), this, [this, id] {
            if (const auto current = project())
                m_store.activateSurface(id, *current);
        });
    }
    menu.exec(popUpPoint(&menu, m_overflow, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 0}));
}

// Builds the menu afresh for each opening, with the project and templates of that moment. The
// caller shows it with popup, which returns at once, so the entries hold copies of what they need
// and the menu deletes itself on close. Without a project it is empty but never null.
QMenu *SurfaceTabBar::newSurfaceMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto p = project();
    if (!p)
        return menu;
    const Project project = *p;
    // Capturing this by reference refers to the store itself and not to the local name, so the
    // entries stay valid after the method returns.
    AppStore &store = m_store;
    menu->addAction(L("workspace.new.hereMenu"), this, [&store, project] { store.newWorkspaceTab(project); });
    menu->addAction(L("workspace.new.isolatedMenu"), this,
                    [&store, project] { store.requestNewWorkspace(project, std::nullopt, true); });
    menu->addSeparator();
    menu->addAction(L("shell.tab.chat"), this, [&store, project] {
        store.openSurface(SurfaceKind::chat, L("shell.tab.chat"), std::nullopt, project, false);
    });
    menu->addAction(L("shell.tab.browser"), this, [&store, project] {
        store.openSurface(SurfaceKind::browser, L("shell.tab.browser"), std::nullopt, project, false);
    });
    menu->addSeparator();
    QMenu *layouts = menu->addMenu(L("workspace.template.help"));
    // Holds functions and not trees: a layout is built when its entry is chosen, so each use gets
    // a fresh one.
    const std::pair<const char *, PaneNode (*)()> shapes[] = {
        {"menu.layout.single", &PaneNode::single},     {"menu.layout.twoColumns", &PaneNode::twoColumns},
        {"menu.layout.twoRows", &PaneNode::twoRows},   {"menu.layout.onePlusTwo", &PaneNode::onePlusTwo},
        {"menu.layout.grid", &PaneNode::grid},
    };
    for (const auto &[key, make] : shapes)
        layouts->addAction(L(key), this, [&store, project, make] { store.applyLayout(make(), project.id); });
    layouts->addSeparator();
    layouts->addAction(L("workspace.template.saveCurrent"), this,
                       [this, project] { askTemplateName(project.id); });
    if (!m_store.templates().empty()) {
        layouts->addSeparator();
        for (const PaneTemplate &t : m_store.templates()) {
            // Copied, so the entry does not depend on the store's list of templates, which may
            // change while the menu is open.
            const PaneNode node = t.node;
            layouts->addAction(t.name, this, [&store, project, node] { store.applyLayout(node, project.id); });
        }
        QMenu *remove = layouts->addMenu(L("workspace.template.delete"));
        for (const PaneTemplate &t : m_store.templates()) {
            const QUuid id = t.id;
            remove->addAction(t.name, this, [&store, id] { store.deleteTemplate(id); });
        }
    }
    return menu;
}

void SurfaceTabBar::askTemplateName(const QUuid &projectID)
{
    // One question at a time: while a dialog is open, asking again does nothing.
    if (m_templateDialog)
        return;
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(L("workspace.template.alertTitle"));
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(L("workspace.template.alertTitle"), dialog);
    title->setFont(ThemePalette::font(13, QFont::DemiBold));
    column->addWidget(title);
    auto *message = new QLabel(L("workspace.template.alertMessage"), dialog);
    message->setWordWrap(true);
    column->addWidget(message);
    auto *field = new QLineEdit(dialog);
    field->setFixedSize(240, 24);
    field->setPlaceholderText(L("workspace.template.placeholder"));
    column->addWidget(field);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(L("common.save"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(L("common.cancel"), QDialogButtonBox::RejectRole);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The name is kept exactly as typed: only an empty one saves nothing.
    connect(dialog, &QDialog::accepted, this, [this, field, projectID] {
        if (!field->text().isEmpty())
            m_store.saveTemplate(field->text(), projectID);
    });
    m_templateDialog = dialog;
    dialog->open();
}

void SurfaceTabBar::setRevozev(RevozevService *revozev)
{
    // The former service is let go first, or its runs would go on refreshing this bar. Null is
    // allowed: the refresh below then hides the dot.
    if (m_runs)
        disconnect(m_runs, nullptr, this, nullptr);
    m_runs = revozev;
    if (m_runs)
        connect(m_runs, &RevozevService::runsChanged, this, &SurfaceTabBar::refresh);
    refresh();
}

// True while at least one of the project's revozev surfaces has a run that is planning, running or
// merging; the first one found settles it. In any other phase, or with no run, a surface adds
// nothing.
bool SurfaceTabBar::showsRunDot() const
{
    const auto p = project();
    if (!p || !m_runs)
        return false;
    for (const SurfaceMeta &meta : m_store.surfaces(p->id)) {
        if (meta.kind != SurfaceKind::revozev)
            continue;
        if (const auto run = m_runs->run(meta.id)) {
            const RevozevRunPhase phase = run->phase;
            if (phase == RevozevRunPhase::planning || phase == RevozevRunPhase::running
                || phase == RevozevRunPhase::merging)
                return true;
        }
    }
    return false;
}

void SurfaceTabBar::setWallpaper(WallpaperGuard *wallpaper)
{
    WallpaperGuard::follow(m_wallpaper, wallpaper, this);
}

// The chrome colour, made see-through by the guard's chrome opacity when one is set and left as it
// is otherwise.
QColor SurfaceTabBar::groundColour() const
{
    QColor ground = chrome();
    if (m_wallpaper)
        ground.setAlphaF(float(m_wallpaper->chromeOpacity()));
    return ground;
}

void SurfaceTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Source writes colour and alpha as they are. Blending a see-through ground over what is
    // already there would make it denser than asked. The divider below is blended normally again.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), groundColour());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(0, height() - 1, width(), 1), divider());
}

void SurfaceTabBar::resizeEvent(QResizeEvent *)
{
    // Put off to the next turn, when the layout has given the scroll area its new width; refresh
    // would otherwise work from the old one.
    QTimer::singleShot(0, this, &SurfaceTabBar::refresh);
}

void SurfaceTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit titlebarDoubleClicked();
}

bool SurfaceTabBar::eventFilter(QObject *watched, QEvent *event)
{
    // Covers width changes that leave the bar's own size alone, such as a button appearing or the
    // margin for the collapsed panel. refresh resizes the strip but not the viewport, so this does
    // not feed itself.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &SurfaceTabBar::refresh);
    if (watched == m_strip && event->type() == QEvent::MouseButtonDblClick)
        emit titlebarDoubleClicked();
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrit
