/*
 * Runs sessions against a stub claude placed first on PATH and checks what the session handed it.
 * SetUp writes the stub, which leaves its arguments, the settings file it was named and that
 * file's mode in the folder seen, where the tests read them back. One test follows usable settings
 * files through to the stub; the other expects unusable ones to end the session before the stub
 * runs. PATH has to change before a session starts, and the stub's files can be read only once the
 * session has exited.
 */
#include "app/base/L10n.h"
#include "tests/app/services/sessions/SessionTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// A claude terminal whose command names a settings file of its own: the file is found where
// claude finds it, its settings joined with Kavrit's hooks; a file that cannot be used starts
// nothing, and the session says why.
namespace kavrit::test {
namespace {

// Text without its blanks and line breaks: words a pane wrapped read as written.
QString letters(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

class SessionOwnSettings : public SessionControllerTest {
protected:
    void SetUp() override
    {
        SessionControllerTest::SetUp();
        seen = env.path(QStringLiteral("seen"));
        const QString bin = env.path(QStringLiteral("bin"));
        // The stub redirects its output into this folder, and a shell redirection does not create
        // folders, so it has to exist before claude runs.
        QDir().mkpath(seen);
        // claude as far as the session can tell: what it was given, the settings file it was
        // named read whole, with that file's mode.
        const QByteArray script = "#!/bin/sh\nout='" + QFile::encodeName(seen) + "'\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out/args\"\n"
                                  "while [ $# -gt 0 ]; do\n"
                                  "  if [ \"$1\" = --settings ]; then cat -- \"$2\" > \"$out/settings\"; stat -c %a -- \"$2\" > \"$out/mode\"; fi\n"
                                  "  shift\n"
                                  "done\n";
        ASSERT_TRUE(writeFile(bin + QStringLiteral("/claude"), script));
        // Without the execute bit the PATH lookup passes over the stub and could end at a real
        // claude further along.
        QFile::setPermissions(bin + QStringLiteral("/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // In front, the stub wins over an installed claude; the rest of PATH stays because the
        // stub itself calls cat and stat.
        path = std::make_unique<ScopedEnv>("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        folder = env.path(QStringLiteral("project"));
        QDir().mkpath(folder);
    }

    QString seen;
    QString folder;
    // Set in SetUp, since the value depends on the stub's folder in the temporary environment.
    std::unique_ptr<ScopedEnv> path;
};

// One key of the user's own and one Stop hook, so a join has to show both a value carried over and
// an array that grows instead of being replaced.
const QByteArray kOwn = R"~({"permissions":{"ask":["Bash(touch:*)"]},"hooks":{"Stop":[{"hooks":[{"type":"command","command":"touch mine"}]}]}})~";

TEST_F(SessionOwnSettings, AFileTheCommandNamesIsJoinedWithTheHooks)
{
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/my settings.json"), kOwn));
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/mine.json"), kOwn));
    // The first name is quoted, has a blank and is relative to the session's folder; the second
    // follows another option and starts with a tilde.
    for (const QString &command : {QStringLiteral("claude --settings 'my settings.json'"),
                                   QStringLiteral("claude --model opus --settings ~/.claude/mine.json")}) {
        SCOPED_TRACE(command.toStdString());
        // Otherwise a round in which the stub saw no settings option could pass on the content
        // left by the round before.
        QFile::remove(seen + QStringLiteral("/settings"));
        auto s = session(SessionKind::claude, command, folder);
        s->start();
        ASSERT_TRUE(waitUntil([&] { return s->hasExited(); })) << screenText(*s).toStdString();
        EXPECT_EQ(s->status(), SessionStatus::done()) << s->failureText().toStdString();
        QStringList args;
        // The stub ends each argument with a NUL, so a path with blanks stays whole. The split
        // leaves an empty last entry, which does not disturb the lookups below.
        for (const QByteArray &arg : readFile(seen + QStringLiteral("/args")).split('\0'))
            args.append(QString::fromUtf8(arg));
        // Exactly one means the user's option was replaced, not joined by a second one; it also
        // makes the next argument the only candidate for the path.
        ASSERT_EQ(args.count(QStringLiteral("--settings")), 1) << args.join(u' ').toStdString();
        const QString given = args.value(args.indexOf(QStringLiteral("--settings")) + 1);
        // Kavrit's own private file, gone with the session's child; the user's stays as it was.
        EXPECT_FALSE(given.contains(QStringLiteral("settings.json")) && given.startsWith(folder)) << given.toStdString();
        EXPECT_FALSE(QFileInfo::exists(given)) << given.toStdString();
        EXPECT_EQ(readFile(seen + QStringLiteral("/mode")).trimmed(), "600");
        const QJsonObject settings = QJsonDocument::fromJson(readFile(seen + QStringLiteral("/settings"))).object();
        EXPECT_EQ(settings.value(u"permissions").toObject().value(u"ask"), QJsonValue(QJsonArray{QStringLiteral("Bash(touch:*)")}));
        const QJsonArray stop = settings.value(u"hooks").toObject().value(u"Stop").toArray();
        // One entry is the "touch mine" hook from kOwn, the other is Kavrit's, known by the
        // variable name checked next.
        ASSERT_EQ(stop.size(), 2) << QJsonDocument(settings).toJson().toStdString();
        EXPECT_TRUE(QJsonDocument(stop).toJson().contains("KAVRIT_HOOK_EVENTS"));
    }
    EXPECT_EQ(readFile(folder + QStringLiteral("/my settings.json")), kOwn);
}

TEST_F(SessionOwnSettings, SettingsKavritCannotJoinStartNothingAndSaySo)
{
    // Readable, but no JSON object, so it leads to a different message than the files that cannot
    // be read.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/plain.json"), "model: opus\n"));
    // Read, a pipe would hold the program up until something wrote to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600), 0);
    // The expected words go through the same L10n keys as the session's, so the cases do not
    // depend on the wording of the messages. Paths are the folder plus the name as typed: "." is
    // expected as folder + "/.", not tidied up.
    const struct {
        QString command;
        QString words;
    } cases[] = {
        {QStringLiteral("claude --settings gone.json"),
         L10n::format(L("tools.settingsUnread"), {folder + QStringLiteral("/gone.json"), QStringLiteral("No such file or directory")})},
        {QStringLiteral("claude --settings ."), L10n::format(L("tools.settingsUnread"), {folder + QStringLiteral("/."), QStringLiteral("Is a directory")})},
        {QStringLiteral("claude --settings pipe"),
         L10n::format(L("tools.settingsUnread"), {folder + QStringLiteral("/pipe"), QString::fromLocal8Bit(std::strerror(EINVAL))})},
        {QStringLiteral("claude --settings plain.json"), L10n::format(L("tools.settingsNotObject"), {folder + QStringLiteral("/plain.json")})},
        {QStringLiteral("claude --settings \"$HOME/s.json\""), L10n::format(L("tools.settingsExpand"), {QStringLiteral("--settings \"$HOME/s.json\"")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        auto s = session(SessionKind::claude, c.command, folder);
        s->start();
        // There is no wait here: the session has to be over by the time start() returns.
        EXPECT_TRUE(s->hasExited());
        // 127 is the status shells give for a command that could not be found.
        EXPECT_EQ(s->status(), SessionStatus::failed(127));
        EXPECT_EQ(s->failureText(), c.words);
        // The message may wrap in the terminal at any column, so both sides lose their blanks
        // first: "such file" and "such\nfile" both become "suchfile".
        EXPECT_TRUE(waitUntil([&] { return letters(screenText(*s)).contains(letters(c.words)); })) << screenText(*s).toStdString();
        // Writing args is the first thing the stub does, so a missing file shows that it never
        // started, in this case or an earlier one.
        EXPECT_FALSE(QFileInfo::exists(seen + QStringLiteral("/args"))) << "claude ran";
    }
}

} // namespace
} // namespace kavrit::test
