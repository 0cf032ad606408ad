/*
 * Drives a shown composer bar with simulated keys, clicks, hover and clipboard data, then checks
 * its signals, its visible parts and what it stores. Most tests share a fixture that gives the bar
 * focus in a temporary home. The test plays the surface around the bar: the bar reports a choice
 * through a signal, and the test hands new state back through setters such as setQueue or
 * setChatMode. Sent prompts are read from the submitted signal and unwrapped layer by layer. Many
 * child widgets are picked by their position in findChildren, so the order in which the bar's
 * children are found matters.
 */
#include "app/services/agents/AgentConfigService.h"
#include "app/base/L10n.h"
#include "app/views/chat/composer/AttachmentChip.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/ComposerParts.h"
#include "app/views/chat/composer/PastedImages.h"
#include "app/views/kit/ShellKit.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "core/chatsurface/ComposerRules.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/PromptHistory.h"
#include "app/views/chat/prose/QueueFork.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// A shown, focused composer of a fresh project in a temporary home.
class ComposerTest : public TempHomeTest {
protected:
    // Brings the bar to the state the key helpers rely on: shown, active, and with the keyboard
    // focus in the editor. A failed assertion here makes GoogleTest skip the test body, so no test
    // types into an unfocused bar.
    void SetUp() override
    {
        // The prompt history lives in the settings, so entries left there would appear in
        // bar->history() and shift the indexes the tests expect.
        QSettings().clear();
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("app");
        project.path = env.path(QStringLiteral("app"));
        bar = std::make_unique<ChatComposerBar>(ChatComposerBar::Services{&config, &images});
        bar->setProject(project, surface);
        bar->resize(720, 400);
        bar->show();
        bar->activateWindow();
        ASSERT_TRUE(kavrit::test::waitForActive(bar.get()));
        bar->focusEditor();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->editor()->hasFocus(); }));
    }

    // Sends one key event per character, so the mention and command lists react as they do to real
    // typing. setDraft replaces the text in one step instead.
    void type(const QString &text) { QTest::keyClicks(bar->editor(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(bar->editor(), k, mods); }
    QString draft() const { return bar->draft(); }
    // Adds to whatever the draft already holds, so callers start from an empty draft. A successful
    // send empties it again, which lets calls follow one another.
    void sendText(const QString &text)
    {
        type(text);
        key(Qt::Key_Return, Qt::ControlModifier);
    }

    Project project;
    // Pasted images are tied to this id: releasing it in the image store deletes them.
    QUuid surface = QUuid::createUuid();
    // The bar is given pointers to config and images. Members are destroyed in reverse order, so
    // both must stay declared above bar to outlive it.
    AgentConfigService config{AgentConfigService::Options{env.home(), env.dataDir(), {}}};
    PastedImageStore images{env.path(QStringLiteral("runtime/attachments"))};
    std::unique_ptr<ChatComposerBar> bar;
};

// Whitespace alone is no content and cannot be sent. A real send trims the ends, keeps the inner
// line breaks, and resets the draft and the editor height.
TEST_F(ComposerTest, SendsTrimmedTextAndClearsEverything)
{
    QSignalSpy sent(bar.get(), &ChatComposerBar::submitted);
    QSignalSpy began(bar.get(), &ChatComposerBar::draftBegan);
    type(QStringLiteral("  "));
    EXPECT_FALSE(bar->hasContent());
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(draft(), QStringLiteral("  "));  // nothing sent leaves the draft alone
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    type(QStringLiteral("hi"));
    // The signal marks the step from empty to not empty, and a space counts: the first space gives
    // 1, the two backspaces empty the draft, and the "h" gives 2. The second space and the "i" add
    // nothing.
    EXPECT_EQ(began.count(), 2);

    // Return alone is a line break; Shift+Return too.
    key(Qt::Key_Return);
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("there "));
    EXPECT_EQ(draft(), QStringLiteral("hi\n\nthere "));
    // The text has three lines, the middle one blank: 3 * 18 + 8 = 62. The empty editor is 36
    // high, more than the 26 that one line would give by the same sum.
    EXPECT_EQ(bar->editor()->height(), 3 * 18 + 8);

    bar->setChatMode(ChatMode::debug);
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(sent.count(), 1);
    const auto s = sent.at(0).at(0).value<ComposerSubmission>();
    EXPECT_EQ(s.outgoing, QStringLiteral("hi\n\nthere"));
    EXPECT_EQ(s.text, QStringLiteral("hi\n\nthere"));
    EXPECT_EQ(s.mode, ChatMode::debug);
    // The debug mode travels in the submission's mode field. The outgoing text stays the plain
    // prompt, with no briefing wrapped around it.
    EXPECT_FALSE(s.carriesWrappers);
    EXPECT_TRUE(draft().isEmpty());
    EXPECT_EQ(bar->editor()->height(), 36);
    EXPECT_EQ(bar->history(), QStringList{QStringLiteral("hi\n\nthere")});

    // Unfocused, Ctrl+Return does nothing and Ctrl+Shift+J brings the focus back.
    type(QStringLiteral("later"));
    bar->editor()->clearFocus();
    // The key goes to the bar, not the editor, so nothing but the missing focus keeps "later" from
    // being sent.
    QTest::keyClick(bar.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.count(), 1);
    QTest::keyClick(bar.get(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(bar->editor()->hasFocus());
}

// A prompt too long for the history is sent but not kept, and writes no empty list into the
// settings file in its place.
TEST_F(ComposerTest, APromptTooLongForTheHistoryLeavesTheSettingsAlone)
{
    QSettings().remove(QStringLiteral("chat.promptHistory"));
    // Makes sure there is a settings file to open below even if the composer writes nothing at
    // all.
    QSettings().setValue(QStringLiteral("test.fileWritten"), true);
    // One character over the limit is the shortest prompt that the history turns away.
    sendText(QString(PromptHistory::maxLength + 1, u'x'));
    EXPECT_TRUE(bar->history().isEmpty());
    // QSettings may hold changes in memory. They have to be on disk before the file is read
    // directly.
    QSettings().sync();
    QFile file(QSettings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QSettings().fileName().toStdString();
    // QSettings writes an empty string list as @Invalid() in its INI format, so this text would
    // show that an empty history had been stored.
    EXPECT_FALSE(file.readAll().contains("@Invalid()"));
}

// The newest prompt has index 0. Up moves to older entries and stops at the last one, and Down
// past index 0 leaves the history and empties the draft again.
TEST_F(ComposerTest, ArrowKeysStepThroughTheProjectHistory)
{
    // This key is not bound to a project. The bar falls back to it while the project has no list
    // of its own.
    QSettings().setValue(QStringLiteral("chat.promptHistory"), QStringList{QStringLiteral("legacy")});
    EXPECT_EQ(bar->history(), QStringList{QStringLiteral("legacy")});
    sendText(QStringLiteral("first"));
    sendText(QStringLiteral("second"));
    // Trimmed, this equals an entry already there. It moves to the front instead of being added
    // twice: second, first, legacy becomes first, second, legacy.
    sendText(QStringLiteral(" first "));
    // The first send copied the legacy list into the project's own.
    EXPECT_EQ(bar->history(), (QStringList{"first", "second", "legacy"}));

    key(Qt::Key_Up);
    EXPECT_EQ(draft(), QStringLiteral("first"));
    key(Qt::Key_Up);
    EXPECT_EQ(draft(), QStringLiteral("second"));
    key(Qt::Key_Up);
    key(Qt::Key_Up);  // the oldest stays
    EXPECT_EQ(draft(), QStringLiteral("legacy"));
    // Three entries give indexes 0 to 2. The fourth Up stays at 2, so two Downs are enough to
    // reach 0 again.
    EXPECT_EQ(bar->historyIndex(), 2);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(draft(), QStringLiteral("first"));
    key(Qt::Key_Down);
    EXPECT_TRUE(draft().isEmpty());
    EXPECT_EQ(bar->historyIndex(), std::nullopt);

    // An edit of a recalled prompt ends browsing: up then only moves the cursor.
    key(Qt::Key_Up);
    type(QStringLiteral("!"));
    EXPECT_EQ(bar->historyIndex(), std::nullopt);
    key(Qt::Key_Up);
    EXPECT_EQ(draft(), QStringLiteral("first!"));

    // The menu lists the newest ten, cut to 60 characters; choosing puts the whole text in.
    bar->setDraft(QString());
    const QString longPrompt = QString(70, u'y');
    sendText(longPrompt);
    auto *menuButton = bar->findChild<QToolButton *>(QStringLiteral("recentPrompts"));
    ASSERT_TRUE(menuButton && menuButton->isVisible());
    const auto actions = menuButton->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    // The 70 characters are cut to 59 plus the ellipsis, 60 together. The action still inserts the
    // full text, as the check after the trigger shows.
    EXPECT_EQ(actions.at(0)->text(), QString(59, u'y') + QStringLiteral("…"));
    actions.at(0)->trigger();
    EXPECT_EQ(draft(), longPrompt);
}

// An open list takes the arrow keys, Return and Escape for itself. Once it is closed, the same
// keys act on the text again.
TEST_F(ComposerTest, MentionAndCommandListsFollowTheDraft)
{
    QSignalSpy wanted(bar.get(), &ChatComposerBar::filesWanted);
    type(QStringLiteral("look at @"));
    ASSERT_EQ(wanted.count(), 1);
    EXPECT_EQ(wanted.at(0).at(0).toString(), project.path);
    // An empty query is not the same as none: here the list is open with nothing typed after the
    // @, while std::nullopt means that no mention is being written.
    EXPECT_EQ(bar->mentionQuery(), QString());
    // The tree is flattened for the list: the folder gets no row, and its files appear by their
    // project path, in tree order.
    bar->setProjectFiles(QList<FileNode>{{QStringLiteral("src"), QStringLiteral("src"), true,
                                          {{QStringLiteral("src/main.cpp"), QStringLiteral("main.cpp"), false, {}},
                                           {QStringLiteral("src/util.cpp"), QStringLiteral("util.cpp"), false, {}}}},
                                         {QStringLiteral("README.md"), QStringLiteral("README.md"), false, {}}});
    auto *mentions = bar->findChildren<ComposerSuggestionList *>().at(0);
    EXPECT_TRUE(mentions->isVisible());
    EXPECT_EQ(mentions->rows(), (QStringList{"src/main.cpp", "src/util.cpp", "README.md"}));
    key(Qt::Key_Up);  // wraps to the last
    EXPECT_EQ(bar->mentionSelection(), 2);
    // The filter leaves two rows, so the old selection 2 would lie past the end. The selection
    // restarts at 0, and Down then reaches util.cpp at 1.
    type(QStringLiteral("cpp"));
    EXPECT_EQ(bar->mentionSelection(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // The chosen path replaces "@cpp" and not just the @, and the space after it ends the mention.
    EXPECT_EQ(draft(), QStringLiteral("look at src/util.cpp "));
    EXPECT_FALSE(mentions->isVisible());

    type(QStringLiteral("@x"));
    key(Qt::Key_Escape);
    EXPECT_EQ(bar->mentionQuery(), std::nullopt);
    key(Qt::Key_Return);  // no list: a line break
    EXPECT_TRUE(draft().endsWith(u'\n'));

    bar->setDraft(QString());
    bar->setSlashCommands({QStringLiteral("pr-review"), QStringLiteral("review"), QStringLiteral("compact")});
    type(QStringLiteral("/REV"));
    auto *commands = bar->findChildren<ComposerSuggestionList *>().at(1);
    // Matching ignores case, and a name that starts with the query comes before one that merely
    // contains it. So review is ahead of pr-review although it was given second.
    EXPECT_EQ(commands->rows(), (QStringList{"review", "pr-review"}));
    QTest::mouseMove(commands, commands->rowRect(1).center());
    EXPECT_EQ(bar->commandSelection(), 1);
    // Hovering has selected row 1, the last one, so Down wraps to row 0 and Return inserts review.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(draft(), QStringLiteral("/review "));
    EXPECT_EQ(bar->commandQuery(), std::nullopt);

    // The known command is coloured in the accent, the rest in the primary colour.
    type(QStringLiteral("now"));
    const auto formats = bar->editor()->document()->firstBlock().layout()->formats();
    // Returns the foreground of the last range that covers the position, or an invalid colour when
    // none does. In "/review now" the command fills 0 to 6, the space is 7 and the "n" is 8.
    const auto colourAt = [&](int position) {
        QColor colour;
        for (const QTextLayout::FormatRange &r : formats) {
            if (position >= r.start && position < r.start + r.length)
                colour = r.format.foreground().color();
        }
        return colour;
    };
    EXPECT_EQ(colourAt(0), QColor::fromRgbF(0.82f, 0.996f, 0.09f));
    EXPECT_EQ(colourAt(6), QColor::fromRgbF(0.82f, 0.996f, 0.09f));
    EXPECT_EQ(colourAt(8), QColor::fromRgbF(0.94f, 0.945f, 0.96f));

    // Clicking a row inserts it too.
    bar->setDraft(QString());
    type(QStringLiteral("/"));
    // With nothing after the slash the rows keep the order they were given in, so row 2 is
    // compact.
    QTest::mouseClick(commands, Qt::LeftButton, {}, commands->rowRect(2).center());
    EXPECT_EQ(draft(), QStringLiteral("/compact "));
}

// Encodes a small plain image in memory. The result is a real PNG, usable both as clipboard image
// data and as the content of a file.
QByteArray pngBytes()
{
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Follows attachments from drop and paste through preview and removal to the sent envelope. The
// steps build on each other: index 2 is the pasted image until the chip at index 1 is removed.
TEST_F(ComposerTest, FilesArriveOnceAndLeaveInTheEnvelope)
{
    const QString inside = project.path + QStringLiteral("/src/a.txt");
    const QString outside = env.path(QStringLiteral("elsewhere/b.txt"));
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(inside), QUrl::fromLocalFile(outside)});
    EXPECT_TRUE(bar->attachDropped(drop));
    QMimeData again;
    again.setUrls({QUrl::fromLocalFile(inside)});
    // The return value tells whether anything new was attached. A path already in the list is
    // turned away and not added again.
    EXPECT_FALSE(bar->attachDropped(again));
    EXPECT_EQ(bar->attachments(), (QStringList{inside, outside}));

    // Ctrl+V attaches an image only when the clipboard holds no text and no file.
    auto *withText = new QMimeData;
    withText->setText(QStringLiteral("words"));
    withText->setImageData(QImage::fromData(pngBytes()));
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QApplication::clipboard()->setMimeData(withText);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(bar->attachments().size(), 2);
    EXPECT_EQ(draft(), QStringLiteral("words"));
    bar->setDraft(QString());
    QApplication::clipboard()->setImage(QImage::fromData(pngBytes()));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(bar->attachments().size(), 3);
    const QFileInfo pasted(bar->attachments().at(2));
    EXPECT_EQ(pasted.absolutePath(), images.folder());
    EXPECT_TRUE(pasted.fileName().startsWith(QStringLiteral("image-")));
    // Pasted images may show private content, so neither the group nor other users may read the
    // folder.
    EXPECT_EQ(QFileInfo(images.folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(draft().isEmpty());

    // Resting on a chip shows its preview; a late hide from another chip leaves it open.
    auto *row = bar->findChild<ComposerAttachmentRow *>();
    ASSERT_TRUE(row->isVisible());
    // The hover is sent to the chip directly, so the check does not depend on where the real
    // pointer is.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(2, 2), QPointF(2, 2), QPointF(-1, -1));
    QApplication::sendEvent(row->chip(2), &enter);
    QTRY_COMPARE(row->previewed(), std::optional<QString>(pasted.filePath()));
    ASSERT_TRUE(row->previewPopup() && row->previewPopup()->isVisible());
    EXPECT_EQ(row->previewPopup()->width(), ComposerAttachmentRow::previewWidth);
    // The preview moves to another file, then the hide meant for the pasted image comes in late. A
    // hide counts just for the file now previewed, so it must be ignored here.
    row->preview(outside, true);
    row->preview(pasted.filePath(), false);
    EXPECT_EQ(row->previewed(), std::optional<QString>(outside));

    // The chip's remove button takes the file away, and its open preview with it; the chip
    // goes once that click is over, not inside it.
    QPointer<QWidget> removed(row->chip(1));
    QTest::mouseClick(row->removeButton(1), Qt::LeftButton);
    EXPECT_EQ(bar->attachments(), (QStringList{inside, pasted.filePath()}));
    EXPECT_EQ(row->previewed(), std::nullopt);
    EXPECT_TRUE(removed) << "deleted inside its own click";
    // Widgets given to deleteLater wait for the event loop. This runs those pending deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(removed);
    EXPECT_FALSE(row->previewPopup()->isVisible());

    // Files alone can be sent; the message is then empty.
    QSignalSpy sent(bar.get(), &ChatComposerBar::submitted);
    EXPECT_TRUE(bar->hasContent());
    bar->send();
    ASSERT_EQ(sent.count(), 1);
    const auto payload = ChatPromptEnvelope::unpack(sent.at(0).at(0).value<ComposerSubmission>().outgoing);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->message, QString());
    ASSERT_EQ(payload->attachments.size(), 2u);
    // A file inside the project is sent with its path relative to the project folder, not the
    // absolute one it was attached by.
    EXPECT_EQ(payload->attachments[0].path, QStringLiteral("src/a.txt"));
    EXPECT_TRUE(bar->attachments().isEmpty());
    EXPECT_FALSE(row->isVisible());

    // Closing the chat removes its pasted images.
    images.releaseSurface(surface);
    EXPECT_FALSE(pasted.exists());
}

TEST_F(ComposerTest, AttachedImageAndPdfShowAsChipsWithTheirThumbnails)
{
    const QString picture = env.path(QStringLiteral("shot.png"));
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes());
    }
    const QString pdf = env.path(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        // The painter is declared after the writer and so is destroyed first. That ends the
        // painting, and the PDF is complete when the block closes and the file is attached.
        painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::red);
    }
    ASSERT_TRUE(bar->addAttachment(picture));
    ASSERT_TRUE(bar->addAttachment(pdf));

    auto *row = bar->findChild<ComposerAttachmentRow *>();
    // The row's chips as it shows them (those it replaced go on a later turn).
    ASSERT_TRUE(row->chip(0) && row->chip(1));
    EXPECT_EQ(row->chip(2), nullptr);
    const QList<AttachmentChip *> chips{row->chip(0), row->chip(1)};
    EXPECT_EQ(row->chip(0)->path(), picture);
    EXPECT_EQ(row->chip(1)->path(), pdf);
    for (AttachmentChip *chip : chips) {
        auto *thumbnail = chip->findChild<AttachmentThumbnail *>();
        ASSERT_TRUE(thumbnail) << chip->path().toStdString();
        // The thumbnail need not be ready when the chip appears, so the test waits for it.
        EXPECT_TRUE(waitUntil([&] { return thumbnail->hasImage(); })) << chip->path().toStdString();
    }

    // The remove button of the real chip still takes the file away.
    static_cast<QAbstractButton *>(row->removeButton(0))->click();
    EXPECT_EQ(bar->attachments(), QStringList{pdf});
    // Indexes follow the chips now shown: the PDF moves from 1 to 0 at once, even if the removed
    // chip object still awaits deletion.
    ASSERT_TRUE(row->chip(0));
    EXPECT_EQ(row->chip(0)->path(), pdf);
    EXPECT_EQ(row->chip(1), nullptr);
}

TEST_F(ComposerTest, QueueEntriesActAndEditKeepsWrappersAndFiles)
{
    const QString file = project.path + QStringLiteral("/shot.png");
    // Three layers, from the inside out: the envelope with the message and its file, the handoff
    // with one earlier message, and the plan briefing. The checks after the send unwrap them in
    // the opposite order.
    const QString queuedText = ChatModeBriefing::wrap(
        ChatMode::plan, false,
        ConversationHandoff::wrap(std::vector<ConversationHandoff::Message>{{"user", "before"}},
                                  ChatPromptEnvelope::wrap(QStringLiteral("queued words"), {{"shot.png", "shot.png"}})));
    const ComposerQueuedPrompt a{QUuid::createUuid(), QStringLiteral("plain"), std::nullopt};
    const ComposerQueuedPrompt b{QUuid::createUuid(), queuedText, QStringLiteral("opus")};
    bar->setQueue({a, b});
    auto *section = bar->findChild<ComposerQueueSection *>();
    EXPECT_FALSE(section->isVisible());  // no session, no queue
    bar->setHasSession(true);
    EXPECT_TRUE(section->isVisible());
    const auto labels = section->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *l : labels)
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Queue 1/2")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Queue 2/2")));
    // The label shows the user's own words, freed from all three layers.
    EXPECT_TRUE(texts.contains(QStringLiteral("queued words")));

    QSignalSpy now(bar.get(), &ChatComposerBar::queueSendNow);
    QSignalSpy edit(bar.get(), &ChatComposerBar::queueEdit);
    QSignalSpy remove(bar.get(), &ChatComposerBar::queueRemove);
    // Without a store there is nowhere to fork to: no fork button.
    EXPECT_EQ(section->findChild<QueueForkButton *>(), nullptr);
    const auto buttons = section->buttons(1);
    ASSERT_EQ(buttons.size(), 3u);
    // Clicking does not change the queue by itself. The bar just reports the entry's id, so after
    // all three clicks both entries are still there.
    for (IconButton *button : buttons)
        QTest::mouseClick(button, Qt::LeftButton);
    for (QSignalSpy *spy : {&now, &edit, &remove}) {
        ASSERT_EQ(spy->count(), 1);
        EXPECT_EQ(spy->at(0).at(0).value<QUuid>(), b.id);
    }
    // The surface takes the entry out as its remove button is clicked: the entry goes once
    // that click is over, not inside it.
    const auto dropped = QObject::connect(bar.get(), &ChatComposerBar::queueRemove, bar.get(), [&] { bar->setQueue({a}); });
    QPointer<IconButton> removing(section->buttons(1).back());
    QTest::mouseClick(removing, Qt::LeftButton);
    EXPECT_TRUE(removing) << "deleted inside its own click";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(removing);
    QObject::disconnect(dropped);

    // The surface took the prompt out of the session and hands it back.
    type(QStringLiteral("typed"));
    // Restoring twice shows what adds up and what does not: the message is appended on a new line
    // each time, while the file is attached once.
    bar->restoreQueuedPrompt(queuedText);
    bar->restoreQueuedPrompt(queuedText);
    EXPECT_EQ(draft(), QStringLiteral("typed\nqueued words\nqueued words"));
    // The envelope held the relative path "shot.png". It is resolved against the project folder on
    // the way back.
    EXPECT_EQ(bar->attachments(), QStringList{file});
    EXPECT_TRUE(bar->editor()->hasFocus());

    QSignalSpy sent(bar.get(), &ChatComposerBar::submitted);
    bar->send();
    ASSERT_EQ(sent.count(), 1);
    const auto s = sent.at(0).at(0).value<ComposerSubmission>();
    EXPECT_TRUE(s.carriesWrappers);
    // The mode comes from the restored prompt's briefing, as the test has not set the bar to plan
    // mode.
    EXPECT_EQ(ChatModeBriefing::mode(s.outgoing), ChatMode::plan);
    const auto handoff = ConversationHandoff::unpack(ChatModeBriefing::stripped(s.outgoing));
    ASSERT_TRUE(handoff);
    // Two restores of the same prompt still leave one earlier message in the handoff, not two.
    EXPECT_EQ(handoff->messages.size(), 1u);
    const auto envelope = ChatPromptEnvelope::unpack(handoff->currentRequest);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->message, QStringLiteral("typed\nqueued words\nqueued words"));
    EXPECT_EQ(envelope->attachments.size(), 1u);

    // Only that one send carries them.
    sendText(QStringLiteral("next"));
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent.at(1).at(0).value<ComposerSubmission>().outgoing, QStringLiteral("next"));
}

TEST_F(ComposerTest, ToolbarFollowsAgentModeAndWork)
{
    // The chips are told apart by position alone: mode, permission, effort. A new chip in the
    // toolbar changes this count and may shift the indexes.
    auto chips = bar->findChildren<ComposerChip *>();
    ASSERT_EQ(chips.size(), 3u);
    ComposerChip *mode = chips[0], *permission = chips[1], *effort = chips[2];
    EXPECT_EQ(permission->symbol(), QStringLiteral("shield"));  // nothing set: the CLI asks
    EXPECT_TRUE(permission->isVisible());
    EXPECT_TRUE(effort->isVisible());

    // Choosing plan mode asks the surface and writes nothing of Claude's.
    QSignalSpy modes(bar.get(), &ChatComposerBar::modeSelected);
    const auto modeActions = mode->menu()->actions();
    ASSERT_EQ(modeActions.size(), 5);
    modeActions.at(1)->trigger();
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<ChatMode>(), ChatMode::plan);
    EXPECT_FALSE(QFileInfo::exists(config.claudeSettingsPath()));
    // Choosing the entry just asked for the mode. The chips follow once the surface sets it: in
    // plan mode the permission chip is hidden and the effort chip stays.
    bar->setChatMode(ChatMode::plan);
    EXPECT_FALSE(permission->isVisible());
    EXPECT_TRUE(effort->isVisible());
    EXPECT_EQ(mode->tint(), QColor::fromRgbF(0.82f, 0.996f, 0.09f));

    // The permission chip stores the default and tells the surface.
    bar->setChatMode(ChatMode::agent);
    QSignalSpy permissions(bar.get(), &ChatComposerBar::permissionModeSelected);
    // The choice refills the menu: the entry chosen leaves it, and goes once its trigger is over.
    QPointer<QAction> chosen(permission->menu()->actions().at(1));
    chosen->trigger();
    EXPECT_TRUE(chosen) << "deleted inside its own trigger";
    // The refilled menu no longer contains the action, yet the object has to live until its
    // triggered signal has returned.
    EXPECT_FALSE(permission->menu()->actions().contains(chosen.data()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(permissions.count(), 1);
    EXPECT_EQ(config.claudePermissionMode(), QStringLiteral("acceptEdits"));
    EXPECT_EQ(permission->symbol(), QStringLiteral("pencil"));
    QSignalSpy efforts(bar.get(), &ChatComposerBar::effortSelected);
    effort->menu()->actions().at(2)->trigger();
    EXPECT_EQ(efforts.count(), 1);
    EXPECT_EQ(config.claudeEffortLevel(), QStringLiteral("high"));

    // Other agents show the session's own chips, and only with a session.
    auto *own = new QWidget;
    bar->setSessionChips(own);
    bar->setKind(SessionKind::codex);
    EXPECT_FALSE(permission->isVisible());
    EXPECT_FALSE(effort->isVisible());
    EXPECT_FALSE(own->isVisible());
    bar->setHasSession(true);
    EXPECT_TRUE(own->isVisible());

    // The stop button keeps its place while hidden.
    auto *stop = bar->findChildren<IconButton *>().at(0);
    const QRect before = stop->geometry();
    EXPECT_FALSE(stop->isVisible());
    QSignalSpy stops(bar.get(), &ChatComposerBar::stopRequested);
    bar->setWorking(true);
    EXPECT_TRUE(stop->isVisible());
    // The space is reserved while the button is hidden, so the toolbar does not jump when work
    // starts or ends.
    EXPECT_EQ(stop->geometry(), before);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(stops.count(), 1);
}

TEST_F(ComposerTest, WarningStripShowsOneLineOrNothing)
{
    auto *strip = bar->findChild<ComposerWarningStrip *>();
    EXPECT_FALSE(strip->isVisible());
    QuotaWindow window;
    window.percent = 96;
    bar->setWarning({ComposerWarning::Kind::quotaCritical, window, 0, 0});
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->height(), 26);
    // At the critical level the message adds that the limit is close. The plain warning below
    // gives the same percentage without that sentence.
    EXPECT_EQ(strip->message(), QStringLiteral("Session (5 h) quota at 96 %. The limit is close."));
    EXPECT_EQ(strip->tone(), QColor::fromRgbF(0.97f, 0.44f, 0.44f));
    bar->setWarning({ComposerWarning::Kind::agentNotConnected, std::nullopt, 0, 0});
    EXPECT_EQ(strip->message(), QStringLiteral("This agent is not connected"));
    bar->setWarning({});
    EXPECT_FALSE(strip->isVisible());

    // A language change retranslates the live bar in place.
    bar->setWarning({ComposerWarning::Kind::quotaWarning, window, 0, 0});
    bar->setHasSession(true);
    bar->setQueue({{QUuid::createUuid(), QStringLiteral("next"), std::nullopt}});
    QSignalSpy changed(&L10n::shared(), &L10n::languageChanged);
    L10n::shared().setPreference(QStringLiteral("fr"));
    ASSERT_EQ(changed.count(), 1);
    // French puts a no-break space before the percent sign, so the text differs from the English
    // in more than its words.
    EXPECT_EQ(strip->message(), QString::fromUtf8("Quota Session (5 h) \u00e0 96\u00a0%."));
    EXPECT_TRUE(bar->editor()->placeholderText().startsWith(QStringLiteral("Demandez")));
    QStringList texts;
    for (QLabel *label : bar->findChild<ComposerQueueSection *>()->findChildren<QLabel *>())
        texts << label->text();
    // "File" is the French word for a queue. This is the translated "Queue 1/1" and has nothing to
    // do with attached files.
    EXPECT_TRUE(texts.contains(QStringLiteral("File 1/1")));
    // The language belongs to a shared object that outlives this test, so it has to go back to
    // English for the tests that follow.
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(strip->message(), QStringLiteral("Session (5 h) quota at 96 %."));
}

} // namespace

namespace {

// Ctrl+Shift+J reaches a composer from anywhere in its window, also with two chats side by side.
TEST(ComposerFocus, CtrlShiftJFocusesTheComposersOfTheWindowInTurn)
{
    TempHome env;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    // Both bars are built without any services, which moving the focus does not need.
    auto *left = new ChatComposerBar({}, &window);
    auto *right = new ChatComposerBar({}, &window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(left);
    layout->addWidget(right);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(kavrit::test::waitForActive(&window));
    // Starts outside both composers, so the first key press has to reach one of them from a
    // foreign widget.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    QTest::keyClick(other, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *first = QApplication::focusWidget();
    // Which composer comes first is left open. What counts is that the second press moves on to
    // the other one.
    EXPECT_TRUE(first == left->editor() || first == right->editor());
    QTest::keyClick(first, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *second = QApplication::focusWidget();
    EXPECT_TRUE(second == left->editor() || second == right->editor());
    EXPECT_NE(first, second);
}

} // namespace

namespace kavrit::test {
namespace {

class ComposerForkTest : public StoreTest {};

// With the store, a queued prompt's fork button sends it in a new chat and the entry leaves
// the queue once that is done.
TEST_F(ComposerForkTest, ForkedPromptStartsAChatAndLeavesTheQueue)
{
    // The bar keeps a pointer to the store, so the store is declared first and destroyed last.
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    ChatComposerBar bar(ChatComposerBar::Services{nullptr, nullptr, store.get()});
    bar.setProject(project, QUuid::createUuid());
    // The queue section needs a session before it shows its entries.
    bar.setHasSession(true);
    const QUuid id = QUuid::createUuid();
    bar.setQueue({{id, ChatPromptEnvelope::wrap(QStringLiteral("Look at the parser"), {}), std::nullopt}});
    auto *fork = bar.findChild<QueueForkButton *>();
    ASSERT_NE(fork, nullptr);
    QSignalSpy removed(&bar, &ChatComposerBar::queueRemove);
    const size_t before = store->sessions().size();
    fork->click();
    ASSERT_NE(fork->popover(), nullptr);
    fork->popover()->forkAlongside();
    // Checked straight after the call with no waiting, so the new chat must be in the store by the
    // time forkAlongside returns.
    EXPECT_EQ(store->sessions().size(), before + 1);
    ASSERT_EQ(removed.count(), 1);
    // The bar asks for the removal by id and leaves the queue itself to the surface, as with the
    // entry's remove button.
    EXPECT_EQ(removed.at(0).at(0).value<QUuid>(), id);
}

} // namespace
} // namespace kavrit::test
