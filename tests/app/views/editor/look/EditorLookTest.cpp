/*
 * Renders the editor surface for a range of file kinds and saves the pictures for people to look
 * at, then plays a tone through the media module. The fixture writes the sample files; shoot()
 * opens one, waits until its body is ready and grabs it. The assertions cover that a body got
 * ready and its picture was saved, not how it looks. The player test uses the same generated tone
 * and checks behaviour instead of pixels.
 */
#include "app/views/editor/EditorSurfaceView.h"
#include "app/views/editor/ImagePreview.h"
#include "app/views/editor/MarkdownPreview.h"
#include "app/views/editor/MediaPreview.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/MediaEngine.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace kavrit;
using kavrit::test::screenshotPath;
using kavrit::test::waitUntil;
using kavrit::test::writeFile;

namespace {

// Drops pins and drafts, so a view here starts from the file on disk and leaves nothing for the
// next one.
class Host final : public EditorSurfaceHost {
public:
    explicit Host(QString base) : m_base(std::move(base)) {}
    QString baseFolder() const override { return m_base; }
    void pinSurface() override {}
    void keepDraft(const EditorDraft &) override {}
    std::optional<EditorDraft> takeDraft() override { return std::nullopt; }

private:
    QString m_base;
};

// A second of a 440 Hz tone as 16-bit mono PCM.
QByteArray wav()
{
    // 8000 samples of two bytes each make 16000 bytes for one second, at about a quarter of the
    // 16-bit range.
    const int rate = 8000;
    QByteArray samples;
    for (int i = 0; i < rate; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        samples.append(reinterpret_cast<const char *>(&v), 2);
    }
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // QDataStream writes the high byte first unless told otherwise, while WAV numbers have the low
    // byte first.
    s.setByteOrder(QDataStream::LittleEndian);
    // The tags go out as raw data because streaming a C string with << would put its length in
    // front.
    s.writeRawData("RIFF", 4);
    // Counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and 8 of the data
    // chunk's header make 36, plus 16000 of samples.
    s << quint32(36 + samples.size());
    s.writeRawData("WAVEfmt ", 8);
    // In order: the format chunk's length, PCM, one channel, 8000 samples and 16000 bytes a
    // second, 2 bytes a sample frame, 16 bits a sample.
    s << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << quint32(samples.size());
    s.writeRawData(samples.constData(), int(samples.size()));
    return out;
}

// Mixes headings, lists, a quote, an aligned table, a rule and two code blocks. The markdown shot
// waits for exactly three segments, so a change to these blocks may need a change to that count.
const char *markdown = R"(# Release notes

The editor renders **markdown** with `inline code`, *emphasis* and [links](https://example.com).

## What changed

- Files open by kind and size
- Saves are atomic
1. Numbered too

> A quote stands apart.

| Kind | Limit | Editable |
|:-----|:-----:|---------:|
| text | 256 KB | yes |
| markdown | 256 KB | yes |
| source | 4 MB | no |

```diff
+ added line
- removed line
@@ -1,2 +1,2 @@
```

---

```python
def greet(name):
    return f"hello {name}"  # a comment
```
)";

} // namespace

class EditorLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(dir.filePath("README.md"), markdown));
        ASSERT_TRUE(writeFile(dir.filePath("src/app.py"),
                              "import os\n\n# Reads the settings\nclass Settings:\n    def __init__(self, path):\n"
                              "        self.path = path\n        self.count = 42\n\n    def load(self):\n"
                              "        return open(self.path).read()\n"));
        ASSERT_TRUE(writeFile(dir.filePath("logo.svg"),
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 120 120\" width=\"240\" height=\"240\">\n"
                              "  <circle cx=\"60\" cy=\"60\" r=\"50\" fill=\"#d1fe17\"/>\n"
                              "  <rect x=\"35\" y=\"35\" width=\"50\" height=\"50\" rx=\"8\" fill=\"#0d0e11\"/>\n</svg>\n"));
        // A transparent ground and a half-covering orange let the picture show what the preview
        // draws behind an image and how it blends.
        QImage image(640, 400, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(70, 140, 255));
        p.drawEllipse(QRect(40, 40, 320, 320));
        p.setBrush(QColor(255, 180, 70, 200));
        p.drawRect(QRect(300, 100, 300, 200));
        // The painter has to let go of the image before it is saved.
        p.end();
        ASSERT_TRUE(image.save(dir.filePath("shot.png")));
        {
            // The file is finished when the writer leaves this scope, before a test opens it.
            QPdfWriter writer(dir.filePath("guide.pdf"));
            QPainter painter(&writer);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
            // The black bar is more than decoration: the PDF shot polls for its dark pixels to
            // learn that the page has been drawn.
            painter.fillRect(QRect(600, 600, 4000, 300), Qt::black);
            painter.drawText(600, 1600, QStringLiteral("A PDF page"));
        }
        ASSERT_TRUE(writeFile(dir.filePath("Intro Theme.wav"), wav()));
        // Not playable on purpose: the shot shows the player's surroundings, not a frame.
        ASSERT_TRUE(writeFile(dir.filePath("clip.mp4"), "not a video"));
        // 5 MB, above the 4 MB limit, so the surface shows its too-large state.
        ASSERT_TRUE(writeFile(dir.filePath("dump.log"), QByteArray(5 * 1'048'576, 'x')));
        ASSERT_TRUE(writeFile(dir.filePath("pack.zip"), "PK"));
    }

    // Some bodies go on loading after the view itself is done; ready() covers that second stage.
    // It is polled, possibly before the body exists, so the predicates check their casts for null.
    // Left out, it counts as fulfilled. The name becomes part of the picture's file name and must
    // be unique, or a later shot overwrites an earlier one.
    QImage shoot(const QString &file, const QString &name, const std::function<bool(EditorSurfaceView &)> &ready = {})
    {
        EditorSurfaceView view(std::make_unique<Host>(dir.path()), file);
        view.resize(1000, 640);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(waitUntil([&] { return !view.isLoading() && (!ready || ready(view)); })) << name.toStdString();
        // Lets layout and repaints queued by the last loading step happen before the grab.
        QApplication::processEvents();
        const QImage shot = view.grab().toImage();
        EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("editor-%1.png").arg(name))));
        return shot;
    }

    QTemporaryDir dir;
};

TEST_F(EditorLook, EverySurfaceKindRenders)
{
    const QImage md = shoot(QStringLiteral("README.md"), QStringLiteral("markdown"), [](EditorSurfaceView &v) {
        auto *preview = qobject_cast<MarkdownPreview *>(v.body());
        return preview && preview->segmentViews().size() == 3;
    });
    EXPECT_FALSE(md.isNull());
    shoot(QStringLiteral("src/app.py"), QStringLiteral("source"));
    shoot(QStringLiteral("logo.svg"), QStringLiteral("svg"), [](EditorSurfaceView &v) {
        auto *svg = qobject_cast<SvgPreviewSurface *>(v.body());
        return svg && svg->rendered()->isLoaded();
    });
    shoot(QStringLiteral("shot.png"), QStringLiteral("image"), [](EditorSurfaceView &v) {
        auto *media = qobject_cast<MediaPreview *>(v.body());
        auto *image = media ? qobject_cast<ImageMediaPreview *>(media->content()) : nullptr;
        return image && image->hasImage();
    });
    shoot(QStringLiteral("guide.pdf"), QStringLiteral("pdf"), [](EditorSurfaceView &v) {
        // The page is drawn once its renderer has finished: the black bar shows.
        const QImage shot = v.grab().toImage();
        // At a width of 1000 this samples x = 250, inside the bar; blank white paper has a
        // lightness near 255, so a value below 60 means the bar is there.
        return shot.pixelColor(shot.width() / 4, 130).lightness() < 60;
    });
    shoot(QStringLiteral("Intro Theme.wav"), QStringLiteral("audio"));
    shoot(QStringLiteral("clip.mp4"), QStringLiteral("video"));
    shoot(QStringLiteral("dump.log"), QStringLiteral("toolarge"));
    shoot(QStringLiteral("pack.zip"), QStringLiteral("binary"));

    // The markdown source view is the editor.
    EditorSurfaceView view(std::make_unique<Host>(dir.path()), QStringLiteral("README.md"));
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    view.setShowingSource(true);
    QApplication::processEvents();
    EXPECT_TRUE(view.grab().toImage().save(screenshotPath(QStringLiteral("editor-markdown-source.png"))));
}

// The player the media module makes: the file's length reaches the controls, dragging the
// position seeks, the play button starts and pauses it, and another file gets a new player.
TEST(MediaPlayer, SeeksAndPlaysThroughTheModule)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(writeFile(tone, wav()));
    PlayerMediaPreview preview(tone, true, MediaEngine::shared());
    preview.resize(700, 500);
    preview.show();
    ASSERT_NE(preview.player(), nullptr);
    auto *position = preview.findChild<QSlider *>(QStringLiteral("playerPosition"));
    ASSERT_NE(position, nullptr);
    // The length arrives some time after the player is made. The slider counts milliseconds, and
    // 900 leaves room for a decoder that reports slightly less than the tone's 1000.
    ASSERT_TRUE(waitUntil([&] { return position->maximum() >= 900; }));
    EXPECT_EQ(position->maximum(), preview.player()->duration());
    EXPECT_FALSE(preview.player()->isPlaying()) << "a preview never plays by itself";

    // sliderMoved is what a drag by the user emits; setting the value from code would not send it,
    // so the signal is raised directly.
    emit position->sliderMoved(500);
    EXPECT_TRUE(waitUntil([&] { return preview.player()->position() == 500; }));
    auto *play = preview.findChild<IconButton *>();
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return preview.player()->isPlaying(); }));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !preview.player()->isPlaying(); }));

    // The same file keeps its player; another one, switched to while playing, gets a new paused one.
    MediaEnginePlayer *first = preview.player();
    preview.setPath(tone);
    EXPECT_EQ(preview.player(), first);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return preview.player()->isPlaying(); }));
    const QString other = dir.filePath("other.wav");
    ASSERT_TRUE(writeFile(other, wav()));
    preview.setPath(other);
    // Checked without waiting, because the new player must be paused from the start even though
    // the old one was playing.
    EXPECT_FALSE(preview.player()->isPlaying());
    // The new file's length has to come through as well, which shows that the replacement player
    // is connected to its file.
    EXPECT_TRUE(waitUntil([&] { return preview.player()->duration() >= 900; }));
    EXPECT_EQ(preview.title(), QStringLiteral("other"));
}
