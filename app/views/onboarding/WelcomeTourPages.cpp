/*
 * Holds the fixed table that ties each feature step to its title key, body key and illustration
 * factory. Callers read the rows through one shared reference, and a mock-up widget comes into
 * being when a row's factory is called. Steps run from 1 to 21 without a gap, so together with the
 * welcome page at 0 and the pages at 22 and 23 they fill the 24 steps.
 */
#include "app/views/onboarding/WelcomeTourPages.h"

#include "app/views/onboarding/mockups/TourMockups.h"

namespace kavrit {

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. Each factory call makes a new widget with no parent, which the caller must adopt or
// delete. Steps 2 and 5 hold an empty function: test it before calling, as an empty std::function
// throws.
const std::vector<TourFeature> &tourFeatures()
{
    // The layout and flow pages build their composite pictures in the tour itself.
    static const std::vector<TourFeature> features = {
        {1, "tour.projects.title", "tour.projects.body", [] { return new SidebarMock; }},
        {2, "tour.layout.title", "tour.layout.body", nullptr},
        {3, "tour.workspace.title", "tour.workspace.body", [] { return new WorkspaceBranchMock; }},
        {4, "tour.files.title", "tour.files.body", [] { return new MediaFilesMock; }},
        {5, "tour.flow.title", "tour.flow.body", nullptr},
        {6, "tour.radar.title", "tour.radar.body", [] { return new RadarMock; }},
        {7, "tour.shipped.title", "tour.shipped.body", [] { return new ShippedMock; }},
        {8, "tour.history.title", "tour.history.body", [] { return new HistoryMock; }},
        {9, "tour.quota.title", "tour.quota.body", [] { return new QuotaMock; }},
        {10, "tour.servers.title", "tour.servers.body", [] { return new ServersMock; }},
        {11, "tour.mcp.title", "tour.mcp.body", [] { return new MCPMock; }},
        {12, "tour.review.title", "tour.review.body", [] { return new ReviewMock; }},
        {13, "tour.revozev.title", "tour.revozev.body", [] { return new RevozevMock; }},
        {14, "tour.agentBrowser.title", "tour.agentBrowser.body", [] { return new AgentBrowserMock; }},
        {15, "tour.resume.title", "tour.resume.body", [] { return new ResumeMock; }},
        {16, "tour.remote.title", "tour.remote.body", [] { return new RemoteMock; }},
        {17, "tour.chat.title", "tour.chat.body", [] { return new ChatWorkMock; }},
        {18, "tour.subagents.title", "tour.subagents.body", [] { return new SubagentsMock; }},
        {19, "tour.modes.title", "tour.modes.body", [] { return new ChatModesMock; }},
        {20, "tour.queueFork.title", "tour.queueFork.body", [] { return new QueueForkMock; }},
        {21, "tour.habits.title", "tour.habits.body", [] { return new HabitsMock; }},
    };
    return features;
}

} // namespace kavrit
