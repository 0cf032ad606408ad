/*
 * Checks when the program offers to install itself and how it then copies, relaunches and quits.
 * The decision tests pass hand-made Location values to shouldOffer, and separately let probe build
 * one from a path and an environment. The install tests work on real files in a temporary home,
 * with hooks standing in for the dialogs, the instance release, the launch and the quit. Recorder
 * supplies those hooks and counts their calls, so a test can tell a completed hand-over from a
 * failure that leaves the program running.
 */
#include "app/shell/InstallGuard.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace kavrit;
using InstallGuard::Location;

namespace {

QProcessEnvironment envWith(std::initializer_list<std::pair<const char *, const char *>> vars)
{
    // Starts empty instead of from the system environment, so a ZQ_SELFTEST set for the test run
    // cannot leak into a case.
    QProcessEnvironment env;
    for (const auto &[k, v] : vars)
        env.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    return env;
}

// The hooks capture this, so a Recorder has to outlive every Hooks value it hands out. Counts add
// up over successive calls and are never reset.
struct Recorder {
    int asked = 0;
    int failures = 0;
    int released = 0;
    int quits = 0;
    QString program;
    QStringList arguments;
    bool answer = true;

    InstallGuard::Hooks hooks()
    {
        InstallGuard::Hooks h;
        h.askToInstall = [this] {
            ++asked;
            return answer;
        };
        h.showFailure = [this] { ++failures; };
        h.releaseInstance = [this] { ++released; };
        // Reports a successful start without starting anything, which lets install go on to its
        // quit step.
        h.launch = [this](const QString &p, const QStringList &a) {
            program = p;
            arguments = a;
            return true;
        };
        h.quit = [this] { ++quits; };
        return h;
    }
};

} // namespace

TEST(InstallGuardDecision, OffersOnlyFromTemporaryOrReadOnlyPlaces)
{
    const QString home = QStringLiteral("/home/u");
    const QProcessEnvironment plain;
    struct Case {
        const char *why;
        Location location;
        QProcessEnvironment env;
        bool want;
    };
    // After the path, the Location flags are: AppImage, read-only, folder writable and, where
    // given, build tree. The path matters as much as the flags: /tmp/x/kavrit and the build under
    // /home/u/src carry the same flags, yet only the first gets an offer. Likewise an AppImage
    // gets one in Downloads but not in ~/.local/bin, and the build tree flag cancels the offer
    // that /tmp would bring.
    const Case cases[] = {
        {"read-only volume", {"/media/u/Kavrit/kavrit", false, true, false}, plain, true},
        {"removable drive", {"/media/u/stick/kavrit", false, false, true}, plain, true},
        {"/run/media", {"/run/media/u/stick/kavrit", false, false, true}, plain, true},
        {"/mnt", {"/mnt/iso/kavrit", false, false, true}, plain, true},
        {"temporary folder", {"/tmp/x/kavrit", false, false, true}, plain, true},
        {"folder not writable", {"/srv/shared/kavrit", false, false, false}, plain, true},
        {"AppImage", {"/home/u/Downloads/Kavrit.AppImage", true, false, true}, plain, true},
        {"ordinary writable folder", {"/home/u/src/kavrit/build/kavrit", false, false, true}, plain, false},
        {"build tree under /tmp", {"/tmp/clone/build/app/kavrit", false, false, true, true}, plain, false},
        {"already installed", {"/home/u/.local/bin/kavrit", false, false, true}, plain, false},
        {"installed AppImage", {"/home/u/.local/bin/kavrit", true, false, true}, plain, false},
        {"system install, read-only /usr", {"/usr/bin/kavrit", false, true, false}, plain, false},
        {"system install under /opt", {"/opt/kavrit/kavrit", false, false, false}, plain, false},
        {"relative path", {"kavrit", false, true, false}, plain, false},
        {"no path", {"", false, true, false}, plain, false},
        {"self-test set", {"/tmp/x/kavrit", false, true, false}, envWith({{"ZQ_SELFTEST", "true"}}), false},
        {"self-test empty", {"/tmp/x/kavrit", true, true, false}, envWith({{"ZQ_SELFTEST", ""}}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InstallGuard::shouldOffer(c.location, c.env, home), c.want) << c.why;
}

TEST(InstallGuardDecision, ProbeFindsTheBuildTreeAboveTheProgram)
{
    test::TempHome home;
    // Only the cache file is created. Neither program path exists, so the answer has to come from
    // the folders above the path: build/app/kavrit has the cache one level up, while clone/kavrit
    // lies above build and must not find it.
    ASSERT_TRUE(test::writeFile(home.path(QStringLiteral("clone/build/CMakeCache.txt")), "# cache"));
    EXPECT_TRUE(InstallGuard::probe(home.path(QStringLiteral("clone/build/app/kavrit")), {}).buildTree);
    EXPECT_FALSE(InstallGuard::probe(home.path(QStringLiteral("clone/kavrit")), {}).buildTree);
}

TEST(InstallGuardDecision, ProbeTrustsAppImageOnlyFromInsideItsMount)
{
    test::TempHome home;
    const QString image = home.path(QStringLiteral("Kavrit.AppImage"));
    ASSERT_TRUE(test::writeFile(image, "image"));
    const QString mount = home.path(QStringLiteral("mount"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("APPIMAGE"), image);
    env.insert(QStringLiteral("APPDIR"), mount);

    // The path lies below APPDIR, so APPIMAGE is believed and the image file itself is reported as
    // the executable, not the path inside the mount.
    const Location inside = InstallGuard::probe(mount + QStringLiteral("/usr/bin/kavrit"), env);
    EXPECT_TRUE(inside.appImage);
    EXPECT_EQ(inside.executable, image);

    // A stale APPIMAGE inherited from a parent does not count.
    const Location outside = InstallGuard::probe(home.path(QStringLiteral("bin/kavrit")), env);
    EXPECT_FALSE(outside.appImage);
    EXPECT_EQ(outside.executable, home.path(QStringLiteral("bin/kavrit")));
}

TEST(InstallGuardInstall, CopiesReplacesAndRelaunchesThroughAPositionalArgument)
{
    test::TempHome env;
    const QString source = env.path(QStringLiteral("image/kavrit"));
    ASSERT_TRUE(test::writeFile(source, "new program"));
    // Quote, space, dollar sign and backticks would each change the meaning of a shell command if
    // the path were pasted into it.
    const QString home = env.path(QStringLiteral("we\"ird $HOME `x`"));
    const QString installed = InstallGuard::installedPath(home);
    // The old content is longer on purpose: overwriting without truncating would leave its tail
    // behind the new bytes and fail the comparison.
    ASSERT_TRUE(test::writeFile(installed, "old program that was much longer than the new one"));

    Recorder r;
    EXPECT_TRUE(InstallGuard::install(source, home, r.hooks()));
    EXPECT_EQ(test::readFile(installed), QByteArray("new program"));
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.released, 1);
    EXPECT_EQ(r.quits, 1);
    EXPECT_EQ(r.program, QStringLiteral("/bin/sh"));
    ASSERT_EQ(r.arguments.size(), 4);
    EXPECT_EQ(r.arguments[0], QStringLiteral("-c"));
    // With sh -c, the argument after the script becomes $0 and the next one $1. The path therefore
    // travels as data in $1, and the script text must not contain it.
    EXPECT_FALSE(r.arguments[1].contains(installed));
    EXPECT_EQ(r.arguments[2], QStringLiteral("sh"));
    EXPECT_EQ(r.arguments[3], installed);
}

TEST(InstallGuardInstall, RelaunchScriptRunsTheCopyWithAnOddPathAndNothingElse)
{
    test::TempHome env;
    // If a shell expanded this name, touch would create pwned in its working directory.
    const QString folder = env.path(QStringLiteral("a\"b $(touch pwned) c"));
    const QString marker = env.path(QStringLiteral("ran"));
    const QString program = folder + QStringLiteral("/kavrit");
    ASSERT_TRUE(test::writeFile(program, "#!/bin/sh\necho \"$APPIMAGE|$#\" > '" + marker.toUtf8() + "'\n"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    InstallGuard::Hooks hooks;
    hooks.launch = [](const QString &p, const QStringList &a) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Plants an old value that the relaunch has to clear before the copy starts.
        e.insert(QStringLiteral("APPIMAGE"), QStringLiteral("/old.AppImage"));
        QProcess proc;
        proc.setProgram(p);
        proc.setArguments(a);
        proc.setProcessEnvironment(e);
        // Fixes where a stray pwned would land, so the last check of this test looks in the right
        // folder.
        proc.setWorkingDirectory(QDir::tempPath());
        // Detached, because proc is destroyed when the hook returns and would kill an attached
        // child.
        return proc.startDetached();
    };
    InstallGuard::relaunch(program, hooks);
    // The relaunched program writes one line; it is whole once it ends with a line feed.
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(marker).endsWith('\n'); }));
    EXPECT_EQ(test::readFile(marker), QByteArray("|0\n"));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(QStringLiteral("pwned"))));
}

TEST(InstallGuardInstall, FailureShowsTheAlertAndKeepsRunning)
{
    test::TempHome env;
    const QString source = env.path(QStringLiteral("kavrit"));
    ASSERT_TRUE(test::writeFile(source, "program"));
    const QString home = env.path(QStringLiteral("home2"));
    // ~/.local is a file, so the install folder cannot be made.
    ASSERT_TRUE(test::writeFile(home + QStringLiteral("/.local"), "not a folder"));
    Recorder r;
    EXPECT_FALSE(InstallGuard::install(source, home, r.hooks()));
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(r.quits, 0);
    // An empty program shows that launch was never called.
    EXPECT_TRUE(r.program.isEmpty());

    // A missing source fails the same way and leaves an existing install alone.
    const QString home3 = env.path(QStringLiteral("home3"));
    ASSERT_TRUE(test::writeFile(InstallGuard::installedPath(home3), "kept"));
    EXPECT_FALSE(InstallGuard::install(env.path(QStringLiteral("missing")), home3, r.hooks()));
    // The same Recorder is still in use, so this is the second failure in total.
    EXPECT_EQ(r.failures, 2);
    EXPECT_EQ(test::readFile(InstallGuard::installedPath(home3)), QByteArray("kept"));
}

TEST(InstallGuardCheck, IsOffInSelfTestRunsWhateverTheValue)
{
    // This changes the environment of the whole test process, so it is unset again right after the
    // call, before the expectations.
    qputenv("ZQ_SELFTEST", "");
    Recorder r;
    EXPECT_FALSE(InstallGuard::check(r.hooks()));
    qunsetenv("ZQ_SELFTEST");
    EXPECT_EQ(r.asked, 0);
    EXPECT_EQ(r.quits, 0);
}
