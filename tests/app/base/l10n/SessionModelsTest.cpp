/*
 * Checks how project and session values become the colours and words that views show. Status words
 * follow the language of L10n::shared(), so the two status tests set the preference first, and
 * each puts the earlier one back itself at the end. The second of them goes through every language
 * and status to compare the short word, the full label and the table text.
 */
#include "app/services/chrome/Theme.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "core/shell/SessionModels.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(Project, ColourIsItsRgbValue)
{
    Project p;
    p.colorIndex = 13;
    // Index 13 resolves to palette entry 3, so colorIndex is not used directly as a subscript.
    EXPECT_EQ(projectColor(p), ThemePalette::projectPalette()[3]);
    // The custom colour wins although colorIndex is still set. Hex 88 is 136, hence 136/255 for
    // green.
    p.customColorHex = QStringLiteral("#ff8800");
    EXPECT_EQ(projectColor(p), QColor::fromRgbF(1.0f, 136.0f / 255.0f, 0.0f));
}

TEST(SessionKind, AgentFlagsNamesAndTints)
{
    // A custom agent is where the two predicates part: it is an agent, but not a built-in one.
    EXPECT_TRUE(SessionKinds::isAgent(SessionKind::custom));
    EXPECT_FALSE(SessionKinds::isBuiltInAgent(SessionKind::custom));
    for (SessionKind k : {SessionKind::shell, SessionKind::service}) {
        EXPECT_FALSE(SessionKinds::isAgent(k));
        EXPECT_FALSE(SessionKinds::isBuiltInAgent(k));
    }
    for (SessionKind k : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
        EXPECT_TRUE(SessionKinds::isAgent(k));
        EXPECT_TRUE(SessionKinds::isBuiltInAgent(k));
    }
    EXPECT_EQ(SessionKinds::displayName(SessionKind::claude), QStringLiteral("Claude Code"));
    EXPECT_EQ(SessionKinds::tint(SessionKind::custom), ThemePalette::neutral());
    EXPECT_EQ(SessionKinds::tint(SessionKind::shell), QColor::fromRgbF(0.6f, 0.85f, 0.65f));
}

TEST(SessionStatus, LabelsAreLocalisedAndFailedCarriesItsCode)
{
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(statusLabel(SessionStatus::failed(127)), QStringLiteral("Failed (code 127)"));
    EXPECT_EQ(statusLabel(SessionStatus::failed(-9)), QStringLiteral("Failed (code -9)"));
    EXPECT_EQ(statusLabel(SessionStatus::waiting()), QStringLiteral("Needs you"));
    EXPECT_EQ(statusLabel(SessionStatus::idle()), QStringLiteral("Finished"));
    EXPECT_EQ(statusLabel(SessionStatus::done()), QStringLiteral("Closed"));
    EXPECT_EQ(SessionKinds::displayName(SessionKind::custom), QStringLiteral("Custom agent"));
    L10n::shared().setPreference(before);
}

// One state, one word: the rail's word and the palette's and the pane header's label name a
// state alike, and no two states share a word, in every language.
TEST(SessionStatus, EveryViewNamesAStateWithTheSameWord)
{
    const QString before = L10n::shared().preference();
    const SessionStatus all[] = {SessionStatus::ready(), SessionStatus::working(), SessionStatus::waiting(),
                                 SessionStatus::idle(),  SessionStatus::done(),    SessionStatus::failed(3)};
    // Matched to the statuses above by index, so both arrays must change together. The null entry
    // skips the key comparison for failed.
    const char *keys[] = {"status.ready", "status.working", "status.waiting", "status.idle", "status.done", nullptr};
    for (AppLanguage language : AppLanguages::all()) {
        // Words and labels are looked up in the current language, so the switch has to come before
        // them.
        L10n::shared().setPreference(AppLanguages::toRaw(language));
        QSet<QString> words;
        for (size_t i = 0; i < std::size(all); ++i) {
            const QString word = statusWord(all[i]);
            words.insert(word);
            // A prefix check, because the label of a failed status goes on after the word: "Failed
            // (code 3)" in English.
            EXPECT_TRUE(statusLabel(all[i]).startsWith(word)) << qPrintable(AppLanguages::toRaw(language)) << " "
                                                              << qPrintable(statusLabel(all[i]));
            if (keys[i]) {
                EXPECT_EQ(L(keys[i]), word) << keys[i];
            }
        }
        // Equal words collapse in the set: if two of the six statuses shared one, its size would
        // be 5.
        EXPECT_EQ(words.size(), qsizetype(std::size(all))) << qPrintable(AppLanguages::toRaw(language));
        EXPECT_TRUE(statusLabel(SessionStatus::failed(3)).contains(u'3'));
    }
    L10n::shared().setPreference(before);
}
