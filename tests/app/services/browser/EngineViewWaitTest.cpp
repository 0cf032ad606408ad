#include "app/services/browser/BrowserEngine.h"
#include "app/services/browser/BrowserEngineView.h"
#include "tests/support/Wait.h"

#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// A page whose scripts answer when the test says: a page that holds its main thread.
class HeldPage : public QObject, public BrowserEnginePage {
public:
    QWidget *view() const override { return m_view.get(); }
    void load(const QUrl &) override {}
    void setHtml(const QString &, const QUrl &) override {}
    void stop() override {}
    void back() override {}
    void forward() override {}
    void reload() override {}
    QUrl url() const override { return {}; }
    QString title() const override { return {}; }
    double zoomFactor() const override { return 1; }
    QColor backgroundColor() const override { return Qt::white; }
    void setBackgroundColor(const QColor &) override {}
    void setPageVisible(bool visible) override { m_visible = visible; }
    bool isPageVisible() const override { return m_visible; }
    void runJavaScript(const QString &script, bool, std::function<void(const QVariant &)> done) override
    {
        held.push_back({script, std::move(done)});
    }
    void openDevTools() override {}
    QImage picture() const override { return QImage(8, 8, QImage::Format_ARGB32); }
    void onRender(QObject *context, std::function<void()> rendered) override
    {
        // Reads the context as the engine's connection does (here, where the sanitizer sees it).
        if (context->metaObject())
            connect(this, &QObject::objectNameChanged, context, std::move(rendered));
    }

    // Answers the oldest held script: the call starts, its poll finds it done.
    bool answerNext()
    {
        if (held.empty())
            return false;
        auto [script, done] = std::move(held.front());
        held.erase(held.begin());
        if (script.contains(QStringLiteral("__kavritCalls||")))
            done(true);
        else
            done(QVariantMap{{QStringLiteral("done"), true}, {QStringLiteral("ok"), true}, {QStringLiteral("undef"), true}});
        return true;
    }

    std::vector<std::pair<QString, std::function<void(const QVariant &)>>> held;

private:
    std::unique_ptr<QWidget> m_view = std::make_unique<QWidget>();
    bool m_visible = false;
};

} // namespace

// The wait for a frame gives up at its limit; the page's answer, coming later, touches nothing
// of the wait that is gone, and a second wait after it is drawn as usual.
TEST(EngineViewWaitTest, APageThatAnswersAfterTheDrawLimitFailsTheWaitAndItsLateAnswerIsHarmless)
{
    // Shown already, so the view needs no engine to ready it.
    BrowserEngineView::parkingHost()->show();
    auto *page = new HeldPage;
    BrowserEngineView view(page);

    std::optional<QString> failure;
    view.whenDrawn([&failure](const QString &why) { failure = why; });
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }, BrowserEngineView::drawLimitMs + kWaitLimitMs));
    EXPECT_TRUE(failure->contains(QStringLiteral("did not draw"))) << failure->toStdString();
    EXPECT_FALSE(page->isPageVisible());
    // What the wait left to delete goes, as the program's event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The page is free again: the call starts and is done.
    ASSERT_TRUE(page->answerNext());
    ASSERT_TRUE(waitUntil([&] { return !page->held.empty(); }));
    ASSERT_TRUE(page->answerNext());
    QCoreApplication::processEvents();
    page->setObjectName(QStringLiteral("rendered"));
    QCoreApplication::processEvents();

    std::optional<QString> again;
    view.whenDrawn([&again](const QString &why) { again = why; });
    ASSERT_TRUE(page->answerNext());
    ASSERT_TRUE(waitUntil([&] { return !page->held.empty(); }));
    ASSERT_TRUE(page->answerNext());
    page->setObjectName(QStringLiteral("rendered again"));
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    EXPECT_EQ(*again, QString());
}

// A page frame's window has its container's size as soon as the container has it, shown
// first or resized later: the page never lays out, draws or is photographed at a size the
// pane does not have while the display server's answer is on its way.
TEST(EngineViewWaitTest, APageFrameKeepsItsWindowAtItsContainersSize)
{
    QWidget area;
    area.resize(700, 500);
    BrowserPageFrame frame(&area);
    frame.container()->setGeometry(0, 0, 515, 400);
    area.show();
    ASSERT_TRUE(waitUntil([&] { return frame.container()->isVisible() && frame.fitsContainer(); }));
    for (const QSize size : {QSize(300, 200), QSize(640, 480), QSize(515, 400)}) {
        frame.container()->resize(size);
        EXPECT_TRUE(frame.fitsContainer()) << size.width() << "x" << size.height();
    }
}
