#include "app/platform/MediaEngine.h"

#include "app/platform/LoadableModule.h"
#include "app/platform/MediaBackend.h"

#include <cstdio>

namespace kavrit {
namespace {

MediaEngine *loaded = nullptr;
bool tried = false;

} // namespace

bool MediaEngine::isLoaded() { return loaded != nullptr; }

MediaEngine *MediaEngine::shared()
{
    if (tried)
        return loaded;
    tried = true;
    // Before the first player exists, so before Qt Multimedia is loaded.
    platform::chooseMediaBackend();
    QString reason;
    auto entry = reinterpret_cast<decltype(&kavrit_media_engine)>(platform::loadModuleEntry(
        platform::modulePaths(QStringLiteral("libkavrit_media.so")), "kavrit_media_engine", &reason));
    loaded = entry ? entry() : nullptr;
    if (!loaded)
        std::fprintf(stderr, "kavrit: the media module cannot be loaded: %s\n", qPrintable(reason));
    return loaded;
}

} // namespace kavrit
