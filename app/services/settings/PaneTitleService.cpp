/*
 * Stores the AI switches and model choice in the settings and the key in the vault, and sends the
 * requests for titles, summaries and the model list. Titles and summaries must pass gate, then
 * need a usable key from storedKey, and go out through postCompletion, which counts them; the
 * model list needs neither switch nor key. Three hashes keyed by pane hold the last context, the
 * last request time and the running reply of a title. Replies are handled when they finish, and an
 * unusable one is dropped without an error signal.
 */
#include "app/services/settings/PaneTitleService.h"

#include "KavritVersion.h"
#include "app/base/StoredBool.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace kavrit {
namespace {

const QString account = QString::fromLatin1(ai::vaultAccount);

} // namespace

// The vault and the network manager are held by reference and not owned, so both must outlive the
// service.
PaneTitleService::PaneTitleService(SecretVault &vault, QNetworkAccessManager &network, QUrl baseURL, Clock clock,
                                   QObject *parent)
    : QObject(parent), m_vault(vault), m_network(network), m_base(std::move(baseURL)), m_clock(std::move(clock))
{
}

PaneTitleService::~PaneTitleService()
{
    for (const auto &reply : std::as_const(m_tasks))
        if (reply)
            reply->abort();
}

bool PaneTitleService::isAssistanceEnabled() const { return outwardSwitch(QStringLiteral("ai.assistance.enabled")); }

void PaneTitleService::setAssistanceEnabled(bool enabled)
{
    QSettings().setValue(QStringLiteral("ai.assistance.enabled"), enabled);
    Q_EMIT changed();
}

bool PaneTitleService::isFeatureEnabled(ai::Feature feature) const
{
    // Without a stored value the feature's own default applies.
    return storedBool(ai::settingsKey(feature)).value_or(ai::defaultEnabled(feature));
}

void PaneTitleService::setFeature(ai::Feature feature, bool enabled)
{
    QSettings().setValue(ai::settingsKey(feature), enabled);
    Q_EMIT changed();
}

QString PaneTitleService::selectedModel() const
{
    const QVariant v = QSettings().value(QStringLiteral("paneTitles.ai.model"));
    // A missing value, or one stored as another type, gives the default model.
    return v.typeId() == QMetaType::QString ? v.toString() : QString::fromLatin1(ai::defaultModel);
}

void PaneTitleService::setSelectedModel(const QString &model)
{
    QSettings().setValue(QStringLiteral("paneTitles.ai.model"), model);
    Q_EMIT changed();
}

// Tells only that something is stored. Whether it can be used is decided by storedKey, so senders
// check that too after gate has passed.
bool PaneTitleService::hasAPIKey() const { return m_vault.read(account).has_value(); }

std::optional<QString> PaneTitleService::storedKey() const
{
    const auto bytes = m_vault.read(account);
    if (!bytes)
        return std::nullopt;
    // A stored key that is not printable ASCII would break the header: it counts as none.
    const auto key = ai::normalisedKey(QString::fromLatin1(*bytes));
    // The stored bytes must equal their own normalised form. A key stored with a trailing blank,
    // for instance, comes back trimmed, differs and counts as none.
    if (!key || key->isEmpty() || key->toLatin1() != *bytes)
        return std::nullopt;
    return key;
}

std::optional<QString> PaneTitleService::maskedAPIKey() const
{
    const auto key = storedKey();
    return key ? ai::maskedKey(*key) : std::nullopt;
}

PaneTitleService::KeyResult PaneTitleService::saveAPIKey(const QString &typed)
{
    const auto key = ai::normalisedKey(typed);
    // A refused key leaves the vault untouched and emits nothing. Past this point changed() is
    // emitted whatever the vault reports, even for a failed write.
    if (!key)
        return KeyResult::invalid;
    KeyResult result = KeyResult::removed;
    if (key->isEmpty()) {
        m_vault.remove(account);
    } else {
        switch (m_vault.write(key->toLatin1(), account)) {
        case SecretVault::WriteResult::written: result = KeyResult::saved; break;
        case SecretVault::WriteResult::noSecretService: result = KeyResult::noSecretService; break;
        case SecretVault::WriteResult::writeFailed: result = KeyResult::writeFailed; break;
        }
    }
    Q_EMIT changed();
    return result;
}

void PaneTitleService::removeAPIKey()
{
    m_vault.remove(account);
    Q_EMIT changed();
}

bool PaneTitleService::gate(ai::Feature feature) const
{
    return isAssistanceEnabled() && isFeatureEnabled(feature) && hasAPIKey();
}

void PaneTitleService::setRefreshing(bool refreshing)
{
    // Signals only a real change, so listeners get one notice at the start and one at the end of a
    // refresh.
    if (m_refreshingModels == refreshing)
        return;
    m_refreshingModels = refreshing;
    Q_EMIT refreshingModelsChanged();
}

void PaneTitleService::refreshModels()
{
    if (m_refreshingModels)
        return;
    QUrl url = m_base;
    // Replaces any path the base URL has, which is why only its origin matters.
    url.setPath(QStringLiteral("/api/v1/models"));
    if (!url.isValid()) // stays false
        return;
    setRefreshing(true);
    QNetworkRequest request(url);
    request.setTransferTimeout(modelListTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            // The list is replaced only by an answer that could be parsed; after a failure the
            // former models stay available.
            if (auto models = ai::freeTextModels(reply->readAll())) {
                m_models = std::move(*models);
                Q_EMIT modelsChanged();
            }
        }
        // Reached on every outcome, timeouts included; if the flag stayed up, all later refreshes
        // would return at once.
        setRefreshing(false);
    });
}

// Sends one completion request with the key in its header. The caller connects to the reply and
// has to delete it.
QNetworkReply *PaneTitleService::postCompletion(const QString &key, const QJsonObject &body)
{
    QUrl url = m_base;
    url.setPath(QStringLiteral("/api/v1/chat/completions"));
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + key.toLatin1());
    request.setRawHeader("HTTP-Referer", kSiteUrl);
    request.setRawHeader("X-Title", "Kavrit");
    ++m_pending;
    QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Connected before the caller's own handler, so the count is already lowered when that handler
    // runs.
    connect(reply, &QNetworkReply::finished, this, [this] { --m_pending; });
    return reply;
}

void PaneTitleService::scheduleTitle(const ai::TitleContext &context)
{
    if (!gate(ai::Feature::paneTitles))
        return;
    const QString sig = ai::signature(context);
    const auto last = m_lastContext.constFind(context.id);
    if (last != m_lastContext.cend() && *last == sig)
        return;
    const QDateTime now = m_clock();
    const auto at = m_lastRequestAt.constFind(context.id);
    // After a request at 10:00:00, a new context at 10:00:30 is dropped, as 30000 < 45000. It is
    // not recorded, so the same context offered again at 10:00:45 is sent.
    if (at != m_lastRequestAt.cend() && at->msecsTo(now) < throttleSeconds * 1000)
        return;
    // Taken out of the hash before the abort, because abort() emits finished at once and the
    // reply's handler looks into m_tasks.
    if (const auto running = m_tasks.take(context.id))
        running->abort();
    // Recorded before the outcome is known, so a failed request also starts the waiting time and
    // is not repeated for the same context.
    m_lastContext.insert(context.id, sig);
    m_lastRequestAt.insert(context.id, now);

    const auto key = storedKey();
    if (!key)
        return;
    const QString model = selectedModel();
    // Stays false for a model that is not in the list, as is the case before any list has been
    // loaded.
    bool structured = false;
    for (const auto &m : m_models)
        if (m.id == model) {
            structured = m.supportsStructuredOutput;
            break;
        }
    QNetworkReply *reply = postCompletion(*key, ai::titleBody(model, context, structured));
    m_tasks.insert(context.id, reply);
    const QUuid pane = context.id;
    connect(reply, &QNetworkReply::finished, this, [this, reply, pane, structured] {
        reply->deleteLater();
        // An aborted reply whose body had already arrived may still give a title.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return;
        const auto content = ai::completionContent(reply->readAll());
        const auto title = content ? ai::cleanTitle(*content, structured) : std::nullopt;
        if (!title)
            return;
        // A newer request may have taken this pane's entry; only the reply's own entry is removed.
        if (m_tasks.value(pane) == reply)
            m_tasks.remove(pane);
        Q_EMIT paneTitleGenerated(pane, *title);
    });
}

// Also clears the context and the time, so the next title asked for this pane goes out without
// waiting.
void PaneTitleService::forget(const QUuid &pane)
{
    if (const auto running = m_tasks.take(pane))
        running->abort();
    m_lastContext.remove(pane);
    m_lastRequestAt.remove(pane);
}

// Summaries have no throttle and no entry in m_tasks, so several can run side by side and a new
// one does not abort an earlier one.
void PaneTitleService::summarize(ai::Feature feature, const ai::TitleContext &context, const QString &instruction,
                                 int maxLength, std::function<void(const QString &)> completion)
{
    if (!gate(feature))
        return;
    const auto key = storedKey();
    if (!key)
        return;
    ai::TitleContext masked = context;
    masked.activity = ai::maskSecrets(context.activity);
    QNetworkReply *reply = postCompletion(*key, ai::summaryBody(selectedModel(), masked, instruction));
    // The handler does not depend on the service, so completion must itself make sure that what it
    // uses still exists. It is not called on failure, so a caller must not wait for it.
    connect(reply, &QNetworkReply::finished, this, [reply, maxLength, completion = std::move(completion)] {
        reply->deleteLater();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        const auto content = ai::completionContent(reply->readAll());
        if (const auto sentence = content ? ai::cleanSummary(*content, maxLength) : std::nullopt)
            completion(*sentence);
    });
}

} // namespace kavrit
