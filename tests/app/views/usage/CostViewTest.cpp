/*
 * Tests the page that shows what agent sessions cost, from single rows and cards up to the page
 * inside a real window. The row tests build cards from made-up slices and find the parts by object
 * name, so those names are part of what is tested. The page and window tests write transcripts
 * into a temporary home, price them from a loopback server and wait for the service's refresh to
 * end before they compare text. The language is shared by the whole process, so each test begins
 * by making it English.
 */
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/cost/CostService.h"
#include "app/views/usage/CostCards.h"
#include "app/views/usage/CostLists.h"
#include "app/views/usage/CostView.h"

#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowChrome.h"
#include "tests/support/FakeEndpoint.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QLabel>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;
namespace P = ThemePalette;

namespace {

// The page's context without a store: projects and live sessions as the test sets them.
class FixedContext : public CostPageContext {
public:
    // Assigning a new list sends no signal; a test that changes one while a page is alive has to
    // emit changed() itself.
    QList<Project> open;
    std::vector<LiveSessionTitle> live;
    QList<Project> projects() const override { return open; }
    std::vector<LiveSessionTitle> liveSessions() const override { return live; }
};

// A loopback catalogue: every request gets the same JSON body.
struct Catalogue : test::FakeEndpoint {
    // The answer is set in the constructor, before base() can be handed to a service that asks for
    // it.
    explicit Catalogue(const QByteArray &body) { answer(200, body); }
    QUrl base() const { return url(); }
};

// The label is the last part of the key: "/w/app/sub" gives "sub", and a key without a slash, such
// as "model-3", is kept whole. The slice counts as priced even at cost 0, so a test of the
// unpriced case has to clear the flag itself.
CostSlice slice(const QString &key, double cost, qint64 tokens = 1000)
{
    CostSlice s;
    s.key = key;
    s.label = key.section(u'/', -1);
    s.usage.input = tokens;
    s.cost = cost;
    s.priced = true;
    return s;
}

// Each call makes a fresh id, so two projects with the same name and path still differ.
Project project(const QString &name, const QString &path, qint64 colour)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.path = path;
    p.colorIndex = colour;
    return p;
}

// T can't be deduced from the arguments and has to be named by the caller. The search goes through
// all levels below the card, and the tests take index 0 as the top row, which holds while the card
// creates its rows in display order.
template <typename T>
QList<T *> rows(QWidget *card, const char *name)
{
    return card->findChildren<T *>(QString::fromLatin1(name));
}

// A missing label gives an empty string, so a comparison fails with a readable message instead of
// the test crashing. The row itself must not be null.
QString childText(QWidget *row, const char *name)
{
    auto *l = row->findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

// UTC with milliseconds, so the text ends in "Z" and doesn't depend on the time zone of the
// machine.
QString isoAt(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// One assistant line of a transcript, ended by a line break. The id goes into the session,
// message, request and line ids together, so lines with different ids share none of them. Text is
// inserted without JSON escaping: cwd, id and model must hold no quote, backslash or percent
// placeholder.
QByteArray claudeLine(const QDateTime &at, const QString &cwd, const QString &model, const QString &id, qint64 input,
                      qint64 output, qint64 cacheRead, qint64 cacheWrite)
{
    // The first arg() fills %1 to %3 in one pass; each later one fills the lowest number left. So
    // the call order is input %4, output %5, cache read %6, cache write %7 and time %8, although
    // the JSON names them in another order. Moving a call would silently swap the token counts.
    return QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"%1","sessionId":"s-%2","version":"2.0.14","type":"assistant","message":{"id":"msg_%2","type":"message","role":"assistant","model":"%3","content":[{"type":"text","text":"Done."}],"stop_reason":"end_turn","usage":{"input_tokens":%4,"cache_creation_input_tokens":%7,"cache_read_input_tokens":%6,"output_tokens":%5,"service_tier":"standard"}},"requestId":"req_%2","uuid":"u-%2","timestamp":"%8"})")
               .arg(cwd, id, model)
               .arg(input)
               .arg(output)
               .arg(cacheRead)
               .arg(cacheWrite)
               .arg(isoAt(at))
               .toUtf8() +
           '\n';
}

// A user line with fixed ids and no usage, so it brings a prompt text but no tokens. As in
// claudeLine, the text goes in unescaped.
QByteArray claudePrompt(const QDateTime &at, const QString &cwd, const QString &text)
{
    return QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"%1","sessionId":"s","version":"2.0.14","type":"user","message":{"role":"user","content":"%2"},"uuid":"p","timestamp":"%3"})")
               .arg(cwd, text, isoAt(at))
               .toUtf8() +
           '\n';
}

// Names a single model. The other model in the transcripts, claude-opus-next, has no entry here,
// which is what brings up the page's note about missing prices.
const QByteArray kCatalogue =
    R"({"anthropic":{"models":{"claude-sonnet-4-5":{"cost":{"input":3,"output":15,"cache_read":0.3,"cache_write":3.75}}}}})";

// Fields not set here keep their defaults.
CostService::Options options(const QString &dataDir, const QUrl &catalogue)
{
    CostService::Options o;
    o.dataDir = dataDir;
    o.catalogueBase = catalogue;
    return o;
}

// Three Claude transcripts under `home`: two sessions in `cwd` and a sibling this week (one
// line last week, one of a model without a price), and one in a hidden folder. Returns the
// projects folder.
QString writeTranscripts(const QString &home, const QString &cwd)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime weekStart = CostReports::weekStart(now, zone);
    // Halfway between the start of the week and now: 50 hours into the week this is hour 25. A
    // fixed offset from now could fall into last week on the first day, and one from the week's
    // start could lie in the future.
    const QDateTime thisWeek = weekStart.addSecs(weekStart.secsTo(now) / 2);
    const QDateTime lastWeek = weekStart.addDays(-3);
    // Shares its leading text with cwd but is a sibling folder, so a plain prefix comparison would
    // wrongly count it as part of the project.
    const QString site = cwd + QStringLiteral("-site");
    // Carries a date suffix that the catalogue's entry for the model lacks.
    const QString sonnet = QStringLiteral("claude-sonnet-4-5-20250929");
    const QString projects = home + QStringLiteral("/.claude/projects");
    // The chain stops at the first file that can't be written. The hidden folder gets the largest
    // counts by far, 1'000'000 in and out against 12'000 and 40'000 for cwd, so counting it by
    // mistake would change the page clearly.
    const bool written =
        test::writeFile(projects + QStringLiteral("/-w-app/a.jsonl"),
                        claudePrompt(thisWeek, cwd, QStringLiteral("Fix the flaky login test")) +
                            claudeLine(thisWeek, cwd, sonnet, QStringLiteral("1"), 12'000, 40'000, 900'000, 60'000)) &&
        test::writeFile(projects + QStringLiteral("/-w-site/b.jsonl"),
                        claudeLine(thisWeek, site, sonnet, QStringLiteral("2"), 3'000, 9'000, 200'000, 10'000) +
                            claudeLine(lastWeek, site, sonnet, QStringLiteral("3"), 3'000, 9'000, 100'000, 10'000) +
                            claudeLine(thisWeek, site, QStringLiteral("claude-opus-next"), QStringLiteral("4"), 100, 200, 0, 0)) &&
        test::writeFile(projects + QStringLiteral("/-w-.cache/c.jsonl"),
                        claudeLine(thisWeek, QStringLiteral("/w/.cache"), sonnet, QStringLiteral("5"), 1'000'000, 1'000'000, 0, 0));
    // Does not stop the test: the path is returned even after a failed write, and the checks in
    // the caller then fail as well.
    EXPECT_TRUE(written);
    return projects;
}

} // namespace

// The fixed locale keeps amounts and token counts in the same form on every machine, while SetUp
// fixes the language of the labels.
class CostPage : public test::TempHomeTest {
protected:
    void SetUp() override { L10n::shared().setPreference(QStringLiteral("en")); }
    QLocale en{QStringLiteral("en_US")};
};

TEST_F(CostPage, KindColoursAndLiveTitles)
{
    // The match is exact: "Claude" with a capital gets the same neutral colour as an unknown kind
    // or none at all.
    const struct {
        std::optional<QString> kind;
        QColor colour;
    } kinds[] = {
        {QStringLiteral("claude"), QColor::fromRgbF(0.85f, 0.55f, 0.35f)},
        {QStringLiteral("codex"), QColor::fromRgbF(0.55f, 0.75f, 0.95f)},
        {QStringLiteral("gemini"), QColor::fromRgbF(0.62f, 0.58f, 0.95f)},
        {QStringLiteral("shell"), QColor::fromRgbF(0.60f, 0.85f, 0.65f)},
        {QStringLiteral("service"), QColor::fromRgbF(0.95f, 0.75f, 0.45f)},
        {QStringLiteral("custom"), P::textSecondary()},
        {QStringLiteral("Claude"), P::textSecondary()},
        {std::nullopt, P::textSecondary()},
    };
    for (const auto &k : kinds) {
        CostSlice s;
        s.kind = k.kind;
        EXPECT_EQ(CostView::kindColor(s), k.colour) << k.kind.value_or(QStringLiteral("(none)")).toStdString();
    }

    // Maps a transcript path to a trimmed title. Trimming takes spaces and tabs but not line
    // breaks.
    const QHash<QString, QString> titles = CostView::sessionTitles({
        {QStringLiteral("  Fix the build\t"), QStringLiteral("/t/a.jsonl")},
        {QStringLiteral("   "), QStringLiteral("/t/b.jsonl")},             // blank: left out
        {QStringLiteral("Unbound"), std::nullopt},                          // no transcript yet
        {QStringLiteral("First"), QStringLiteral("/t/c.jsonl")},
        {QStringLiteral("Second"), QStringLiteral("/t/c.jsonl")},           // the later one wins
        {QStringLiteral("Line\n"), QStringLiteral("/t/d.jsonl")},           // line breaks stay
    });
    EXPECT_EQ(titles, (QHash<QString, QString>{{QStringLiteral("/t/a.jsonl"), QStringLiteral("Fix the build")},
                                               {QStringLiteral("/t/c.jsonl"), QStringLiteral("Second")},
                                               {QStringLiteral("/t/d.jsonl"), QStringLiteral("Line\n")}}));
}

TEST_F(CostPage, ProjectRowsMatchEnclosingProjectsAndCapAtEight)
{
    // Both projects enclose /w/app/sub; App, first in the list, is expected to take it.
    const QList<Project> open{project(QStringLiteral("App"), QStringLiteral("/w/app"), 2),
                              project(QStringLiteral("Outer"), QStringLiteral("/w"), 5)};
    // Nine folders in all: these three, five at 0.5 and one at 1.25. The card keeps the order it
    // is given: the folder at 0 stays third, and the last one is cut off although it costs more
    // than the five before it.
    std::vector<CostSlice> projects{slice(QStringLiteral("/w/app/sub"), 10), slice(QStringLiteral("/w/apple"), 5),
                                    slice(QStringLiteral("/elsewhere"), 0)};
    for (int i = 0; i < 5; ++i)
        projects.push_back(slice(QStringLiteral("/x/p%1").arg(i), 0.5));
    projects.push_back(slice(QStringLiteral("/x/ninth"), 1.25));

    // The unique_ptr owns the card, and the row pointers taken from it are valid as long as it
    // lives.
    std::unique_ptr<CostCard> card(CostLists::projectsCard(projects, open, en));
    EXPECT_EQ(card->title(), QStringLiteral("By project"));
    const auto shown = rows<QWidget>(card.get(), "costProjectRow");
    ASSERT_EQ(shown.size(), 8);
    // Inside /w/app: that project's name and colour, the folder's own path as tooltip.
    auto *name = shown[0]->findChild<QLabel *>(QStringLiteral("name"));
    EXPECT_EQ(childText(shown[0], "name"), QStringLiteral("App"));
    EXPECT_EQ(name->toolTip(), QStringLiteral("/w/app/sub"));
    EXPECT_EQ(shown[0]->findChild<CostShareBar *>()->color(), projectColor(open[0]));
    // The full width is 168 and goes to the dearest folder: 10 of 10 gives 168, 5 of 10 gives 84,
    // and 0 falls back to the stub of 3.
    EXPECT_EQ(shown[0]->findChild<CostShareBar *>()->fill(), 168);
    // /w/apple is not inside /w/app; the next project in the store's order, /w, takes it.
    EXPECT_EQ(childText(shown[1], "name"), QStringLiteral("Outer"));
    EXPECT_EQ(shown[1]->findChild<CostShareBar *>()->fill(), 84);  // half the dearest
    // No project: its own label, a dim stub.
    EXPECT_EQ(childText(shown[2], "name"), QStringLiteral("elsewhere"));
    EXPECT_EQ(shown[2]->findChild<CostShareBar *>()->color(), P::textSecondary());
    EXPECT_EQ(shown[2]->findChild<CostShareBar *>()->fill(), 3);
    EXPECT_EQ(childText(shown[0], "cost"), QStringLiteral("$10.00"));
    // The closing row sums up what was cut: nine folders less eight shown leaves one, at 1.25.
    auto *more = card->findChild<QWidget *>(QStringLiteral("costProjectsMore"));
    ASSERT_TRUE(more);
    EXPECT_EQ(childText(more, "count"), QStringLiteral("1 more"));
    EXPECT_EQ(childText(more, "cost"), QStringLiteral("$1.25"));

    // Exactly at the cap: eight rows and no closing row.
    projects.pop_back();
    std::unique_ptr<CostCard> eight(CostLists::projectsCard(projects, open, en));
    EXPECT_EQ(rows<QWidget>(eight.get(), "costProjectRow").size(), 8);
    EXPECT_FALSE(eight->findChild<QWidget *>(QStringLiteral("costProjectsMore")));

    // The width is 168 × cost / reference, held between 3 and 168: 2.5 of 10 gives 42, 20 of 10 is
    // cut to 168, and 1 of 1000 would be 0.168 and becomes 3. A zero reference, a negative cost
    // and NaN also give 3, so no bar gets an invalid width.
    const struct {
        double cost, reference, width;
    } bars[] = {{0, 0, 3}, {5, 0, 3}, {1, 1000, 3}, {-1, 10, 3}, {std::nan(""), 10, 3}, {20, 10, 168}, {2.5, 10, 42}};
    for (const auto &b : bars)
        EXPECT_EQ(CostLists::barWidth(b.cost, b.reference), b.width) << b.cost << " of " << b.reference;
}

TEST_F(CostPage, ModelAndSessionRows)
{
    std::vector<CostSlice> models;
    // Values on both sides of each change of unit: 9'999 is written out with a separator, 10'000
    // turns into "10 k". The twelve models repeat these four in turn, so the first four rows cover
    // them.
    const qint64 tokens[] = {9'999, 10'000, 1'000'000, 2'500'000};
    for (int i = 0; i < 12; ++i)
        models.push_back(slice(QStringLiteral("model-%1").arg(i), 1, tokens[i % 4]));
    // An unpriced model still takes one of the eight rows, and its cost label says so in words
    // instead of showing an amount of zero.
    models[1].priced = false;
    models[1].cost = 0;
    std::unique_ptr<CostCard> modelCard(CostLists::modelsCard(models, en));
    const auto modelRows = rows<QWidget>(modelCard.get(), "costModelRow");
    ASSERT_EQ(modelRows.size(), 8);  // and nothing says four more exist
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << childText(modelRows[i], "tokens");
    EXPECT_EQ(texts, (QStringList{"9,999 tokens", "10 k tokens", "1 M tokens", "2.5 M tokens"}));
    auto *noPrice = modelRows[1]->findChild<QLabel *>(QStringLiteral("cost"));
    EXPECT_EQ(noPrice->text(), QStringLiteral("No public price"));
    EXPECT_EQ(noPrice->palette().color(QPalette::WindowText), P::amber());

    std::vector<CostSlice> sessions;
    // One session more than the 20 rows the card shows, so the closing line has to say 1.
    for (int i = 0; i < 21; ++i) {
        CostSlice s = slice(QStringLiteral("/t/s%1.jsonl").arg(i), 0.1);
        s.label = QStringLiteral("Title %1").arg(i);
        s.detail = QStringLiteral("app");
        s.kind = QStringLiteral("codex");
        sessions.push_back(s);
    }
    sessions[1].label = QStringLiteral("app");  // detail equal to the title: one line
    sessions[2].kind.reset();
    // Keyed by transcript path, which is also the slice's key. The live title replaces "Title 0"
    // while the detail under it stays.
    const QHash<QString, QString> live{{QStringLiteral("/t/s0.jsonl"), QStringLiteral("Renamed")}};
    std::unique_ptr<CostCard> card(CostLists::sessionsCard(sessions, live, en));
    const auto sessionRows = rows<QWidget>(card.get(), "costSessionRow");
    ASSERT_EQ(sessionRows.size(), 20);
    EXPECT_EQ(childText(sessionRows[0], "title"), QStringLiteral("Renamed"));
    EXPECT_EQ(childText(sessionRows[0], "detail"), QStringLiteral("app"));
    EXPECT_FALSE(sessionRows[1]->findChild<QLabel *>(QStringLiteral("detail")));
    EXPECT_EQ(sessionRows[2]->findChild<QWidget *>(QStringLiteral("dot"))->property("color").value<QColor>(),
              P::textSecondary());
    auto *more = card->findChild<QLabel *>(QStringLiteral("costSessionsMore"));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), QStringLiteral("+1 more sessions"));

    sessions.pop_back();
    // Here the sessions just fit and there are no live titles, so the closing line has to be gone.
    std::unique_ptr<CostCard> twenty(CostLists::sessionsCard(sessions, {}, en));
    EXPECT_FALSE(twenty->findChild<QLabel *>(QStringLiteral("costSessionsMore")));
}

TEST_F(CostPage, CardsChipsAndPill)
{
    const CostDeltaPill up(QStringLiteral("5%"), true);
    EXPECT_EQ(up.arrowSymbol(), QStringLiteral("arrow.up.right"));
    EXPECT_EQ(up.tint(), P::amber());
    const CostDeltaPill down(QStringLiteral("20%"), false);
    EXPECT_EQ(down.arrowSymbol(), QStringLiteral("arrow.down.right"));
    EXPECT_EQ(down.tint(), P::green());
    EXPECT_EQ(down.caption(), QStringLiteral("vs last week"));
    // The pill already exists when the language changes, so its caption must follow the current
    // language, while the percentage it was given stays as it is. The check asks for any text but
    // the English one, which leaves the translation free to change.
    L10n::shared().setPreference(QStringLiteral("de"));
    EXPECT_NE(down.caption(), QStringLiteral("vs last week"));
    EXPECT_EQ(down.text(), QStringLiteral("20%"));
    // Put back because later tests in the same process would otherwise start in German unless they
    // set the language themselves.
    L10n::shared().setPreference(QStringLiteral("en"));

    // A card without content is allowed and still takes up height for its title.
    const CostCard empty(QStringLiteral("Projected over 30 days"), nullptr);
    EXPECT_EQ(empty.title(), QStringLiteral("Projected over 30 days"));
    EXPECT_GT(empty.sizeHint().height(), 32);  // title and padding, no content
}

// The page over a service that reads a few generated transcripts from a temporary home and
// prices them from a loopback catalogue: empty, reading, then the week; a title given to a live
// session shows on its row when the context says so.
TEST_F(CostPage, ThePageShowsTheWeekFromTranscriptsOnDisk)
{
    // Declared in order of dependence: the page uses the service and the context, the service uses
    // the catalogue, and locals are destroyed in reverse, so nothing outlives what it refers to.
    Catalogue catalogue(kCatalogue);
    const QString projects = writeTranscripts(env.home(), QStringLiteral("/w/app"));
    CostService service(options(env.dataDir(), catalogue.base()));
    FixedContext context;
    context.open = {project(QStringLiteral("kavrit-app"), QStringLiteral("/w/app"), 1)};
    context.live = {{QStringLiteral("Login fix"), projects + QStringLiteral("/-w-app/a.jsonl")}};

    CostView page(service, context);
    EXPECT_EQ(page.body(), CostView::Body::empty);
    page.resize(860, 1500);
    page.show();  // asks the service to refresh
    // Checked before any event runs, so show() itself has to start the refresh and switch the
    // body.
    EXPECT_EQ(page.body(), CostView::Body::reading);
    // Waits for both conditions, so the total doesn't change between the two reads compared below.
    ASSERT_TRUE(test::waitUntil([&] { return page.body() == CostView::Body::content && !service.refreshing(); }));

    auto *total = page.findChild<QLabel *>(QStringLiteral("costTotal"));
    ASSERT_TRUE(total);
    EXPECT_GT(service.week().total(), 0);
    // Compared through the same formatter instead of a written amount, so the test doesn't repeat
    // the price arithmetic.
    EXPECT_EQ(total->text(), AgentCost::format(service.week().total(), en));
    EXPECT_TRUE(page.findChild<CostDeltaPill *>(QStringLiteral("costDelta")));
    EXPECT_EQ(page.findChildren<CostChip *>().size(), 4);
    EXPECT_EQ(page.findChildren<QWidget *>(QStringLiteral("costProjectRow")).size(), 2);  // not the hidden folder
    // App has to come first, as the dearer of the two: weighted by the catalogue's rates it has
    // 12'000 × 3 + 40'000 × 15 + 900'000 × 0.3 + 60'000 × 3.75 = 1'131'000, against 241'500 for
    // the sibling this week.
    EXPECT_EQ(childText(page.findChild<QWidget *>(QStringLiteral("costProjectRow")), "name"), QStringLiteral("kavrit-app"));
    QStringList notes;
    for (const QLabel *l : page.findChildren<QLabel *>(QStringLiteral("costNote")))
        notes << l->text();
    EXPECT_EQ(notes, (QStringList{"Some models have no public price and are left out of the total.",
                                  "Everything is computed on your computer."}));
    // Looks the rows up anew on each call, since an update may replace the row widgets.
    const auto titles = [&] {
        QStringList out;
        for (QWidget *row : page.findChildren<QWidget *>(QStringLiteral("costSessionRow")))
            out << childText(row, "title");
        return out;
    };
    EXPECT_TRUE(titles().contains(QStringLiteral("Login fix")));
    context.live = {{QStringLiteral("Login fix, take two"), projects + QStringLiteral("/-w-app/a.jsonl")}};
    // The titles are read straight after this without running events, so the page has to update
    // its rows within the signal.
    Q_EMIT context.changed();
    EXPECT_TRUE(titles().contains(QStringLiteral("Login fix, take two")));

    // Shown again: one more refresh, and the content stays while it runs.
    page.hide();
    page.show();
    EXPECT_TRUE(service.refreshing());
    EXPECT_EQ(page.body(), CostView::Body::content);
    // Lets the second refresh finish before the page and the service are destroyed.
    ASSERT_TRUE(test::waitUntil([&] { return !service.refreshing(); }));
}

// Within this fixture, project is the fixture's own member and hides the helper function of that
// name.
class CostWindow : public test::StoreFixture {};

// The rail's Cost entry in a real window: the cost page in place of the workspace, fed by the
// application's kind of service over a temporary home; its close button brings the workspace back.
TEST_F(CostWindow, TheCostEntryShowsThePageInTheWindow)
{
    L10n::shared().setPreference(QStringLiteral("en"));
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    Catalogue catalogue(kCatalogue);
    writeTranscripts(env.home(), project.path);
    CostService service(options(env.dataDir(), catalogue.base()));
    MainWindow window(store.get());
    // The window gets a pointer to a local object, so the service is declared first and outlives
    // it.
    window.setCostService(&service);
    window.resize(1280, 900);
    window.show();
    store->setShowCost(true);
    // The page must exist as soon as the store's flag is set; no events run in between.
    ASSERT_TRUE(window.costPage());
    EXPECT_EQ(window.centre()->currentWidget(), window.costPage());
    ASSERT_TRUE(test::waitUntil([&] { return window.costPage()->body() == CostView::Body::content && !service.refreshing(); }));
    auto *row = window.costPage()->findChild<QWidget *>(QStringLiteral("costProjectRow"));
    ASSERT_TRUE(row);
    EXPECT_EQ(childText(row, "name"), QStringLiteral("proj"));  // the store's project by its folder
    // Handles pending layout and paint events first, so the picture shows the finished page.
    QCoreApplication::processEvents();
    const QPixmap shot = window.grab();
    shot.save(test::screenshotPath(QStringLiteral("cost-page.png")));
    EXPECT_FALSE(shot.isNull());

    auto *close = window.costPage()->findChild<OverlayCloseButton *>();
    ASSERT_TRUE(close);
    // The click must go through the store: its flag is cleared and the workspace is back at once,
    // without a wait.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(store->showCost());
    EXPECT_EQ(window.centre()->currentWidget(), window.workspace());
}
