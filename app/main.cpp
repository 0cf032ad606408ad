#include "app/services/git/GitRunner.h"
#include "app/shell/Startup.h"

#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine frees some objects through a base of another size; a sanitized
// build would stop there at every quit with a browser open. That is not ours to mend.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char **argv)
{
    const int status = kavrit::runKavrit(argc, argv);
    // Everything is saved by now; a git run still going must not meet the statics' teardown.
    if (!kavrit::Git::drainPool(2000)) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
