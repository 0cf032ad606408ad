// The pairing token in a real Secret Service: each test runs on a private bus with a fresh
// gnome-keyring (NEEDS_SECRET_SERVICE), and the servers use the keychain store of a run.
#include "app/base/DataPaths.h"
#include "app/services/servers/RemoteServer.h"
#include "tests/support/RemoteWorkspace.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QSettings>
#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using TokenState = RemotePairing::TokenState;

// A server as the program makes it: the token in the keyring through QtKeychain.
std::unique_ptr<RemoteServer> keyringServer()
{
    return std::make_unique<RemoteServer>(RemoteServer::Options{RemoteWorkspace::randomBasePort(), nullptr, nullptr});
}

// A keyring without our token, as a fresh install meets it.
bool forgetStoredToken()
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(KeychainTokenStore::service));
    job->setKey(QString::fromLatin1(KeychainTokenStore::account));
    std::optional<QKeychain::Error> error;
    QObject guard;   // no answer reaches this frame after it returned
    QObject::connect(job, &QKeychain::Job::finished, &guard, [&](QKeychain::Job *done) { error = done->error(); });
    job->start();
    const bool finished = waitUntil([&] { return error.has_value(); });
    return finished && (*error == QKeychain::NoError || *error == QKeychain::EntryNotFound);
}

// What a second run finds: it asks the keyring once remote access is used.
QString tokenOfANextRun()
{
    auto next = keyringServer();
    next->start();
    if (!waitUntil([&] { return next->isRunning() && next->tokenState() == TokenState::stored; }))
        return QStringLiteral("<not read back: state %1>").arg(int(next->tokenState()));
    const QString token = next->token();
    next->stop();
    return token;
}

TEST(RemoteTokenKeyringTest, ANewTokenIsStoredInTheKeyringAndReadBackByTheNextRun)
{
    QSettings().clear();
    ASSERT_TRUE(forgetStoredToken());
    auto first = keyringServer();
    first->start();
    ASSERT_TRUE(waitUntil([&] { return first->isRunning() && first->tokenState() == TokenState::stored; }))
        << "state " << int(first->tokenState());
    const QString token = first->token();
    EXPECT_GE(token.size(), 32);
    first->stop();
    first.reset();

    EXPECT_EQ(tokenOfANextRun(), token);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("remote.token")));
}

TEST(RemoteTokenKeyringTest, ATokenLeftInTheClearMovesIntoTheKeyringAndIsDeleted)
{
    // The earlier homes of the token: a setting, and a file in the data folder.
    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "setting");
        QSettings().clear();
        ASSERT_TRUE(forgetStoredToken());
        const QString legacy = QStringLiteral("legacy-token-%1").arg(inFile ? "file" : "setting");
        const QString file = DataPaths::dataFile(QStringLiteral("remote-token"));
        if (inFile)
            ASSERT_TRUE(writeFile(file, legacy.toUtf8() + "\n"));
        else
            QSettings().setValue(QStringLiteral("remote.token"), legacy);

        // Found at once, without remote access turned on.
        auto first = keyringServer();
        ASSERT_TRUE(waitUntil([&] { return first->tokenState() == TokenState::stored; }))
            << "state " << int(first->tokenState());
        EXPECT_EQ(first->token(), legacy);
        EXPECT_FALSE(QSettings().contains(QStringLiteral("remote.token")));
        EXPECT_FALSE(QFile::exists(file));
        first.reset();

        EXPECT_EQ(tokenOfANextRun(), legacy);
        // A new token replaces it in the keyring.
        auto again = keyringServer();
        again->start();
        ASSERT_TRUE(waitUntil([&] { return again->tokenState() == TokenState::stored; }));
        again->regenerateToken();
        ASSERT_TRUE(waitUntil([&] { return again->tokenState() == TokenState::stored; }));
        const QString renewed = again->token();
        EXPECT_NE(renewed, legacy);
        again->stop();
        again.reset();
        EXPECT_EQ(tokenOfANextRun(), renewed);
    }
}

} // namespace
} // namespace kavrit::test
