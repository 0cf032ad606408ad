/*
 * Tests the previews on their own, without an editor surface around them: source lines, markdown
 * tables, SVG, images, players and PDF. Helpers that compute a value are called directly, then
 * widgets are built on files in a temporary folder. Images and SVG load in the background, so
 * their checks wait for a loaded or failed state first. The media module, once loaded, stays in
 * the process for later tests, so what it has mapped depends on which tests ran before.
 */
#include "app/views/docs/MarkdownTableView.h"
#include "app/views/docs/SourceViewer.h"
#include "app/views/editor/ImagePreview.h"
#include "app/views/editor/MediaPreview.h"
#include "app/services/chrome/Theme.h"
#include "app/base/L10n.h"
#include "app/views/kit/KitBlocks.h"
#include "app/platform/LoadableModule.h"
#include "app/platform/MediaEngine.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::screenshotPath;
using kavrit::test::waitUntil;
using kavrit::test::writeFile;

namespace {

// The CRC-32 that PNG chunks use, one bit at a time: the register starts as all ones and is
// inverted at the end. Speed does not matter for the 17 bytes it is given.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast matters where char is signed: 9c would widen to ffffff9c and flip the upper 24
        // bits as well.
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in exactly when a 1 is shifted out, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

TEST(SourceViewer, LinesAreCutAtTheCapWithTheFooter)
{
    // The expected line count is of lines shown, after the cap, not of lines in the text.
    struct Case {
        QString text;
        int lines;
        bool truncated;
    };
    QString exact;
    // The numbers 0 to 3999 joined by 3999 newlines: exactly 4000 lines, with no newline at the
    // end.
    for (int i = 0; i < 4000; ++i)
        exact += (i ? QStringLiteral("\n") : QString()) + QString::number(i);
    const std::vector<Case> cases = {
        {QString(), 1, false},
        {QStringLiteral("a\r\nb\n"), 3, false},
        {exact, 4000, false},
        {exact + u'\n', 4000, true},
    };
    for (const Case &c : cases) {
        bool truncated = false;
        EXPECT_EQ(SourceLines::visibleLines(c.text, &truncated).size(), c.lines);
        EXPECT_EQ(truncated, c.truncated);
        SourceViewer viewer(c.text, CodeLanguage::other, true);
        EXPECT_EQ(viewer.shownLineCount(), c.lines);
        EXPECT_EQ(viewer.footer()->isVisibleTo(&viewer), c.truncated);
    }
    // Lines are split at the newline alone, so the carriage return stays with its line.
    EXPECT_EQ(SourceLines::visibleLines(QStringLiteral("a\r\nb")).first(), QStringLiteral("a\r"));
    SourceViewer cut(exact + u'\n', CodeLanguage::other, true);
    EXPECT_EQ(cut.footer()->text(), QStringLiteral("File truncated at 4000 lines"));
}

TEST(SourceViewer, LinesAreColouredOneByOne)
{
    using SourceHighlight::highlightedLine;
    const std::vector<std::pair<QString, QColor>> diff = {
        {QStringLiteral("+++ b/file"), ThemePalette::green()},
        {QStringLiteral("--- a/file"), ThemePalette::red()},
        {QStringLiteral("@@ -1 +1 @@"), QColor::fromRgbF(0.55f, 0.80f, 0.90f)},
        {QStringLiteral(" context"), ThemePalette::textSecondary()},
    };
    // A diff line gets one colour chosen by how it starts, hence a single run over its full
    // length.
    for (const auto &[line, colour] : diff) {
        const auto runs = highlightedLine(line, CodeLanguage::diff);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first().color, colour) << line.toStdString();
        EXPECT_EQ(runs.first().length, line.size());
    }
    // An empty line yields no runs at all, not one run of length zero.
    EXPECT_TRUE(highlightedLine(QString(), CodeLanguage::swift).isEmpty());
    // The second line of a block comment is read without knowing the comment is open.
    const QString inside = QStringLiteral("let x = 1 */");
    const auto runs = highlightedLine(inside, CodeLanguage::swift);
    // The runs must follow each other without gaps or overlaps: each starts where the last one
    // ended, and together they cover the 12 characters of the line.
    int covered = 0;
    bool keyword = false;
    for (const HighlightRun &run : runs) {
        EXPECT_EQ(run.start, covered);
        covered += run.length;
        // Finding "let" as a keyword shows that no state is carried over from earlier lines.
        keyword |= run.color == SourceHighlight::tokenColor(TokenKind::keyword);
    }
    EXPECT_EQ(covered, inside.size());
    EXPECT_TRUE(keyword);
}

TEST(MarkdownTable, RaggedRowsAlignmentAndInlineMarkdown)
{
    MarkdownTable table;
    // Three headers over rows of two, three and four cells: the widest row decides, so the table
    // has four columns. Row 0 of the view is the header, which makes table.rows[0] row 1.
    table.headers = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    table.alignments = {MarkdownTableAlignment::leading, MarkdownTableAlignment::center, MarkdownTableAlignment::trailing};
    table.rows = {{QStringLiteral("**bold**"), QStringLiteral("`code`")},
                  {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                  {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("four")}};
    MarkdownTableView view(table);
    EXPECT_EQ(view.columnCount(), 4);
    EXPECT_EQ(view.cell(1, 2), nullptr) << "the short row leaves the third column empty";
    ASSERT_NE(view.cell(3, 3), nullptr);
    EXPECT_TRUE(view.cell(3, 3)->alignment() & Qt::AlignLeft) << "a column without an alignment is leading";
    EXPECT_TRUE(view.cell(2, 1)->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(view.cell(2, 2)->alignment() & Qt::AlignRight);
    EXPECT_EQ(view.cell(1, 0)->text(), QStringLiteral("<b>bold</b>"));
    EXPECT_TRUE(view.cell(1, 1)->text().contains(QStringLiteral(">code</code>")));
    // Angle brackets are escaped, and a "**" without its partner is kept as typed.
    EXPECT_EQ(inlineMarkdownHtml(QStringLiteral("a <b> **x")), QStringLiteral("a &lt;b&gt; **x")) << "markup stays text";

    // A long cell wraps within the widest column and shows at most four lines.
    MarkdownTable wide;
    // 600 letters in groups of five become 120 words, giving the cell spaces to wrap at.
    wide.headers = {QString(600, u'w').replace(QStringLiteral("wwwww"), QStringLiteral("word "))};
    MarkdownTableView tall(wide);
    const QLabel *cell = tall.cell(0, 0);
    EXPECT_LE(cell->minimumWidth(), MarkdownTableView::cellMaxWidth + 24);
    EXPECT_LE(cell->maximumHeight(), 4 * cell->fontMetrics().lineSpacing() + 16);
    EXPECT_EQ(tall.height(), tall.widget()->height()) << "as tall as the table, never scrolling up and down";
}

TEST(SvgPreview, OnlyTheFileItselfIsDrawn)
{
    // References of five kinds: a local file, a web address through xlink:href, embedded data, a
    // fragment of this document and a fragment of another file. What stays is the embedded data
    // and the document's own fragment.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                           "<script>alert(1)</script>"
                           "<image href=\"secret.png\" width=\"10\" height=\"10\"/>"
                           "<image xlink:href=\"https://example.com/a.png\"/>"
                           "<image href=\"data:image/png;base64,AAAA\"/>"
                           "<use href=\"#dot\"/><use href=\"other.svg#x\"/>"
                           "<circle id=\"dot\" r=\"4\"/></svg>";
    const QString own = QString::fromUtf8(SvgContent::ownContentOnly(svg));
    EXPECT_FALSE(own.contains(QStringLiteral("secret.png")));
    EXPECT_FALSE(own.contains(QStringLiteral("example.com")));
    EXPECT_FALSE(own.contains(QStringLiteral("other.svg")));
    EXPECT_TRUE(own.contains(QStringLiteral("data:image/png")));
    EXPECT_TRUE(own.contains(QStringLiteral("href=\"#dot\"")));
    EXPECT_TRUE(own.contains(QStringLiteral("<circle")));
    // Markup that does not parse gives an empty result instead of the part read before the error.
    EXPECT_TRUE(SvgContent::ownContentOnly("<svg><unclosed></svg>").isEmpty());

    // Drawn: a red square beside an image it points at, which stays out.
    QTemporaryDir dir;
    QImage green(4, 4, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(dir.filePath("beside.png")));
    // The drawing is 20 by 10 units: red fills the left half, and the right half would be green if
    // the image were read.
    ASSERT_TRUE(writeFile(dir.filePath("art.svg"),
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                          "<rect width=\"10\" height=\"10\" fill=\"red\"/>"
                          "<image href=\"" + dir.filePath("beside.png").toUtf8() + "\" x=\"10\" width=\"10\" height=\"10\"/></svg>"));
    SvgRenderedPreview preview(dir.filePath("art.svg"));
    preview.resize(224, 124);
    ASSERT_TRUE(waitUntil([&] { return preview.isLoaded(); }));
    ASSERT_TRUE(preview.isValid());
    const QImage shot = preview.grab().toImage();
    // The middle of the 224 pixel wide preview is x = 112, so 60 falls in the red half and 160
    // where the image would be.
    EXPECT_EQ(shot.pixelColor(60, 62).red(), 255);
    EXPECT_NE(shot.pixelColor(160, 62), QColor(Qt::green)) << "the other file is not read";
}

TEST(ImagePreview, FitAndZoomSteps)
{
    // 24 pixels come off each side of the space first: 800 / 4000 and 600 / 3000 both give 0.2. A
    // small image is not enlarged: 1976 / 100 is cut to 1.
    EXPECT_DOUBLE_EQ(ImageMediaPreview::fitScale({4000, 3000}, {824, 624}), 0.2);
    EXPECT_DOUBLE_EQ(ImageMediaPreview::fitScale({100, 100}, {2000, 2000}), 1.0);
    // 20 - 24 would be negative, so the height counts as 1, and 1 / 1000 is the smaller of the two
    // ratios.
    EXPECT_DOUBLE_EQ(ImageMediaPreview::fitScale({10, 1000}, {500, 20}), 0.001) << "the space never falls below 1";

    QTemporaryDir dir;
    QImage image(4000, 3000, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    ASSERT_TRUE(image.save(dir.filePath("big.png")));
    // The byte count is the caller's figure, not read from the file; the info text shows it in
    // units of 1,000,000 bytes.
    ImageMediaPreview preview(dir.filePath("big.png"), 2'100'000);
    preview.resize(824, 624);
    ASSERT_TRUE(waitUntil([&] { return preview.hasImage(); }));
    EXPECT_EQ(preview.displayedSize(), QSizeF(800, 600));
    EXPECT_EQ(preview.fitButtonText(), QStringLiteral("Fit"));
    EXPECT_EQ(preview.infoText(), QStringLiteral("4000 \u00D7 3000  \u00B7  2.1 MB"));

    // Zooming starts from 1.0, not from the fitted scale of 0.2, so the first step reads 125 %.
    preview.zoomIn();
    EXPECT_EQ(preview.zoomLabel(), QStringLiteral("125 %"));
    // With the step above that makes 13; 1.25 to the 13th is about 18, so the zoom is held at its
    // ceiling of 8.
    for (int i = 0; i < 12; ++i)
        preview.zoomIn();
    EXPECT_EQ(preview.zoom(), 8.0);
    preview.actualSize();
    EXPECT_TRUE(preview.actualSizeActive());
    // Dividing by 1.25 ten times leaves about 0.107: the label already reads 10 %, yet the floor
    // of 0.1 is reached with the next step.
    for (int i = 0; i < 10; ++i)
        preview.zoomOut();
    EXPECT_EQ(preview.zoomLabel(), QStringLiteral("10 %"));
    EXPECT_GT(preview.zoom(), 0.1);
    preview.zoomOut();
    EXPECT_EQ(preview.zoom(), 0.1);
    preview.fit();
    EXPECT_TRUE(preview.fitsWindow());
    EXPECT_EQ(preview.zoom(), 0.1) << "fit keeps the zoom";
    // Leaving fit through the toggle goes to actual size, not back to the 0.1 that fit had kept.
    preview.toggleFit();
    EXPECT_EQ(preview.zoom(), 1.0);
    EXPECT_FALSE(preview.fitsWindow());
}

TEST(ImagePreview, UndecodableOversizedAndSupersededFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("text.png"), "just text"));
    // A real header claiming 40000 by 40000 pixels, with no pixel data behind it.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    ASSERT_TRUE(one.save(dir.filePath("one.png")));
    QByteArray huge = test::readFile(dir.filePath("one.png"));
    // 9c40 is 40000, high byte first as PNG stores numbers. The length is passed because the
    // leading zero bytes would otherwise end the string.
    const QByteArray side("\x00\x00\x9c\x40", 4);
    // A PNG starts with an 8-byte signature and the 4-byte length of the header chunk. The chunk's
    // type is at 12, the width at 16, the height at 20 and the checksum at 29, so 12 to 28 are the
    // 17 bytes summed below.
    huge.replace(16, 4, side);
    huge.replace(20, 4, side);
    // The header's checksum covers its type and data.
    const quint32 crc = crc32(huge.mid(12, 17));
    const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    huge.replace(29, 4, QByteArray(sum, 4));
    ASSERT_TRUE(writeFile(dir.filePath("huge.png"), huge));
    // Proves that the altered header is accepted with its claimed size; otherwise the refusal
    // below could come from a broken file and not from its dimensions.
    ASSERT_EQ(QImageReader(dir.filePath("huge.png")).size(), QSize(40000, 40000));
    EXPECT_FALSE(ImageDecoding::decode(dir.filePath("huge.png"))) << "refused on its header, never decoded";

    for (const char *name : {"text.png", "huge.png"}) {
        ImageMediaPreview preview(dir.filePath(name), 9);
        ASSERT_TRUE(waitUntil([&] { return preview.failed(); })) << name;
        EXPECT_FALSE(preview.hasImage());
    }

    // The decode of a file left behind never replaces the current file's.
    QImage big(3000, 3000, QImage::Format_RGB32);
    // Nine million pixels take longer to decode than the single one of one.png, and the path is
    // switched right after construction, so the first result tends to arrive last.
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(dir.filePath("slow.png")));
    ImageMediaPreview preview(dir.filePath("slow.png"), 1);
    preview.setPath(dir.filePath("one.png"), 1);
    ASSERT_TRUE(waitUntil([&] { return preview.hasImage(); }));
    // Lets the abandoned decode finish and its result be delivered before the check; without both
    // steps the test could end before the late result had a chance to replace the image.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.pixelSize(), QSize(1, 1));
}

TEST(MediaPreview, PlayerTitlesAndPdfDocument)
{
    EXPECT_EQ(PlayerMediaPreview::titleOf(QStringLiteral("/m/Intro Theme.mp3")), QStringLiteral("Intro Theme"));
    EXPECT_EQ(PlayerMediaPreview::extensionOf(QStringLiteral("/m/Intro Theme.mp3")), QStringLiteral("MP3"));
    EXPECT_EQ(PlayerMediaPreview::titleOf(QStringLiteral("/m/README")), QStringLiteral("README"));
    EXPECT_EQ(PlayerMediaPreview::extensionOf(QStringLiteral("/m/README")), QString());

    QTemporaryDir dir;
    const QString pdf = dir.filePath("doc.pdf");
    {
        // The inner scope ends the painter first and then the writer, so the PDF is complete on
        // disk before a preview opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Page one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page two"));
    }
    // Qt PDF comes with the media module on the first PDF, not with the program.
    if (!MediaEngine::isLoaded()) {
        EXPECT_FALSE(test::libraryMapped("libQt6Pdf.so"));
    }
    MediaPreview preview(FileMediaKind::pdf, pdf, 0);
    EXPECT_TRUE(MediaEngine::isLoaded());
    EXPECT_TRUE(test::libraryMapped("libkavrit_media.so"));
    EXPECT_TRUE(test::libraryMapped("libQt6Pdf.so"));
    auto *view = qobject_cast<PdfMediaPreview *>(preview.content());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->document(), nullptr);
    EXPECT_EQ(view->document()->pageCount(), 2);
    ASSERT_TRUE(writeFile(dir.filePath("fake.pdf"), "not a pdf"));
    // The same view is reused, so the two pages of the first document must be dropped, not left
    // standing beside the new path.
    view->setPath(dir.filePath("fake.pdf"));
    EXPECT_EQ(view->document()->pageCount(), 0) << "an unreadable file leaves the view empty";
}

// A module that is not there, or not a library, is an error with its reason, and the player
// and PDF previews without an engine say so instead of crashing.
TEST(MediaPreview, WithoutTheModuleThePreviewsSaySo)
{
    QTemporaryDir dir;
    const QString module = dir.filePath("libkavrit_media.so");
    QString error;
    EXPECT_EQ(platform::loadModuleEntry({module}, "kavrit_media_engine", &error), nullptr);
    EXPECT_EQ(error, module + QStringLiteral(": not found"));
    // The path now exists, so the loader gets as far as opening the file and must report a
    // different reason.
    ASSERT_TRUE(writeFile(module, "not a library"));
    EXPECT_EQ(platform::loadModuleEntry({module}, "kavrit_media_engine", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("not found")));

    const QString body = L10n::shared().text(QStringLiteral("shell.editor.media.moduleMissing.body"));
    // Looks for the message among the block's labels, through their fullText property, then saves
    // a picture named after the preview's object name.
    const auto says = [&](QWidget &preview, EmptyStateBlock *block) {
        preview.resize(700, 500);
        ASSERT_NE(block, nullptr);
        bool found = false;
        for (const QLabel *label : block->findChildren<QLabel *>())
            found = found || label->property("fullText").toString() == body;
        EXPECT_TRUE(found);
        EXPECT_TRUE(preview.grab().save(screenshotPath(preview.objectName() + QStringLiteral("-module-missing.png"))));
    };
    // A null engine plays the part of a module that could not be loaded; the preview then has no
    // player, and the block takes its place.
    PlayerMediaPreview video(dir.filePath("clip.mp4"), false, nullptr);
    says(video, video.moduleMissing());
    EXPECT_EQ(video.player(), nullptr);
    // The call is the check: changing the path must get by without a player. The PDF preview gets
    // the same call at the end.
    video.setPath(dir.filePath("other.mp4"));
    PlayerMediaPreview audio(dir.filePath("song.mp3"), true, nullptr);
    says(audio, audio.moduleMissing());
    PdfMediaPreview pdf(dir.filePath("doc.pdf"), nullptr);
    says(pdf, pdf.moduleMissing());
    EXPECT_EQ(pdf.document(), nullptr);
    pdf.setPath(dir.filePath("other.pdf"));
}
