#pragma once

#include "app/services/settings/SecretVault.h"
#include "core/settings/AIAssistance.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace kavrit {

// The AI assistance: short pane titles and one-sentence summaries from a free OpenRouter
// model with the user's key, and the list of free models to choose from. Nothing is sent
// unless the master switch, the feature's switch and a stored key all say so.
class PaneTitleService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `baseURL` is the API's origin ("https://openrouter.ai"); tests point it at loopback.
    PaneTitleService(SecretVault &vault, QNetworkAccessManager &network, QUrl baseURL,
                     Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~PaneTitleService() override;

    static constexpr int throttleSeconds = 45;
    static constexpr int requestTimeoutMs = 20000;
    static constexpr int modelListTimeoutMs = 60000;

    // Switches, model and key; read afresh on every call.
    bool isAssistanceEnabled() const;
    void setAssistanceEnabled(bool enabled);
    bool isFeatureEnabled(ai::Feature feature) const;
    void setFeature(ai::Feature feature, bool enabled);
    QString selectedModel() const;
    void setSelectedModel(const QString &model);
    bool hasAPIKey() const;
    std::optional<QString> maskedAPIKey() const;
    enum class KeyResult { saved, removed, invalid, noSecretService, writeFailed };
    // Trims the key; blank removes it; anything but printable ASCII is refused unsaved.
    KeyResult saveAPIKey(const QString &typed);
    void removeAPIKey();

    // Models.
    const std::vector<ai::OpenRouterModel> &models() const { return m_models; }
    bool isRefreshingModels() const { return m_refreshingModels; }
    void refreshModels();

    // Titles: throttled to one request per pane per 45 s, none for an unchanged context.
    void scheduleTitle(const ai::TitleContext &context);
    void forget(const QUuid &pane);
    // One sentence; the completion runs at most once, only with a non-empty sentence.
    // Secrets in the activity are masked before it leaves.
    void summarize(ai::Feature feature, const ai::TitleContext &context, const QString &instruction, int maxLength,
                   std::function<void(const QString &)> completion);

    // Requests in flight (titles and summaries); for tests and the bench.
    int pendingRequests() const { return m_pending; }

Q_SIGNALS:
    // A switch, the model or the key changed.
    void changed();
    void modelsChanged();
    void refreshingModelsChanged();
    void paneTitleGenerated(const QUuid &sessionID, const QString &title);

private:
    bool gate(ai::Feature feature) const;
    std::optional<QString> storedKey() const;
    QNetworkReply *postCompletion(const QString &key, const QJsonObject &body);
    void setRefreshing(bool refreshing);

    SecretVault &m_vault;
    QNetworkAccessManager &m_network;
    QUrl m_base;
    Clock m_clock;
    std::vector<ai::OpenRouterModel> m_models;
    bool m_refreshingModels = false;
    QHash<QUuid, QDateTime> m_lastRequestAt;
    QHash<QUuid, QString> m_lastContext;
    QHash<QUuid, QPointer<QNetworkReply>> m_tasks;
    int m_pending = 0;
};

} // namespace kavrit
