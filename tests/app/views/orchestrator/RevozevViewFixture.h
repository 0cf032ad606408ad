#pragma once

#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "core/tools/AgentTools.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolStates.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QWindow>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kavrit::test {

// An orchestrator service over a temporary home whose agent CLIs are what `tools` says.
class RevozevViewTest : public TempHomeTest {
protected:
    void SetUp() override { makeService(); }

    void makeService()
    {
        service.reset();
        RevozevService::Collaborators with;
        with.folder = env.path(QStringLiteral("data"));
        with.tools = [this] { return tools; };
        service = std::make_unique<RevozevService>(std::move(with));
    }

    // Shows the widget in a window of that size and waits until it is on screen.
    void show(QWidget &widget, QSize size)
    {
        // The window's dark ground, as the main window gives it.
        widget.setPalette(ThemePalette::windowPalette());
        widget.setAutoFillBackground(true);
        widget.resize(size);
        widget.show();
        ASSERT_TRUE(waitUntil([&] { return widget.isVisible() && widget.windowHandle() && widget.windowHandle()->isExposed(); }));
        QApplication::processEvents();
    }

    static void saveShot(QWidget &widget, const QString &name)
    {
        QApplication::processEvents();
        ASSERT_TRUE(widget.grab().save(screenshotPath(name)));
    }

    // What a picture of `root` must show: each of `shown` visible and whole inside it, and no
    // text cut by its box or a container, nor lying on another.
    static QStringList lookFaults(QWidget &root, const QList<QWidget *> &shown)
    {
        QApplication::processEvents();
        QStringList faults = LayoutCheck(&root).faults();
        for (QWidget *w : shown) {
            if (!w) {
                faults << QStringLiteral("a widget that must show is missing");
                continue;
            }
            const QString name = QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
            if (!w->isVisible())
                faults << name + QStringLiteral(" is hidden");
            else if (!root.rect().contains(QRect(w->mapTo(&root, QPoint(0, 0)), w->size())))
                faults << name + QStringLiteral(" lies outside the picture");
        }
        return faults;
    }

    AgentToolStates tools = readyTools({QStringLiteral("claude"), QStringLiteral("codex")});
    std::unique_ptr<RevozevService> service;
};

} // namespace kavrit::test
