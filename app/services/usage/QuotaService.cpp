#include "app/services/usage/QuotaService.h"

#include "app/base/AgentFolders.h"
#include "app/base/L10n.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

const QString payloadKey = QStringLiteral("quota.claude.lastPayload");
const QString planKey = QStringLiteral("quota.claude.lastPlan");
const QString payloadAtKey = QStringLiteral("quota.claude.lastPayloadAt");

constexpr int requestTimeoutMs = 10'000;
constexpr double firstBackoff = 60;
constexpr double maxBackoff = 300;
// A Retry-After beyond this is taken as this, so no answer stalls refreshing for long.
constexpr double maxRetryAfter = 3600;
constexpr qint64 payloadLifetime = 86'400;
constexpr int codexDays = 8;
constexpr qsizetype codexEnoughFiles = 7;
constexpr qsizetype codexFilesRead = 6;
constexpr qint64 codexTailBytes = 96'000;

double spacing(QuotaService::RefreshTrigger trigger)
{
    switch (trigger) {
    case QuotaService::RefreshTrigger::automatic: return 300;
    case QuotaService::RefreshTrigger::pageShown: return 120;
    case QuotaService::RefreshTrigger::manual: return 15;
    }
    return 300;
}

QStringList readTailLines(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 end = file.size();
    file.seek(end > maxBytes ? end - maxBytes : 0);
    const QByteArray bytes = file.readAll();
    // Invalid sequences, such as a character cut at the start, become U+FFFD.
    return QString::fromUtf8(bytes).split(u'\n');
}

const QDateTime &distantPast()
{
    static const QDateTime past = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    return past;
}

} // namespace

QuotaService::QuotaService(QObject *parent)
    : QuotaService(Options{}, parent)
{
}

QuotaService::QuotaService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
    , m_lastAttempt(distantPast())
    , m_throttledUntil(distantPast())
{
    restoreLastPayload();
}

QuotaService::~QuotaService()
{
    // Aborting emits finished at once; nothing of this object may run from it any more.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QDateTime QuotaService::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

void QuotaService::refresh(RefreshTrigger trigger)
{
    if (m_inflight)
        return;
    const QDateTime at = now();
    if (at < m_throttledUntil)
        return;
    if (double(m_lastAttempt.msecsTo(at)) / 1000.0 <= spacing(trigger))
        return;
    m_inflight = true;
    m_lastAttempt = at;
    m_refreshing = true;
    Q_EMIT refreshingChanged(true);

    m_pending = 2;
    m_fetch = {};
    m_found.reset();
    QPointer<QuotaService> self(this);
    const CliFolders::Folders folders = (m_options.folders ? *m_options.folders : AgentFolders::shared()).at();
    QThreadPool::globalInstance()->start([self, claude = folders.claude] {
        const std::optional<Credentials> credentials = readCredentials(claude);
        QMetaObject::invokeMethod(self, [self, credentials] {
            if (self)
                self->startClaude(credentials);
        }, Qt::QueuedConnection);
    });
    QThreadPool::globalInstance()->start([self, codex = folders.codex, at] {
        const std::optional<CodexQuota> found = latestCodexQuota(codex, at);
        QMetaObject::invokeMethod(self, [self, found] {
            if (!self)
                return;
            self->m_found = found;
            self->partDone();
        }, Qt::QueuedConnection);
    });
}

std::optional<QuotaService::Credentials> QuotaService::readCredentials(const QString &claudeFolder)
{
    QFile file(QDir(claudeFolder).filePath(QStringLiteral(".credentials.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue oauth = document.object().value(QLatin1String("claudeAiOauth"));
    if (!oauth.isObject())
        return std::nullopt;
    const QJsonValue token = oauth.toObject().value(QLatin1String("accessToken"));
    if (!token.isString() || token.toString().isEmpty())
        return std::nullopt;
    Credentials credentials{token.toString(), std::nullopt};
    const QJsonValue plan = oauth.toObject().value(QLatin1String("subscriptionType"));
    if (plan.isString())
        credentials.plan = plan.toString();
    return credentials;
}

void QuotaService::startClaude(const std::optional<Credentials> &credentials)
{
    if (!credentials) {
        m_fetch.availability = ClaudeAvailability::notConnected;
        partDone();
        return;
    }
    QUrl url = m_options.apiBase;
    url.setPath(QStringLiteral("/api/oauth/usage"));
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    // A redirect would carry the token elsewhere: it counts as a failed answer instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + credentials->token.toUtf8());
    request.setRawHeader("anthropic-beta", "oauth-2025-04-20");
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    const std::optional<QString> plan = credentials->plan;
    connect(reply, &QNetworkReply::finished, this, [this, reply, plan] { finishClaude(reply, plan); });
}

void QuotaService::finishClaude(QNetworkReply *reply, const std::optional<QString> &plan)
{
    reply->deleteLater();
    m_reply.clear();
    ClaudeFetch fetch;
    fetch.plan = plan;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (code == 401 || code == 403) {
        fetch.availability = ClaudeAvailability::refused;
    } else if (code == 429) {
        fetch.availability = ClaudeAvailability::throttled;
        bool ok = false;
        const double seconds = QString::fromLatin1(reply->rawHeader("retry-after")).trimmed().toDouble(&ok);
        if (ok && std::isfinite(seconds))
            fetch.retryAfter = std::clamp(seconds, 0.0, maxRetryAfter);
    } else if (code == 200 && reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        fetch.quota = ClaudeQuota::parse(body);
        if (fetch.quota) {
            fetch.availability = ClaudeAvailability::ready;
            fetch.payload = body;
        }
    }
    m_fetch = fetch;
    partDone();
}

void QuotaService::partDone()
{
    if (--m_pending > 0)
        return;
    apply(m_fetch, m_found);
    m_refreshing = false;
    m_inflight = false;
    Q_EMIT refreshingChanged(false);
    Q_EMIT windowsChanged();
}

std::optional<CodexQuota> QuotaService::latestCodexQuota(const QString &codexHome, const QDateTime &now)
{
    const QDir root(QDir(codexHome).filePath(QStringLiteral("sessions")));
    QFileInfoList files;
    const QDateTime local = now.toLocalTime();
    for (int day = 0; day < codexDays; ++day) {
        const QString folder = root.filePath(local.addSecs(-qint64(day) * 86'400).toString(QStringLiteral("yyyy/MM/dd")));
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
            if (info.suffix() == QLatin1String("jsonl"))
                files.append(info);
        if (files.size() > codexEnoughFiles)
            break;
    }
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() > b.lastModified();
    });
    std::optional<CodexQuota> best;
    QDateTime bestAt;
    for (qsizetype i = 0; i < std::min(files.size(), codexFilesRead); ++i) {
        const std::optional<CodexQuota> candidate =
            CodexQuota::parseRollout(readTailLines(files[i].filePath(), codexTailBytes));
        if (!candidate)
            continue;
        // A record without its own time is as old as its file, so it never passes a newer reading.
        const QDateTime at = candidate->capturedAt ? *candidate->capturedAt : files[i].lastModified().toUTC();
        if (!best || at > bestAt) {
            best = candidate;
            bestAt = at;
        }
    }
    return best;
}

void QuotaService::apply(const ClaudeFetch &fetch, const std::optional<CodexQuota> &codex)
{
    const QDateTime at = now();
    if (fetch.availability == ClaudeAvailability::throttled) {
        m_backoff = m_backoff == 0 ? firstBackoff : std::min(m_backoff * 2, maxBackoff);
        m_throttledUntil = at.addMSecs(qint64(std::llround((fetch.retryAfter ? *fetch.retryAfter : m_backoff) * 1000)));
    } else {
        m_backoff = 0;
    }
    if (fetch.quota)
        m_claude = fetch.quota;
    if (fetch.plan)
        m_claudePlan = fetch.plan;
    m_availability = fetch.availability;
    if (fetch.payload) {
        QSettings settings;
        settings.setValue(payloadKey, *fetch.payload);
        if (fetch.plan)
            settings.setValue(planKey, *fetch.plan);
        else
            settings.remove(planKey);
        settings.setValue(payloadAtKey, double(at.toMSecsSinceEpoch()) / 1000.0);
    }
    if (codex)
        m_codex = codex;
    if (fetch.quota || codex)
        m_lastUpdated = at;
    checkAlerts();
}

void QuotaService::checkAlerts()
{
    const QDateTime at = now();
    QSettings settings;
    for (const QuotaWindow &window : windows()) {
        if (window.resetsAt && *window.resetsAt < at)
            continue;
        const int threshold = window.percent >= 90 ? 90 : window.percent >= 75 ? 75 : 0;
        if (threshold == 0)
            continue;
        const QString key = QStringLiteral("quota.alerted.%1.%2").arg(window.id()).arg(threshold);
        const double stamp = window.resetsAt ? double(window.resetsAt->toSecsSinceEpoch()) : 0.0;
        const QVariant stored = settings.value(key);
        if (stored.isValid() && stored.toDouble() == stamp)
            continue;
        settings.setValue(key, stamp);
        Q_EMIT thresholdCrossed(window, threshold);
    }
}

void QuotaService::restoreLastPayload()
{
    QSettings settings;
    const double writtenAt = settings.value(payloadAtKey).toDouble();
    const double nowSeconds = double(now().toMSecsSinceEpoch()) / 1000.0;
    if (!(writtenAt > 0) || !(nowSeconds - writtenAt < double(payloadLifetime)))
        return;
    const std::optional<ClaudeQuota> quota = ClaudeQuota::parse(settings.value(payloadKey).toByteArray());
    if (!quota)
        return;
    m_claude = quota;
    const QVariant plan = settings.value(planKey);
    m_claudePlan = plan.isValid() ? std::optional<QString>(plan.toString()) : std::nullopt;
    m_lastUpdated = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(writtenAt * 1000)), QTimeZone::utc());
}

std::vector<QuotaWindow> QuotaService::claudeWindows() const
{
    return m_claude ? m_claude->windows : std::vector<QuotaWindow>{};
}

std::vector<QuotaWindow> QuotaService::codexWindows() const
{
    return m_codex ? m_codex->windows : std::vector<QuotaWindow>{};
}

std::vector<QuotaWindow> QuotaService::windows() const
{
    std::vector<QuotaWindow> all = claudeWindows();
    const std::vector<QuotaWindow> codex = codexWindows();
    all.insert(all.end(), codex.begin(), codex.end());
    return all;
}

std::vector<QuotaWindow> QuotaService::liveWindows() const
{
    return QuotaWindows::live(claudeWindows(), codexWindows(), now());
}

std::optional<QuotaWindow> QuotaService::topWindow() const
{
    const std::vector<QuotaWindow> live = liveWindows();
    if (live.empty())
        return std::nullopt;
    return live.front();
}

QString QuotaService::label(const QuotaWindow &window)
{
    const L10n &l10n = L10n::shared();
    // A model window without its model's name reads as the plain weekly window.
    if (window.kind == QuotaWindow::Kind::weeklyModel)
        return window.modelName ? L10n::format(l10n.text(QStringLiteral("quota.win.weeklyModel")), {*window.modelName})
                                : l10n.text(QStringLiteral("quota.win.weekly"));
    return l10n.text(QStringLiteral("quota.win.") + QuotaWindows::toRaw(window.kind));
}

void QuotaService::setClaudeWindows(const std::vector<QuotaWindow> &windows)
{
    if (!m_claude)
        m_claude = ClaudeQuota{};
    m_claude->windows = windows;
    Q_EMIT windowsChanged();
}

void QuotaService::setCodexWindows(const std::vector<QuotaWindow> &windows)
{
    if (!m_codex)
        m_codex = CodexQuota{};
    m_codex->windows = windows;
    Q_EMIT windowsChanged();
}

} // namespace kavrit
