#pragma once

namespace kavrit {

// The whole program: parses the command line, builds the application and runs it.
int runKavrit(int argc, char **argv);

} // namespace kavrit
