/*
 * Checks what a session shows around its terminal: the find bar, the titles and the context
 * read-outs. The shell commands print known text and then become cat, which keeps the process
 * alive while the test looks at the screen. Output arrives through the event loop, so the tests
 * wait for the printed text or title before they assert. The context figures are set directly on
 * sessions that are never started.
 */
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/TerminalSearchBar.h"
#include "tests/app/services/sessions/SessionTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace kavrit::test {
namespace {

class SessionViewsTest : public SessionControllerTest {};

TEST_F(SessionViewsTest, TheFindBarCountsStepsAndClears)
{
    // "needle" matches three of these lines when case is ignored and two when it counts.
    auto s = session(SessionKind::shell,
                     QStringLiteral("printf 'needle one\\nhay\\nneedle two\\nNeedle three\\n'; exec cat >/dev/null"));
    QWidget window;
    window.setPalette(ThemePalette::windowPalette());
    window.setAutoFillBackground(true);
    window.resize(900, 500);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The bar holds a plain pointer to the session. The window owns the bar and is declared after
    // s, so the bar is destroyed first.
    auto *bar = new TerminalSearchBar(s.get(), &window);
    auto *host = new QWidget(&window);
    layout->addWidget(bar);
    layout->addWidget(host, 1);
    window.show();
    s->attachHost(host);
    s->start();
    // The last line printed is the one awaited; a search before it arrives could count fewer than
    // three matches.
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("Needle three")); }));

    bar->setQuery(QStringLiteral("needle"));
    EXPECT_EQ(bar->matchTotal(), 3);
    // Which match is current at first is left open. The test only asks that a step forward leaves
    // it and a step back returns to it.
    const int first = bar->matchIndex();
    EXPECT_EQ(bar->matchLabel(), QStringLiteral("%1/3").arg(first));
    bar->stepForward();
    EXPECT_NE(bar->matchIndex(), first);
    bar->stepBackward();
    EXPECT_EQ(bar->matchIndex(), first);

    bar->toggleCase();
    EXPECT_TRUE(bar->caseSensitive());
    // "Needle three" drops out, so 3 becomes 2.
    EXPECT_EQ(bar->matchTotal(), 2);
    bar->setQuery(QStringLiteral("absent"));
    EXPECT_EQ(bar->matchTotal(), 0);
    EXPECT_EQ(bar->matchLabel(), QStringLiteral("0 results"));

    bar->setQuery(QStringLiteral("needle"));
    const QImage image = window.grab().toImage();
    const QString dir = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR") ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
                                                                           : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    image.save(dir + QStringLiteral("/terminal-find-bar.png"));

    QSignalSpy closed(bar, &TerminalSearchBar::closeRequested);
    bar->closeBar();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(s->terminalView()->matchSummary(QStringLiteral("needle"), {}, 1000).current, 0)
        << "closing clears the current match";
    // The host goes with the window, before s is destroyed, so the session lets go of it first.
    s->detachHost(host);
    s->terminate();
}

// Terminal titles become the automatic title and ask for an AI pane title; the AI's answer is
// kept only by its own session.
TEST_F(SessionViewsTest, TerminalTitlesAndAIPaneTitles)
{
    const QString folder = env.path(QStringLiteral("work/kavrit"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The escape sequence is the usual terminal one for setting the title: ESC ]0; then the text,
    // ended by BEL.
    auto s = session(SessionKind::shell, QStringLiteral("printf '\\033]0;vim notes.md\\007'; exec cat >/dev/null"), folder);
    // Connected before start(), because the request can follow as soon as the title is printed.
    auto requests = record(s.get(), &SessionController::aiTitleRequested);
    s->start();
    ASSERT_TRUE(waitUntil([&] { return s->autoTitle() == QStringLiteral("vim notes.md"); }));
    ASSERT_EQ(requests->size(), 1);
    EXPECT_EQ(requests->at(0).id, s->id());
    // The project is named after the last part of the folder, "work/kavrit".
    EXPECT_EQ(requests->at(0).project, QStringLiteral("kavrit"));
    EXPECT_EQ(requests->at(0).activity, QStringLiteral("vim notes.md"));
    EXPECT_EQ(requests->at(0).language, QStringLiteral("English"));

    // A program's title stays when the shell changes directory.
    s->handleDirectoryChange(QStringLiteral("file://host") + folder);
    EXPECT_EQ(s->autoTitle(), QStringLiteral("vim notes.md"));

    // A fresh id belongs to no session here, so the answer must be ignored.
    s->handlePaneTitleGenerated(QUuid::createUuid(), QStringLiteral("Not mine"));
    EXPECT_FALSE(s->aiTitle());
    s->handlePaneTitleGenerated(s->id(), QStringLiteral("Editing notes"));
    EXPECT_EQ(s->aiTitle(), QStringLiteral("Editing notes"));
    // Once there is an AI title it is shown ahead of the automatic one, which was "vim notes.md".
    EXPECT_EQ(s->displayTitle(), QStringLiteral("Editing notes"));

    // A shell showing its path follows the directory, with the home folder as "~".
    auto plain = session(SessionKind::shell, std::nullopt, folder);
    plain->handleDirectoryChange(QDir::homePath() + QStringLiteral("/src/app"));
    EXPECT_EQ(plain->autoTitle(), QStringLiteral("~/src/app"));
    s->terminate();
}

// The context read-outs: the reported window, else the model's; Claude keeps a fifth back.
TEST_F(SessionViewsTest, ContextWindowAndFill)
{
    auto claude = session(SessionKind::claude, QStringLiteral("true"));
    // With no window reported the model's 200000 applies; a fifth, 40000, is kept back, which
    // leaves 160000.
    EXPECT_EQ(claude->contextWindow(), 200000);
    EXPECT_EQ(claude->usableContextLimit(), 160000);
    EXPECT_EQ(claude->contextFraction(), 0.0);
    // 80000 of the usable 160000 is 0.5; measured against the whole window it would be 0.4.
    claude->setContextUsage(80000, std::nullopt);
    EXPECT_DOUBLE_EQ(claude->contextFraction(), 0.5);
    // A reported window of 0 counts as a report, so there is no return to 200000, and the fraction
    // is 0 instead of a division by zero.
    claude->setContextUsage(80000, 0);
    EXPECT_EQ(claude->usableContextLimit(), 0);
    EXPECT_EQ(claude->contextFraction(), 0.0);

    auto codex = session(SessionKind::codex, QStringLiteral("true"));
    codex->setContextUsage(62000, 112000);
    // Codex keeps no fifth back: the whole reported window is usable.
    EXPECT_EQ(codex->usableContextLimit(), 112000);
    // A baseline of 12000 taken from both sides gives this: (62000 - 12000) / (112000 - 12000) =
    // 0.5. The plain quotient would be about 0.55.
    EXPECT_DOUBLE_EQ(codex->contextFraction(), 0.5);   // past the fixed baseline
}

} // namespace
} // namespace kavrit::test
