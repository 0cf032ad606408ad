#include "app/views/window/panes/SurfaceViewFactory.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "tests/support/StoreFixture.h"

#include <QLabel>
#include <QTest>

using namespace kavrit;
using namespace kavrit::test;

namespace {

class LabelFactory : public SurfaceViewFactory {
public:
    QWidget *createSurfaceView(const SurfaceMeta &surface, const Project &, QWidget *parent) override
    {
        ++made;
        auto *label = new QLabel(surface.title, parent);
        label->setObjectName(QStringLiteral("made-view"));
        return label;
    }
    int made = 0;
};

class WorkspaceSurfaceFactoryTest : public StoreFixture {};

// A chat tab restored as the active surface is shown before the application hands over its
// factory: the view made then is a placeholder and must give way to the real one.
TEST_F(WorkspaceSurfaceFactoryTest, AFactoryGivenLateReplacesThePlaceholder)
{
    store->select(project);
    store->openSurface(SurfaceKind::chat, QStringLiteral("Restored chat"), std::nullopt, project, false);
    WorkspaceSurfaceView view(*store);
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.content()->findChild<QLabel *>(QStringLiteral("made-view")), nullptr);

    LabelFactory factory;
    view.setSurfaceFactory(&factory);
    auto *made = view.content()->findChild<QLabel *>(QStringLiteral("made-view"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->text(), QStringLiteral("Restored chat"));
    QTRY_VERIFY(made->isVisible());
    EXPECT_EQ(factory.made, 1);

    // Handing the same factory again leaves the shown view alone.
    view.setSurfaceFactory(&factory);
    EXPECT_EQ(factory.made, 1);
}

// A pane tree does not come from the factory and is kept.
TEST_F(WorkspaceSurfaceFactoryTest, APaneTreeStaysWhenTheFactoryArrives)
{
    store->select(project);
    store->addTerminalSurface(project.id);
    WorkspaceSurfaceView view(*store);
    auto *tree = view.paneTree();
    ASSERT_NE(tree, nullptr);
    LabelFactory factory;
    view.setSurfaceFactory(&factory);
    EXPECT_EQ(view.paneTree(), tree);
    EXPECT_EQ(factory.made, 0);
}

} // namespace
