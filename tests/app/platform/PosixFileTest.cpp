#include "app/platform/PosixFile.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kavrit {
namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A private file is made new, for its owner only; an existing file or a link in its place
// (planted by someone who guessed the name) is left as it is and the write refused.
TEST(PosixFile, ANewPrivateFileNeverOverwritesNorFollowsALink)
{
    test::TempHome home;
    const QString folder = home.path(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/target");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
    }

    const QString fresh = folder + QStringLiteral("/fresh.png");
    ASSERT_TRUE(platform::writeNewPrivateFile(fresh, "png"));
    EXPECT_EQ(contents(fresh), "png");
    EXPECT_EQ(QFileInfo(fresh).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              QFile::Permissions());

    EXPECT_FALSE(platform::writeNewPrivateFile(fresh, "again")) << "an existing file";
    EXPECT_EQ(contents(fresh), "png");

    const QString link = folder + QStringLiteral("/link.png");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(platform::writeNewPrivateFile(link, "evil")) << "a link to a file";
    EXPECT_EQ(contents(target), "keep");

    const QString dangling = folder + QStringLiteral("/dangling.png");
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/made-through-link"), dangling));
    EXPECT_FALSE(platform::writeNewPrivateFile(dangling, "evil")) << "a link to nothing yet";
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/made-through-link")));
}

} // namespace
} // namespace kavrit
