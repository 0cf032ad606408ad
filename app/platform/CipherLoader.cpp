/*
 * Loads the cipher module on the first shared() and keeps the pointer in an atomic, which
 * isLoaded() reads without starting a load.
 */
#include "app/platform/Cipher.h"

#include "app/platform/LoadableModule.h"

#include <atomic>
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
        auto entry = reinterpret_cast<decltype(&kavrit_cipher)>(
            platform::loadOwnModule(QStringLiteral("libkavrit_cipher.so"), "kavrit_cipher", "the cipher module"));
        // A null result is final: later calls return it without another try.
        loaded = entry ? entry() : nullptr;
    });
    return loaded;
}

} // namespace kavrit
