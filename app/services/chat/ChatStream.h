#pragma once

#include "core/chat/ChatStream.h"
