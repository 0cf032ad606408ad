#pragma once

#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "core/tools/AgentTools.h"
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

    AgentToolStates tools = readyTools({QStringLiteral("claude"), QStringLiteral("codex")});
    std::unique_ptr<RevozevService> service;
};

} // namespace kavrit::test
