#pragma once

#include "core/chat/ChatPlan.h"
