#pragma once

#include <QString>

namespace kavrit::PageScript {

// The page script that defines window.__kavrit, as installed at document creation.
QString source();

} // namespace kavrit::PageScript
