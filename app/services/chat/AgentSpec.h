#pragma once

#include "core/chat/AgentSpec.h"
