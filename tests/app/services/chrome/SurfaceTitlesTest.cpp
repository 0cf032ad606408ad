/*
 * Checks default surface titles in both directions: from a kind to its English title, and from a
 * title back to whether it is a default for that kind. The first test switches the shared language
 * preference and puts it back. The second sets no preference and still expects German and Japanese
 * defaults to match.
 */
#include "app/services/chrome/SurfaceTitles.h"
#include "app/base/L10n.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(SurfaceTitles, EveryKindHasItsLocalisedDefault)
{
    // The preference is shared by the whole process, so it is saved and restored. EXPECT checks do
    // not return early, so the restore runs even when a title is wrong.
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(defaultTitle(SurfaceKind::terminal), QStringLiteral("Workspace"));
    EXPECT_EQ(defaultTitle(SurfaceKind::chat), QStringLiteral("Chat"));
    EXPECT_EQ(defaultTitle(SurfaceKind::browser), QStringLiteral("Browser"));
    EXPECT_EQ(defaultTitle(SurfaceKind::diff), QStringLiteral("Changes"));
    EXPECT_EQ(defaultTitle(SurfaceKind::file), QStringLiteral("Files"));
    EXPECT_EQ(defaultTitle(SurfaceKind::revozev), QStringLiteral("Revozev"));
    EXPECT_EQ(defaultTitle(SurfaceKind::revozevTask), QStringLiteral("Revozev task"));
    EXPECT_EQ(defaultTitle(SurfaceKind::plan), QStringLiteral("Plan"));
    L10n::shared().setPreference(before);
}

TEST(SurfaceTitles, ADefaultTitleOfAnyLanguageCountsAsDefault)
{
    // Whole titles are matched, and only against the given kind's own defaults.
    const struct {
        SurfaceKind kind;
        QString title;
        bool isDefault;
    } cases[] = {
        {SurfaceKind::terminal, QStringLiteral("Workspace"), true},
        {SurfaceKind::terminal, QStringLiteral("Arbeitsbereich"), true},
        {SurfaceKind::chat, QString::fromUtf8("\xe3\x83\x81\xe3\x83\xa3\xe3\x83\x83\xe3\x83\x88"), true},  // Japanese
        {SurfaceKind::terminal, QStringLiteral("Workspace 2"), false},
        {SurfaceKind::chat, QStringLiteral("Workspace"), false},
        {SurfaceKind::browser, QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDefaultTitle(c.kind, c.title), c.isDefault) << qPrintable(c.title);
}
