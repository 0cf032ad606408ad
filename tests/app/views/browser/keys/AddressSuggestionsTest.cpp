/*
 * Checks the suggestion list under the address field: which favourites typing brings up, how the
 * arrow keys move the highlight and how Escape closes it. The host reports no address and no
 * servers, so the favourites added in the test are what there is to suggest. Keys are sent
 * straight to the field and handled before sendEvent returns, so results are read at once; only
 * focus has to be awaited.
 */
#include "tests/app/services/browser/BridgeSupport.h"

#include "app/services/browser/BrowserLibraryService.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// A project with nothing running: the surface opens on its empty page, without a web view.
class IdleHost : public BrowserSurfaceHost {
public:
    QString projectPath() const override { return QStringLiteral("/w/app"); }
    std::optional<QString> payload(const QUuid &) const override { return std::nullopt; }
    void setPayload(const QUuid &, const QString &) override {}
    void renameSurface(const QUuid &, const QString &) override {}
    QList<LocalServer> servers() const override { return {}; }
    bool sendToAgent(const QString &) override { return true; }
};

} // namespace

// The suggestions follow keyboard focus. An X display has one focus, which window tests
// running beside this one take from each other, so this runs on a screen of its own.
TEST(AddressSuggestionsTest, TypingOffersFavouritesFirstAndTheArrowsMoveThroughThem)
{
    TempHome home;
    BrowserWebStore webs;
    BrowserBridge bridge(webs);
    BrowserLibraryService library(home.path(QStringLiteral("data")), home.home());
    IdleHost host;
    BrowserSurfaceView view(QUuid::createUuid(), host, webs, library, bridge);
    view.resize(900, 560);
    view.show();
    library.toggleFavorite(QStringLiteral("https://fav.example/"), QStringLiteral("Fav"));
    library.toggleFavorite(QStringLiteral("https://fav2.example/"), QStringLiteral("Fav two"));
    view.activateWindow();
    view.addressField()->setFocus();
    // Window activation is answered by the window system later, and without focus there would be
    // no suggestions to test.
    ASSERT_TRUE(waitUntil([&] { return view.addressField()->hasFocus(); }));

    view.addressField()->setText(QStringLiteral("fav"));
    // QLineEdit emits textEdited for user edits but not for setText, so the signal is sent by
    // hand.
    emit view.addressField()->textEdited(QStringLiteral("fav"));
    ASSERT_EQ(view.suggestions().size(), 2);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    for (int i = 0; i < 3; ++i)
        QApplication::sendEvent(view.addressField(), &down);
    // Two rows and three presses: the highlight goes 0, 1 and stays at 1, without wrapping round.
    EXPECT_EQ(view.highlightedSuggestion(), 1);
    for (int i = 0; i < 3; ++i)
        QApplication::sendEvent(view.addressField(), &up);
    // Going up runs 0, then -1, meaning no row, and stays there.
    EXPECT_EQ(view.highlightedSuggestion(), -1);
    // Highlights a row again, so that Escape is tried with a selection in place.
    QApplication::sendEvent(view.addressField(), &down);
    const QString out = qEnvironmentVariable("KAVRIT_SHOT_DIR");
    if (!out.isEmpty())
        view.grab().save(out + QStringLiteral("/surface-suggestions.png"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.addressField(), &escape);
    EXPECT_TRUE(view.suggestions().isEmpty());
    // Escape closes the list but leaves the user in the field, able to go on typing.
    EXPECT_TRUE(view.addressField()->hasFocus());
}
