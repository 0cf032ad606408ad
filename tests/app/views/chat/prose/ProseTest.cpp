/*
 * Checks how markdown becomes laid-out text and how a reader selects and copies it. The layout
 * tests parse a string into blocks, build a document and compare its plain text, character formats
 * and ranges. The cache tests count builds to tell a reused document from a new one, and the view
 * tests count layout passes in the same way. The chain tests put three message views in one real
 * window and send them mouse events, so that a selection begun in one view runs through its
 * neighbours.
 */
#include "app/views/chat/prose/ChatProseLayout.h"
#include "app/views/chat/prose/ChatProseView.h"
#include "app/views/chat/prose/ChatSelectionChain.h"
#include "tests/support/Clipboard.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace kavrit::test {
namespace {

// Parses directly, without the render cache, so every call gives a document of its own even for
// equal text.
ChatProseLayout layoutOf(const QString &markdown)
{
    return ChatProseLayout(MarkdownBlocks::parse(markdown));
}

// Takes a character index as in plainText(). A cursor's charFormat() describes the character
// before it, so the cursor goes one further: index 0 is read from position 1.
QTextCharFormat formatAt(const ChatProseLayout &layout, int position)
{
    QTextCursor cursor(layout.text.get());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

TEST(ChatProseLayout, SeparatorsMarkersAndStyles)
{
    // Items of one list are joined by a single line break, while a list and its neighbouring
    // paragraph are two breaks apart. The marker and its text are held together by a no-break
    // space.
    EXPECT_EQ(layoutOf("- a\n- b\n\nafter").plainText(), QStringLiteral("\u2022\u00A0a\n\u2022\u00A0b\n\nafter"));
    EXPECT_EQ(layoutOf("before\n\n- a").plainText(), QStringLiteral("before\n\n\u2022\u00A0a"));
    EXPECT_EQ(layoutOf("-  [X] done\n-   [ ] open").plainText(), QStringLiteral("\u2611\u00A0done\n\u2610\u00A0open"));
    const ChatProseLayout done = layoutOf("- [x] done");
    EXPECT_EQ(formatAt(done, 0).foreground().color(), ChatProseColors::green());
    EXPECT_EQ(ChatProseLayout({MarkdownBlock::bullet("first", true, std::nullopt)}).plainText(),
              QStringLiteral("1.\u00A0first"));

    // Headings take no inline markdown; paragraphs do.
    EXPECT_EQ(layoutOf("# A *b*").plainText(), "A *b*");
    const ChatProseLayout emphasis = layoutOf("a *b*");
    EXPECT_EQ(emphasis.plainText(), "a b");
    // In "a b" the a is at 0, the space at 1 and the italic b at 2; the asterisks take up no
    // position.
    EXPECT_TRUE(formatAt(emphasis, 2).font().italic());
    // Inline code inside bold text is monospaced in the accent colour, not bold.
    const ChatProseLayout code = layoutOf("**x `y` z**");
    EXPECT_EQ(code.plainText(), "x y z");
    EXPECT_TRUE(formatAt(code, 0).font().bold());
    const QTextCharFormat y = formatAt(code, 2);
    EXPECT_FALSE(y.font().bold());
    EXPECT_EQ(y.foreground().color(), ChatProseColors::accent());
    EXPECT_EQ(y.font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    // An empty code line keeps its height as one space; ranges cover each decorated block.
    const ChatProseLayout decorated = layoutOf("> q\n\n```\na\n\nb\n```\n\n---");
    EXPECT_EQ(decorated.plainText(), "q\n\na\n \nb\n\n ");
    EXPECT_EQ(decorated.quoteRanges, (std::vector<ChatProseLayout::Range>{{0, 1}}));
    EXPECT_EQ(decorated.codeRanges, (std::vector<ChatProseLayout::Range>{{3, 5}}));
    EXPECT_EQ(decorated.ruleRanges, (std::vector<ChatProseLayout::Range>{{10, 1}}));
}

// A table is a segment of its own, so text around it falls into separate documents. A message that
// is only a table gives one segment, with no empty text before or after.
TEST(ChatProseSegment, TablesSplitTheText)
{
    const QString table = "| h | i |\n|---|---|\n| 1 | 2 |";
    EXPECT_EQ(MarkdownRenderCache::blocks(table).size(), 1u);
    EXPECT_TRUE(MarkdownRenderCache::blocks(table).front().isTable());
    const auto three = MarkdownRenderCache::blocks("before\n\n" + table + "\n\nafter");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].layout().plainText(), "before");
    EXPECT_TRUE(three[1].isTable());
    EXPECT_EQ(three[2].layout().plainText(), "after");
}

TEST(MarkdownRenderCache, ServesTheSameDocumentsAndEvictsTheOldest)
{
    MarkdownRenderCache::clear();
    // The counter runs on across calls, so only differences from a value read beforehand mean
    // anything.
    const int before = MarkdownRenderCache::builds();
    const auto first = MarkdownRenderCache::blocks("message 0");
    // Compares the document pointers, not their contents: a hit must hand out the very same
    // document.
    EXPECT_EQ(MarkdownRenderCache::blocks("message 0").front().layout().text, first.front().layout().text);
    // The same string read as plain text is a separate entry, which makes two builds in all for
    // the three calls so far.
    EXPECT_NE(MarkdownRenderCache::plainText("message 0").front().layout().text, first.front().layout().text);
    EXPECT_EQ(MarkdownRenderCache::builds() - before, 2);
    // User text keeps inline markdown but no block structure.
    EXPECT_EQ(MarkdownRenderCache::plainText("# not a *heading*").front().layout().plainText(), "# not a heading");

    // Starts from an empty cache, so that m0 is certain to be the oldest entry.
    MarkdownRenderCache::clear();
    for (int i = 0; i < MarkdownRenderCache::capacity; ++i)
        MarkdownRenderCache::blocks(QStringLiteral("m%1").arg(i));
    const int full = MarkdownRenderCache::builds();
    // This hit does not make m0 any younger: the next insertion still evicts it. Eviction goes by
    // order of insertion, not by last use.
    MarkdownRenderCache::blocks("m0");
    EXPECT_EQ(MarkdownRenderCache::builds(), full);   // still cached
    MarkdownRenderCache::blocks("m160");               // the 161st evicts m0
    EXPECT_EQ(MarkdownRenderCache::size(), MarkdownRenderCache::capacity);
    // m1 is still held, so the count stays at full + 1, the one build made for m160. Asking for m0
    // below builds it again and gives full + 2.
    MarkdownRenderCache::blocks("m1");
    EXPECT_EQ(MarkdownRenderCache::builds(), full + 1);
    MarkdownRenderCache::blocks("m0");
    EXPECT_EQ(MarkdownRenderCache::builds(), full + 2);
}

TEST(ChatSelectableProse, InstallsOnlyANewDocumentAndLaysOutOnlyForANewWidth)
{
    ChatSelectableProse view;
    view.resize(400, 100);
    const ChatProseLayout layout = MarkdownRenderCache::blocks("Some text\n\n```\ncode\n```").front().layout();
    view.setProseLayout(layout);
    view.setSelection(0, 4);
    // The cache returns the document already installed, so the view has nothing to replace and the
    // selection survives.
    view.setProseLayout(MarkdownRenderCache::blocks("Some text\n\n```\ncode\n```").front().layout());
    EXPECT_EQ(view.selection(), (std::pair<int, int>{0, 4}));   // same document: untouched
    view.setProseLayout(layoutOf("Some text\n\n```\ncode\n```"));
    EXPECT_EQ(view.selection(), (std::pair<int, int>{0, 0}));   // equal text, new document

    // Lays the text out for 400, the width the view already has. Painting twice and asking for the
    // same width again must then add no layout pass.
    const int h = view.heightForWidth(400);
    const int passes = ChatSelectableProse::layoutPasses();
    view.grab();
    view.grab();
    EXPECT_EQ(view.heightForWidth(400), h);
    EXPECT_EQ(ChatSelectableProse::layoutPasses(), passes);
    // A code block makes the view 12 taller than its text.
    EXPECT_EQ(h, static_cast<int>(std::ceil(view.proseLayout().text->size().height())) + 12);
    ChatSelectableProse plain;
    plain.setProseLayout(layoutOf("no code"));
    EXPECT_EQ(plain.heightForWidth(300), static_cast<int>(std::ceil(plain.proseLayout().text->size().height())));
}

// A click opens web links only; other schemes in an agent's text are shown, never run.
TEST(ChatSelectableProse, OnlyWebLinksOpen)
{
    const struct {
        const char *link;
        bool opens;
    } cases[] = {
        {"https://example.com/docs", true},   {"http://localhost:5173/", true},  {"HTTPS://Example.com", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},    {"vscode://open?x", false},
        {"mailto:a@b.c", false},              {"https:/no-host", false},         {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatSelectableProse::opensLink(QString::fromLatin1(c.link)), c.opens) << c.link;
}

// Three messages in one column, all registered with one chain. The window owns the views and the
// vector only points at them. Members are destroyed in reverse order, so the chain goes before the
// window deletes the views.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *column = new QVBoxLayout(&window);
        column->setSpacing(10);
        for (int i = 0; i < 3; ++i) {
            auto *view = new ChatSelectableProse(&window);
            view->setProseLayout(layoutOf(QStringLiteral("Message %1 text").arg(i + 1)));
            // Differs from the rendered text, so a test can tell which of the two was copied.
            view->setMessageText(QStringLiteral("raw %1").arg(i + 1));
            chain.registerView(view);
            column->addWidget(view);
            views.push_back(view);
        }
        // Positions and visibility must be real before a test maps points between views, hence the
        // shown window and the turn of the event loop.
        window.resize(400, 300);
        window.show();
        QApplication::processEvents();
    }

    void press(ChatSelectableProse *view, const QPoint &pos)
    {
        QMouseEvent event(QEvent::MouseButtonPress, pos, view->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // The move goes to the view that was pressed, even when the point lies over another one, as it
    // does while a button is held. A move event names no button of its own; the held one is in the
    // button state.
    void drag(ChatSelectableProse *from, const QPoint &global)
    {
        QMouseEvent event(QEvent::MouseMove, from->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(from, &event);
    }

    QWidget window;
    ChatSelectionChain chain;
    std::vector<ChatSelectableProse *> views;
};

TEST_F(ChainTest, DragUpAndDownAcrossMessages)
{
    EXPECT_EQ(chain.orderedViews(), (QList<ChatSelectableProse *>{views[0], views[1], views[2]}));
    // Press after "Message 3" and drag above the first message.
    const QPoint pressAt(views[2]->width() - 1, 5);
    press(views[2], pressAt);
    // The text index the press landed on. It stays fixed during the drag, and the pressed view is
    // selected from it towards the pointer.
    const int anchor = chain.anchorIndex();
    drag(views[2], views[0]->mapToGlobal(QPoint(0, -5)));
    EXPECT_EQ(views[2]->selection(), (std::pair<int, int>{0, anchor}));
    EXPECT_EQ(views[1]->selection(), (std::pair<int, int>{0, views[1]->textLength()}));
    EXPECT_EQ(views[0]->selection(), (std::pair<int, int>{0, views[0]->textLength()}));
    // Each of the first two messages has 14 characters and is followed by two breaks, 16 in all,
    // so the third starts at 32. With the anchor at its end, 14, the whole 46 characters are
    // expected.
    EXPECT_EQ(chain.selectedText().toStdString(),
              QStringLiteral("Message 1 text\n\nMessage 2 text\n\nMessage 3 text").left(32 + anchor).toStdString());

    // Copying from one view takes the text of the whole chain, not just that view's part.
    EXPECT_EQ(copiedText(window.windowHandle(), [&] { views[2]->copy(); }, chain.selectedText()), chain.selectedText());

    // A new press clears the others; dragging down from the first into the third.
    press(views[0], QPoint(0, 5));
    EXPECT_EQ(chain.anchorIndex(), 0);
    EXPECT_FALSE(chain.hasSelection()) << chain.selectedText().toStdString();
    drag(views[0], views[2]->mapToGlobal(QPoint(views[2]->width() - 1, views[2]->height() / 2)));
    // Dragging down reverses the roles: the pressed view is selected from the anchor to its end,
    // the last one from its start to the pointer.
    EXPECT_EQ(views[0]->selection(), (std::pair<int, int>{0, views[0]->textLength()}));
    EXPECT_EQ(views[2]->selection().first, 0);
    EXPECT_GT(views[2]->selection().second, 0);

    // Back inside the anchor: the view's own selection takes over.
    EXPECT_FALSE(chain.extendDrag(views[0]->mapToGlobal(QPoint(5, 5))));
    // A view no longer shown takes no part.
    views[1]->hide();
    EXPECT_EQ(chain.orderedViews().size(), 2);
}

TEST_F(ChainTest, ContextMenuOffersWhatThereIs)
{
    // With no message text, selection or chain there is nothing to offer, and null is returned
    // instead of an empty menu.
    ChatSelectableProse lonely;
    EXPECT_EQ(lonely.buildContextMenu(), nullptr);

    // The caller owns the menu that is returned.
    std::unique_ptr<QMenu> menu(views[0]->buildContextMenu());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);   // only "Copy text"
    // Copies the raw message, "raw 1", not the rendered "Message 1 text".
    EXPECT_EQ(copiedText(window.windowHandle(), [&] { menu->actions().first()->trigger(); }, "raw 1"), "raw 1");

    // The conversation comes from a function, and the menu is built again afterwards, since the
    // first one was made before there was a selection or a conversation.
    chain.setConversation([] { return QStringLiteral("whole"); });
    views[0]->setSelection(0, 3);
    menu.reset(views[0]->buildContextMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(copiedText(window.windowHandle(), [&] { menu->actions().last()->trigger(); }, "whole"), "whole");
}

} // namespace
} // namespace kavrit::test
