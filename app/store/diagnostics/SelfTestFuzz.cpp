// Scenario G: a seeded random walk over the layout operations, the panes checked after each.
#include "app/base/FeatureUsage.h"
#include "app/store/diagnostics/SeededGenerator.h"
#include "app/store/diagnostics/SelfTestRun.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kavrit::SelfTest {
namespace {

// Turns an unset variable into nullopt, for which fuzzSeed and fuzzOps give their defaults.
std::optional<QByteArray> variable(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

QString zoneName(PaneDropZone zone)
{
    switch (zone) {
    case PaneDropZone::center:
        return QStringLiteral("center");
    case PaneDropZone::leading:
        return QStringLiteral("leading");
    case PaneDropZone::trailing:
        return QStringLiteral("trailing");
    case PaneDropZone::top:
        return QStringLiteral("top");
    case PaneDropZone::bottom:
        return QStringLiteral("bottom");
    }
    return QString();
}

} // namespace

// Each step draws one operation, applies it to the selected project, waits and probes the panes. A
// bad layout gets a second look after settling, and only one that stays bad fails the walk, with
// the last operations printed as a trail.
revozev::Task<void> Run::scenarioG()
{
    const quint64 seed = fuzzSeed(variable("ZQ_FUZZ_SEED"));
    const qint64 ops = fuzzOps(variable("ZQ_FUZZ_OPS"));
    // Seed 0 is replaced by a fixed state. The log still shows 0, and running with 0 again repeats
    // the same walk.
    SeededGenerator rng(seed == 0 ? 5573589319906701683ULL : seed);

    const QString folder = tempFolder(QStringLiteral("zq-selftest-2"));
    QDir().mkpath(folder);
    const Project second = m_store.addProject(folder);
    // Kept in a member so that end can close this project as well.
    m_fuzzProject = second;
    // Makes the walk start on m_project, whatever addProject did to the selection.
    m_store.select(m_project);
    line(QStringLiteral("fuzz seed=%1 ops=%2").arg(seed).arg(ops));

    // The order of this table and of zones belongs to the replay: a draw is used as an index, so
    // reordering them changes what a given seed does.
    PaneNode (*const presets[])() = {&PaneNode::single, &PaneNode::twoColumns, &PaneNode::twoRows,
                                     &PaneNode::onePlusTwo, &PaneNode::grid};
    const PaneDropZone zones[] = {PaneDropZone::leading, PaneDropZone::trailing, PaneDropZone::top,
                                  PaneDropZone::bottom, PaneDropZone::center};
    QStringList history;
    bool verdict = true;
    qint64 skipped = 0;

    // Both probes, the second only when the first passed.
    const auto healthy = [this](const QString &label) {
        return noOverlap(label) && oneTerminalPerContainer(label);
    };

    for (qint64 i = 0; i < ops; ++i) {
        // Project, tree and sessions are read anew at each step, because the previous operation
        // may have changed any of them.
        const Project p = m_store.selectedProject().value_or(m_project);
        const PaneNode t = tree(p);
        const std::vector<QUuid> leaves = t.leafIDs();
        const QList<SessionController *> &all = m_store.sessions();
        std::vector<SessionController *> sessions(all.begin(), all.end());
        QString label;
        // The number of further draws depends on the branch and the state: a "noop" draws nothing
        // more, a split draws twice. A replay therefore matches only while panes and sessions
        // evolve the same way, and changing the 13 gives each seed another walk.
        switch (rng.next() % 13) {
        case 0: {
            if (leaves.size() > 5) {
                label = QStringLiteral("noop");
                break;
            }
            // Dereferenced without a test, which relies on a tree having at least one leaf;
            // randomElement gives nullopt only for an empty list.
            const QUuid leaf = *rng.randomElement(leaves);
            const PaneAxis axis = rng.next() % 2 == 0 ? PaneAxis::horizontal : PaneAxis::vertical;
            splitPane(p, leaf, axis);
            label = QStringLiteral("split");
            break;
        }
        case 1:
            // The last pane is never closed, so later steps still have a leaf to draw.
            if (leaves.size() < 2) {
                label = QStringLiteral("noop");
                break;
            }
            closePane(p, *rng.randomElement(leaves));
            label = QStringLiteral("closePane");
            break;
        case 2:
            m_store.applyLayout(presets[rng.next() % 5](), p.id);
            label = QStringLiteral("preset");
            break;
        case 3: {
            // Only sessions with a live status can be selected here, unlike the move and insert
            // operations, which draw from the whole list.
            std::vector<SessionController *> live;
            for (SessionController *s : sessions)
                if (alive(s))
                    live.push_back(s);
            const auto s = rng.randomElement(live);
            if (!s) {
                label = QStringLiteral("?");
                break;
            }
            m_store.select(*s);
            label = QStringLiteral("select");
            break;
        }
        case 4:
            // Counts the store's whole session list: with four or more nothing is launched, which
            // bounds the number of shells.
            if (sessions.size() > 3) {
                label = QStringLiteral("noop");
                break;
            }
            // Must precede startShell, which is given no pane of its own.
            setPendingPaneToEmptyLeaf(p);
            startShell(p, QStringLiteral("fuzz%1").arg(i));
            label = QStringLiteral("launch");
            break;
        case 5:
            if (sessions.size() < 2) {
                label = QStringLiteral("noop");
                break;
            }
            m_store.closeSession(*rng.randomElement(sessions));
            label = QStringLiteral("closeSession");
            break;
        case 6: {
            if (!t.isSplit() || t.children().size() < 2) {
                label = QStringLiteral("?");
                break;
            }
            const size_t c = t.children().size();
            // The draw of 0 to 75 gives the first child a share from 0.12 to 0.87, and the others
            // split the rest evenly. With three children and a draw of 30, f is 0.42 and the other
            // two get 0.29 each, so the sum stays 1.
            const double f = double(rng.next() % 76) / 100.0 + 0.12;
            std::vector<double> fractions{f};
            fractions.resize(c, (1.0 - f) / double(c - 1));
            m_store.addTerminalSurface(p.id);
            m_store.setActiveTree(tree(p).updatingFractions(t.id(), fractions), p.id);
            label = QStringLiteral("fractions");
            break;
        }
        case 7: {
            const bool on = !m_store.showDiscover();
            label = on ? QStringLiteral("radar on") : QStringLiteral("radar off");
            m_store.setShowDiscover(on);
            break;
        }
        case 8:
            // Toggles between the two projects; when neither is selected, it goes back to
            // m_project.
            m_store.select(p.id == m_project.id ? second : m_project);
            label = QStringLiteral("switchProject");
            break;
        case 9: {
            QWidget *w = window();
            // A window without a screen falls back to the primary one; without a window, screen is
            // null and the step does nothing.
            QScreen *screen = w ? (w->screen() ? w->screen() : QGuiApplication::primaryScreen()) : nullptr;
            if (!screen) {
                label = QStringLiteral("?");
                break;
            }
            // Widths run from 900 to 1299 and heights from 560 to 859.
            const int width = 900 + int(rng.next() % 400);
            const int height = 560 + int(rng.next() % 300);
            const QRect visible = screen->availableGeometry();
            setWindowFrame(QRect(visible.x() + 20, visible.y() + 20, width, height));
            label = QStringLiteral("resize");
            break;
        }
        case 10:
            zoomWindow();
            label = QStringLiteral("zoom");
            break;
        case 11: {
            const auto s = rng.randomElement(sessions);
            if (!s) {
                label = QStringLiteral("?");
                break;
            }
            m_store.placeSession((*s)->id(), *rng.randomElement(leaves), p.id);
            label = QStringLiteral("moveSession");
            break;
        }
        case 12: {
            // The limit on leaves holds for each zone, the centre included, before any further
            // number is drawn.
            if (leaves.size() > 5) {
                label = QStringLiteral("noop");
                break;
            }
            const auto s = rng.randomElement(sessions);
            if (!s) {
                label = QStringLiteral("?");
                break;
            }
            const QUuid leaf = *rng.randomElement(leaves);
            const PaneDropZone zone = zones[rng.next() % 5];
            m_store.dropSession((*s)->id(), leaf, zone, p.id);
            label = QStringLiteral("insertSession(%1)").arg(zoneName(zone));
            break;
        }
        }
        history << QStringLiteral("#%1 %2").arg(i).arg(label);
        // Returns to the event loop so that the operation's layout work can happen before the
        // probes measure.
        co_await wait(0.35);
        // A page over the panes hides them: what the probes would see then says nothing of the
        // layout, so such a step is counted as skipped rather than passed.
        if (m_store.isOverlayShown()) {
            ++skipped;
            continue;
        }
        if (healthy(QStringLiteral("fuzz %1 #%2").arg(label).arg(i)))
            continue;
        // Waits a second, then polls quietly, so a layout caught in mid-change can settle. The
        // recheck after it prints its own findings and decides.
        co_await settle(1.0, [this] { return layoutHealthy(); });
        if (healthy(QStringLiteral("recheck #%1").arg(i))) {
            line(QStringLiteral("fuzz: glitch transitoire résorbé à l'op #%1 (%2)").arg(i).arg(label));
            continue;
        }
        // Shows at most the last 12 operations: with 20 in the history it starts at index 8, with
        // 5 the lower bound keeps it at 0.
        line(QStringLiteral("FUZZ FAIL PERSISTANT après : ") + history.mid(std::max<qsizetype>(0, history.size() - 12)).join(QStringLiteral(" \u2192 ")));
        dumpContainers();
        verdict = false;
        // Stands outside the switch, so it ends the walk: further steps would start from a layout
        // that is already broken.
        break;
    }
    // The walk ends on the panes themselves: a page left over them is closed and the layout it
    // hid is checked once more.
    if (verdict && m_store.isOverlayShown()) {
        // Reached only with a good verdict, so a failure already dumped is not probed again. The
        // same pattern of probe, settle and recheck follows, now for the layout that was hidden.
        m_store.hideOverlays();
        co_await wait(0.35);
        if (!healthy(QStringLiteral("fuzz fin"))) {
            co_await settle(1.0, [this] { return layoutHealthy(); });
            if (!healthy(QStringLiteral("recheck fin"))) {
                line(QStringLiteral("FUZZ FAIL PERSISTANT après : ")
                     + history.mid(std::max<qsizetype>(0, history.size() - 12)).join(QStringLiteral(" \u2192 ")));
                dumpContainers();
                verdict = false;
            }
        }
    }
    if (skipped > 0)
        line(QStringLiteral("fuzz: %1 vérifications sautées (page par-dessus les panes)").arg(skipped));
    // Read by end to choose the exit status. Skipped steps leave the verdict untouched, which is
    // why their number is printed separately.
    m_fuzzPassed = verdict;
    check(QStringLiteral("scénario G : fuzz %1 ops sans chevauchement (seed %2)").arg(ops).arg(seed), verdict);
}

} // namespace kavrit::SelfTest
