#include "app/services/settings/PaneTitleService.h"
#include "app/services/settings/SecretVault.h"
#include "app/platform/Cipher.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

unsigned mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

// A store that answers like a desktop without a Secret Service.
struct NoSecretService : VaultKeyStore {
    std::optional<QByteArray> key(bool) override { return std::nullopt; }
};

class SecretVaultTest : public TempHomeTest {
protected:
    // Each test has its own keychain item, so no test sees another's key.
    QString service = QStringLiteral("Kavrit-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretServiceKeyStore keys{service};
    QString folder = env.path(QStringLiteral("vault/Kavrit"));
    SecretVault vault{folder, keys};
};

} // namespace

TEST_F(SecretVaultTest, RoundTripsInTheFileFormatUnderAKeyInTheSecretService)
{
    // OpenSSL comes with the cipher module on the first secret, not with the program.
    if (!Cipher::isLoaded()) {
        EXPECT_FALSE(libraryMapped("libcrypto.so"));
    }
    ASSERT_EQ(vault.write("sk-or-v1-secret", "acct"), SecretVault::WriteResult::written);
    EXPECT_TRUE(libraryMapped("libkavrit_cipher.so"));
    const QByteArray first = readFile(vault.filePath("acct"));
    EXPECT_EQ(first.size(), 15 + 28);
    EXPECT_FALSE(first.contains("sk-or"));
    EXPECT_EQ(vault.read("acct"), QByteArray("sk-or-v1-secret"));

    // A fresh nonce each time; both files open.
    ASSERT_EQ(vault.write("sk-or-v1-secret", "acct"), SecretVault::WriteResult::written);
    EXPECT_NE(readFile(vault.filePath("acct")), first);
    EXPECT_EQ(vault.read("acct"), QByteArray("sk-or-v1-secret"));

    // The key is the Secret Service's, not this object's: another store reads it back.
    SecretServiceKeyStore again(service);
    SecretVault other(folder, again);
    EXPECT_EQ(other.read("acct"), QByteArray("sk-or-v1-secret"));
    // A vault under another key cannot open the file.
    SecretServiceKeyStore stranger(service + QStringLiteral("-other"));
    EXPECT_EQ(SecretVault(folder, stranger).read("acct"), std::nullopt);

    // An empty secret is 28 bytes and reads back as present.
    ASSERT_EQ(vault.write({}, "empty"), SecretVault::WriteResult::written);
    EXPECT_EQ(QFileInfo(vault.filePath("empty")).size(), 28);
    const auto empty = vault.read("empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    // Only the user can reach the folder and the files.
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(vault.filePath("acct")), 0600);

    vault.remove("acct");
    vault.remove("acct");
    EXPECT_EQ(vault.read("acct"), std::nullopt);
}

TEST_F(SecretVaultTest, AnyChangedByteOrAShortFileReadsAsNothing)
{
    ASSERT_EQ(vault.write("abc", "acct"), SecretVault::WriteResult::written);
    const QByteArray good = readFile(vault.filePath("acct"));
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x01);
        ASSERT_TRUE(writeFile(vault.filePath("acct"), bad));
        EXPECT_EQ(vault.read("acct"), std::nullopt) << "byte " << i;
    }
    ASSERT_TRUE(writeFile(vault.filePath("acct"), good.left(27)));
    EXPECT_EQ(vault.read("acct"), std::nullopt);
    ASSERT_TRUE(writeFile(vault.filePath("acct"), good.left(30)));
    EXPECT_EQ(vault.read("acct"), std::nullopt);

    // Reading or removing what was never written creates nothing.
    SecretVault fresh(env.path("elsewhere"), keys);
    EXPECT_EQ(fresh.read("none"), std::nullopt);
    fresh.remove("none");
    EXPECT_FALSE(QFileInfo::exists(env.path("elsewhere")));
}

TEST_F(SecretVaultTest, WithoutASecretServiceOrAWritableFolderNothingIsStoredAndTheKeyEntrySaysSo)
{
    NoSecretService none;
    SecretVault keyless(folder, none);
    EXPECT_EQ(keyless.write("sk-or-v1-x", "acct"), SecretVault::WriteResult::noSecretService);
    EXPECT_FALSE(QFileInfo::exists(keyless.filePath("acct")));

    QNetworkAccessManager network;
    PaneTitleService titles(keyless, network, QUrl("http://127.0.0.1:9"));
    EXPECT_EQ(titles.saveAPIKey("sk-or-v1-x"), PaneTitleService::KeyResult::noSecretService);
    EXPECT_FALSE(titles.hasAPIKey());

    // A folder that cannot be made: the failure is reported, not swallowed.
    ASSERT_TRUE(writeFile(env.path("blocked"), "a file"));
    SecretVault blocked(env.path("blocked/Kavrit"), keys);
    EXPECT_EQ(blocked.write("x", "acct"), SecretVault::WriteResult::writeFailed);
}
