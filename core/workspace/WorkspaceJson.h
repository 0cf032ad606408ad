#pragma once

// The JSON conventions moved below the workspace folder so that every core folder can share
// them; this name stays for code that still includes it from here.
#include "core/base/WorkspaceJson.h"
