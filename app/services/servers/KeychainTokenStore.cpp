/*
 * Keeps the remote-control token in the system keyring through QtKeychain jobs that delete
 * themselves after reporting, while without a session bus both calls run the callback before they
 * return.
 */
#include "app/services/servers/RemoteTokenStore.h"

#include "app/platform/SessionBus.h"

#include <qt6keychain/keychain.h>

namespace kavrit {

void KeychainTokenStore::read(std::function<void(std::optional<QString>, bool)> done)
{
    // No session bus, no Secret Service: the token lasts the run.
    if (!platform::SessionBus::available())
        return done(std::nullopt, false);
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(service));
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(account));
    // With the fallback off the job fails when no keyring can be used, instead of putting the
    // token in plain settings.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job *finished) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        // An empty entry counts as no token but still as a keyring that answered, so the caller
        // gets nothing and true; an error other than a missing entry gives nothing and false.
        if (read->error() == QKeychain::NoError && !read->textData().isEmpty())
            done(read->textData(), true);
        else
            done(std::nullopt, read->error() == QKeychain::NoError || read->error() == QKeychain::EntryNotFound);
    });
    job->start();
}

void KeychainTokenStore::write(const QString &token, std::function<void(bool)> done)
{
    if (!platform::SessionBus::available())
        return done(false);
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(service));
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(account));
    job->setInsecureFallback(false);
    job->setTextData(token);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job *finished) {
        done(finished->error() == QKeychain::NoError);
    });
    job->start();
}

} // namespace kavrit
