#include "app/store/diagnostics/SeededGenerator.h"
#include "app/store/diagnostics/SelfTest.h"
#include "app/store/diagnostics/SelfTestProbes.h"
#include "tests/support/TestEnvironment.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Stand-ins for the pane classes, found by name as the real ones are.
class ProbeContainer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class ProbeTerminal : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The probes match widgets by these names, so renaming a class above without changing its text
// here would leave them with nothing to find.
const PaneProbe::Classes kFakes{"ProbeContainer", "ProbeTerminal"};

// A window with a container per rectangle, each holding `terminals` terminal views that fill it.
struct Window {
    // Parent of every widget below it, so destroying it ends the pointers in containers as well.
    QWidget window;
    QList<ProbeContainer *> containers;

    // Passing 0 or 2 terminals builds the broken cases; with 1 each container is healthy on its
    // own, and only the rectangles can cause trouble.
    explicit Window(const QList<QRect> &rects, int terminals = 1)
    {
        window.resize(1200, 800);
        for (const QRect &r : rects) {
            auto *c = new ProbeContainer(&window);
            c->setGeometry(r);
            for (int i = 0; i < terminals; ++i)
                (new ProbeTerminal(c))->setGeometry(0, 0, r.width(), r.height());
            containers << c;
        }
        window.show();
    }
};

TEST(SelfTestProbes, OverlapAllowsAOnePointSeamOnly)
{
    // An overlap has to exceed one point in both directions. A second container at (98, 98) shares
    // 2 by 2 points and fails, while one at (0, 99) shares 100 by 1 and passes.
    struct Case {
        const char *name;
        QRect second;
        bool ok;
    };
    const Case cases[] = {
        {"touching", QRect(100, 0, 100, 100), true},
        {"one-point seam", QRect(99, 0, 100, 100), true},
        {"two points across and down", QRect(98, 98, 100, 100), false},
        {"wide but one point high", QRect(0, 99, 100, 100), true},
    };
    for (const Case &c : cases) {
        Window w({QRect(0, 0, 100, 100), c.second});
        QStringList lines;
        EXPECT_EQ(SelfTestProbes::noOverlap(&w.window, kFakes, QStringLiteral("t"), lines), c.ok) << c.name;
        // The list mirrors the verdict: a line when the check fails, none when it passes.
        EXPECT_EQ(lines.isEmpty(), c.ok) << c.name;
    }

    Window w({QRect(0, 0, 100, 100), QRect(98, 98, 100, 100)});
    QStringList lines;
    // The label comes back in the line's brackets, which tells the steps of a run apart.
    SelfTestProbes::noOverlap(&w.window, kFakes, QStringLiteral("preset grille"), lines);
    ASSERT_EQ(lines.size(), 1);
    // Walk order: the later sibling is met first.
    EXPECT_EQ(lines[0], QStringLiteral("[selftest] OVERLAP(preset grille) %1=(98.0, 98.0, 100.0, 100.0) \u2229 %2=(0.0, "
                                       "0.0, 100.0, 100.0) \u2192 (98.0, 98.0, 2.0, 2.0)")
                            .arg(PaneProbe::addressText(w.containers[1]), PaneProbe::addressText(w.containers[0])));
}

TEST(SelfTestProbes, EachContainerHoldsExactlyOneTerminalHiddenOnesIncluded)
{
    // None is as wrong as two, and the line gives the number found.
    for (const auto &[terminals, ok] : {std::pair{0, false}, std::pair{1, true}, std::pair{2, false}}) {
        Window w({QRect(10, 20, 300, 200)}, terminals);
        QStringList lines;
        EXPECT_EQ(SelfTestProbes::oneTerminalPerContainer(&w.window, kFakes, QStringLiteral("c"), lines), ok);
        if (!ok) {
            EXPECT_EQ(lines, QStringList{QStringLiteral("[selftest] CONTAINER(c) %1 terminaux dans un conteneur "
                                                        "frame=(10.0, 20.0, 300.0, 200.0)")
                                             .arg(terminals)});
        }
    }

    // A hidden container is left out of the overlap and derive checks but not of this one,
    // and the dump lists it as hidden.
    Window w({QRect(0, 0, 300, 200), QRect(0, 0, 300, 200)});
    w.containers[1]->hide();
    // Takes the terminal from the hidden container alone, which makes it the one fault in the
    // window.
    qDeleteAll(w.containers[1]->findChildren<ProbeTerminal *>());
    QStringList lines;
    EXPECT_TRUE(SelfTestProbes::noOverlap(&w.window, kFakes, QStringLiteral("h"), lines));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(SelfTestProbes::oneTerminalPerContainer(&w.window, kFakes, QStringLiteral("h"), lines));
    lines.clear();
    SelfTestProbes::dumpContainers(&w.window, kFakes, lines);
    ASSERT_EQ(lines.size(), 2);
    // The hidden container comes first because it is the later sibling, and its empty list of
    // children shows the terminal is gone.
    EXPECT_EQ(lines[0], QStringLiteral("[selftest] DUMP container %1 frame=(0.0, 0.0, 300.0, 200.0) hidden=true subviews=[]")
                            .arg(PaneProbe::addressText(w.containers[1])));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("hidden=false subviews=[ProbeTerminal]")));
}

TEST(SelfTestProbes, ClipAllowsOnePointOfOverflowAndDeriveNamesAnUnfilledContainer)
{
    // A terminal 301 wide in a container of 300 is tolerated; at 302 it is reported with both
    // rectangles.
    for (const auto &[extra, ok] : {std::pair{1, true}, std::pair{2, false}}) {
        Window w({QRect(0, 0, 300, 200)});
        w.containers[0]->findChild<ProbeTerminal *>()->setGeometry(0, 0, 300 + extra, 200);
        QStringList lines;
        EXPECT_EQ(SelfTestProbes::clipsIntact(&w.window, kFakes, QStringLiteral("H drag"), lines), ok) << extra;
        if (!ok) {
            EXPECT_EQ(lines, QStringList{QStringLiteral("[selftest] CLIP(H drag) débordement ProbeTerminal frame=(0.0, "
                                                        "0.0, 302.0, 200.0) bounds=(0.0, 0.0, 300.0, 200.0)")});
        }
    }

    Window w({QRect(0, 0, 300, 200)});
    w.containers[0]->findChild<ProbeTerminal *>()->setGeometry(0, 0, 299, 200);
    QStringList lines;
    const auto records = SelfTestProbes::visibleContainers(&w.window, kFakes, lines);
    // The drifting terminal does not remove its container from the result: the record is returned
    // and the drift is only written down. Being a single point short is enough, unlike the one
    // point of overflow the clip check allows.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frame, QRectF(0, 0, 300, 200));
    EXPECT_EQ(lines, QStringList{QStringLiteral("[selftest] DERIVE ProbeTerminal frame=(0.0, 0.0, 299.0, 200.0) \u2260 "
                                                "bounds=(0.0, 0.0, 300.0, 200.0)")});

    // A container that keeps a margin names the frame it gives: only a child off that frame drifts.
    w.containers[0]->setProperty(SelfTestProbes::kContentFrameProperty, QRect(6, 4, 294, 196));
    // The margins are at the left and top: 6 + 294 = 300 and 4 + 196 = 200. The terminal covering
    // the whole container, correct without the property, is now the one that drifts.
    for (const auto &[frame, drifts] : {std::pair{QRect(6, 4, 294, 196), false}, std::pair{QRect(0, 0, 300, 200), true}}) {
        w.containers[0]->findChild<ProbeTerminal *>()->setGeometry(frame);
        lines.clear();
        SelfTestProbes::visibleContainers(&w.window, kFakes, lines);
        EXPECT_EQ(lines.size(), drifts ? 1 : 0) << lines.join(u'\n').toStdString();
    }
}

// Without a window there are no two containers to collide, so the overlap check passes. The other
// two report failure but write no line, so a caller has to look at the verdict and not just at the
// list.
TEST(SelfTestProbes, WithoutAWindowOnlyTheOverlapCheckPasses)
{
    QStringList lines;
    EXPECT_TRUE(SelfTestProbes::noOverlap(nullptr, kFakes, QStringLiteral("x"), lines));
    EXPECT_FALSE(SelfTestProbes::oneTerminalPerContainer(nullptr, kFakes, QStringLiteral("x"), lines));
    EXPECT_FALSE(SelfTestProbes::clipsIntact(nullptr, kFakes, QStringLiteral("x"), lines));
    SelfTestProbes::dumpContainers(nullptr, kFakes, lines);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(SeededGenerator, DrawsReplayFromTheSeed)
{
    SeededGenerator one(1);
    // Pins a concrete draw, so a change to the algorithm shows up even if it stays consistent with
    // itself.
    EXPECT_EQ(one.next(10), 4u);

    SeededGenerator a(7), b(7);
    // A bound of 1 can only give 0, yet it must use up a step, or the draws after it would depend
    // on the bound.
    EXPECT_EQ(a.next(1), 0u);
    b.next();
    EXPECT_EQ(a.state(), b.state()); // a bound of 1 still takes one step

    const std::vector<int> none;
    // An empty list gives no element and, unlike a bound of 1, leaves the state alone.
    EXPECT_FALSE(a.randomElement(none).has_value());
    EXPECT_EQ(a.state(), b.state());
    const std::vector<int> three{10, 20, 30};
    // Taken before the pick moves a on, so c repeats the very draw that randomElement() makes: one
    // bounded draw used as the index. It also shows that the state alone is enough to continue a
    // sequence.
    SeededGenerator c(a.state());
    EXPECT_EQ(*a.randomElement(three), three[size_t(c.next(3))]);

    // The layout walk's first operation (a raw step modulo 13) for its documented seeds; a
    // seed of 0 starts from the fixed constant.
    EXPECT_EQ(SeededGenerator(SelfTest::kDefaultFuzzSeed).next() % 13, 10u); // zoom
    EXPECT_EQ(SeededGenerator(5573589319906701683ULL).next() % 13, 12u);     // insertSession
    EXPECT_EQ(SeededGenerator(1).next() % 13, 3u);                           // select
}

// Gives the same text to both parsers, each of which falls back to its own default. A leading plus
// is accepted; spaces, trailing letters and empty text are not.
TEST(SelfTest, FuzzParametersAcceptOnlyPlainNumbers)
{
    // The seed is unsigned and the operation count signed, so they part at the edges. "-0" is a
    // valid count of 0 but no seed. 2^64 - 1 fits the seed alone, 2^64 fits neither, and 2^63 - 1
    // fits both.
    const struct {
        const char *text; // null: the variable is absent
        quint64 seed;
        qint64 ops;
    } cases[] = {
        {nullptr, SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"42", 42, 42},
        {"+42", 42, 42},
        {"0", 0, 0},
        {"-3", SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"-0", SelfTest::kDefaultFuzzSeed, 0},
        {" 42", SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"42x", SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"", SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"abc", SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"18446744073709551615", 18446744073709551615ULL, SelfTest::kDefaultFuzzOps},
        {"18446744073709551616", SelfTest::kDefaultFuzzSeed, SelfTest::kDefaultFuzzOps},
        {"9223372036854775807", 9223372036854775807ULL, 9223372036854775807LL},
    };
    for (const auto &c : cases) {
        // Keeps an absent variable apart from one set to empty text, though both end in the
        // defaults.
        const std::optional<QByteArray> text = c.text ? std::optional<QByteArray>(c.text) : std::nullopt;
        EXPECT_EQ(SelfTest::fuzzSeed(text), c.seed) << (c.text ? c.text : "absent");
        EXPECT_EQ(SelfTest::fuzzOps(text), c.ops) << (c.text ? c.text : "absent");
    }
}

TEST(SelfTest, RunsOnlyForExactlyOne)
{
    // Values that look like a yes are refused as well, and entering the profile must then answer
    // false.
    for (const char *value : {"0", "true", "", "yes"}) {
        test::ScopedEnv env("ZQ_SELFTEST", value);
        EXPECT_FALSE(SelfTest::isRequested()) << value;
        EXPECT_FALSE(SelfTest::enterProfile()) << value;
    }
    test::ScopedEnv env("ZQ_SELFTEST", "1");
    EXPECT_TRUE(SelfTest::isRequested());
}

} // namespace

#include "SelfTestTest.moc"
