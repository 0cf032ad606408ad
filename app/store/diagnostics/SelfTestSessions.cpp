// Scenarios F, H, I and J: replacing sessions, a divider dragged under heavy output, the
// shown project governing placement, and the drop zones.
#include "app/store/diagnostics/SelfTestRun.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneDropZone.h"

#include <QDir>

namespace kavrit::SelfTest {
namespace {

// Redraws the screen without end: the cursor goes home, then 40 lines are each erased and filled
// with 220 characters, with a pause of 0.03 s between rounds. The %.0s prints nothing of its
// argument, so printf repeats the # once for each number of the range. The brace ranges need a
// shell that expands them, such as bash or zsh.
const QString kRedrawLoop = QStringLiteral(
    "while true; do printf '\\e[H'; for i in {1..40}; do printf '\\e[K'; printf '#%.0s' {1..220}; printf '\\n'; "
    "done; sleep 0.03; done");

} // namespace

// Opens a third session in the empty pane, closes that pane while it is occupied, then selects the
// hidden session so that it comes back in place of another. The layout is probed after each step.
revozev::Task<void> Run::scenarioF()
{
    if (m_session)
        m_store.select(m_session);
    co_await wait(0.8);
    setPendingPaneToEmptyLeaf(m_project);
    QPointer<SessionController> third = startShell(m_project, QStringLiteral("selftest3"));
    co_await settle(2.0, [this, &third] { return attached(third) && layoutHealthy(); });
    check(QStringLiteral("scénario F : état initial sain"),
          noOverlap(QStringLiteral("F initial")) && oneTerminalPerContainer(QStringLiteral("F initial")));
    if (const auto leaf = leafOf(third, m_project))
        closePane(m_project, *leaf);
    // Waits for the terminal to be gone, the reverse of the other waits, since closing its pane
    // must take it out of the window.
    co_await settle(1.2, [this, &third] { return !attached(third) && layoutHealthy(); });
    check(QStringLiteral("scénario F : pas de chevauchement après fermeture pane occupé"),
          noOverlap(QStringLiteral("close occupé")));
    check(QStringLiteral("scénario F : conteneurs sains après fermeture pane occupé"),
          oneTerminalPerContainer(QStringLiteral("close occupé")));
    // The pointer is part of the check: a session that was deleted instead of hidden fails here.
    check(QStringLiteral("scénario F : terminal de la session masquée détaché"), third && !attached(third));
    // Selecting the hidden session must bring its terminal back into the window, which may push
    // the first session out of its pane.
    if (third)
        m_store.select(third);
    co_await settle(1.2, [this, &third] { return attached(third) && layoutHealthy(); });
    check(QStringLiteral("scénario F : pas de chevauchement après remplacement de session"),
          noOverlap(QStringLiteral("remplacement")));
    check(QStringLiteral("scénario F : conteneurs sains après remplacement"),
          oneTerminalPerContainer(QStringLiteral("remplacement")));
    // A session pushed out of its pane must not keep its terminal in the window.
    check(QStringLiteral("scénario F : terminal displacé détaché"),
          !attached(m_session) || leafOf(m_session, m_project).has_value());
    if (m_session)
        m_store.select(m_session);
    co_await settle(1.2, [this] { return attached(m_session) && layoutHealthy(); });
    check(QStringLiteral("scénario F : retour session 1 sain"),
          noOverlap(QStringLiteral("retour")) && oneTerminalPerContainer(QStringLiteral("retour")));
    if (third)
        m_store.closeSession(third);
    co_await wait(0.8);
}

// Runs two terminals that redraw without pause and drags the divider between them almost to the
// edge, then checks overlap, child sizes and the terminal count of each container.
revozev::Task<void> Run::scenarioH()
{
    freshSinglePane();
    co_await wait(0.5);
    if (m_session)
        m_store.select(m_session);
    co_await wait(0.5);
    // The carriage return acts as the Enter key, so the shell runs the loop at once.
    if (m_session && m_session->terminalView())
        m_session->terminalView()->sendText(kRedrawLoop + QLatin1Char('\r'));
    co_await wait(2.0);
    const auto leaf = leafOf(m_session, m_project);
    if (!leaf)
        abort(QStringLiteral("leaf H introuvable"));
    // The split follows once the first loop is running, so its terminal is already under load when
    // it is resized.
    splitPane(m_project, *leaf, PaneAxis::horizontal);
    co_await wait(0.6);
    setPendingPaneToEmptyLeaf(m_project);
    QPointer<SessionController> noisy = startShell(m_project, QStringLiteral("noisy"), kRedrawLoop);
    co_await settle(3.0, [this, &noisy] { return attached(noisy) && layoutHealthy(); });

    if (const PaneNode root = tree(m_project); root.isSplit()) {
        const QUuid split = root.id();
        double d = 0.5;
        // Imitates a drag: 0.52 is applied first, then v = 0.52 gives 0.54, v = 0.54 gives 0.56,
        // and so on until v reaches 0.88, which leaves the first pane close to 0.9 of the width.
        // The two fractions add up to 1 at each step.
        applyFractions(m_project, split, 0.52, 0.48);
        co_await wait(0.04);
        for (;;) {
            const double v = d + 0.02;
            if (!(v < 0.88))
                break;
            d = v;
            applyFractions(m_project, split, v + 0.02, 1 - (v + 0.02));
            // The short wait hands control back to the event loop, so that resizes and terminal
            // output are handled between two steps, as in a real drag.
            co_await wait(0.04);
        }
    }
    // The layout is left alone for at least 4 s after this line, which gives time to capture the
    // window.
    line(QStringLiteral("H prêt pour capture"));
    co_await settle(4.0, [this] { return layoutHealthy(); });
    check(QStringLiteral("scénario H : pas de chevauchement après drag extrême (TUIs actifs)"),
          noOverlap(QStringLiteral("H drag")));
    check(QStringLiteral("scénario H : clipping intact sur tous les conteneurs"), clipsIntact(QStringLiteral("H drag")));
    check(QStringLiteral("scénario H : conteneurs sains"), oneTerminalPerContainer(QStringLiteral("H drag")));
    // Character 3 is Ctrl+C: it stops the loop but keeps the shell, which the later scenarios go
    // on using. The noisy session is not needed again and is closed whole.
    if (m_session && m_session->terminalView())
        m_session->terminalView()->sendText(QString(QChar(0x0003)));
    if (noisy)
        m_store.closeSession(noisy);
    co_await wait(1.0);
    freshSinglePane();
    if (m_session)
        m_store.select(m_session);
    co_await wait(0.8);
}

// Shows a second project beside the first and checks that new sessions open in the project shown
// last, that a second one gets its own pane, and that a session cannot be placed in a pane of
// another project.
revozev::Task<void> Run::scenarioI()
{
    const QString folder = tempFolder(QStringLiteral("zq-selftest-i"));
    QDir().mkpath(folder);
    const Project projectI = m_store.addProject(folder);
    m_store.select(projectI);
    co_await wait(0.6);
    // This plain pointer is used up before the next wait, so it needs no QPointer.
    const SessionController *selected = m_store.selectedSession();
    // Having no session selected passes too; what fails is a selection still in the first project.
    check(QStringLiteral("scénario I : la session sélectionnée suit le projet affiché"),
          !selected || selected->projectID() != m_project.id);
    // The pending pane is set in the first project on purpose: the shell started next for the
    // second project must open there all the same, and the first project's terminal must keep its
    // place.
    if (const auto leaf = leafOf(m_session, m_project))
        m_store.setPendingPane(PendingPane{m_project.id, *leaf});
    QPointer<SessionController> first = startShell(projectI, QStringLiteral("selftestI"));
    co_await settle(2.0, [this, &first] { return attached(first) && attached(m_session); });
    check(QStringLiteral("scénario I : nouvelle session dans le projet affiché"), first && first->projectID() == projectI.id);
    check(QStringLiteral("scénario I : terminal de l'autre projet toujours à l'écran"), shown(m_session, m_project));
    // With the pending pane cleared, the next start has to find its own place, and the check below
    // expects it to add a pane, from one to two.
    m_store.setPendingPane(std::nullopt);
    QPointer<SessionController> second = startShell(projectI, QStringLiteral("selftestI2"));
    co_await settle(2.0, [this, &first, &second] { return attached(first) && attached(second) && layoutHealthy(); });
    check(QStringLiteral("scénario I : « + » ouvre un pane de plus"), tree(projectI).leafIDs().size() == 2);
    check(QStringLiteral("scénario I : les deux sessions restent à l'écran"),
          shown(first, projectI) && shown(second, projectI));
    check(QStringLiteral("scénario I : pas de chevauchement après ouverture auto"), noOverlap(QStringLiteral("I auto-split")));
    if (const auto leaf = leafOf(first, projectI); leaf && m_session) {
        // The target leaf belongs to the second project and the session to the first. The move
        // must be refused, so the session must still have no leaf in the second project's tree.
        m_store.placeSession(m_session->id(), *leaf, projectI.id);
        co_await wait(0.8);
        check(QStringLiteral("scénario I : drop inter-projets refusé"), !leafOf(m_session, projectI).has_value());
    }
    // The second project goes, with its sessions, before the first is selected again, so that
    // scenario J works with the first project shown.
    m_store.closeAndRemoveProject(projectI);
    m_store.select(m_project);
    co_await wait(1.0);
}

// Checks first how a point in a pane maps to a drop zone, then performs three drops of the same
// session: on the right edge, on the left edge and in the centre.
revozev::Task<void> Run::scenarioJ()
{
    using Z = PaneDropZone;
    // Each row is a point, the pane's size and the expected zone. A point 12 from the left of a
    // pane 1200 wide hits the left edge, while 8 from the left of one 700 wide gives the centre,
    // as that pane is too narrow to split sideways. Its top edge still answers, since its height
    // is 800.
    const struct {
        QPointF point;
        QSizeF size;
        PaneDropZone expected;
        const char *label;
    } zones[] = {
        {{12, 400}, {1200, 800}, Z::leading, "scénario J : bord gauche visé"},
        {{1188, 400}, {1200, 800}, Z::trailing, "scénario J : bord droit visé"},
        {{600, 8}, {1200, 800}, Z::top, "scénario J : bord haut visé"},
        {{600, 792}, {1200, 800}, Z::bottom, "scénario J : bord bas visé"},
        {{600, 400}, {1200, 800}, Z::center, "scénario J : centre visé au milieu"},
        {{8, 400}, {700, 800}, Z::center, "scénario J : split horizontal refusé sous le plancher"},
        {{350, 6}, {700, 800}, Z::top, "scénario J : axe vertical toujours actif sur un pane étroit"},
    };
    // Works on plain numbers, with no pane or wait involved. The labels are UTF-8 bytes with
    // accents, hence fromUtf8.
    for (const auto &z : zones)
        check(QString::fromUtf8(z.label), PaneDropZones::resolve(z.point, z.size) == z.expected);

    freshSinglePane();
    if (m_session)
        m_store.select(m_session);
    co_await wait(1.0);
    QPointer<SessionController> dropped = startShell(m_project, QStringLiteral("selftestJ"));
    co_await settle(2.0, [this, &dropped] { return attached(dropped); });
    // Closing its pane sends the new session to the background while it keeps running, which is
    // the starting point the drops need.
    if (const auto leaf = leafOf(dropped, m_project))
        closePane(m_project, *leaf);
    co_await wait(1.2);
    const auto target = leafOf(m_session, m_project);
    if (!target || !m_session)
        abort(QStringLiteral("pas de leaf scénario J"));
    check(QStringLiteral("scénario J : départ à un seul pane"), tree(m_project).leafIDs().size() == 1);
    check(QStringLiteral("scénario J : le second terminal est bien en arrière-plan"), !shown(dropped, m_project));
    // Ids are kept by value so that the comparisons below need no session pointer after the waits.
    const QUuid droppedID = dropped ? dropped->id() : QUuid();
    const QUuid firstID = m_session->id();
    // A drop on the right edge splits the target: one pane becomes two, in the order first,
    // dropped.
    m_store.dropSession(droppedID, *target, PaneDropZone::trailing, m_project.id);
    co_await settle(1.5, [this, &dropped] { return attached(m_session) && attached(dropped) && layoutHealthy(); });
    {
        // One copy of the tree serves all the checks of this step, so they judge the same state.
        const PaneNode t = tree(m_project);
        check(QStringLiteral("scénario J : le drop sur un bord a splitté"), t.leafIDs().size() == 2);
        check(QStringLiteral("scénario J : la session en place n'a pas été évincée"), t.leafID(firstID).has_value());
        check(QStringLiteral("scénario J : le terminal déposé est à l'écran"), t.leafID(droppedID).has_value());
        check(QStringLiteral("scénario J : inséré à droite, dans l'ordre demandé"),
              t.contentIDs() == std::vector<QUuid>{firstID, droppedID});
        check(QStringLiteral("scénario J : les deux terminaux sont attachés"), attached(m_session) && attached(dropped));
        check(QStringLiteral("scénario J : pas de chevauchement après insertion"), noOverlap(QStringLiteral("J insert")));
    }
    // The leaf is looked up again from the session's id, since the drop before it rebuilt the
    // tree.
    if (const auto leaf = tree(m_project).leafID(firstID)) {
        // The session is already on screen this time, so the drop moves it: the order becomes
        // dropped, first, and the count stays at two because the leaf it came from must disappear.
        m_store.dropSession(droppedID, *leaf, PaneDropZone::leading, m_project.id);
        co_await settle(1.5, [this] { return layoutHealthy(); });
    }
    const PaneNode t = tree(m_project);
    check(QStringLiteral("scénario J : déplacement à l'écran sans pane en plus"), t.leafIDs().size() == 2);
    check(QStringLiteral("scénario J : ordre inversé après un drop à gauche"),
          t.contentIDs() == std::vector<QUuid>{droppedID, firstID});
    check(QStringLiteral("scénario J : aucun pane vide orphelin"), !t.firstEmptyLeafID().has_value());
    check(QStringLiteral("scénario J : pas de chevauchement après déplacement"), noOverlap(QStringLiteral("J move")));
    if (const auto leaf = t.leafID(firstID)) {
        // A drop in the centre exchanges the two sessions without a split, so the order goes from
        // dropped, first back to first, dropped.
        m_store.dropSession(droppedID, *leaf, PaneDropZone::center, m_project.id);
        co_await settle(1.2, [this] { return layoutHealthy(); });
    }
    const PaneNode swapped = tree(m_project);
    check(QStringLiteral("scénario J : drop au centre, échange, toujours deux panes"),
          swapped.leafIDs().size() == 2 && swapped.contentIDs() == std::vector<QUuid>{firstID, droppedID});
    check(QStringLiteral("scénario J : pas de chevauchement après échange"), noOverlap(QStringLiteral("J center")));
    if (dropped)
        m_store.closeSession(dropped);
    co_await wait(1.0);
    // Ends as it began, with a single pane and the first session selected, for the scenario that
    // follows.
    freshSinglePane();
    if (m_session)
        m_store.select(m_session);
    co_await wait(0.8);
}

} // namespace kavrit::SelfTest
