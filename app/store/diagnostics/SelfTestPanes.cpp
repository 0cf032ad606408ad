// The pane scenarios A to E: a terminal session survives the pane operations around it.
#include "app/base/LoginEnv.h"
#include "app/store/diagnostics/SelfTestRun.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTcpServer>
#include <QWidget>

#include <tuple>

namespace kavrit::SelfTest {

// Assigns m_project and m_session, which scenarios A to E all read, so it has to finish before any
// of them. Its last wait is not checked here; scenario A makes the first check on the same
// condition.
revozev::Task<void> Run::start()
{
    // The throwaway profile is a first start, which greets with the tour over the panes.
    m_store.setShowWelcome(false);
    const QString folder = tempFolder(QStringLiteral("zq-selftest"));
    // mkpath also succeeds on a folder that already exists, so one left from an earlier run does
    // no harm. It comes first so that the project is added on a directory that is there.
    QDir().mkpath(folder);
    m_project = m_store.addProject(folder);
    m_store.select(m_project);
    // m_session is a QPointer: it turns null if the controller is deleted during a wait, which is
    // why the scenarios test it before they use it.
    m_session = startShell(m_project, QStringLiteral("selftest"));
    co_await settle(2.5, [this] { return attached(m_session); });
}

// Splits the session's pane and closes the empty half. The session must come through with its
// terminal in the window and still alive, so both are asked for together at the end.
revozev::Task<void> Run::scenarioA()
{
    dumpSession(m_project, m_session, QStringLiteral("après launch"));
    check(QStringLiteral("terminal attaché après launch"), attached(m_session));
    const auto leaf = leafOf(m_session, m_project);
    if (!leaf)
        abort(QStringLiteral("pas de leaf pour la session"));
    // abort() does not return, so the leaf can be dereferenced from here on without a further
    // test.
    splitPane(m_project, *leaf, PaneAxis::horizontal);
    co_await wait(1.5);
    dumpSession(m_project, m_session, QStringLiteral("après split"));
    // The split adds a leaf without a session. Closing that one, and not the session's own leaf,
    // is what sets this scenario apart from B.
    const auto empty = tree(m_project).firstEmptyLeafID();
    if (!empty)
        abort(QStringLiteral("pas de leaf vide après split"));
    closePane(m_project, *empty);
    co_await settle(1.5, [this] { return attached(m_session) && alive(m_session); });
    dumpSession(m_project, m_session, QStringLiteral("après closePane(vide)"));
    check(QStringLiteral("scénario A : terminal visible et session vivante après fermeture du pane vide"),
          attached(m_session) && alive(m_session));
}

// Closes the pane that holds the session, which must hide the session and not end it, then brings
// it back by selecting it.
revozev::Task<void> Run::scenarioB()
{
    if (const auto leaf = leafOf(m_session, m_project))
        closePane(m_project, *leaf);
    co_await wait(1.5);
    dumpSession(m_project, m_session, QStringLiteral("après closePane(session) → masquée"));
    // With its pane gone the session has no terminal in the window to look for, so the check asks
    // for its process instead of attached().
    check(QStringLiteral("scénario B : session masquée toujours vivante (process OK)"), processAlive(m_session));
    // The pointer is tested first because the lookup needs its id; a deleted controller makes the
    // check fail instead of being dereferenced.
    check(QStringLiteral("scénario B : session toujours dans le store"),
          m_session && m_store.session(m_session->id()) != nullptr);
    if (m_session)
        m_store.select(m_session);
    co_await settle(1.5, [this] { return attached(m_session); });
    dumpSession(m_project, m_session, QStringLiteral("après re-sélection"));
    check(QStringLiteral("scénario B : terminal ré-attaché après re-sélection"), attached(m_session));
}

// Puts the session in a grid and closes the empty panes one by one, checking after each closure
// that the terminal is still attached, until a single pane is left.
revozev::Task<void> Run::scenarioC()
{
    m_store.applyLayout(PaneNode::grid(), m_project.id);
    co_await settle(1.5, [this] { return attached(m_session); });
    dumpSession(m_project, m_session, QStringLiteral("après grille 2×2"));
    check(QStringLiteral("scénario C : terminal attaché en grille"), attached(m_session));
    // Each closure removes a leaf, so there can be no more closures than leaves: a tree that
    // keeps offering empty leaves past that is a fault, not a reason to loop forever.
    const int bound = int(tree(m_project).leafIDs().size());
    // n is the number of the closure about to run. In a grid of four leaves with one session,
    // closures 1 to 3 run and the loop ends with n at 4. If empty leaves kept coming, closure 4
    // would still run, then n = 5 exceeds the bound of 4 and records a failure.
    int n = 1;
    // The tree is read again on each pass, since the closure before it changed the leaves.
    while (const auto empty = tree(m_project).firstEmptyLeafID()) {
        if (n > bound) {
            check(QStringLiteral("scénario C : fermetures bornées par le nombre de panes (%1)").arg(bound), false);
            break;
        }
        closePane(m_project, *empty);
        co_await settle(1.0, [this] { return attached(m_session); });
        dumpSession(m_project, m_session, QStringLiteral("après fermeture pane vide #%1").arg(n));
        check(QStringLiteral("scénario C : terminal attaché après fermeture #%1").arg(n), attached(m_session));
        ++n;
    }
    check(QStringLiteral("scénario C : retour à un seul pane"), tree(m_project).leafIDs().size() == 1);
}

// Waits for the login environment, then runs a small HTTP server as a service session and checks
// that the port it listens on is detected.
revozev::Task<void> Run::scenarioD()
{
    if (!LoginEnv::captured()) {
        // Polls in steps of 0.5 s, at most 20 of them: 0.5 adds up without rounding, so waited
        // reaches 10.0 exactly and the loop stops. The check below then reports whether the
        // capture came.
        double waited = 0;
        do {
            co_await wait(0.5);
            waited += 0.5;
        } while (!LoginEnv::captured() && waited < 10.0);
    }
    check(QStringLiteral("scénario D : environnement de login capturé"), LoginEnv::captured().has_value());
    // A port badge comes from a port the session listens on, not from words that name one.
    // A port free now: a fixed one may be held by whatever else runs on the machine.
    const int port = [] {
        // Port 0 lets the system pick a free port. The probe closes when the lambda returns, which
        // frees the port for the server started next; 9876 is used if the probe cannot listen.
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 9876;
    }();
    QPointer<SessionController> service = m_store.startSession(
        SessionKind::service, m_project,
        QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(port), QStringLiteral("svc"));
    // service is captured by reference so that each poll sees the pointer's current value; it
    // lives in the coroutine's frame and so outlasts the wait. Comparing with a filled optional
    // rejects both no port and a different one.
    const auto listening = [&service, port] { return alive(service) && service->detectedPort() == std::optional<int>(port); };
    co_await settle(2.0, listening);
    check(QStringLiteral("scénario D : session service vivante (fast path)"), alive(service));
    check(QStringLiteral("scénario D : port détecté via prescan octets"),
          service && service->detectedPort() == std::optional<int>(port));
    if (service)
        m_store.closeSession(service);
    // Scenario E starts by looking up this session's leaf and aborts without one, so the session
    // is selected again before D ends.
    if (m_session)
        m_store.select(m_session);
    co_await wait(1.0);
}

// Shows two terminals side by side and looks for overlaps after each change of layout: window
// sizes, divider positions, presets and a session moved to another pane.
revozev::Task<void> Run::scenarioE()
{
    const auto leaf = leafOf(m_session, m_project);
    if (!leaf)
        abort(QStringLiteral("pas de leaf scénario E"));
    splitPane(m_project, *leaf, PaneAxis::horizontal);
    co_await wait(0.8);
    // The empty leaf made by the split becomes the pending pane before the shell starts, so that
    // the new session gets a pane beside the first one.
    setPendingPaneToEmptyLeaf(m_project);
    QPointer<SessionController> second = startShell(m_project, QStringLiteral("selftest2"));
    co_await settle(2.0, [this, &second] { return attached(m_session) && attached(second) && layoutHealthy(); });
    check(QStringLiteral("scénario E : deux terminaux attachés"), attached(m_session) && attached(second));
    check(QStringLiteral("scénario E : pas de chevauchement initial"), noOverlap(QStringLiteral("initial")));

    QRect restore;
    bool restoreMaximized = false;
    if (QWidget *w = window()) {
        // Frame and maximized state are read before the first resize, since the end of the
        // scenario puts both back.
        restore = w->geometry();
        restoreMaximized = w->isMaximized();
        QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect visible = screen->availableGeometry();
            // First a small frame, 40 in from the corner of the available area, then the whole of
            // that area: panes must keep apart both when squeezed and when stretched.
            setWindowFrame(QRect(visible.x() + 40, visible.y() + 40, 980, 620));
            co_await settle(0.8, [this] { return layoutHealthy(); });
            check(QStringLiteral("scénario E : pas de chevauchement après réduction fenêtre"),
                  noOverlap(QStringLiteral("réduction")));
            setWindowFrame(visible);
            co_await settle(0.8, [this] { return layoutHealthy(); });
            check(QStringLiteral("scénario E : pas de chevauchement après maximisation"),
                  noOverlap(QStringLiteral("maximisation")));
            zoomWindow();
            co_await settle(0.8, [this] { return layoutHealthy(); });
            check(QStringLiteral("scénario E : pas de chevauchement après performZoom"), noOverlap(QStringLiteral("zoom")));
        }
    }

    if (const PaneNode root = tree(m_project); root.isSplit()) {
        // The id of the root split is taken once, while the tree is fetched anew for each step, so
        // that each change builds on the current layout. The divider jumps from 85/15 to 15/85,
        // which makes each side the narrow one in turn.
        const QUuid split = root.id();
        const std::tuple<double, double, QString> steps[] = {{0.85, 0.15, QStringLiteral("85/15")},
                                                             {0.15, 0.85, QStringLiteral("15/85")}};
        for (const auto &[a, b, name] : steps) {
            m_store.addTerminalSurface(m_project.id);
            m_store.setActiveTree(tree(m_project).updatingFractions(split, {a, b}), m_project.id);
            co_await settle(0.8, [this] { return layoutHealthy(); });
            check(QStringLiteral("scénario E : pas de chevauchement fractions ") + name,
                  noOverlap(QStringLiteral("fractions ") + name));
        }
    }

    const std::pair<QString, PaneNode (*)()> presets[] = {{QStringLiteral("grille"), &PaneNode::grid},
                                                          {QStringLiteral("1+2"), &PaneNode::onePlusTwo},
                                                          {QStringLiteral("2 lignes"), &PaneNode::twoRows},
                                                          {QStringLiteral("2 colonnes"), &PaneNode::twoColumns}};
    for (const auto &[name, preset] : presets) {
        // The table holds functions, not trees, so each layout is built when its turn comes.
        m_store.applyLayout(preset(), m_project.id);
        co_await settle(1.0, [this] { return layoutHealthy(); });
        check(QStringLiteral("scénario E : pas de chevauchement preset ") + name,
              noOverlap(QStringLiteral("preset ") + name));
    }
    // Needs a leaf without a session in the last preset; when both columns are taken, the move and
    // its check are skipped.
    if (const auto empty = tree(m_project).firstEmptyLeafID(); empty && m_session) {
        m_store.placeSession(m_session->id(), *empty, m_project.id);
        co_await settle(1.0, [this] { return layoutHealthy(); });
        check(QStringLiteral("scénario E : pas de chevauchement après moveSession"), noOverlap(QStringLiteral("moveSession")));
    }

    // The window is asked for again rather than kept from above, because many waits lie in
    // between.
    if (window()) {
        setWindowFrame(restore);
        if (restoreMaximized)
            window()->showMaximized();
    }
    if (second)
        m_store.closeSession(second);
    co_await wait(1.0);
    // Leaves two columns behind for scenario F, which begins by looking for an empty leaf.
    m_store.applyLayout(PaneNode::twoColumns(), m_project.id);
    co_await wait(0.8);
}

} // namespace kavrit::SelfTest
