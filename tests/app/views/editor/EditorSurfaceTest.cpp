/*
 * Drives an EditorSurfaceView through a fake host, against files written to a temporary folder. A
 * test writes a file, opens it by relative path, waits for the load to end, then checks the mode,
 * the body widget, the buttons and the bytes on disk. Loading and saving finish in the background,
 * so checks on their results come after a wait. Pins and kept drafts are recorded in a log that
 * belongs to the fixture, not to the host, so a second view can pick up what the first one left.
 */
#include "app/views/docs/SourceViewer.h"
#include "app/views/editor/EditorSurfaceView.h"
#include "app/views/editor/MarkdownPreview.h"
#include "app/views/editor/MediaPreview.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::readFile;
using kavrit::test::waitUntil;
using kavrit::test::writeFile;

namespace {

// Kept apart from the host because a view owns its host and takes it along when destroyed, while
// the counts and the draft are read afterwards.
struct HostLog {
    QString base;
    int pins = 0;
    std::optional<EditorDraft> kept;
};

// Holds a reference to the log, so the log must outlive the view that owns this host.
class FakeHost final : public EditorSurfaceHost {
public:
    explicit FakeHost(HostLog &log) : m_log(log) {}
    QString baseFolder() const override { return m_log.base; }
    void pinSurface() override { ++m_log.pins; }
    void keepDraft(const EditorDraft &draft) override { m_log.kept = draft; }
    // The exchange empties the slot while returning its value: a draft is handed out once, and a
    // second call gets nullopt.
    std::optional<EditorDraft> takeDraft() override { return std::exchange(m_log.kept, std::nullopt); }

private:
    HostLog &m_log;
};

class EditorSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override { log.base = dir.path(); }

    // Returns a view that has finished loading; nullopt opens the surface without a path. The wait
    // uses EXPECT because an ASSERT returns void and cannot stand in a function with a return
    // value.
    std::unique_ptr<EditorSurfaceView> open(const std::optional<QString> &path)
    {
        auto view = std::make_unique<EditorSurfaceView>(std::make_unique<FakeHost>(log), path);
        view->resize(1200, 600);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        return view;
    }

    // For saves that really start: isSaving() must be true as soon as save() returns. A refused
    // save would fail here, which is why the non-UTF-8 test calls save() itself.
    void saveAndWait(EditorSurfaceView &view)
    {
        view.save();
        ASSERT_TRUE(view.isSaving());
        ASSERT_TRUE(waitUntil([&] { return !view.isSaving(); }));
    }

    // Both members outlive the views, which are locals of the test bodies, so a draft handed over
    // during a view's destruction still has a log to land in.
    QTemporaryDir dir;
    HostLog log;
};

} // namespace

TEST_F(EditorSurfaceTest, TypingPinsOnceAndSavesTheDraftByteForByte)
{
    // The carriage return and the no-break space (bytes c2 a0) are here because a QTextDocument
    // does not give them back: its plain text has bare newlines and ordinary spaces. Saving that
    // text as it stands would alter bytes the user never touched.
    ASSERT_TRUE(writeFile(dir.filePath("src/notes.txt"), "line one\r\nline\xc2\xa0two"));
    auto view = open(QStringLiteral("src/notes.txt"));
    ASSERT_EQ(view->mode(), FileOpenMode::editableText());
    ASSERT_NE(view->textEditor(), nullptr);
    // isVisibleTo() asks whether the button would show if the view were shown, so the answer does
    // not depend on the window system having mapped the window.
    EXPECT_FALSE(view->saveButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->copyButton()->isVisibleTo(view.get()));

    view->textEditor()->moveCursor(QTextCursor::End);
    // The pin count follows the change from saved to unsaved, not the keystrokes: "!" makes the
    // text differ (1), backspace makes it equal again, "?" makes it differ once more (2).
    QTest::keyClicks(view->textEditor(), QStringLiteral("!"));
    EXPECT_TRUE(view->saveButton()->isVisibleTo(view.get()));
    EXPECT_EQ(log.pins, 1);
    QTest::keyClick(view->textEditor(), Qt::Key_Backspace);
    EXPECT_FALSE(view->saveButton()->isVisibleTo(view.get())) << "back to the saved text";
    QTest::keyClicks(view->textEditor(), QStringLiteral("?"));
    EXPECT_EQ(log.pins, 2) << "pinned again only because the surface became unsaved again";

    view->copyContents();
    EXPECT_EQ(QApplication::clipboard()->text(), view->draft()) << "copy takes the unsaved edits";

    saveAndWait(*view);
    EXPECT_EQ(readFile(dir.filePath("src/notes.txt")), QByteArray("line one\r\nline\xc2\xa0two?"))
        << "carriage returns and no-break spaces survive the editor";
    // After a save the loaded text catches up with the draft, and that equality is what hides the
    // save button.
    EXPECT_EQ(view->text(), view->draft());
    EXPECT_FALSE(view->saveButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->errorStrip()->isVisibleTo(view.get()));
}

TEST_F(EditorSurfaceTest, AnExternalChangeIsNotSavedOverUntilTheUserSavesAgain)
{
    const QString path = dir.filePath("a.md");
    ASSERT_TRUE(writeFile(path, "# Title\n"));
    auto view = open(QStringLiteral("a.md"));
    ASSERT_EQ(view->mode(), FileOpenMode::markdown(true));
    view->setShowingSource(true);
    ASSERT_NE(view->textEditor(), nullptr);
    view->setDraft(QStringLiteral("# Mine\n"));
    // Written behind the view's back: it loaded "# Title\n", so the disk no longer holds what the
    // edits were based on.
    ASSERT_TRUE(writeFile(path, "# Theirs\n"));

    saveAndWait(*view);
    EXPECT_TRUE(view->changedOnDisk());
    EXPECT_TRUE(view->errorStrip()->isVisibleTo(view.get()));
    EXPECT_EQ(readFile(path), QByteArray("# Theirs\n"));
    EXPECT_NE(view->draft(), view->text()) << "the edits stay";

    // With the conflict already shown, a second save counts as the user's consent and overwrites
    // "# Theirs\n".
    saveAndWait(*view);
    EXPECT_EQ(readFile(path), QByteArray("# Mine\n"));
    EXPECT_FALSE(view->changedOnDisk());

    // A failed save keeps the draft and shows the strip until a reload, which drops the edits.
    view->setDraft(QStringLiteral("# Later\n"));
    // Taking away write permission makes the save fail, while the file stays readable for the
    // reload below.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    saveAndWait(*view);
    ASSERT_TRUE(view->saveError());
    EXPECT_TRUE(view->saveButton()->isVisibleTo(view.get()));
    // The reload brings back "# Mine\n", the text of the last save that succeeded.
    view->load();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_FALSE(view->saveError());
    EXPECT_EQ(view->draft(), QStringLiteral("# Mine\n"));
}

TEST_F(EditorSurfaceTest, ANonUtf8FileCannotBeSaved)
{
    // e9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence that the newline
    // cannot continue, so the file does not decode.
    const QByteArray bytes = "caf\xe9\n";
    ASSERT_TRUE(writeFile(dir.filePath("latin.txt"), bytes));
    auto view = open(QStringLiteral("latin.txt"));
    EXPECT_FALSE(view->isEditable());
    EXPECT_EQ(view->textEditor(), nullptr);
    EXPECT_TRUE(view->readOnlyLabel()->isVisibleTo(view.get()));
    // Goes past the missing editor and calls the view directly. Events are processed before the
    // comparison so that a save, had one started, gets a chance to do its work.
    view->setDraft(QStringLiteral("replaced"));
    view->save();
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(dir.filePath("latin.txt")), bytes);
}

TEST_F(EditorSurfaceTest, StatesWithoutText)
{
    // No path: "File not found" with an empty body, and no spinner once loaded.
    auto none = open(std::nullopt);
    // A surface without a path and one whose file is gone both show an empty state; isMissing()
    // tells them apart and is true just for the second.
    auto *empty = qobject_cast<EmptyStateBlock *>(none->body());
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(none->isMissing());
    EXPECT_FALSE(none->copyButton()->isVisibleTo(none.get()));

    auto gone = open(QStringLiteral("gone.txt"));
    EXPECT_TRUE(gone->isMissing());
    EXPECT_NE(qobject_cast<EmptyStateBlock *>(gone->body()), nullptr);

    // 4 × 1024 × 1024 + 1 bytes, one more than 4 MB, so this is the smallest file that counts as
    // too large.
    ASSERT_TRUE(writeFile(dir.filePath("huge.log"), QByteArray(4'194'305, 'x')));
    auto large = open(QStringLiteral("huge.log"));
    EXPECT_EQ(large->mode(), FileOpenMode::tooLarge(4'194'305));
    EXPECT_TRUE(large->body()->findChildren<QLabel *>().size() > 0);
    bool mentionsFour = false;
    for (QLabel *label : large->body()->findChildren<QLabel *>())
        mentionsFour |= label->text().contains(QStringLiteral("weighs 4 MB"));
    EXPECT_TRUE(mentionsFour);
    EXPECT_FALSE(large->wrapButton()->isVisibleTo(large.get()));
}

TEST_F(EditorSurfaceTest, ModesPickTheirViews)
{
    QByteArray paragraphs = "# T\n";
    // 256 × 1024 + 1: the loop stops at the first size above 256 KB, which is too large to edit
    // but still far below the 4 MB at which text is no longer shown.
    while (paragraphs.size() < 262'145)
        paragraphs += "Some words of a paragraph, with `code` and **bold** text, long enough to wrap once.\n\n";
    ASSERT_TRUE(writeFile(dir.filePath("big.md"), paragraphs));
    auto big = open(QStringLiteral("big.md"));
    EXPECT_NE(qobject_cast<MarkdownPreview *>(big->body()), nullptr);
    ASSERT_NE(big->modeSwitch(), nullptr);
    // The switch's own "Source" segment asks for the body that replaces the switch: the old
    // switch goes once that click is over, not inside it.
    QPointer<QWidget> clicked(big->modeSwitch());
    const QList<QPushButton *> segments = clicked->findChildren<QPushButton *>();
    ASSERT_EQ(segments.size(), 2);
    segments.at(1)->click();
    EXPECT_NE(qobject_cast<SourceViewer *>(big->body()), nullptr) << "too large to edit: the highlighted viewer";
    EXPECT_NE(big->modeSwitch(), clicked.data());
    EXPECT_TRUE(clicked) << "deleted inside its own click";
    // Queued deletions normally wait for the event loop, which the test does not return to, so
    // they are delivered by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(clicked);

    ASSERT_TRUE(writeFile(dir.filePath("main.py"), "def f():\n    return 1\n"));
    auto source = open(QStringLiteral("main.py"));
    EXPECT_NE(qobject_cast<SourceViewer *>(source->body()), nullptr);
    EXPECT_TRUE(source->readOnlyLabel()->isVisibleTo(source.get()));
    EXPECT_EQ(source->modeSwitch(), nullptr);

    // The same size that turned huge.log into the too-large state: an SVG keeps its own surface
    // instead, with a strip in place of the source.
    ASSERT_TRUE(writeFile(dir.filePath("big.svg"), QByteArray(4'194'305, ' ')));
    auto svg = open(QStringLiteral("big.svg"));
    auto *surface = qobject_cast<SvgPreviewSurface *>(svg->body());
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->tooLargeStripShown());
    EXPECT_FALSE(surface->sourceShown());
    EXPECT_EQ(svg->modeSwitch(), nullptr);
    EXPECT_FALSE(svg->copyButton()->isVisibleTo(svg.get()));

    ASSERT_TRUE(writeFile(dir.filePath("clip.mp4"), "not really"));
    auto media = open(QStringLiteral("clip.mp4"));
    EXPECT_NE(qobject_cast<MediaPreview *>(media->body()), nullptr);
}

TEST_F(EditorSurfaceTest, EditsSurviveTheViewAndTheWrapSettingIsShared)
{
    // QSettings persist beyond a test, so the key is removed first to see the default, which is to
    // wrap, and again at the end to leave no trace for other tests.
    QSettings().remove(QStringLiteral("editor.wrap"));
    EXPECT_TRUE(EditorSurfaceView::wrapSetting());
    ASSERT_TRUE(writeFile(dir.filePath("t.txt"), "base"));
    {
        // The inner scope destroys the view, so the draft and the wrap setting checked afterwards
        // must have left it by then.
        auto view = open(QStringLiteral("t.txt"));
        view->setDraft(QStringLiteral("base edited"));
        view->toggleWrap();
    }
    ASSERT_TRUE(log.kept);
    EXPECT_FALSE(EditorSurfaceView::wrapSetting());
    // A new view with a new host: the draft can reach it just through the log and takeDraft(),
    // since "base" is still what the disk holds.
    auto again = open(QStringLiteral("t.txt"));
    EXPECT_EQ(again->draft(), QStringLiteral("base edited"));
    EXPECT_TRUE(again->saveButton()->isVisibleTo(again.get()));
    EXPECT_FALSE(again->wraps());
    EXPECT_EQ(again->textEditor()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QSettings().remove(QStringLiteral("editor.wrap"));
}
