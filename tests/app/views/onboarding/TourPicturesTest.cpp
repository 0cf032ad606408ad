/*
 * Renders the tour's pages and pictures offscreen from the user's point of view and checks what is
 * drawn, in which language, and whether it fits. Pages come from WelcomeTour::stepContent and
 * single pictures from their mock classes; both are built after the language preference is set,
 * laid out, then searched for their Line, Paragraph and QLabel children. Texts are read either as
 * displayed, possibly cut, or whole, depending on the question asked. The language preference is
 * shared by the whole process, so each test sets the one it needs and the fixture puts English
 * back afterwards.
 */
#include "app/views/onboarding/TourParts.h"
#include "app/views/onboarding/WelcomeTour.h"
#include "app/views/onboarding/mockups/MockKit.h"
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavrit::test {
namespace {

using MockKit::Line;
using MockKit::Paragraph;

class TourPictures : public TempHomeTest {
protected:
    // L10n::shared() outlives a single test, and several tests here finish in another language.
    // Without this reset, a later test comparing English words would depend on the order of the
    // run.
    void TearDown() override { L10n::shared().setPreference(QStringLiteral("en")); }
};

// Everything a picture writes, as drawn.
QStringList textsOf(const QWidget *root)
{
    // Reads the cut form of each Line, so the widget must already have its final size when this is
    // called. Hidden children are included, since findChildren does not look at visibility.
    QStringList texts;
    for (const Line *line : root->findChildren<Line *>())
        texts << line->shown();
    // The lines a paragraph breaks into at its present width are joined with spaces, so a sentence
    // wrapped over two lines still compares as one string.
    for (const Paragraph *paragraph : root->findChildren<Paragraph *>())
        texts << paragraph->lines(paragraph->width()).join(u' ');
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// How much of `area` is drawn over the plain card: an empty picture band draws nothing.
double drawnShare(const QImage &image, const QRect &area)
{
    // The caller must paint its background in this same fill, because every pixel that differs
    // from it counts as drawn.
    const QColor ground = TourLook::cardFill();
    qint64 drawn = 0;
    // Clipping to the image keeps pixelColor within valid coordinates. If nothing is left, the
    // loops do not run and the empty check at the end returns 0 instead of dividing by zero.
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // The three channel differences are added and must exceed 12, which leaves out faint
            // deviations. A pixel off by 4 in each channel sums to 12 and is ignored; one off by
            // 5, 4 and 4 sums to 13 and counts.
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                    std::abs(pixel.blue() - ground.blue()) >
                12)
                ++drawn;
        }
    return box.isEmpty() ? 0 : double(drawn) / double(box.width() * box.height());
}

// What a user would see as broken in one page: text cut where it must not be, a picture
// that overruns its page or runs into the title, a widget outside its picture.
void expectFits(const QWidget &page, const QString &where)
{
    for (const Line *line : page.findChildren<Line *>()) {
        // Hidden lines may hold no useful geometry, so they are left out. Visibility is asked
        // relative to the page, so the answer does not depend on whether the page's own window is
        // shown.
        if (!line->isVisibleTo(&page))
            continue;
        // One pixel of slack absorbs rounding in the layout: a line that asks for 14 passes at 13
        // and fails at 12.
        EXPECT_GE(line->height() + 1, line->sizeHint().height()) << where.toStdString() << ": " << line->text().toStdString();
        // Equal hints mark a text that must stand whole, as the labels from MockKit::label do.
        // Lines with a smaller minimum are allowed to be shortened, so their width is not held
        // against them.
        if (line->minimumSizeHint() == line->sizeHint()) {
            EXPECT_GE(line->width(), line->sizeHint().width() - 1)
                << where.toStdString() << ": cut \"" << line->text().toStdString() << "\"";
        }
    }
    for (const Paragraph *paragraph : page.findChildren<Paragraph *>())
        EXPECT_GE(paragraph->height() + 1, paragraph->heightForWidth(paragraph->width()))
            << where.toStdString() << ": " << paragraph->text().toStdString();
    // Only wrapped labels are measured here, since a width that is too small shows up in them as
    // missing height.
    for (const QLabel *label : page.findChildren<QLabel *>())
        if (label->isVisibleTo(&page) && label->wordWrap() && !label->text().isEmpty()) {
            EXPECT_GE(label->height() + 1, label->heightForWidth(label->width()))
                << where.toStdString() << ": " << label->text().toStdString();
        }

    const auto *step = qobject_cast<const TourStep *>(&page);
    // Pages that are not a TourStep have no illustration, title or body to place, so the general
    // text checks above are all they get.
    if (!step)
        return;
    const QWidget *picture = step->illustration();
    const QRect placed = picture->geometry();
    EXPECT_TRUE(page.rect().contains(placed)) << where.toStdString() << ": picture " << placed.width() << "x"
                                              << placed.height() << " overruns the page";
    const auto *title = page.findChild<QLabel *>(QStringLiteral("tourStepTitle"));
    // A failed ASSERT leaves only this helper; the calling loop goes on with the next page.
    ASSERT_NE(title, nullptr);
    for (const QLabel *text : {title, static_cast<const QLabel *>(page.findChild<QLabel *>(QStringLiteral("tourStepBody")))}) {
        // After the position, the size is judged by the kind of text: a wrapped one needs enough
        // height for its width, a single line needs the full advance of its characters in its own
        // font.
        EXPECT_TRUE(page.rect().contains(text->geometry())) << where.toStdString() << ": cut \"" << text->text().toStdString() << "\"";
        if (text->wordWrap())
            EXPECT_GE(text->height() + 1, text->heightForWidth(text->width())) << where.toStdString() << ": " << text->text().toStdString();
        else
            EXPECT_GE(text->width() + 1, QFontMetrics(text->font()).horizontalAdvance(text->text()))
                << where.toStdString() << ": cut \"" << text->text().toStdString() << "\"";
    }
    // QRect::bottom() is the last row inside the rectangle. A picture at y 0 with height 200 has
    // bottom 199, so a title starting at 200 just touches it and one starting at 198 fails.
    EXPECT_LE(placed.bottom(), title->geometry().top()) << where.toStdString() << ": picture runs into the title";
    for (const QWidget *child : picture->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(picture))
            continue;
        // A child's geometry is relative to its direct parent, which may be nested deep in the
        // picture, so its origin is mapped up to the picture before the comparison. The picture's
        // rectangle is then widened by one pixel on each side for rounding.
        const QRect inside(child->mapTo(picture, QPoint()), child->size());
        EXPECT_TRUE(picture->rect().adjusted(-1, -1, 1, 1).contains(inside))
            << where.toStdString() << ": " << child->metaObject()->className() << " outside its picture";
    }
}

// Every page of the tour in every language, in a page area of the tour's own size: each
// feature page draws a picture in its band, and nothing in it is cut or overruns.
TEST_F(TourPictures, EveryStepDrawsItsPictureInEveryLanguage)
{
    // This tour is shown only to obtain the real size of its page area and to build pages. The
    // pages are drawn in a separate host, so the tour's own current page and slides do not get
    // into the images.
    WelcomeTour tour(nullptr, {});
    tour.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tour));
    const QSize area = tour.findChild<QWidget *>(QStringLiteral("tourPageArea"))->size();
    ASSERT_FALSE(area.isEmpty());

    QWidget host;
    // Without automatic filling the palette colour would not be painted, and drawnShare would
    // compare against the wrong ground.
    host.setAutoFillBackground(true);
    QPalette ground = host.palette();
    ground.setColor(QPalette::Window, TourLook::cardFill());
    host.setPalette(ground);
    host.resize(area);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // The picture of each feature page; the layout and flow pages hold composites.
    const QStringList pictures = {
        {},
        QStringLiteral("kavrit::SidebarMock"), {}, QStringLiteral("kavrit::WorkspaceBranchMock"),
        QStringLiteral("kavrit::MediaFilesMock"), {}, QStringLiteral("kavrit::RadarMock"),
        QStringLiteral("kavrit::ShippedMock"), QStringLiteral("kavrit::HistoryMock"), QStringLiteral("kavrit::QuotaMock"),
        QStringLiteral("kavrit::ServersMock"), QStringLiteral("kavrit::MCPMock"), QStringLiteral("kavrit::ReviewMock"),
        QStringLiteral("kavrit::RevozevMock"), QStringLiteral("kavrit::AgentBrowserMock"), QStringLiteral("kavrit::ResumeMock"),
        QStringLiteral("kavrit::RemoteMock"), QStringLiteral("kavrit::ChatWorkMock"), QStringLiteral("kavrit::SubagentsMock"),
        QStringLiteral("kavrit::ChatModesMock"), QStringLiteral("kavrit::QueueForkMock"), QStringLiteral("kavrit::HabitsMock"),
    };
    for (const char *language : {"en", "fr", "de", "es", "pt", "ja", "zh-Hans"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        // Seven languages times every step; the page is built anew each time because its words are
        // fixed when it is built.
        for (int index = 0; index < WelcomeTour::stepCount; ++index) {
            const QString where = QStringLiteral("%1 step %2").arg(QLatin1String(language)).arg(index);
            // The caller owns the page. Although it becomes a child of the host below, the
            // unique_ptr deletes it at the end of each round, which also takes it out of the host,
            // so the next image holds one page only.
            std::unique_ptr<QWidget> page(tour.stepContent(index));
            ASSERT_NE(page, nullptr) << where.toStdString();
            page->setParent(&host);
            page->setGeometry(host.rect());
            // setParent hides a widget, so the page has to be shown again. Pending events then
            // run, so that layout is settled before the image is taken.
            page->show();
            QApplication::processEvents();
            const QImage image = host.grab().toImage();
            if (auto *step = qobject_cast<TourStep *>(page.get())) {
                const QRect band = page->findChild<QWidget *>(QStringLiteral("tourIllustrationBand"))->geometry();
                EXPECT_GT(drawnShare(image, band), 0.04) << where.toStdString() << ": empty picture area";
                // The list ends at index 21, so the last two pages have no entry. The empty
                // entries at 0, 2 and 5 are skipped as well.
                if (index < pictures.size() && !pictures[index].isEmpty()) {
                    EXPECT_EQ(QString::fromLatin1(step->illustration()->metaObject()->className()), pictures[index])
                        << where.toStdString();
                }
                // A picture that is a plain QWidget without children is a placeholder; a plain
                // QWidget that groups other pictures is accepted.
                EXPECT_FALSE(step->illustration()->children().isEmpty() &&
                             QString::fromLatin1(step->illustration()->metaObject()->className()) == QStringLiteral("QWidget"))
                    << where.toStdString() << ": a bare stand-in for a picture";
            } else {
                // Measured over the whole page instead of a band, hence the lower share than for a
                // feature page.
                EXPECT_GT(drawnShare(image, host.rect()), 0.02) << where.toStdString() << ": empty page";
            }
            expectFits(*page, where);
            EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("tour-page-%1-%2.png")
                                                      .arg(QLatin1String(language))
                                                      .arg(index, 2, 10, QChar(u'0')))));
        }
    }
}

// The pictures' words come from the tables at build time, filled with their fixed figures;
// names, numbers, paths and code stay as written in every language.
TEST_F(TourPictures, PicturesSpeakTheInterfaceLanguage)
{
    const struct {
        const char *language;
        // A factory rather than a finished widget: the picture must be created after the loop has
        // set the language, or its texts would come from the language set before.
        std::function<QWidget *()> make;
        QStringList shown;
    } cases[] = {
        {"fr", [] { return new RemoteMock; }, {"Approuver", "Refuser", "Refondre le pilotage", "TOI", "où en est le build ?"}},
        {"en", [] { return new RemoteMock; }, {"Rework the controls", "YOU", "how's the build going?", "AGENT"}},
        {"en", [] { return new RevozevMock; }, {"Model", "API", "Wiring", "kavrit/revozev-research"}},
        {"en", [] { return new QueueForkMock; }, {"main", "kavrit/review-the-tests"}},
        {"de", [] { return new AgentBrowserMock; }, {"E-Mail", "Passwort", "Firma", "Konto erstellen", "ada@example.com"}},
        {"fr", [] { return new MCPMock; }, {"1 processus partagé · 84 Mo"}},
        {"en", [] { return new MCPMock; }, {"1 shared process · 84 MB", "MCP servers"}},
        {"de", [] { return new QueueForkMock; }, {"Warteschlange 1/1"}},
        {"fr", [] { return new ChatWorkMock; }, {"14 actions déjà effectuées", "Edit Sources/Kavrit/ChatSurface"}},
        {"fr", [] { return new SubagentsMock; }, {"12 étapes", "31 étapes", "AGENT", "Explore", "security-review"}},
        {"en", [] { return new ReviewMock; }, {"19 unchanged lines", "Split", "Comment", "Claude"}},
        {"fr", [] { return new ChatModesMock; }, {"Agent", "Plan", "Débogage", "Multitâche", "Question"}},
        {"fr", [] { return new HistoryMock; }, {"Reprendre"}},
        {"fr", [] { return new ResumeMock; }, {"Approuver", "Refuser", "07:00", "Bash: npm run build"}},
        {"ja", [] { return new ShippedMock; }, {"+22 h"}},
        {"ja", [] { return new WorkspaceBranchMock; }, {".env をコピー済み", "PORT=3001", "招待 API", "ワークスペース"}},
        {"en", [] { return new WorkspaceBranchMock; }, {".env copied", "deps installed", "kavrit/invite-api", "Emails"}},
        {"en", [] { return new QuotaMock; }, {"36%", "78%", "Claude Code", "Codex"}},
        {"de", [] { return new RadarMock; }, {"342", "187"}},
    };
    for (const auto &testCase : cases) {
        L10n::shared().setPreference(QString::fromLatin1(testCase.language));
        std::unique_ptr<QWidget> picture(testCase.make());
        // The preferred size is used, as far as the maximum allows, because the texts are read as
        // shown and a smaller picture could cut an expected one.
        picture->resize(picture->sizeHint().boundedTo(picture->maximumSize()));
        picture->show();
        QApplication::processEvents();
        const QStringList texts = textsOf(picture.get());
        // Each expected string must equal one entire text; a match inside a longer text does not
        // count.
        for (const QString &expected : testCase.shown)
            EXPECT_TRUE(texts.contains(expected)) << picture->objectName().toStdString() << " in " << testCase.language
                                                  << " lacks \"" << expected.toStdString() << "\"; has "
                                                  << texts.join(u'|').toStdString();
    }
}

// A text a page shows alike in English and Japanese is one that stands in every language:
// a name, a number, a path or a piece of code. Words written into a picture are caught here.
TEST_F(TourPictures, OnlyNamesAndCodeReadAlikeInEveryLanguage)
{
    // A new name, figure or code snippet that appears on a page in both languages has to be added
    // here, spelled exactly, with leading spaces where the picture has them.
    const QSet<QString> sameEverywhere = {
        // numbers, marks and times
        "1", "2", "3", "1/4", "+2", "+18", "+42", "-2", "-6", "+22 h", "36%", "78%", "187", "342", "19s", "07:00",
        "204", "205", "206", "207", "…", "✓", "••••••••••",
        // names of products, agents, tools, servers and projects
        "Kavrit", "Claude", "Claude Code", "Codex", "Next.js", "Vite", "claude-mem", "blender", "jcodemunch", "context7",
        "Explore", "security-review", "Bash", "API", "UI", "app", "site", "tools", "main", "claude · opus-5",
        // files, addresses, commands and code
        "PORT=3001", "PORT=3002", "Assets", "hero.png", "logo.svg", "demo.mp4", "theme.m4a", "<svg viewBox=",
        "  <rect", "    fill=\"gold\"", "  />", "</svg>", "localhost:3000", "localhost:5173", "localhost:37701",
        "localhost:3000/signup", "ada@example.com", "Bash: npm run build", "git commit", "Edit Sources/Kavrit/ChatSurface",
        "Grep Sources/Kavrit/", "/write-unit-tests", "SessionController", "Notifier", "guard !hasExited else {",
        "needsAttention = true", "needsAttention = false", "approvalAnswered = false", "onChange?()",
    };
    WelcomeTour tour(nullptr, {});
    // The whole texts, before any is cut to its width.
    const auto shown = [&](const char *language, int step) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        // The page is neither shown nor laid out, so only the uncut text() is meaningful here;
        // shown() would depend on a width not yet given.
        std::unique_ptr<QWidget> page(tour.stepContent(step));
        QSet<QString> texts;
        for (const Line *line : page->findChildren<Line *>())
            texts << line->text();
        for (const Paragraph *paragraph : page->findChildren<Paragraph *>())
            texts << paragraph->text();
        for (const QLabel *label : page->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    };
    // Steps 1 to 21 are the feature pages; the welcome, tools and permission pages are not
    // covered.
    for (int step = 1; step <= 21; ++step) {
        // A figure such as "36%" lands in both sets and is on the list. An English word written
        // straight into a picture would land in both as well, but is not listed, and so fails.
        const QSet<QString> alike = shown("en", step).intersect(shown("ja", step));
        for (const QString &text : alike)
            EXPECT_TRUE(text.isEmpty() || sameEverywhere.contains(text)) << "step " << step << ": \"" << text.toStdString() << "\"";
    }
}

// The shipped card's heat cells read the tour's table two columns in: an empty level still
// shows, a full one is three quarters lit.
TEST_F(TourPictures, HeatLevelsOfTheShippedCard)
{
    const struct {
        int row;
        int column;
        double opacity;
    } cells[] = {{0, 0, 0.05}, {0, 2, 0.33}, {1, 1, 0.27}, {1, 9, 0.75}, {4, 8, 0.57}, {1, 3, 0.69}, {5, 0, 0.05}, {0, 12, 0.05}};
    // The tiny tolerance is for floating-point rounding; the opacities are otherwise expected
    // exactly.
    for (const auto &cell : cells)
        EXPECT_NEAR(ShippedMock::heat(cell.row, cell.column), cell.opacity, 1e-9) << cell.row << "," << cell.column;
}

// One-line texts give way where they are meant to: a branch keeps both ends, a file name its
// end, a summary stops after its second line; a text that must stand whole asks for its width.
TEST_F(TourPictures, TextsGiveWayAsTheyAreMeantTo)
{
    const QFont font = ThemePalette::font(9);
    Line branch(QStringLiteral("kavrit/relire-les-tests"), font, Qt::white, nullptr, Qt::ElideMiddle);
    Line file(QStringLiteral("SessionController"), font, Qt::white, nullptr, Qt::ElideLeft);
    Line runs({{QStringLiteral("Edit"), Qt::white}, {QStringLiteral(" Sources/Kavrit/ChatSurface"), Qt::gray}}, font, nullptr,
              Qt::ElideMiddle);
    // Half the preferred width forces each line to shorten. The third is made of two runs, and its
    // cut must still leave the start of the first and the end of the second.
    for (Line *line : {&branch, &file, &runs})
        line->resize(line->sizeHint().width() / 2, line->sizeHint().height());
    EXPECT_TRUE(branch.shown().startsWith(QStringLiteral("kav")) && branch.shown().endsWith(QStringLiteral("ests")))
        << branch.shown().toStdString();
    EXPECT_TRUE(file.shown().startsWith(QChar(0x2026)) && file.shown().endsWith(QStringLiteral("roller")))
        << file.shown().toStdString();
    EXPECT_TRUE(runs.shown().startsWith(QStringLiteral("Edit")) && runs.shown().endsWith(QStringLiteral("urface")))
        << runs.shown().toStdString();
    // Shortening depends on the current width alone, so the full text returns once there is room
    // again.
    branch.resize(branch.sizeHint());
    EXPECT_EQ(branch.shown(), branch.text());

    Paragraph summary(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), font, Qt::white, 2);
    // A fifth of the one-line width would need about five lines, so the limit of two takes effect
    // and the last line must end in an ellipsis. Halving the width again must not add height.
    const int narrow = summary.sizeHint().width() / 5;
    const QStringList lines = summary.lines(narrow);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_EQ(summary.heightForWidth(narrow), summary.heightForWidth(narrow / 2)) << "never more than two lines";
    EXPECT_EQ(summary.lines(summary.sizeHint().width()).size(), 1);

    // Created without a parent, so nothing else deletes it and the test does so itself.
    auto *whole = MockKit::label(QStringLiteral("Create account"), font, Qt::white, nullptr);
    EXPECT_EQ(whole->minimumSizeHint(), whole->sizeHint()) << "a whole text never shrinks";
    delete whole;
}

} // namespace
} // namespace kavrit::test
