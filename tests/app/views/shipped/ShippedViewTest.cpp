/*
 * Tests the Shipped page from its inputs, which are transcripts and git commits, to its widgets,
 * share cards and post texts. The page tests write session files into a temporary home, make
 * commits in a real repository, and let a ShippedService with a fixed clock build the report that
 * ShippedView displays. Reading sessions and scanning git finish later, so the tests wait for both
 * before they look at the page. The text tests build reports by hand and need no page, and the
 * last test opens the page through the store in a main window.
 */
#include "app/views/shipped/ShippedView.h"

#include "app/base/L10n.h"
#include "app/store/integration/StoreShippedContext.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowChrome.h"
#include "app/views/shipped/ShippedCards.h"
#include "app/views/shipped/ShippedParts.h"
#include "app/views/shipped/ShippedStoryText.h"
#include "app/services/shipped/ShippedService.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

const QTimeZone utc = QTimeZone::utc();
// The clock stands still on Thursday evening of the week that begins at `weekStart`, Monday 10
// March 2025. The sessions and commits are dated from Tuesday to Wednesday, so they lie in the
// current week and in the past.
const QDateTime clockNow(QDate(2025, 3, 13), QTime(20, 0), utc);
const double weekStart = double(QDateTime(QDate(2025, 3, 10), QTime(0, 0), utc).toSecsSinceEpoch());

// Fractions of a second are cut off by the conversion to qint64.
QByteArray stamp(double t) { return QDateTime::fromSecsSinceEpoch(qint64(t), utc).toString(Qt::ISODate).toUtf8(); }

// A session working from `start` for `seconds`, a prompt and an answer every four minutes.
QByteArray session(double start, double seconds, const char *cwd, const char *id)
{
    QByteArray out;
    int n = 0;
    // The end is included: three hours are 10800 / 240 = 45 steps and so 46 pairs, the last answer
    // coming a minute after the end. `n` makes each message id unique within the session, and `id`
    // keeps the sessions apart, as in msg_a0 and msg_b0.
    for (double t = start; t <= start + seconds; t += 240, ++n) {
        // One JSON object per line. Only the prompt lines carry the working directory; the answers
        // carry the tokens.
        out += "{\"type\":\"user\",\"timestamp\":\"" + stamp(t) + "\",\"cwd\":\"" + cwd
            + "\",\"message\":{\"role\":\"user\",\"content\":\"go\"}}\n";
        out += "{\"type\":\"assistant\",\"timestamp\":\"" + stamp(t + 60) + "\",\"message\":{\"id\":\"msg_" + id
            + QByteArray::number(n) + "\",\"content\":[{\"type\":\"tool_use\",\"id\":\"t\"}],\"usage\":{\"output_tokens\":900}}}\n";
    }
    return out;
}

// The fields are open so that a test can change the projects while the service exists; the next
// call of projects() returns the new list.
class Context : public ShippedContext {
public:
    QList<Project> list;
    QString data;
    QList<Project> projects() const override { return list; }
    QString dataDir() const override { return data; }
};

class ShippedViewTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        // Settings stored by an earlier test must not affect the page, so they go before anything
        // is built.
        QSettings().clear();
        L10n::shared().setPreference(QStringLiteral("en"));
        context.data = env.dataDir();
        QDir().mkpath(context.data);
    }

    // Clock and zone are pinned, so that "this week" is the same on each run and machine. The
    // service works on the fixture's `context` and must not outlive it; the tests hold it in a
    // local variable, which goes first.
    std::unique_ptr<ShippedService> service()
    {
        ShippedService::Options options;
        options.clock = [] { return clockNow; };
        options.zone = [] { return utc; };
        return std::make_unique<ShippedService>(context, options);
    }

    void transcript(const QString &name, const QByteArray &lines)
    {
        // All transcripts share the folder "p", so projects can be told apart only by the working
        // directory within the lines.
        const QString path = env.home() + "/.claude/projects/p/" + name;
        ASSERT_TRUE(writeFile(path, lines));
    }

    Context context;
};

template <typename T>
QStringList labels(const QWidget &w)
{
    QStringList out;
    // The search goes through all levels below `w` and also finds labels that are hidden.
    for (const QLabel *l : w.findChildren<QLabel *>())
        out << l->text();
    return out;
}

} // namespace

TEST_F(ShippedViewTest, EmptyWeekThenAFullWeekWithItsCards)
{
    auto s = service();
    // The page lies over the window's dark ground.
    QWidget ground;
    QPalette dark = ground.palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.071f, 0.075f, 0.086f));
    ground.setPalette(dark);
    ground.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pagePtr = new ShippedView(*s);
    layout->addWidget(pagePtr);
    ShippedView &page = *pagePtr;
    ground.resize(820, 1000);
    ground.show();
    // Both flags have to be clear: sessions and commits are gathered separately, and the body is
    // final only when both are in.
    ASSERT_TRUE(waitUntil([&] { return !s->refreshing() && !s->scanningGit(); }));
    EXPECT_EQ(page.body(), ShippedView::Body::empty);
    // isVisibleTo() asks whether the button would show if the page did, so the answer depends on
    // the button and the widgets between them, not on the window.
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("shareButton"))->isVisibleTo(&page));
    EXPECT_TRUE(ground.grab().save(screenshotPath(QStringLiteral("shipped-page-empty.png"))));

    // Two sessions side by side on Tuesday, one more on Wednesday, and commits by an agent.
    GitRepo repo;
    {
        // "@seconds +0000" is git's raw date form. 90,000 seconds are a day and an hour, so both
        // commits date from Tuesday 01:00 UTC. The variables are set only within this block.
        ScopedEnv a("GIT_AUTHOR_DATE", "@" + QByteArray::number(qint64(weekStart + 90000)) + " +0000");
        ScopedEnv c("GIT_COMMITTER_DATE", "@" + QByteArray::number(qint64(weekStart + 90000)) + " +0000");
        // One of the two commits names Claude as co-author, which gives the "1/2 commits
        // co-authored" line checked below.
        repo.commitFile("a.txt", "1\n2\n3\n4\n", "feat: a\n\nCo-Authored-By: Claude <noreply@anthropic.com>");
        repo.commitFile("b.txt", "1\n2\n", "fix: b");
    }
    Project project;
    project.name = QStringLiteral("kavrit");
    project.path = repo.path();
    context.list = {project};
    const QByteArray cwd = repo.path().toUtf8();
    // The first two sessions start on Tuesday at 09:00 and 09:02 and overlap for almost three
    // hours; the third runs on Wednesday from 22:00 to midnight. The second works in a sub-folder
    // of the repository, the third in a folder that belongs to no listed project.
    transcript("a.jsonl", session(weekStart + 86400 + 9 * 3600, 3 * 3600, cwd.constData(), "a"));
    transcript("b.jsonl", session(weekStart + 86400 + 9 * 3600 + 120, 3 * 3600, (cwd + "/app").constData(), "b"));
    transcript("c.jsonl", session(weekStart + 2 * 86400 + 22 * 3600, 2 * 3600, "/work/other", "c"));
    // The service has already finished a pass without these files, so it has to be asked again.
    s->refresh();
    ASSERT_TRUE(waitUntil([&] { return !s->refreshing() && !s->scanningGit(); }));
    ASSERT_EQ(page.body(), ShippedView::Body::content);
    // By their spans the sessions make about 8 hours of agent work in about 5 hours of wall time,
    // enough of a gap for saved time to be claimed.
    ASSERT_TRUE(s->report()->savedTimeIsMeaningful());
    EXPECT_EQ(s->report()->git.commits, 2);
    auto *share = page.findChild<SharePopoverButton *>(QStringLiteral("shareButton"));
    EXPECT_TRUE(share->isVisibleTo(&page));
    // An open popover stays open while the page takes in a new report.
    share->toggle();
    s->refresh();
    ASSERT_TRUE(waitUntil([&] { return !s->refreshing() && !s->scanningGit(); }));
    // Asked for again after the refresh, which proves that the button still has its popover and
    // has not been replaced by a new, closed one.
    ASSERT_TRUE(share->popover());
    EXPECT_TRUE(share->popover()->isVisible());
    share->popover()->hide();
    EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("shippedCompare")));
    // The text rests on the two commits made above, one of them with the co-author line.
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("shippedAgentShare"))->text(), "1/2 commits co-authored by your agents");
    // The two sessions in the repository and its sub-folder are one project with its commits.
    const QStringList texts = labels<QLabel>(*page.findChild<QWidget *>(QStringLiteral("shippedProjects")));
    EXPECT_TRUE(texts.contains("kavrit"));
    EXPECT_TRUE(texts.contains("other"));
    // "2c" stands for the two commits, counted on the project's row.
    EXPECT_TRUE(texts.contains("2c"));
    // The week switcher: forward is off on this week, back on.
    EXPECT_FALSE(page.findChild<QPushButton *>(QStringLiteral("shippedWeekForward"))->isEnabled());
    EXPECT_TRUE(page.findChild<QPushButton *>(QStringLiteral("shippedWeekBack"))->isEnabled());
    ground.resize(820, 1900);
    // The layout passes the new height on to the page. With zero margins the page is as tall as
    // the ground, so 1900 shows that the layout has run.
    EXPECT_TRUE(waitUntil([&] { return page.height() == 1900; }));
    EXPECT_TRUE(ground.grab().save(screenshotPath(QStringLiteral("shipped-page.png"))));

    // The cards render at twice their size through the share popover's source.
    const std::optional<ShippedStory> story = page.shareSource().story();
    ASSERT_TRUE(story);
    for (ShippedCardFormat format : {ShippedCardFormat::landscape, ShippedCardFormat::portrait}) {
        // A new popover for each format, fed by the page's own source, so the real cards are
        // rendered here.
        SharePopover popover(page.shareSource());
        popover.setFormat(format);
        const std::optional<QImage> image = popover.renderImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), ShippedCardFormats::exportSize(format) * 2);
        EXPECT_TRUE(image->save(screenshotPath("shipped-card-" + ShippedCardFormats::toRaw(format) + ".png")));
    }
    EXPECT_TRUE(ShippedStoryText::linkedInPost(*story).contains("computer"));

    // Back to a week with nothing: the empty card and the back button off at the oldest week.
    for (int i = 0; i < 4; ++i)
        page.findChild<QPushButton *>(QStringLiteral("shippedWeekBack"))->click();
    ASSERT_TRUE(waitUntil([&] { return !s->scanningGit(); }));
    // Four weeks back is the oldest week on offer, which is why the back button is off below.
    EXPECT_EQ(s->weekOffset(), -4);
    EXPECT_EQ(page.body(), ShippedView::Body::empty);
    EXPECT_FALSE(page.findChild<QPushButton *>(QStringLiteral("shippedWeekBack"))->isEnabled());
}

// Commits without any agent work: the page claims no agent minute, and the commits' project is
// listed under "By project".
TEST_F(ShippedViewTest, AWeekOfCommitsAloneClaimsNoAgentWork)
{
    // The transcripts folder stays empty in this test, so whatever the page shows has to come from
    // git.
    auto s = service();
    GitRepo repo;
    {
        ScopedEnv a("GIT_AUTHOR_DATE", "@" + QByteArray::number(qint64(weekStart + 90000)) + " +0000");
        ScopedEnv c("GIT_COMMITTER_DATE", "@" + QByteArray::number(qint64(weekStart + 90000)) + " +0000");
        // None of the three messages names a co-author, so no commit is credited to an agent.
        repo.commitFile("a.txt", "1\n", "feat: a");
        repo.commitFile("b.txt", "2\n", "fix: b");
        repo.commitFile("c.txt", "3\n", "fix: c");
    }
    Project project;
    project.name = QStringLiteral("calc");
    project.path = repo.path();
    context.list = {project};
    QWidget ground;
    QPalette dark = ground.palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.071f, 0.075f, 0.086f));
    ground.setPalette(dark);
    ground.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pagePtr = new ShippedView(*s);
    layout->addWidget(pagePtr);
    ShippedView &page = *pagePtr;
    ground.resize(820, 900);
    ground.show();
    s->refresh();
    // Showing the page and calling refresh() can both start work, so idle flags alone may belong
    // to a pass that did not count the commits. Waiting for the count of 3 settles that, and
    // report() is tested first because it may be empty.
    ASSERT_TRUE(waitUntil([&] { return !s->refreshing() && !s->scanningGit() && s->report() && s->report()->git.commits == 3; }));
    ASSERT_EQ(page.body(), ShippedView::Body::content);
    EXPECT_EQ(s->report()->sessions, 0);
    // findChild() also finds hidden widgets, so a null result means that the label was not created
    // at all.
    EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("shippedAgentTime")));
    ASSERT_TRUE(page.findChild<QLabel *>(QStringLiteral("shippedNoAgentTime")));
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("shippedNoAgentTime"))->text(), "No agent work this week");
    EXPECT_TRUE(page.findChild<QLabel *>(QStringLiteral("shippedHeatmapNone")));
    const QStringList texts = labels<QLabel>(*page.findChild<QWidget *>(QStringLiteral("shippedProjects")));
    EXPECT_TRUE(texts.contains("calc")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains("3c")) << texts.join(u'|').toStdString();
    // The labels are joined into one string so that "1m" is found inside a longer text too, not
    // only as a label of its own.
    EXPECT_FALSE(texts.join(u'|').contains("1m")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(ground.grab().save(screenshotPath(QStringLiteral("shipped-page-commits-only.png"))));
    for (ShippedCardFormat format : {ShippedCardFormat::landscape, ShippedCardFormat::portrait}) {
        SharePopover popover(page.shareSource());
        popover.setFormat(format);
        const std::optional<QImage> image = popover.renderImage();
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->save(screenshotPath("shipped-card-commits-only-" + ShippedCardFormats::toRaw(format) + ".png")));
    }
}

TEST(ShippedStoryText, HeadlinesAndPosts)
{
    L10n::shared().setPreference(QStringLiteral("en"));
    // The first case saves 7200 - 3000 = 4200 seconds, shown as "+1h". The second saves only 700,
    // so the card falls back to the agent time, "2h". 5400 seconds are an hour and a half and are
    // rounded up to "2h". A null label stands for an empty one, and `proof` is expected only for
    // the full 24 hours.
    struct Case {
        double agent, wall;
        const char *kicker, *hero, *label;
        bool proof;
    } cases[] = {
        {7200, 3000, "shipped.kicker.saved", "+1h", "shipped.saved.label", false},
        {7200, 6500, "shipped.kicker.agent", "2h", "shipped.hero.label", false},
        {5400, 5400, "shipped.kicker.agent", "2h", "shipped.hero.label", false},
        // Under a minute the card says what the page says, not "1m".
        {30, 30, "shipped.kicker.agent", "No agent work this week", nullptr, false},
        {86400, 86400, "shipped.kicker.agent", "24h", "shipped.hero.label", true},
    };
    for (const Case &c : cases) {
        ShippedReport r;
        r.agentSeconds = c.agent;
        r.wallClockSeconds = c.wall;
        const ShippedStory story{r, 1, false};
        EXPECT_EQ(ShippedStoryText::kicker(story), L(c.kicker)) << c.agent;
        EXPECT_EQ(ShippedStoryText::heroValue(story), QString::fromLatin1(c.hero));
        EXPECT_EQ(ShippedStoryText::heroLabel(story), c.label ? L(c.label) : QString());
        EXPECT_EQ(ShippedStoryText::proof(story).has_value(), c.proof);
        // There are four figures in each case, even when there is hardly any agent work.
        EXPECT_EQ(ShippedStoryText::stats(story).size(), 4u);
        EXPECT_TRUE(ShippedStoryText::badges(story).empty());
    }
    ShippedReport r;
    r.agentSeconds = 5000;
    r.wallClockSeconds = 500;
    // With one agent at a time the post has no line about parallel work, and without a moment in
    // the report that line is missing as well. Three paragraphs remain, and so two blank lines.
    r.maxConcurrency = 1;
    const QString post = ShippedStoryText::linkedInPost({r, 2, true});
    EXPECT_EQ(post.count("\n\n"), 2);   // no moment and no parallel line
    EXPECT_TRUE(post.contains("tokens generated"));
    // The cases above had no badges with the values 1 and false; 2 and true bring two.
    EXPECT_EQ(ShippedStoryText::badges({r, 2, true}).size(), 2u);
    EXPECT_TRUE(ShippedStoryText::xPost({r, 2, true}).contains("prompts sent"));

    // A week of commits only: the posts claim no minute of agent work either.
    ShippedReport commits;
    commits.git.commits = 3;
    // Both posts are checked because each has its own text: the notice must come first, and the
    // one-minute minimum must not slip in.
    for (const QString &text : {ShippedStoryText::linkedInPost({commits, 0, false}), ShippedStoryText::xPost({commits, 0, false})}) {
        EXPECT_TRUE(text.startsWith("No agent work this week.")) << text.toStdString();
        EXPECT_FALSE(text.contains("1m")) << text.toStdString();
    }
}

// Adds nothing to the store fixture; it gives the window test a suite name of its own.
class ShippedWindow : public StoreFixture {};

// The rail's Shipped entry in a real window: the page in place of the workspace over the
// store's projects; its close button brings the workspace back.
TEST_F(ShippedWindow, TheShippedEntryShowsThePageInTheWindow)
{
    L10n::shared().setPreference(QStringLiteral("en"));
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    StoreShippedContext context(*store);
    ShippedService::Options options;
    // Declared before the window, so the window is destroyed first, while the service it was given
    // still exists.
    ShippedService service(context, options);
    MainWindow window(store.get());
    window.setShippedService(&service);
    window.resize(1280, 900);
    window.show();
    store->setShowShipped(true);
    // The page has to exist and be the current widget as soon as the store's flag is set, before
    // any events are processed.
    ASSERT_TRUE(window.shippedPage());
    EXPECT_EQ(window.centre()->currentWidget(), window.shippedPage());
    ASSERT_TRUE(waitUntil([&] { return !service.refreshing() && !service.scanningGit(); }));
    // The store has no agent work or commits to report here, so the page ends up in its empty
    // state.
    EXPECT_EQ(window.shippedPage()->body(), ShippedView::Body::empty);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("shipped-window.png"))));

    // Found by its type within the page, so no object name is needed.
    auto *close = window.shippedPage()->findChild<OverlayCloseButton *>();
    ASSERT_TRUE(close);
    // A simulated mouse click takes the same way through Qt's event handling as a user's click.
    // The flag and the centre widget are checked right after it, so both must change without a
    // further wait.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(store->showShipped());
    EXPECT_EQ(window.centre()->currentWidget(), window.workspace());
}
