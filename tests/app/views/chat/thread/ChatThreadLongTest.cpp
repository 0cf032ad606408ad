/*
 * Checks the chat thread at a length where only rows near the view get widgets. A fixture
 * conversation is repeated into hundreds of rows, shown in a real window and scrolled, changed,
 * resized or extended, while the tests compare row positions with the scroll position. Row heights
 * are measured over time, so a test waits until the rows are measured before it trusts a position.
 * The last tests cover the typing out of answers: its step size, its end signal and which answers
 * it applies to.
 */
#include "app/views/chat/thread/ChatThreadRows.h"
#include "app/views/chat/thread/ChatThreadView.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// Measuring a long thread runs in idle slices of the GUI thread; on a loaded machine with a
// sanitised build it takes seconds, so the wait for it is only a safety net.
constexpr int kMeasuredMs = 60000;

using TranscriptFeed::Role;

// The fixture conversation (bubbles, an activity group, a sub-agent block, failed and passing
// commands) repeated, every copy with ids of its own.
QStringList longThread(int copies)
{
    // Repeats the fixture line by line; each copy gets its number added to the ids.
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/chat/claude-thread.jsonl"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList base = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Matches an id only as a whole quoted value, so ordinary text is left alone. Every mention
    // within a copy changes alike, which keeps references between its lines intact: "a3" becomes
    // "a3_0" in the first copy and "a3_1" in the second.
    static const QRegularExpression ids(QStringLiteral(R"re("(t_[a-z0-9]+|[uars][0-9]+)")re"));
    QStringList lines;
    for (int copy = 0; copy < copies; ++copy)
        for (QString line : base)
            lines << line.replace(ids, QStringLiteral("\"\\1_%1\"").arg(copy));
    return lines;
}

ChatThread::Snapshot readAll(const QStringList &lines)
{
    return ChatThread::read(lines, TranscriptFeed::Provider::claude, 5000);
}

// A thread in a window of 760 by 900, scrolled to its end. The bar is taken from the view, so the
// view has to be declared first.
struct ShownThread {
    ChatThreadView view;
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();

    explicit ShownThread(const ChatThread::Snapshot &snapshot)
    {
        view.resize(760, 900);
        view.show();
        // The window handle is null until the native window exists, so it is tested before being
        // asked about exposure.
        EXPECT_TRUE(waitUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
        view.applySnapshot(snapshot);
        // Waits until the content is tall and the view has followed it to the bottom; a test that
        // scrolled earlier could be moved again by that.
        EXPECT_TRUE(waitUntil([&] { return bar->maximum() > 5000 && bar->value() == bar->maximum(); }));
    }

    // The first row whose bottom is below the top of the view, and its top in the view.
    std::pair<QString, int> rowAtTop() const
    {
        const ChatRowList *list = view.rowList();
        // The top edge of the viewport in the list's own coordinates. With the list scrolled by
        // 500 this is 500; a row at 480 with height 60 ends at 540, is the first one past the
        // edge, and is returned with -20.
        const int top = list->mapFrom(view.scrollArea()->viewport(), QPoint(0, 0)).y();
        for (int i = 0; i < list->count(); ++i) {
            const QString id = list->idAt(i);
            if (list->rowTop(id) + list->rowHeight(id) > top)
                return {id, list->rowTop(id) - top};
        }
        // An empty id means that no row reaches below the top edge.
        return {};
    }

    // Measured as in rowAtTop(), so its result can be compared with the offset returned there.
    int topInView(const QString &id) const
    {
        const ChatRowList *list = view.rowList();
        return list->rowTop(id) - list->mapFrom(view.scrollArea()->viewport(), QPoint(0, 0)).y();
    }

    // True once every row has been measured, including those far outside the view. Before that,
    // heights and therefore positions can still change.
    bool settled() const
    {
        for (int i = 0; i < view.rowList()->count(); ++i)
            if (!view.rowList()->isMeasured(view.rowList()->idAt(i)))
                return false;
        return true;
    }
};

TEST(ChatThreadLong, MakesOnlyTheRowsNearTheViewAndKeepsThemById)
{
    const QStringList lines = longThread(80);
    ShownThread shown(readAll(lines));
    ChatRowList *list = shown.view.rowList();
    // Far more rows than the 160 widgets allowed below; with a short thread that limit would prove
    // nothing.
    ASSERT_GT(list->count(), 400);
    EXPECT_LE(list->widgetCount(), 160);
    const QString last = list->idAt(list->count() - 1);
    ChatThreadRow *lastRow = list->existingRow(last);
    ASSERT_NE(lastRow, nullptr);
    EXPECT_TRUE(lastRow->isVisible());

    // Scrolling through it all, rows are filled anew rather than made without end; in the
    // middle, the rows of the middle are there and drawn where the list says.
    for (int step = 0; step <= 20; ++step)
        shown.bar->setValue(shown.bar->maximum() * step / 20);
    // The limit holds after 21 stops from top to bottom, so widgets are reused along the way.
    EXPECT_LE(list->widgetCount(), 160);
    shown.bar->setValue(shown.bar->maximum() / 2);
    const auto [middle, offset] = shown.rowAtTop();
    ChatThreadRow *middleRow = list->existingRow(middle);
    ASSERT_NE(middleRow, nullptr);
    EXPECT_TRUE(middleRow->isVisible());
    EXPECT_EQ(middleRow->y(), list->rowTop(middle));
    EXPECT_EQ(middleRow->height(), list->rowHeight(middle));
    // The last row's widget may have been taken for another item or just hidden; both are allowed,
    // being visible is not.
    const ChatThreadRow *lastNow = list->existingRow(last);
    EXPECT_TRUE(!lastNow || !lastNow->isVisible());
    // Rows filled anew after scrolling far show their own item.
    QHash<QString, QString> answers;
    // Row ids are the entry ids with "entry:" in front, so the answers are stored under that form.
    for (const auto &entry : shown.view.snapshot().entries)
        if (entry.role == Role::assistant)
            answers.insert(QStringLiteral("entry:") + entry.id, entry.text);
    int checked = 0;
    for (int i = 0; i < list->count(); ++i) {
        ChatThreadRow *row = list->existingRow(list->idAt(i));
        // Skips items without a widget and widgets kept but not on show, whose content does not
        // matter.
        if (!row || !row->isVisible())
            continue;
        EXPECT_EQ(row->objectName(), list->idAt(i));
        if (answers.contains(list->idAt(i))) {
            EXPECT_EQ(row->findChild<ChatAssistantProse *>()->text(), answers.value(list->idAt(i)));
            ++checked;
        }
    }
    // Guards against a loop that found no answer in view and so compared nothing.
    EXPECT_GT(checked, 0);

    // A new line keeps the rows shown, and the reader where they were.
    QStringList grown = lines;
    grown << QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"one more"},"uuid":"extra"})");
    shown.view.applySnapshot(readAll(grown));
    QApplication::processEvents();
    // The same widget at the same offset: adding a line at the end neither rebuilds nor shifts
    // what is being read.
    EXPECT_EQ(list->existingRow(middle), middleRow);
    EXPECT_EQ(shown.topInView(middle), offset);
    // The reader is in the middle, so the new entry is counted as unseen instead of pulling the
    // view down.
    EXPECT_EQ(shown.view.unseenUpdates(), 1);
    EXPECT_EQ(shown.view.rowOrder().size(), list->count());
    EXPECT_EQ(shown.view.rowOrder().back(), QStringLiteral("entry:extra"));
}

// Rows above the reader that grow or shrink, measured at once (near the view) or later (far
// above), never move the row the reader looks at.
TEST(ChatThreadLong, TheReaderDoesNotMoveWhenRowsAboveChangeHeight)
{
    const ChatThread::Snapshot snapshot = readAll(longThread(80));
    ShownThread shown(snapshot);
    ChatRowList *list = shown.view.rowList();
    shown.bar->setValue(shown.bar->maximum() / 2);
    // All rows must be measured first, or a late measurement could be mistaken for the effect of a
    // changed text.
    ASSERT_TRUE(waitUntil([&] { return shown.settled(); }, kMeasuredMs));
    const auto [anchor, offset] = shown.rowAtTop();
    const int anchorIndex = list->indexOf(anchor);
    // Leaves room for the cases that start looking 60 rows above the anchor.
    ASSERT_GT(anchorIndex, 100);

    struct Case {
        const char *what;
        int rowsAbove;
        QString text;
    };
    const QString longText = QStringLiteral("A much longer answer that wraps over many lines. ").repeated(30);
    // The order matters, as each case builds on the one before. The two far cases find the same
    // entry, made long and then short, and so do the two near ones; each change therefore alters
    // the height.
    const std::vector<Case> cases{
        {"near, taller", 2, longText},
        {"far, taller", 60, longText},
        {"far, shorter", 60, QStringLiteral("Short.")},
        {"near, shorter", 2, QStringLiteral("Short.")},
    };
    // Carried through all cases and never reset, so earlier changes stay in place.
    ChatThread::Snapshot changed = snapshot;
    for (const Case &c : cases) {
        // The nearest assistant entry at least that many rows above the anchor.
        QString target;
        // Walks upwards from the starting row until an assistant entry is found, since rows of
        // other kinds have no text to swap here.
        for (int i = anchorIndex - c.rowsAbove; i >= 0 && target.isEmpty(); --i) {
            const QString id = list->idAt(i);
            for (auto &entry : changed.entries)
                if (QStringLiteral("entry:") + entry.id == id && entry.role == Role::assistant) {
                    entry.text = c.text;
                    target = id;
                }
        }
        ASSERT_FALSE(target.isEmpty()) << c.what;
        const int before = list->rowHeight(target);
        shown.view.applySnapshot(changed);
        ASSERT_TRUE(waitUntil([&] { return shown.settled(); }, kMeasuredMs)) << c.what;
        QApplication::processEvents();
        // Shows that the row really changed height; without that, an unmoved reader would say
        // nothing.
        EXPECT_NE(list->rowHeight(target), before) << c.what;
        EXPECT_EQ(shown.topInView(anchor), offset) << c.what;
    }

    // A narrower window measures every row again; the reader's row keeps its top where it was.
    const auto [row, rowOffset] = shown.rowAtTop();
    const int top = shown.topInView(row);
    shown.view.resize(560, 900);
    // Also waits for the new width: just after the resize the rows may still count as measured for
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return list->width() < 560 && shown.settled(); }, kMeasuredMs));
    QApplication::processEvents();
    EXPECT_EQ(shown.topInView(row), top);
    EXPECT_FALSE(shown.view.followsLatest());
    Q_UNUSED(rowOffset);
}

TEST(ChatThreadLong, LoadEarlierKeepsTheFirstItemAtTheTop)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written and closed before the view is pointed at the path, so that the whole transcript is
    // on disk when it is read.
    file.write(longThread(30).join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();

    ChatThreadView view;
    view.resize(760, 900);
    view.show();
    // Counts the snapshots taken over; the waits below use it to tell the first read from the one
    // that loads more.
    int applied = 0;
    QObject::connect(&view, &ChatThreadView::snapshotApplied, [&] { ++applied; });
    view.setTranscript(path, QStringLiteral("claude"));
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    // The entries fill the limit exactly, so the transcript has earlier ones left to load.
    ASSERT_EQ(int(view.snapshot().entries.size()), view.entryLimit());
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // Lets the first jump to the bottom happen before scrolling up, or it would undo the scroll.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000 && bar->value() == bar->maximum(); }));
    const QString first = view.rowOrder().front();
    const int countBefore = int(view.rowOrder().size());
    bar->setValue(0);

    view.loadEarlier();
    ASSERT_TRUE(waitUntil([&] { return applied == 2; }));
    EXPECT_GT(int(view.rowOrder().size()), countBefore);
    ChatRowList *list = view.rowList();
    // The distance of the formerly first row from the top edge. It must come out as 0, with the
    // newly loaded rows lying above the view.
    const auto topInView = [&] { return list->rowTop(first) - list->mapFrom(view.scrollArea()->viewport(), QPoint(0, 0)).y(); };
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < list->count(); ++i)
            if (!list->isMeasured(list->idAt(i)))
                return false;
        return true;
    }));
    QApplication::processEvents();
    EXPECT_EQ(topInView(), 0);
    EXPECT_FALSE(view.followsLatest());
}

TEST(ChatThreadLong, ScreenshotInTheMiddle)
{
    ShownThread shown(readAll(longThread(40)));
    ChatRowList *list = shown.view.rowList();
    shown.bar->setValue(shown.bar->maximum() / 2);
    ASSERT_TRUE(waitUntil([&] { return shown.settled(); }, kMeasuredMs));
    // Open the first group and sub-agent block in view, as a reader would.
    const int from = list->indexOf(shown.rowAtTop().first);
    // These make sure just one group and one sub-agent block are opened, and that the fixture had
    // both among the twelve rows searched.
    bool openedGroup = false;
    bool openedAgent = false;
    for (int i = from; i < list->count() && i < from + 12; ++i) {
        // Null for a row without a widget, which the casts below pass on as null.
        ChatThreadRow *row = list->existingRow(list->idAt(i));
        if (auto *group = qobject_cast<ChatActivityGroup *>(row); group && !openedGroup)
            group->setExpanded(openedGroup = true);
        if (auto *agent = qobject_cast<ChatAgentBlock *>(row); agent && !openedAgent)
            agent->setExpanded(openedAgent = true);
    }
    EXPECT_TRUE(openedGroup);
    EXPECT_TRUE(openedAgent);
    // Opened rows have new heights, so the list has to be measured again before positions are
    // compared.
    ASSERT_TRUE(waitUntil([&] { return shown.settled(); }, kMeasuredMs));
    QApplication::processEvents();
    // A settled thread does not keep measuring itself.
    int requests = -1;
    // Polls until two counts in a row agree. The start value of -1 cannot equal a count, so at
    // least two polls are made: -1 against 12, say, then 12 against 12.
    ASSERT_TRUE(waitUntil([&] {
        const int before = std::exchange(requests, list->layoutRequests());
        return before == requests;
    }));
    for (int turn = 0; turn < 10; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(list->layoutRequests(), requests);

    // Every row in view is drawn where the list placed it, and rows do not overlap.
    const int top = list->mapFrom(shown.view.scrollArea()->viewport(), QPoint(0, 0)).y();
    // One less than the smallest possible y, so the first row passes the overlap check.
    int previousBottom = -1;
    for (int i = 0; i < list->count(); ++i) {
        const QString id = list->idAt(i);
        // Leaves out rows wholly above or below the 900 high window, which need no widget.
        if (list->rowTop(id) + list->rowHeight(id) < top || list->rowTop(id) > top + 900)
            continue;
        ChatThreadRow *row = list->existingRow(id);
        ASSERT_NE(row, nullptr) << id.toStdString();
        EXPECT_TRUE(row->isVisible()) << id.toStdString();
        EXPECT_EQ(row->geometry(), QRect(0, list->rowTop(id), list->width(), list->rowHeight(id))) << id.toStdString();
        EXPECT_GE(row->y(), previousBottom) << id.toStdString();
        EXPECT_GT(row->height(), 0) << id.toStdString();
        // QRect::bottom() is the last line inside the row: at y 0 with height 40 it is 39, and the
        // next row may start at 40.
        previousBottom = row->geometry().bottom();
    }

    const QImage image = shown.view.grab().toImage();
    // The variable chooses the folder; without it the image goes beside the test program.
    const QString dir = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR")
        ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString out = QDir(dir).filePath(QStringLiteral("chat-thread-long-middle.png"));
    ASSERT_TRUE(image.save(out));
    qInfo("screenshot: %s", qPrintable(out));
}

TEST(ChatThreadReveal, TypesOutInStepsAndEndsOnce)
{
    // These values fit a step of one 54th of the length, but at least 45: 5400 / 54 is 100, 2430 /
    // 54 is exactly 45, and shorter texts stay at 45.
    EXPECT_EQ(ChatAssistantProse::revealStep(100), 45);
    EXPECT_EQ(ChatAssistantProse::revealStep(2429), 45);
    EXPECT_EQ(ChatAssistantProse::revealStep(2430), 45);
    EXPECT_EQ(ChatAssistantProse::revealStep(5400), 100);

    struct Case {
        const char *what;
        QString text;
        bool reduceMotion;
        std::vector<int> steps;
    };
    // Characters are what the reader sees: a flag of two code points counts once.
    const QString flags = QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(50);
    // For 100 characters the steps end at 45, 90 and 100, the last one cut to what is left. The 50
    // flags are 100 code points but count as 50, so they end at 45 and 50. With no steps listed,
    // the text is complete without a tick, yet the end is still signalled.
    const std::vector<Case> cases{
        {"empty", QString(), false, {}},
        {"hundred", QString(100, QLatin1Char('x')), false, {45, 90, 100}},
        {"graphemes", flags, false, {45, 50}},
        {"reduce motion", QString(100, QLatin1Char('x')), true, {}},
    };
    for (const Case &c : cases) {
        ChatAssistantProse prose(true);
        std::vector<int> steps;
        int done = 0;
        // Connected before reveal() is called, so that signals sent from inside that call are
        // counted too.
        QObject::connect(&prose, &ChatAssistantProse::revealTick, [&] { steps.push_back(prose.visibleCount()); });
        QObject::connect(&prose, &ChatAssistantProse::revealDone, [&] { ++done; });
        prose.reveal(c.text, nullptr, c.reduceMotion);
        ASSERT_TRUE(waitUntil([&] { return done > 0; })) << c.what;
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_EQ(prose.shownText(), c.text) << c.what;
        // One more turn of the event loop gives a second end signal the chance to show up.
        QApplication::processEvents();
        EXPECT_EQ(done, 1) << c.what;
    }

    // A text that grows while typed continues from what is shown.
    ChatAssistantProse prose(true);
    int done = 0;
    QObject::connect(&prose, &ChatAssistantProse::revealDone, [&] { ++done; });
    prose.reveal(QString(200, QLatin1Char('a')), nullptr, false);
    // Stops after at least one step, while part of the 200 characters is still to come.
    ASSERT_TRUE(waitUntil([&] { return prose.visibleCount() >= 45; }));
    const int shown = prose.visibleCount();
    prose.reveal(QString(300, QLatin1Char('a')), nullptr, false);
    // Passing the longer text does not restart at zero or jump ahead; the count goes on from where
    // it stood.
    EXPECT_EQ(prose.visibleCount(), shown);
    // Two calls but one end signal, as the first text was replaced before it had been typed out.
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    EXPECT_EQ(prose.visibleCount(), 300);
}

TEST(ChatThreadReveal, OnlyAnswersArrivingAfterTheFirstReadAreTypedOut)
{
    const QStringList lines = longThread(1);
    // A transcript line with two places to fill, the text and then the id.
    const QString answer = QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"assistant","message":{"content":[{"type":"text","text":"%1"}]},"uuid":"%2"})");
    // Runs the same steps with the engine stopped and running; only the stopped case types the new
    // answer out.
    for (const bool engine : {false, true}) {
        ChatThreadView view;
        view.resize(760, 900);
        view.show();
        view.setEngineRunning(engine);
        view.applySnapshot(readAll(lines));
        // Answers in the first snapshot count as revealed from the start, which keeps an opened
        // thread from typing out its history.
        EXPECT_TRUE(view.revealedIDs().contains(QStringLiteral("a3_0")));
        auto *first = qobject_cast<ChatEntryRow *>(view.row(QStringLiteral("entry:a3_0")));
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(first->findChild<ChatAssistantProse *>()->isRevealing());

        QStringList grown = lines;
        grown << answer.arg(QStringLiteral("A new answer, long enough to take a few steps to type out in full."), QStringLiteral("new"));
        view.applySnapshot(readAll(grown));
        auto *row = qobject_cast<ChatEntryRow *>(view.row(QStringLiteral("entry:new")));
        ASSERT_NE(row, nullptr);
        auto *prose = row->findChild<ChatAssistantProse *>();
        EXPECT_EQ(prose->isRevealing(), !engine) << engine;
        // With the engine running there is no typing to wait for, so the wait ends at once.
        ASSERT_TRUE(waitUntil([&] { return view.revealedIDs().contains(QStringLiteral("new")) || engine; }));
        EXPECT_EQ(prose->shownText(), prose->text());
        // Shown again after a reload, the answer is not typed out a second time.
        view.applySnapshot(readAll(grown));
        EXPECT_FALSE(prose->isRevealing());
        EXPECT_EQ(prose->shownText(), prose->text());

        // Answers of an earlier transcript the surface continues are history.
        TranscriptFeed::Entry earlier;
        earlier.id = QStringLiteral("old-answer");
        earlier.role = Role::assistant;
        earlier.text = QStringLiteral("An answer from an earlier session.");
        ChatThread::Archive archive;
        archive.entries = {earlier};
        // Archived entries arrive after the first read, yet they must appear in full like the rest
        // of the history.
        view.setArchived(archive);
        auto *old = qobject_cast<ChatEntryRow *>(view.row(QStringLiteral("entry:old-answer")));
        ASSERT_NE(old, nullptr);
        EXPECT_FALSE(old->findChild<ChatAssistantProse *>()->isRevealing());
    }
}

} // namespace
} // namespace kavrit::test
