#include "app/platform/Cipher.h"

#include "app/platform/LoadableModule.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kavrit {
namespace {

std::once_flag once;
std::atomic<Cipher *> loaded{nullptr};

} // namespace

bool Cipher::isLoaded() { return loaded.load() != nullptr; }

Cipher *Cipher::shared()
{
    std::call_once(once, [] {
        QString reason;
        auto entry = reinterpret_cast<decltype(&kavrit_cipher)>(platform::loadModuleEntry(
            platform::modulePaths(QStringLiteral("libkavrit_cipher.so")), "kavrit_cipher", &reason));
        loaded = entry ? entry() : nullptr;
        if (!loaded)
            std::fprintf(stderr, "kavrit: the cipher module cannot be loaded: %s\n", qPrintable(reason));
    });
    return loaded;
}

} // namespace kavrit
