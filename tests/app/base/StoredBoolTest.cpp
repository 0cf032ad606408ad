#include "app/base/StoredBool.h"
#include "tests/support/TestEnvironment.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// Only what Kavrit writes reads as a Boolean; a switch that listens or sends is off for
// anything else, however it defaults when unset.
TEST(StoredBool, OnlyWhatKavritWritesCounts)
{
    TempHome home;
    const QString key = QStringLiteral("test.switch");
    struct Case {
        QVariant stored;
        std::optional<bool> read;
    };
    const Case cases[] = {
        {QVariant(), std::nullopt},
        {true, true},
        {false, false},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("perhaps"), std::nullopt},
        {QStringLiteral("1"), std::nullopt},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("True"), std::nullopt},
        {QStringLiteral("yes"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {1, std::nullopt},
        {QStringList{QStringLiteral("true")}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::string shown = c.stored.toString().toStdString();
        if (c.stored.isValid())
            QSettings().setValue(key, c.stored);
        else
            QSettings().remove(key);
        EXPECT_EQ(storedBool(key), c.read) << shown;
        EXPECT_EQ(switchSetting(key, true), c.read.value_or(true)) << shown;
        EXPECT_EQ(outwardSwitch(key, false), c.read.value_or(false)) << shown;
        // Unset, an outward switch takes its default; set to something unreadable, it is off.
        EXPECT_EQ(outwardSwitch(key, true), c.stored.isValid() ? c.read.value_or(false) : true) << shown;
    }
    QSettings().remove(key);
}

} // namespace
} // namespace kavrit::test
