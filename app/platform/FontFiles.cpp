#include "app/platform/FontFiles.h"

#include <fontconfig/fontconfig.h>

namespace kavrit::platform {

void rejectWebFontFiles()
{
    // Qt takes the current configuration when there is one, so it must be in place before
    // the first font is looked up.
    FcConfig *config = FcInitLoadConfig();
    if (!config)
        return;
    static const FcChar8 rules[] = "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont>"
                                   "<glob>*.woff</glob><glob>*.woff2</glob>"
                                   "</rejectfont></selectfont></fontconfig>";
    if (!FcConfigParseAndLoadFromMemory(config, rules, FcFalse) || !FcConfigBuildFonts(config)
        || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return;
    }
    // Being current holds a reference of its own.
    FcConfigDestroy(config);
}

} // namespace kavrit::platform
