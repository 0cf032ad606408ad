#include "app/platform/MediaEngine.h"

#include "app/platform/LoadableModule.h"
#include "app/platform/MediaBackend.h"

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
    auto entry = reinterpret_cast<decltype(&kavrit_media_engine)>(
        platform::loadOwnModule(QStringLiteral("libkavrit_media.so"), "kavrit_media_engine", "the media module"));
    loaded = entry ? entry() : nullptr;
    return loaded;
}

} // namespace kavrit
