// The settings page: built and painted once per showing, with the AI section on and a key
// saved, so the key area reads the vault.
#include "app/services/settings/PaneTitleService.h"
#include "app/views/settings/SettingsView.h"
#include "app/services/tools/ToolsManager.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// Counts the vault's reads: each opens the file under the key.
struct CountingKey : VaultKeyStore {
    int reads = 0;
    std::optional<QByteArray> key(bool create) override
    {
        if (!create)
            ++reads;
        return QByteArray(32, 'k');
    }
};

void SettingsPageShow(benchmark::State &state)
{
    QTemporaryDir dir;
    CountingKey keys;
    SecretVault vault(dir.path(), keys);
    QNetworkAccessManager network;
    PaneTitleService ai(vault, network, QUrl(QStringLiteral("http://127.0.0.1:9")));
    ai.setAssistanceEnabled(true);
    ai.saveAPIKey(QStringLiteral("sk-or-v1-0123456789"));
    ToolsManager tools;
    int showings = 0;
    keys.reads = 0;
    for (auto _ : state) {
        SettingsView page(tools, nullptr, nullptr);
        page.installSections({&ai, nullptr, nullptr, nullptr, nullptr, {}});
        page.resize(1100, 860);   // the overlay page of a 1400 x 900 window: what the first frame paints
        QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot);
        ++showings;
    }
    state.counters["vaultReadsPerShowing"] = double(keys.reads) / std::max(showings, 1);
}

// Where the time of a showing goes: each section built alone.
template <class Make>
void sectionBuild(benchmark::State &state, Make make)
{
    for (auto _ : state) {
        std::unique_ptr<QWidget> w(make());
        benchmark::DoNotOptimize(w.get());
    }
}

void SessionsSectionBuild(benchmark::State &state)
{
    sectionBuild(state, [] { return new SessionsSection(nullptr, {}); });
}
void NotificationSectionBuild(benchmark::State &state)
{
    sectionBuild(state, [] { return new NotificationSection(nullptr); });
}
void AgentsOnlyBuild(benchmark::State &state)
{
    ToolsManager tools;
    sectionBuild(state, [&] { return new SettingsView(tools, nullptr, nullptr); });
}

} // namespace

BENCHMARK(SessionsSectionBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(NotificationSectionBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(AgentsOnlyBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(SettingsPageShow)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KAVRIT_DATA_DIR", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    QSettings().clear();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
