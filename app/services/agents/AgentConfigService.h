#pragma once

#include "core/base/CliFolders.h"
#include "core/shell/SessionModels.h"
#include "core/agents/InstalledSkill.h"
#include "core/agents/ModelLists.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace kavrit {

class AgentFolders;

// The agent CLIs' own configuration in their folders: Claude's settings.json, Codex's
// config.toml, the model lists every picker offers and the installed skills. Edits change
// only the edited key; a file that cannot be edited safely is left alone and reported through
// fileRefused.
class AgentConfigService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString home;        // the user's home folder
        QString dataDir;     // where models.json and installed-models.json live
        QUrl catalogURL;     // the public model catalogue; empty: never download
        // Where the CLIs keep their files; none: where they keep them in `home` with no
        // variable moving them.
        const AgentFolders *folders = nullptr;
    };
    // The user's home, the program's data folder and the catalogue address of the
    // "agents.catalogURL" setting.
    static Options defaultOptions();

    explicit AgentConfigService(QObject *parent = nullptr);
    explicit AgentConfigService(Options options, QObject *parent = nullptr);
    ~AgentConfigService() override;

    const QString &home() const { return m_options.home; }
    // Where the CLIs keep their files (claude's folder, codex's home).
    CliFolders::Folders cliFolders() const;
    QString claudeSettingsPath() const;
    QString codexConfigPath() const;

    // Re-reads the Claude settings, rescans skills and re-checks the catalogue's age.
    void loadClaudeSettings(const std::optional<QString> &projectPath);
    const QJsonObject &claudeSettings() const { return m_claudeSettings; }
    std::optional<QString> claudeModel() const;
    std::optional<QString> claudeEffortLevel() const;
    std::optional<QString> claudePermissionMode() const;
    // Each re-reads the file first, writes it atomically and reads it back; false (and
    // fileRefused) when the file holds something other than a JSON object or the write failed.
    bool setClaudeSetting(const std::optional<QString> &value, const QString &key);
    bool setClaudeEffortLevel(const std::optional<QString> &level);
    bool setClaudePermissionMode(const std::optional<QString> &mode);

    std::optional<QString> codexValue(const QString &key) const;
    // False when the value holds a control character, the file is not UTF-8 text or the write
    // failed; the file is then unchanged. Always announces codexChanged.
    bool setCodexValue(const std::optional<QString> &value, const QString &key);
    QStringList codexCachedModels() const;

    const std::vector<InstalledSkill> &skills() const { return m_skills; }

    // The model ids offered for a kind; empty for shell, service and custom.
    QStringList models(SessionKind kind) const;
    QString resolvedModel(const QString &name, SessionKind kind) const;
    const ModelLists::Table &modelCatalog() const { return m_modelCatalog; }
    const ModelLists::Table &installedCatalog() const { return m_installedCatalog; }
    std::optional<QDateTime> catalogFetchedAt() const { return m_catalogFetchedAt; }
    // Model id -> context window from the catalogue (empty until one was read); the sessions'
    // table follows it.
    const QHash<QString, qint64> &contextLimits() const { return m_contextLimits; }
    void setInstalledModels(SessionKind kind, const QStringList &models);

    // For the claude and gemini CLIs of the map (CLI id -> executable path): when the
    // executable's fingerprint changed, scans it off the GUI thread for model ids.
    void refreshInstalledModels(const QMap<QString, QString> &binaryPaths);
    // Restores models.json when the catalogue is empty and downloads a fresh one when it is
    // missing, 24 hours old or stamped in the future; one download at a time.
    void loadCachedCatalog();
    bool catalogDownloadInFlight() const { return m_catalogReply != nullptr; }

Q_SIGNALS:
    void claudeSettingsChanged();
    void codexChanged();
    void skillsChanged();
    void modelsChanged();
    // A settings file that was not touched because editing it could damage it.
    void fileRefused(const QString &path, const QString &reason);
    void installedScanFinished(const QString &tool);
    void catalogFetchFinished(bool updated);

private:
    bool editClaude(const std::function<QJsonObject(QJsonObject)> &edit);
    std::optional<QJsonObject> readClaudeFile(bool *exists) const;
    void loadInstalledCatalog();
    void saveInstalledCatalog() const;
    void fetchCatalog();
    void applyCatalog(const QByteArray &body);
    void applyScan(const QString &tool, const InstalledModels::Fingerprint &print, const QStringList &models);

    Options m_options;
    QJsonObject m_claudeSettings;
    std::vector<InstalledSkill> m_skills;
    ModelLists::Table m_modelCatalog;
    std::optional<QDateTime> m_catalogFetchedAt;
    ModelLists::Table m_installedCatalog;
    QHash<QString, InstalledModels::Fingerprint> m_installedFingerprints;
    QHash<QString, InstalledModels::Fingerprint> m_scanning;  // the latest scan asked for, per tool
    QHash<QString, qint64> m_contextLimits;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_catalogReply = nullptr;
};

// The skills of claude's own folder, the project's folder and claude's plugin cache.
std::vector<InstalledSkill> scanSkills(const QString &claudeFolder, const std::optional<QString> &projectPath);

} // namespace kavrit
