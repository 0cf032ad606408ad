// The Discover page over a cached page of 30 repositories: building and painting it, painting
// it again, and what one key typed in its search field costs.
#include "app/services/discover/DiscoverService.h"
#include "app/services/discover/NewsService.h"
#include "app/views/discover/DiscoverView.h"
#include "app/views/kit/ShellKit.h"
#include "core/discover/DiscoverModels.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// A key pressed and released in a widget, as the window system delivers it.
void typeKey(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

QString cacheWith30(const QString &dir)
{
    DiscoverPage page;
    page.refreshedAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 30; ++i) {
        TrendingRepo r;
        r.id = i + 1;
        r.fullName = QStringLiteral("owner%1/project-%1").arg(i);
        r.descriptionText = QStringLiteral("An agent toolkit that plans, edits and tests code with any model, number %1").arg(i);
        r.stars = 40000 - i * 900;
        r.forks = 12;
        r.language = QStringLiteral("Rust");
        r.url = QStringLiteral("https://github.com/") + r.fullName;
        r.topics = {QStringLiteral("ai-agents"), QStringLiteral("mcp"), QStringLiteral("llm")};
        r.createdAt = QDateTime::currentDateTimeUtc().addDays(-i);
        r.pushedAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * i);
        page.repos.append(r);
    }
    const QString file = dir + QStringLiteral("/discover-cache.json");
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(DiscoverCache::encode({{DiscoverQuery::pageKey(RepoCategory::trending, TimeRange::week, SortMode::stars,
                                                              ModelFilter::all),
                                      page}}));
    return file;
}

struct Fixture {
    QTemporaryDir dir;
    QNetworkAccessManager network;
    // Nothing listens on the base: no fetch is expected, and one would fail at once.
    DiscoverService discover{network, QUrl(QStringLiteral("http://127.0.0.1:9")), cacheWith30(dir.path())};
    NewsService news{network, QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(QStringLiteral("http://127.0.0.1:9")), {},
                     dir.path() + QStringLiteral("/news-cache.json")};
};

// Built and painted as the overlay of a 1400 x 900 window first shows it.
void DiscoverPageShow(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state) {
        DiscoverView page({f.discover, f.news}, nullptr);
        page.resize(1100, 860);
        QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot);
    }
}

// One more frame of a shown page.
void DiscoverPagePaint(benchmark::State &state)
{
    Fixture f;
    DiscoverView page({f.discover, f.news}, nullptr);
    page.resize(1100, 860);
    page.grab();
    for (auto _ : state) {
        QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot);
    }
    state.counters["cards"] = double(page.repoCards().size());
}

// A key typed into the search field and the frame that shows it; the text stays under two
// characters after trimming, so no search is scheduled and the page stays.
void DiscoverSearchKeystroke(benchmark::State &state)
{
    Fixture f;
    DiscoverView page({f.discover, f.news}, nullptr);
    page.resize(1100, 860);
    page.show();
    QApplication::processEvents();
    QLineEdit *input = page.searchField()->input();
    input->setFocus();
    bool add = true;
    for (auto _ : state) {
        typeKey(input, add ? Qt::Key_A : Qt::Key_Backspace, add ? QStringLiteral("a") : QString());
        add = !add;
        QApplication::processEvents();
    }
}

// A key that changes the search: the page moves to the search's key and back.
void DiscoverSearchModeKeystroke(benchmark::State &state)
{
    Fixture f;
    DiscoverView page({f.discover, f.news}, nullptr);
    page.resize(1100, 860);
    page.show();
    QApplication::processEvents();
    QLineEdit *input = page.searchField()->input();
    input->setFocus();
    typeKey(input, Qt::Key_A, QStringLiteral("a"));
    bool add = true;
    for (auto _ : state) {
        typeKey(input, add ? Qt::Key_G : Qt::Key_Backspace, add ? QStringLiteral("g") : QString());
        add = !add;
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(DiscoverPageShow)->Unit(benchmark::kMillisecond);
BENCHMARK(DiscoverPagePaint)->Unit(benchmark::kMillisecond);
BENCHMARK(DiscoverSearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(DiscoverSearchModeKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KAVRIT_DATA_DIR", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
