/*
 * Checks the rules behind the input box of a chat, from typing a draft to sending it and getting
 * it back. The draft decides the height of the box, the open mention or command query and its
 * suggestions. On sending, text and files are packed into an envelope, which a hand-off and a
 * briefing may wrap; restoring takes these layers off again and keeps what is needed to put them
 * back. The last test covers the warning texts, which depend on the time and the locale passed in,
 * so the results do not vary with the machine.
 */
#include "core/chat/ChatMode.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "core/chatsurface/ComposerRules.h"
#include "core/transcripts/ConversationHandoff.h"

#include <gtest/gtest.h>

using namespace kavrit;
namespace R = kavrit::ComposerRules;

namespace {

// The name is the part after the last slash; a path without one, such as "README.md", is its own
// name.
FileNode file(const QString &path)
{
    return {path, path.section(u'/', -1), false, {}};
}

FileNode folder(const QString &path, QList<FileNode> children)
{
    return {path, path.section(u'/', -1), true, std::move(children)};
}

TEST(ComposerRules, EditorHeightCountsWrappedRowsBetweenTheBounds)
{
    // The heights fit 18 per row plus 8, kept between 36 and 112: two rows give 44, three give 62,
    // one would give 26 and is raised to 36, six would give 116 and are cut to 112. Rows wrap
    // after 76 characters, so 152 fill two rows and 153 need a third. A lone line break counts as
    // two rows.
    const struct {
        QString draft;
        int height;
    } cases[] = {
        {QString(), 36},
        {QStringLiteral("one"), 36},
        {QStringLiteral("one\ntwo"), 44},
        {QString(152, u'x'), 44},
        {QString(153, u'x'), 62},
        {QStringLiteral("a\nb\nc\nd\ne\nf"), 112},
        {QString(2000, u'x'), 112},
        {QStringLiteral("\n"), 44},
    };
    for (const auto &c : cases)
        EXPECT_EQ(R::editorHeight(c.draft), c.height) << c.draft.left(20).toStdString();
}

TEST(ComposerRules, ContentNeedsTextOrAFile)
{
    // Blanks alone are not content, but one attached file is enough even when the text is blank.
    EXPECT_FALSE(R::hasContent(QStringLiteral(" \n\t "), {}));
    EXPECT_TRUE(R::hasContent(QStringLiteral(" \n "), {QStringLiteral("/a.png")}));
    EXPECT_TRUE(R::hasContent(QStringLiteral(" x "), {}));
    EXPECT_EQ(R::trimmed(QStringLiteral("\n  hello there \n")), QStringLiteral("hello there"));
}

TEST(ComposerRules, MentionQueryFollowsTheLastAtAfterWhitespace)
{
    // An empty query and no query are different results: after a bare "@" the query exists and is
    // empty, while nullopt means that no mention is being typed.
    const struct {
        QString text;
        std::optional<QString> query;
    } cases[] = {
        {QStringLiteral("look at @"), QString()},
        {QStringLiteral("@Rea"), QStringLiteral("Rea")},
        {QStringLiteral("mail me@host"), std::nullopt},
        {QStringLiteral("a @one and @tw"), QStringLiteral("tw")},
        {QStringLiteral("see @file "), std::nullopt},
        {QStringLiteral("line\n@x"), QStringLiteral("x")},
        {QStringLiteral("no mention"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(R::mentionQuery(c.text), c.query) << c.text.toStdString();
    // Only the last mention is replaced, so "@a" stays as typed. The blank added at the end
    // finishes the mention, so a word typed next is not taken as part of it.
    EXPECT_EQ(R::insertingMention(QStringLiteral("fix @a and @ma"), QStringLiteral("src/main.cpp")),
              QStringLiteral("fix @a and src/main.cpp "));
}

TEST(ComposerRules, MentionCandidatesAreFilesInTreeOrderByName)
{
    // Eight files in all, two more than the list shows, so that the limit can be seen.
    const QList<FileNode> roots{
        folder(QStringLiteral("src"), {file(QStringLiteral("src/a.cpp")), file(QStringLiteral("src/b.cpp")),
                                       folder(QStringLiteral("src/deep"), {file(QStringLiteral("src/deep/c.cpp"))})}),
        file(QStringLiteral("README.md")), file(QStringLiteral("d.txt")), file(QStringLiteral("e.txt")),
        file(QStringLiteral("f.txt")), file(QStringLiteral("g.txt"))};
    const auto paths = [&](const QString &query) {
        QStringList out;
        for (const FileNode &n : R::mentionCandidates(roots, query))
            out << n.path;
        return out;
    };
    // Folders are walked in depth before the next root, and the list stops at six rows, which
    // leaves out f.txt and g.txt.
    EXPECT_EQ(paths(QString()), (QStringList{"src/a.cpp", "src/b.cpp", "src/deep/c.cpp", "README.md", "d.txt", "e.txt"}));
    // A folder's name lists what is inside it; paths are never matched.
    EXPECT_EQ(paths(QStringLiteral("dee")), QStringList{"src/deep/c.cpp"});
    EXPECT_TRUE(paths(QStringLiteral("src/a")).isEmpty());
    EXPECT_EQ(paths(QStringLiteral("readme")), QStringList{"README.md"});

    // The index a key press reads gives the same rows.
    const R::MentionIndex index = R::mentionIndex(roots);
    // The direct search is the reference here. The queries include an empty one, a folder name, a
    // path, upper case, a suffix and one without a match, so a change to either way of searching
    // must be made in both.
    for (const QString &query : QStringList{"", "dee", "src/a", "readme", "SRC", ".cpp", "t", "zz"})
        EXPECT_EQ(R::mentionPaths(index, query), paths(query)) << query.toStdString();
}

TEST(ComposerRules, CommandsMatchPrefixFirstAndColourOnlyKnownWords)
{
    const QStringList available{"pr-review", "review", "compact", "clear", "cost", "config", "context", "doctor",
                                "help", "init"};
    // An empty query lists the commands in the given order and stops at eight of the ten.
    EXPECT_EQ(R::commandCandidates(available, QString()), available.mid(0, 8));
    // "pr-review" comes first in the list but only contains the query, so "review", which begins
    // with it, moves ahead. Case is ignored.
    EXPECT_EQ(R::commandCandidates(available, QStringLiteral("REV")), (QStringList{"review", "pr-review"}));
    EXPECT_EQ(R::commandCandidates(available, QStringLiteral("zz")), QStringList());

    EXPECT_EQ(R::commandQuery(QStringLiteral("/re"), available), QStringLiteral("re"));
    // The query exists only while the command word itself is being typed: a blank after it, text
    // before the slash or an empty list of commands ends it.
    EXPECT_EQ(R::commandQuery(QStringLiteral("/review now"), available), std::nullopt);
    EXPECT_EQ(R::commandQuery(QStringLiteral("x /re"), available), std::nullopt);
    EXPECT_EQ(R::commandQuery(QStringLiteral("/"), {}), std::nullopt);

    // The length includes the slash: "/review" has seven characters. A line break ends the word
    // just as a blank does.
    EXPECT_EQ(R::commandLength(QStringLiteral("/review now"), available), 7);
    EXPECT_EQ(R::commandLength(QStringLiteral("/review\nnext"), available), 7);
    // Unlike the search for candidates, this check minds the case and needs the whole word, so
    // neither "/Review" nor "/revie" counts as a command.
    EXPECT_EQ(R::commandLength(QStringLiteral("/Review"), available), 0);
    EXPECT_EQ(R::commandLength(QStringLiteral("/revie"), available), 0);
    EXPECT_EQ(R::commandLength(QStringLiteral("review"), available), 0);

    // The selection wraps at both ends: up from row 0 of 3 gives 2, and down from row 2 gives 0.
    EXPECT_EQ(R::movedSelection(0, -1, 3), 2);
    EXPECT_EQ(R::movedSelection(2, 1, 3), 0);
    // A selection left over from a longer list is brought back into range instead of pointing past
    // the end.
    EXPECT_EQ(R::movedSelection(5, 1, 3), 0);
    EXPECT_EQ(R::movedSelection(0, 1, 0), std::nullopt);
}

TEST(ComposerRules, AttachmentsInsideTheProjectAreRelative)
{
    const QStringList files{"/work/app/src/a.png", "/tmp/shot.png"};
    // The project path may come with or without a slash at its end, and the relative paths must be
    // the same.
    for (const QString &project : {QStringLiteral("/work/app"), QStringLiteral("/work/app/")}) {
        const auto list = R::envelopeAttachments(files, project);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], (ChatPromptEnvelope::Attachment{"a.png", "src/a.png"}));
        EXPECT_EQ(list[1], (ChatPromptEnvelope::Attachment{"shot.png", "/tmp/shot.png"}));
    }
    // A sibling folder that shares the prefix is not inside the project.
    EXPECT_EQ(R::envelopeAttachments({"/work/application/x"}, "/work/app")[0].path, QStringLiteral("/work/application/x"));

    // Without files there is no envelope, just the trimmed text.
    EXPECT_EQ(R::outgoingText(QStringLiteral("  hi \n"), {}, "/work/app"), QStringLiteral("hi"));
    EXPECT_TRUE(R::outgoingText(QStringLiteral("  \n"), {}, "/work/app").isEmpty());
    // With files, a blank draft is still packed: the message is empty, and the attachments carry
    // the request.
    const auto payload = ChatPromptEnvelope::unpack(R::outgoingText(QStringLiteral(" "), files, "/work/app"));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->message, QString());
    EXPECT_EQ(payload->attachments.size(), 2u);
}

// A queued prompt that is edited and sent again keeps its hand-off, its briefing and its files.
TEST(ComposerRules, RestoredPromptKeepsItsWrappersAndFiles)
{
    const QString project = QStringLiteral("/work/app");
    // "a.png" is listed twice on purpose; after restoring, it must appear once.
    const QString envelope = ChatPromptEnvelope::wrap(
        QStringLiteral("fix it"), {{"a.png", "src/a.png"}, {"b.png", "/tmp/b.png"}, {"a.png", "src/a.png"}});
    const std::vector<ConversationHandoff::Message> earlier{{"user", "hello"}, {"assistant", "hi"}};
    // The layers are built from the inside out: the envelope, the hand-off around it, then the
    // briefing. Taking them off has to go the other way round.
    const QString handedOff = ConversationHandoff::wrap(earlier, envelope);
    const QString briefed = ChatModeBriefing::wrap(ChatMode::plan, false, handedOff);

    // The two flags say which wrappers the queued prompt had and therefore which ones must be
    // there again after sending.
    const struct {
        QString queued;
        bool handoff;
        bool briefing;
    } cases[] = {
        {envelope, false, false},
        {handedOff, true, false},
        {briefed, true, true},
        {ChatModeBriefing::wrap(ChatMode::debug, false, envelope), false, true},
    };
    for (const auto &c : cases) {
        const R::Restored restored = R::restore(c.queued, project);
        EXPECT_EQ(restored.visibleText, QStringLiteral("fix it"));
        // Paths inside the project were stored relative to it and come back absolute, so they can
        // be passed to outgoingText again like freshly attached files.
        EXPECT_EQ(restored.attachments, (QStringList{"/work/app/src/a.png", "/tmp/b.png"}));
        EXPECT_EQ(restored.carriesWrappers, c.handoff || c.briefing);

        const QString again = R::outgoingText(QStringLiteral("fix it better"), restored.attachments, project);
        // First the edited text and the files get a new envelope, then the wrappers of the queued
        // prompt go round it.
        const QString sent = R::rewrapped(restored, again);
        EXPECT_EQ(R::visibleRequest(sent), QStringLiteral("fix it better"));
        EXPECT_EQ(ChatModeBriefing::mode(sent).has_value(), c.briefing);
        const auto handoff = ConversationHandoff::unpack(ChatModeBriefing::stripped(sent));
        EXPECT_EQ(handoff.has_value(), c.handoff);
        if (handoff) {
            // The handed-over messages must come through unchanged, since only the request after
            // them was edited.
            EXPECT_EQ(handoff->messages, earlier);
        }
        // With a hand-off the envelope sits in its current request; without one it lies directly
        // under the briefing.
        const auto files = ChatPromptEnvelope::unpack(handoff ? handoff->currentRequest : ChatModeBriefing::stripped(sent));
        ASSERT_TRUE(files);
        EXPECT_EQ(files->attachments.size(), 2u);
    }
    EXPECT_EQ(R::appendingRestored(QString(), "b"), QStringLiteral("b"));
    // The line break is added only when the draft already has text.
    EXPECT_EQ(R::appendingRestored("a", "b"), QStringLiteral("a\nb"));
    // A slash command sent again is never briefed.
    const R::Restored briefedOnly = R::restore(ChatModeBriefing::wrap(ChatMode::plan, false, "do"), project);
    EXPECT_EQ(R::rewrapped(briefedOnly, QStringLiteral("/compact")), QStringLiteral("/compact"));
}

TEST(ComposerRules, WarningTextsPercentsAndResetTimes)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    QuotaWindow window;
    window.percent = 92.5;
    // The lambda reads window by reference at each call, so changing the percentage further down
    // affects the calls after it.
    const auto text = [&](ComposerWarning::Kind kind, std::optional<QDateTime> reset) {
        QuotaWindow w = window;
        w.resetsAt = reset;
        ComposerWarning warning{kind, w, 0, 0};
        return R::warningText(warning, QStringLiteral("Session"), now, en, en);
    };
    // Percentages are rounded here, so 92.5 shows as 93 and 92.4 as 92.
    EXPECT_EQ(text(ComposerWarning::Kind::quotaCritical, std::nullopt),
              (R::WarningText{"shell.chat.quota.critical", {"Session", 93}}));
    window.percent = 92.4;
    EXPECT_EQ(text(ComposerWarning::Kind::quotaWarning, std::nullopt),
              (R::WarningText{"shell.chat.quota.warning", {"Session", 92}}));
    EXPECT_EQ(text(ComposerWarning::Kind::quotaCritical, now.addSecs(3 * 3600 + 20 * 60)),
              (R::WarningText{"shell.chat.quota.criticalReset", {"Session", 92, "3h 20m"}}));
    // A reset time that has already passed is treated like none, and the text without a time is
    // chosen.
    EXPECT_EQ(text(ComposerWarning::Kind::quotaExhausted, now.addSecs(-5)),
              (R::WarningText{"shell.chat.quota.exhausted", {"Session"}}));
    // Only the two largest units are shown, so the 59 seconds are dropped.
    EXPECT_EQ(text(ComposerWarning::Kind::quotaExhausted, now.addSecs(2 * 86400 + 5 * 3600 + 59)),
              (R::WarningText{"shell.chat.quota.exhaustedReset", {"Session", "2d 5h"}}));
    // Twenty seconds show as one minute, because "0m" would read as if the wait were over.
    EXPECT_EQ(text(ComposerWarning::Kind::quotaExhausted, now.addSecs(20)),
              (R::WarningText{"shell.chat.quota.exhaustedReset", {"Session", "1m"}}));
    EXPECT_EQ(R::warningText({ComposerWarning::Kind::costCeiling, std::nullopt, 12.5, 10}, {}, now, en, en),
              (R::WarningText{"shell.chat.cost.ceiling", {"$12.50", "$10.00"}}));
    EXPECT_EQ(R::warningText({ComposerWarning::Kind::agentNotConnected, std::nullopt, 0, 0}, {}, now, en, en),
              (R::WarningText{"shell.preset.needsAuth", {}}));
    // An empty argument gives no text and, further down, no tone, so callers have to test both
    // results.
    EXPECT_EQ(R::warningText({}, {}, now, en, en), std::nullopt);
    EXPECT_EQ(R::warningTone({ComposerWarning::Kind::quotaExhausted, window, 0, 0}), R::WarningTone::red);
    EXPECT_EQ(R::warningTone({ComposerWarning::Kind::costCeiling, std::nullopt, 1, 1}), R::WarningTone::amber);
    EXPECT_EQ(R::warningTone({}), std::nullopt);

    // The units follow the interface language, the amounts the system's locale.
    EXPECT_EQ(R::resetText(3 * 3600, QLocale(QLocale::French)), QStringLiteral("3 h"));
    // One day and a minute shows as a day alone; the minute is left out.
    EXPECT_EQ(R::resetText(86400 + 60, QLocale(QLocale::German)), QStringLiteral("1 T."));
    // An amount above zero but below a cent gets its own form, so that "$0.00" keeps meaning that
    // nothing was spent.
    EXPECT_EQ(R::costText(0.004, en), QStringLiteral("<$0.01"));
    EXPECT_EQ(R::costText(0, en), QStringLiteral("$0.00"));
    // The currency stays the dollar; the locale changes only the separators and the place of the
    // sign, here after a no-break space.
    EXPECT_EQ(R::costText(1234.5, QLocale(QLocale::German, QLocale::Germany)), QString::fromUtf8("1.234,50\u00a0$"));
}

} // namespace
