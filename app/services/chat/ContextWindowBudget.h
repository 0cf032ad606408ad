#pragma once

#include "core/chat/ContextWindowBudget.h"
