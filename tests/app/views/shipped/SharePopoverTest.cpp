/*
 * Checks the share popover from its story source to what leaves the program: images, clipboard
 * contents and saved files. FakeSource supplies the story, the card and the post texts, and
 * TestCard paints a known pattern, so sizes, pixels and strings can be compared exactly. The
 * popover starts without a story, then gets one through the source's signal. The chosen format
 * carries over from step to step, so the order of the setFormat() calls matters to the checks
 * after them.
 */
#include "app/views/shipped/SharePopover.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Clipboard.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

const QTimeZone paris("Europe/Paris");

// Midnight in Paris, whatever zone the machine uses. 2 June 2025 is 22:00 UTC on Sunday 1 June, so
// a reading in UTC would fall in week 22 instead of 23.
double local(int y, int m, int d)
{
    return static_cast<double>(QDateTime(QDate(y, m, d), QTime(0, 0), paris).toSecsSinceEpoch());
}

// A card that fills its frame: accent on the left half, the card fill on the right.
class TestCard : public QWidget {
protected:
    // The test reads pixel (10, 10), which lies in the accent half and outside the text, as the
    // text starts 40 units in from the top left.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ThemePalette::raised());
        p.fillRect(QRect(0, 0, width() / 2, height()), ThemePalette::accent());
        p.setPen(Qt::black);
        p.setFont(ThemePalette::font(64, QFont::Bold));
        p.drawText(rect().adjusted(40, 40, 0, 0), QStringLiteral("12h 30m"));
    }
};

class FakeSource : public ShippedShareSource {
public:
    std::optional<ShippedStory> current;
    std::optional<ShippedStory> story() const override { return current; }
    // Each call makes a new card without a parent, so whoever asks for it has to take care of
    // deleting it.
    QWidget *card(const ShippedStory &, ShippedCardFormat) const override { return new TestCard; }
    QString linkedInPost(const ShippedStory &) const override { return QStringLiteral("linkedin text"); }
    QString xPost(const ShippedStory &) const override { return QStringLiteral("x text"); }
    void set(std::optional<ShippedStory> s)
    {
        // Stored before the signal goes out, because a receiver that calls story() from its slot
        // has to find the new value.
        current = std::move(s);
        emit storyChanged();
    }
};

ShippedStory story()
{
    return {ShippedReport(local(2025, 6, 2)), 4, false};
}

} // namespace

TEST(ShippedExportName, UsesTheIsoWeekYear)
{
    // An ISO week belongs to the year that holds its Thursday. The week from 30 December 2024 has
    // its Thursday on 2 January 2025 and is 2025-W01; the one from 28 December 2020 has it on 31
    // December and is 2020-W53. The calendar year of the start date would give the wrong name for
    // the first.
    struct Case {
        double start;
        ShippedCardFormat format;
        const char *want;
    } cases[] = {
        {local(2025, 6, 2), ShippedCardFormat::landscape, "kavrit-shipped-2025-W23-landscape.png"},
        {local(2024, 12, 30), ShippedCardFormat::portrait, "kavrit-shipped-2025-W01-portrait.png"},
        {local(2021, 1, 4), ShippedCardFormat::landscape, "kavrit-shipped-2021-W01-landscape.png"},
        {local(2020, 12, 28), ShippedCardFormat::landscape, "kavrit-shipped-2020-W53-landscape.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shippedExportFileName(c.start, c.format, paris), QString::fromLatin1(c.want));
}

TEST(SharePopover, ExportsCopiesAndSaves)
{
    // The save error is compared with English text further down, so the language is fixed first.
    L10n::shared().setPreference(QStringLiteral("en"));
    FakeSource source;
    SharePopover popover(source);

    // Without a story nothing happens and nothing is shown as done.
    popover.copyImage();
    popover.copyPost(QStringLiteral("in"));
    EXPECT_FALSE(popover.showsImageCopied());
    EXPECT_FALSE(popover.copiedPost());
    EXPECT_FALSE(popover.renderImage());

    source.set(story());
    for (const auto &[format, pixels] : {std::pair{ShippedCardFormat::landscape, QSize(2400, 1260)},
                                         std::pair{ShippedCardFormat::portrait, QSize(2160, 2700)}}) {
        popover.setFormat(format);
        QImage image;
        // Decoding the bytes again proves that they are a real PNG with the full pixel size.
        ASSERT_TRUE(image.loadFromData(popover.renderPNG(), "PNG"));
        EXPECT_EQ(image.size(), pixels);
        EXPECT_EQ(image.pixelColor(10, 10).rgb(), ThemePalette::accent().rgb());
    }
    popover.setFormat(ShippedCardFormat::landscape);
    // The preview keeps the proportions of the export: 2400 x 1260 times 0.16 is 384 x 201.6, and
    // 2160 x 2700 times 0.1 is 216 x 270.
    EXPECT_NEAR(popover.previewSize().width(), 384, 0.01);
    EXPECT_NEAR(popover.previewSize().height(), 201.6, 0.01);
    popover.setFormat(ShippedCardFormat::portrait);
    EXPECT_NEAR(popover.previewSize().width(), 216, 0.01);
    EXPECT_NEAR(popover.previewSize().height(), 270, 0.01);
    // The suggested file name and the saved size below are those of the landscape format.
    popover.setFormat(ShippedCardFormat::landscape);

    EXPECT_TRUE(copyUntil(popover.windowHandle(), [&] { popover.copyImage(); },
                          [](const QMimeData *data) { return data->hasFormat(QStringLiteral("image/png")); }));
    EXPECT_TRUE(popover.showsImageCopied());
    // The copied state runs out by itself, without another action.
    ASSERT_TRUE(waitUntil([&] { return !popover.showsImageCopied(); }));

    // The X post's copy ends the LinkedIn post's copied state at once.
    EXPECT_EQ(copiedText(popover.windowHandle(), [&] { popover.copyPost(QStringLiteral("in")); },
                         QStringLiteral("linkedin text")),
              QStringLiteral("linkedin text"));
    // One optional value holds the key of the post copied last, so two posts can't be marked as
    // copied together.
    EXPECT_EQ(popover.copiedPost(), QStringLiteral("in"));
    EXPECT_EQ(copiedText(popover.windowHandle(), [&] { popover.copyPost(QStringLiteral("x")); }, QStringLiteral("x text")),
              QStringLiteral("x text"));
    EXPECT_EQ(popover.copiedPost(), QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return !popover.copiedPost(); }));

    // Saving: the suggested name, the file written; a save that fails says why.
    QTemporaryDir dir;
    QString suggested;
    QString path = dir.filePath(QStringLiteral("card.png"));
    // `path` and `suggested` are captured by reference: changing `path` later redirects the second
    // save without setting a new chooser.
    popover.setSavePathChooser([&](QWidget *, const QString &name) -> std::optional<QString> {
        suggested = name;
        return path;
    });
    popover.savePNG();
    EXPECT_EQ(suggested, shippedExportFileName(story().report.weekStart, ShippedCardFormat::landscape));
    EXPECT_TRUE(QImage(path).size() == QSize(2400, 1260));
    EXPECT_FALSE(popover.saveError());
    // The parent folders do not exist, so writing fails although the chooser returned a path.
    path = dir.filePath(QStringLiteral("missing/folder/card.png"));
    popover.savePNG();
    ASSERT_TRUE(popover.saveError());
    // Only the beginning is compared, since the reason after it can differ between systems.
    EXPECT_TRUE(popover.saveError()->startsWith(QStringLiteral("The image could not be saved"))) << popover.saveError()->toStdString();
    popover.show();
    QApplication::processEvents();
    EXPECT_TRUE(popover.grab().save(screenshotPath(QStringLiteral("shipped-share-popover.png"))));
}

TEST(SharePopover, TheButtonOpensOnePopoverThatKeepsItsFormat)
{
    FakeSource source;
    source.set(story());
    // The page is declared after the source and deletes the button as its child, so the button is
    // gone before the source it refers to.
    QWidget page;
    auto *button = new SharePopoverButton(source, &page);
    button->move(200, 20);
    button->resize(button->sizeHint());
    page.resize(600, 120);
    page.show();
    button->toggle();
    SharePopover *popover = button->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    popover->setFormat(ShippedCardFormat::portrait);
    button->toggle();
    EXPECT_FALSE(popover->isVisible());
    button->toggle();
    // Closing only hides the popover: the same object comes back, and with it the portrait format
    // chosen before.
    EXPECT_EQ(button->popover(), popover);
    EXPECT_EQ(popover->format(), ShippedCardFormat::portrait);
    // The popover's y is a screen position, so the button's lower edge is mapped to global
    // coordinates; the popover must open at or below it.
    EXPECT_GE(popover->y(), button->mapToGlobal(QPoint(0, button->height())).y());
    popover->hide();
}
