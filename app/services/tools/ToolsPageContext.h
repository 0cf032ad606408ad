#pragma once

#include "core/tools/AgentTools.h"

namespace kavrit {

// What the agent tools rows ask of the application besides the tools manager: closing the
// full-window pages and opening a sign-in session. The application implements it over its
// store.
class ToolsPageContext {
public:
    virtual ~ToolsPageContext() = default;
    virtual void closePages() = 0;
    virtual void login(const AgentTool &tool) = 0;
};

} // namespace kavrit
