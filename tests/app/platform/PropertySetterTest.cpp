/*
 * Checks on a QTimer that a property is written only when the object's class declares it writable,
 * and that the returned bool tells whether the write happened.
 */
#include "app/platform/PropertySetter.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(PropertySetter, SetsOnlyDeclaredWritableProperties)
{
    QTimer timer;
    EXPECT_TRUE(platform::setDeclaredProperty(&timer, "interval", 250));
    EXPECT_EQ(timer.interval(), 250);
    EXPECT_TRUE(platform::setDeclaredProperty(&timer, "singleShot", true));
    EXPECT_TRUE(timer.isSingleShot());

    // Undeclared: nothing happens, not even a dynamic property.
    EXPECT_FALSE(platform::setDeclaredProperty(&timer, "drawsBackground", false));
    // QObject::setProperty would add a dynamic property here and return false as well, so the
    // return value alone can't show the difference.
    EXPECT_FALSE(timer.property("drawsBackground").isValid());
    EXPECT_TRUE(timer.dynamicPropertyNames().isEmpty());
    // Declared but read-only.
    EXPECT_FALSE(platform::setDeclaredProperty(&timer, "active", true));
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(platform::setDeclaredProperty(&timer, "", 1));
    EXPECT_FALSE(platform::setDeclaredProperty(nullptr, "interval", 1));
}
