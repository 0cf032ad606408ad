/*
 * Turns clicks on a pane's split and close buttons into changes of the store's split tree. The
 * widget keeps only ids and a guarded session pointer and reads the tree afresh for each action,
 * so refresh() has to be called when the tree changes for the close button to follow. Closing goes
 * through closeTapped(), which either hides the pane at once or opens a menu whose entries lead to
 * hide_() or kill().
 */
#include "app/panes/PaneControls.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/kit/ShellKit.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>

namespace kavrit {

PaneControls::PaneControls(AppStore &store, const QUuid &projectID, const QUuid &leafID, SessionController *session,
                           QWidget *parent)
    : QWidget(parent), m_store(store), m_projectID(projectID), m_leafID(leafID), m_session(session),
      m_splitRight(new IconButton(QStringLiteral("rectangle.split.2x1"), L("pane.splitRight"), false, 18, this)),
      m_splitBelow(new IconButton(QStringLiteral("rectangle.split.1x2"), L("pane.splitBelow"), false, 18, this)),
      m_close(new IconButton(QStringLiteral("xmark"), L("pane.closeHelp"), false, 18, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_splitRight);
    row->addWidget(m_splitBelow);
    row->addWidget(m_close);
    connect(m_splitRight, &IconButton::clicked, this, [this] { split(PaneAxis::horizontal); });
    connect(m_splitBelow, &IconButton::clicked, this, [this] { split(PaneAxis::vertical); });
    // The modifiers are read at the click and passed in, so closeTapped() itself does not depend
    // on the keyboard's state.
    connect(m_close, &IconButton::clicked, this, [this] { closeTapped(QApplication::keyboardModifiers()); });
    refresh();
}

void PaneControls::retranslate()
{
    m_splitRight->setToolTip(L("pane.splitRight"));
    m_splitBelow->setToolTip(L("pane.splitBelow"));
    m_close->setToolTip(L("pane.closeHelp"));
}

void PaneControls::refresh()
{
    const PaneNode tree = m_store.activeTree(m_projectID);
    const auto content = tree.contentID(m_leafID);
    const bool embedded = content && m_store.embeddedSurface(*content, m_projectID);
    // A lone terminal or empty pane has no close button, as 1 leaf is below 2; a lone embedded
    // surface still has one.
    m_close->setVisible(tree.leafIDs().size() >= 2 || embedded);
}

// isHidden() reflects the button's own flag, so the answer holds even while the window around it
// is not shown.
bool PaneControls::closeShown() const { return !m_close->isHidden(); }

void PaneControls::split(PaneAxis axis)
{
    m_store.addTerminalSurface(m_projectID);
    // The tree is read after addTerminalSurface(), so the split applies to whatever tree that call
    // left active.
    m_store.setActiveTree(m_store.activeTree(m_projectID).splitting(m_leafID, axis), m_projectID);
    recordFeatureUse(QStringLiteral("split"));
    m_store.recordUsagePeaks();
    m_store.saveState();
}

void PaneControls::closeTapped(Qt::KeyboardModifiers modifiers)
{
    // Embedded surfaces pass a null session, and a destroyed session turns the pointer null; both
    // count as not live and are hidden without a question.
    const bool live = m_session && m_session->isLive();
    if (live && !(modifiers & (Qt::AltModifier | Qt::ControlModifier))) {
        // At most one question exists: a second click drops the menu still open, and deleting null
        // is harmless on the first.
        delete m_question.data();
        m_question = new QMenu(this);
        m_question->setAttribute(Qt::WA_DeleteOnClose);
        m_question->setToolTipsVisible(true);
        m_question->addSection(L("pane.close.title"));
        QAction *hide = m_question->addAction(L("pane.close.hide"), this, &PaneControls::hide_);
        hide->setShortcut(QKeySequence(QStringLiteral("Alt+X")));
        hide->setToolTip(L("pane.close.hideSubtitle"));
        QAction *kill = m_question->addAction(L("pane.close.kill"), this, &PaneControls::kill);
        kill->setToolTip(L("pane.close.killSubtitle"));
        // popup() returns at once, so the choice arrives later through the connected slots.
        m_question->popup(m_close->mapToGlobal(QPoint(0, m_close->height())));
        return;
    }
    hide_();
}

void PaneControls::hide_()
{
    if (m_question)
        m_question->close();
    if (const auto project = m_store.project(m_projectID))
        m_store.removeLeaf(m_leafID, *project);
}

void PaneControls::kill()
{
    if (m_question)
        m_question->close();
    const auto project = m_store.project(m_projectID);
    const QUuid leaf = m_leafID;
    AppStore &store = m_store;
    // Both calls rewrite the tree; this pane only goes on a later turn, but read nothing of it after.
    if (SessionController *session = m_session)
        store.closeSession(session);
    if (project)
        store.removeLeaf(leaf, *project);
}

} // namespace kavrit
