/*
 * Exercises the launcher's logic without any widget: which kinds are offered, which project and
 * kind are preselected, what blocks a launch, and how custom agents are created and removed. Each
 * test fills the fake context, builds a state and calls prepare, then acts on the state and reads
 * either its answers or the requests the context recorded. Tool changes reach a live state through
 * the context's signal, while plain assignments to the context's fields do not.
 */
#include "app/views/agents/LauncherState.h"
#include "tests/app/views/agents/FakeLauncherContext.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// The context and the agent store are shared by all the states a test builds, so an agent added or
// a launch made through one remains for the next.
class LauncherStateTest : public TempHomeTest {
protected:
    FakeLauncherContext context;
    CustomAgentStore agents{env.path(QStringLiteral("data/agents.json"))};

    // A staging copy: installFakeCli changes only this, and the states see nothing until the test
    // passes probe() to context.setTools.
    AgentToolStates tools;

    // An installed CLI and its sign-in, as the tools manager reports them.
    void installFakeCli(const char *name, bool signedIn)
    {
        const QString id = QString::fromLatin1(name);
        // The three maps are keyed by the same id and filled together, so a CLI is never installed
        // here without a sign-in state and a path.
        tools.states.insert(id, ToolState::installed(QStringLiteral("1.0.0")));
        tools.authStates.insert(id, signedIn ? AuthState::connected : AuthState::notConnected);
        tools.binaryPaths.insert(id, QStringLiteral("/usr/bin/") + id);
    }
    AgentToolStates probe() const { return tools; }
};

} // namespace

TEST_F(LauncherStateTest, OffersWhatTheMachineHas)
{
    context.projectList = {project("a", "/a")};
    LauncherState none(context, agents);
    none.prepare();
    // Shell and service need no CLI, so they are offered even on a bare machine, and shell is the
    // fallback choice.
    EXPECT_EQ(none.offeredKinds(), (std::vector<SessionKind>{SessionKind::shell, SessionKind::service}));
    EXPECT_EQ(none.kind(), SessionKind::shell);

    installFakeCli("claude", true);
    installFakeCli("codex", false);
    installFakeCli("gemini", true);
    context.setTools(probe());
    LauncherState state(context, agents);
    state.prepare();
    // codex is installed but not signed in, so it gets no card and appears under toolsToConnect
    // instead. That leaves two CLIs plus shell and service.
    EXPECT_EQ(state.offeredKinds(), (std::vector<SessionKind>{SessionKind::claude, SessionKind::gemini,
                                                              SessionKind::shell, SessionKind::service}));
    EXPECT_EQ(state.kind(), SessionKind::claude);
    ASSERT_EQ(state.toolsToConnect().size(), 1u);
    EXPECT_EQ(state.toolsToConnect().front().id, QStringLiteral("codex"));

    // A state still being checked is neither a card nor a sign-in entry.
    AgentToolStates checking = context.tools;
    checking.authStates.insert(QStringLiteral("codex"), AuthState::checking);
    // The state is not prepared again; it has to pick up the change from the signal alone.
    context.setTools(checking);
    EXPECT_TRUE(state.toolsToConnect().empty());
    EXPECT_EQ(state.offeredKinds().size(), 4u);
}

// The sheet may open before the CLIs' probes land: until the user picks, the choice follows
// what is offered now, so it is the same however soon, and from whichever tab, it opened.
TEST_F(LauncherStateTest, ThePreselectionFollowsProbesThatLandUntilTheUserPicks)
{
    context.projectList = {project("a", "/a")};
    LauncherState state(context, agents);
    state.prepare();
    EXPECT_EQ(state.kind(), SessionKind::shell);
    installFakeCli("claude", true);
    context.setTools(probe());
    EXPECT_EQ(state.kind(), SessionKind::claude);

    // Claude is the current choice, so picking shell is a real change. Had the state gone on
    // following the probes, the next one would bring Claude back.
    state.chooseKind(SessionKind::shell);
    installFakeCli("gemini", true);
    context.setTools(probe());
    EXPECT_EQ(state.kind(), SessionKind::shell);
}

TEST_F(LauncherStateTest, PreparePicksTheProjectAndBlockersExplainWhy)
{
    // With no project at all, prepare leaves the selection empty and the blocker names the project
    // first.
    LauncherState empty(context, agents);
    empty.prepare();
    EXPECT_EQ(empty.selectedProjectID(), std::nullopt);
    EXPECT_EQ(empty.launchBlocker(), QStringLiteral("Add a project first"));
    EXPECT_FALSE(empty.canLaunch());

    const Project a = project("a", "/a");
    const Project b = project("b", "/b");
    context.projectList = {a, b};
    struct Case {
        std::optional<QUuid> selected, ofSession, expected;
    };
    // The order of preference is the selected project, then the selected session's project, then
    // the first in the list. An id that matches no project, as in the third case, is passed over
    // and gives a.
    const Case cases[] = {{b.id, a.id, b.id}, {std::nullopt, b.id, b.id}, {std::nullopt, QUuid::createUuid(), a.id},
                          {std::nullopt, std::nullopt, a.id}};
    for (const Case &c : cases) {
        context.selectedProject = c.selected;
        context.selectedSessionProject = c.ofSession;
        // A new state for each case, since the selection is read by prepare and these assignments
        // emit no signal.
        LauncherState state(context, agents);
        state.prepare();
        EXPECT_EQ(state.selectedProjectID(), c.expected);
    }

    LauncherState state(context, agents);
    state.prepare();
    state.chooseKind(SessionKind::service);
    EXPECT_EQ(state.launchBlocker(), QStringLiteral("Enter the command to run"));
    EXPECT_FALSE(state.canLaunch());
    // Only an empty command blocks the launch. A single space passes and reaches the request
    // untrimmed, unlike the fields of the new agent form, which are trimmed.
    state.setCustomCommand(QStringLiteral(" "));
    EXPECT_TRUE(state.canLaunch());
    state.launch();
    ASSERT_EQ(context.started.size(), 1u);
    EXPECT_EQ(context.started[0].command, QStringLiteral(" "));
    EXPECT_EQ(context.started[0].kind, SessionKind::service);
}

TEST_F(LauncherStateTest, CustomAgentsAreValidatedStoredChosenAndRemoved)
{
    context.projectList = {project("p", "/p")};
    // Kept as a value because its id and contents are compared after it has been added and
    // launched.
    const AgentSpec aider = preset("Aider");
    LauncherState state(context, agents);
    state.prepare();

    state.beginAddingAgent();
    // Trimming leaves nothing of a space and a tab, so this counts as an empty name. The name is
    // checked before the command.
    state.setNewAgentName(QStringLiteral(" \t"));
    state.setNewAgentCommand(QStringLiteral("x"));
    state.createAgent();
    EXPECT_EQ(state.addError(), AgentSpec::ValidationError::emptyName);
    // Editing a field clears the error of the last attempt at once, without another createAgent.
    state.setNewAgentName(QStringLiteral("  Mine  "));
    EXPECT_EQ(state.addError(), std::nullopt);
    state.setNewAgentCommand(QStringLiteral("\t"));
    state.createAgent();
    EXPECT_EQ(state.addError(), AgentSpec::ValidationError::emptyCommand);
    state.setNewAgentCommand(QStringLiteral("  my-cli --flag  "));
    state.createAgent();
    ASSERT_EQ(agents.specs().size(), 1u);
    // Copied out of the store, because the agent is removed further down and a reference would not
    // survive that.
    const AgentSpec mine = agents.specs()[0];
    EXPECT_EQ(mine.name, QStringLiteral("Mine"));
    EXPECT_EQ(mine.command, QStringLiteral("my-cli --flag"));
    // The symbol and colour were never set, so these are the form's defaults.
    EXPECT_EQ(mine.symbol, QStringLiteral("cpu"));
    EXPECT_EQ(mine.colorHex, QStringLiteral("8E8EF0"));
    // A successful creation also selects the new agent, closes the form and empties its fields.
    EXPECT_EQ(state.kind(), SessionKind::custom);
    EXPECT_EQ(state.specID(), mine.id);
    EXPECT_FALSE(state.addingAgent());
    EXPECT_TRUE(state.newAgentName().isEmpty());
    EXPECT_EQ(state.launchLabel(), QStringLiteral("Mine"));

    state.beginAddingAgent();
    // Names are compared without regard to case, so "MINE" collides with the stored "Mine".
    state.setNewAgentName(QStringLiteral("MINE"));
    state.setNewAgentCommand(QStringLiteral("y"));
    state.createAgent();
    EXPECT_EQ(state.addError(), AgentSpec::ValidationError::duplicateName);
    EXPECT_EQ(LauncherState::errorText(*state.addError()), QStringLiteral("An agent already goes by that name."));
    state.cancelAddingAgent();

    // Counted before the addition and compared as a difference, so the test holds whatever the
    // size of the catalog.
    const size_t presets = state.availablePresets().size();
    state.addAgent(aider);
    ASSERT_EQ(state.availablePresets().size(), presets - 1);
    EXPECT_TRUE(std::none_of(state.availablePresets().begin(), state.availablePresets().end(),
                             [](const AgentSpec &s) { return s.name == QLatin1String("Aider"); }));
    EXPECT_EQ(state.specID(), aider.id);

    state.removeAgent(mine);  // not the chosen one: the choice stays
    EXPECT_EQ(state.specID(), aider.id);
    state.launch();
    ASSERT_EQ(context.started.size(), 1u);
    EXPECT_EQ(context.started[0].agent, aider);
    // A custom agent travels as the spec itself; the command field of the request stays unset.
    EXPECT_EQ(context.started[0].command, std::nullopt);
    // Removing the chosen agent falls back to the default kind, which is shell here because no CLI
    // is installed.
    state.removeAgent(aider);
    EXPECT_EQ(state.specID(), std::nullopt);
    EXPECT_EQ(state.kind(), SessionKind::shell);
}

TEST_F(LauncherStateTest, SignInAndLaunchNeedAnExistingProject)
{
    installFakeCli("codex", false);
    context.setTools(probe());
    const Project p = project("p", "/p");
    context.projectList = {p};
    LauncherState state(context, agents);
    int dismissed = 0;
    QObject::connect(&state, &LauncherState::dismissRequested, [&] { ++dismissed; });
    state.prepare();

    context.projectList.clear();  // removed while the sheet is open
    // Clearing the list directly emits no signal, so the state still holds the old project id and
    // sees no blocker. launch and startLogin must therefore look the project up again, and do
    // nothing, not even dismiss the sheet, when it is gone.
    EXPECT_EQ(state.launchBlocker(), std::nullopt);
    EXPECT_TRUE(state.canLaunch());
    state.launch();
    state.startLogin(state.toolsToConnect().front());
    EXPECT_TRUE(context.started.empty());
    EXPECT_EQ(dismissed, 0);

    context.projectList = {p};
    // The login gives its session a title of its own and ignores this one, whereas the ordinary
    // launch below passes the two spaces on as they are.
    state.setTitle(QStringLiteral("  "));
    state.startLogin(state.toolsToConnect().front());
    ASSERT_EQ(context.started.size(), 1u);
    EXPECT_EQ(context.started[0].kind, SessionKind::codex);
    EXPECT_EQ(context.started[0].command, QStringLiteral("codex login"));
    EXPECT_EQ(context.started[0].title, QStringLiteral("Connect Codex"));
    state.launch();
    EXPECT_EQ(context.started[1].title, QStringLiteral("  "));
    // One dismissal for the login and one for the launch; the two attempts without a project added
    // none.
    EXPECT_EQ(dismissed, 2);

    state.addProjectFolder(QStringLiteral("/new/folder"));
    // The added folder becomes the selected project, named after the last part of its path.
    EXPECT_EQ(state.selectedProject()->name, QStringLiteral("folder"));
    state.releasePendingPane();
    // The count is 1 after two launches, so launching through the state does not clear the pending
    // pane; that takes an explicit releasePendingPane.
    EXPECT_EQ(context.pendingPaneCleared, 1);
}
