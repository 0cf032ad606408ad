#include "app/services/transcripts/ActivitySheet.h"
#include "app/services/transcripts/PlanViews.h"
#include "tests/support/TestEnvironment.h"

#include "SignalLog.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// A picture with more than a handful of colours has drawn something beyond its background.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

void keep(const QPixmap &shot, const char *name)
{
    const QByteArray dir = qgetenv("KAVRIT_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        shot.save(QString::fromUtf8(dir) + u'/' + QString::fromUtf8(name));
}

} // namespace

class Look : public test::TempHomeTest {};

TEST_F(Look, PlanSurfaceAndActivitySheetDrawTheirContent)
{
    PlanSurfaceView plan;
    plan.resize(900, 620);
    plan.setDraft(PlanSurfaceDraft{QStringLiteral("k"), QStringLiteral("Ship the transcript reader"),
                                   QStringLiteral("# Plan\n\nRead the tail, never the whole file.\n\n- [x] Parse the lines\n"
                                                  "- [ ] Group tool calls\n- [ ] Show the sheet\n"),
                                   true, true});
    plan.show();
    QCoreApplication::processEvents();
    const QPixmap planShot = plan.grab();
    keep(planShot, "plan-surface.png");
    EXPECT_GT(colours(planShot.toImage()), 8);

    const QString path = env.path("t.jsonl");
    ASSERT_TRUE(test::writeFile(path, R"({"type":"assistant","timestamp":"2026-01-01T00:00:00Z","message":{"content":[{"type":"tool_use","id":"a","name":"Edit","input":{"file_path":"/repo/.env"}},{"type":"tool_use","id":"b","name":"Bash","input":{"command":"make test"}}]}})"
                                      "\n"));
    TraceLoader loader;
    ActivitySheet sheet(&loader, QStringLiteral("claude"), QStringLiteral("Fix the build"), path);
    test::SignalLog<> shown(&sheet, &ActivitySheet::eventsShown);
    ASSERT_TRUE(shown.wait());
    sheet.setSummary(QStringLiteral("Edited the environment file and ran the tests."));
    sheet.show();
    const QPixmap sheetShot = sheet.grab();
    keep(sheetShot, "activity-sheet.png");
    EXPECT_EQ(sheetShot.size() / sheetShot.devicePixelRatio(), QSize(620, 520));
    EXPECT_GT(colours(sheetShot.toImage()), 8);
}
