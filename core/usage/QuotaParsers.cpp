/*
 * Reads plan usage into QuotaWindow lists from two sources: a JSON answer body for Claude and
 * session transcript lines for Codex. Both parsers leave out a window that has no numeric percent
 * and give none when no window remains, while other missing fields just stay unset. Reset times
 * arrive as text for Claude and as epoch seconds for Codex, and both end up in UTC. The strict
 * text reader behind QuotaTimes is also the first step of the date search in the rate-limit
 * signals.
 */
#include "core/usage/QuotaParsers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

#include <cmath>

namespace kavrit {

namespace {

// With `fraction` the fractional seconds are required, without it they are refused. The first six
// captures are the same in both patterns; the zone moves from group 7 to group 8 when a fraction
// stands before it.
std::optional<QDateTime> strictTime(const QString &text, bool fraction)
{
    static const QRegularExpression plain(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression fractional(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch m = (fraction ? fractional : plain).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The patterns check digits and not ranges, so a day such as 2025-02-30 or an hour of 24 is
    // turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int msecs = 0;
    // Rounded to milliseconds: ".123456" gives 123. ".9996" gives 1000, which is why the value is
    // added with addMSecs() below, where it carries into the next second, and not passed to QTime.
    if (fraction)
        msecs = int(std::lround(QStringLiteral("0.%1").arg(m.captured(7)).toDouble() * 1000));
    const QString zone = m.captured(fraction ? 8 : 7);
    int offset = 0;
    // A numeric zone has six characters, "Z" has one and leaves the offset at 0. "-05:30" gives 5
    // * 3600 + 30 * 60 = 19800, then -19800 seconds.
    if (zone.size() == 6) {
        offset = zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60;
        if (zone.front() == u'-')
            offset = -offset;
    }
    QDateTime result(date, time, QTimeZone(offset));
    return result.addMSecs(msecs).toUTC();
}

// Only the utilization is needed. A reset time that is missing or unreadable leaves resetsAt
// unset, and QuotaWindows::live() keeps such a window as live.
std::optional<QuotaWindow> fixedWindow(const QJsonValue &value, QuotaWindow::Kind kind)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue utilization = object.value(QLatin1String("utilization"));
    if (!utilization.isDouble())
        return std::nullopt;
    QuotaWindow window;
    window.provider = QuotaWindow::Provider::claude;
    window.kind = kind;
    window.percent = utilization.toDouble();
    const QJsonValue resets = object.value(QLatin1String("resets_at"));
    if (resets.isString())
        window.resetsAt = QuotaTimes::resetTime(resets.toString());
    return window;
}

// Lets the parser see whether a model's limit is already there as a fixed window.
bool holds(const std::vector<QuotaWindow> &windows, QuotaWindow::Kind kind)
{
    for (const QuotaWindow &window : windows)
        if (window.kind == kind)
            return true;
    return false;
}

// The kind comes from the window's length and not from its key: 300 minutes is a session, 10080 is
// weekly, and a missing length counts as weekly.
std::optional<QuotaWindow> codexWindow(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue used = object.value(QLatin1String("used_percent"));
    if (!used.isDouble())
        return std::nullopt;
    QuotaWindow window;
    window.provider = QuotaWindow::Provider::codex;
    window.percent = used.toDouble();
    const QJsonValue minutes = object.value(QLatin1String("window_minutes"));
    window.kind = QuotaWindow::Kind::weekly;
    if (minutes.isDouble()) {
        // Cut to whole minutes before the range test, so 1440.5 still counts as a session and 0.5
        // becomes 0 and stays weekly.
        const double whole = std::trunc(minutes.toDouble());
        if (whole >= 1 && whole <= 1440)
            window.kind = QuotaWindow::Kind::session;
    }
    const QJsonValue resets = object.value(QLatin1String("resets_at"));
    // Epoch seconds, with a fraction kept to the millisecond: 1700000000.5 becomes 1700000000500.
    // The finite test comes first because converting an infinite double to an integer is
    // undefined.
    if (resets.isDouble() && std::isfinite(resets.toDouble()))
        window.resetsAt = QDateTime::fromMSecsSinceEpoch(qint64(resets.toDouble() * 1000), QTimeZone::utc());
    return window;
}

} // namespace

namespace QuotaTimes {

// Cuts from the dot up to the zone sign, so "03:04:05.123456+00:00" becomes "03:04:05+00:00" and
// fits the pattern without a fraction.
std::optional<QDateTime> resetTime(const QString &text)
{
    QString trimmed = text;
    const qsizetype dot = trimmed.indexOf(u'.');
    if (dot >= 0) {
        qsizetype end = dot + 1;
        while (end < trimmed.size() && trimmed[end] != u'+' && trimmed[end] != u'-' && trimmed[end] != u'Z')
            ++end;
        trimmed.remove(dot, end - dot);
    }
    return strictTime(trimmed, false);
}

std::optional<QDateTime> fractionalTime(const QString &text)
{
    return strictTime(text, true);
}

} // namespace QuotaTimes

// The fixed windows must be read before the "limits" list, because that loop checks them to avoid
// showing a model twice.
std::optional<ClaudeQuota> ClaudeQuota::parse(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    ClaudeQuota quota;
    const std::pair<const char *, QuotaWindow::Kind> fixed[] = {
        {"five_hour", QuotaWindow::Kind::session},
        {"seven_day", QuotaWindow::Kind::weekly},
        {"seven_day_opus", QuotaWindow::Kind::weeklyOpus},
        {"seven_day_sonnet", QuotaWindow::Kind::weeklySonnet},
    };
    for (const auto &[key, kind] : fixed)
        if (const auto window = fixedWindow(root.value(QLatin1String(key)), kind))
            quota.windows.push_back(*window);

    const QJsonValue limits = root.value(QLatin1String("limits"));
    if (limits.isArray()) {
        const QJsonArray array = limits.toArray();
        // One member that is no object makes the whole list ignored; the flag is part of the loop
        // condition. The fixed windows read so far are kept.
        const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
        for (qsizetype i = 0; allObjects && i < array.size(); ++i) {
            const QJsonObject limit = array.at(i).toObject();
            if (limit.value(QLatin1String("kind")).toString() != QLatin1String("weekly_scoped")
                || !limit.value(QLatin1String("kind")).isString())
                continue;
            const QJsonValue percent = limit.value(QLatin1String("percent"));
            if (!percent.isDouble())
                continue;
            const QJsonValue scope = limit.value(QLatin1String("scope"));
            if (!scope.isObject())
                continue;
            const QJsonValue model = scope.toObject().value(QLatin1String("model"));
            if (!model.isObject())
                continue;
            // The name becomes part of the window's id, so a limit without one is left out.
            const QJsonValue display = model.toObject().value(QLatin1String("display_name"));
            if (!display.isString() || display.toString().isEmpty())
                continue;
            const QString name = display.toString();
            const QString lower = name.toLower();
            // Skipped only when the matching fixed window was really read. If "seven_day_opus" was
            // null, the scoped "Opus" limit is kept as a model window.
            if ((lower == QLatin1String("opus") && holds(quota.windows, QuotaWindow::Kind::weeklyOpus))
                || (lower == QLatin1String("sonnet") && holds(quota.windows, QuotaWindow::Kind::weeklySonnet)))
                continue;
            QuotaWindow window;
            window.provider = QuotaWindow::Provider::claude;
            window.kind = QuotaWindow::Kind::weeklyModel;
            window.percent = percent.toDouble();
            const QJsonValue resets = limit.value(QLatin1String("resets_at"));
            if (resets.isString())
                window.resetsAt = QuotaTimes::resetTime(resets.toString());
            window.modelName = name;
            quota.windows.push_back(window);
        }
    }
    // Decided before the extra usage is read, so extra usage alone is no result.
    if (quota.windows.empty())
        return std::nullopt;

    const QJsonValue extra = root.value(QLatin1String("extra_usage"));
    if (extra.isObject() && extra.toObject().value(QLatin1String("is_enabled")) == QJsonValue(true)) {
        const QJsonObject object = extra.toObject();
        quota.extraUsageEnabled = true;
        // Amounts are scaled by the number of decimal places: with 2 places 1234 becomes 12.34,
        // with 0 the divisor is 1. Missing or fractional places leave it at 100.
        double divisor = 100;
        const QJsonValue places = object.value(QLatin1String("decimal_places"));
        if (places.isDouble() && std::isfinite(places.toDouble()) && std::trunc(places.toDouble()) == places.toDouble())
            divisor = std::pow(10.0, places.toDouble());
        const QJsonValue used = object.value(QLatin1String("used_credits"));
        if (used.isDouble())
            quota.extraUsageUsed = used.toDouble() / divisor;
        const QJsonValue limit = object.value(QLatin1String("monthly_limit"));
        if (limit.isDouble())
            quota.extraUsageLimit = limit.toDouble() / divisor;
        const QJsonValue currency = object.value(QLatin1String("currency"));
        if (currency.isString())
            quota.extraUsageCurrency = currency.toString();
    }
    return quota;
}

// Walks back from the last line. A newer record whose limits are null or hold no readable window
// is passed over, so it does not hide an older usable one.
std::optional<CodexQuota> CodexQuota::parseRollout(const QStringList &lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        // A cheap text test that spares parsing most JSON lines. The closing quote must follow the
        // name directly, so the key quoted inside a message, where a backslash comes before that
        // quote, does not match.
        if (!line.contains(QLatin1String("\"rate_limits\"")))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (!document.isObject())
            continue;
        const QJsonValue payload = document.object().value(QLatin1String("payload"));
        if (!payload.isObject())
            continue;
        const QJsonValue limits = payload.toObject().value(QLatin1String("rate_limits"));
        if (!limits.isObject())
            continue;
        const QJsonObject rateLimits = limits.toObject();
        CodexQuota quota;
        for (const char *key : {"primary", "secondary"})
            if (const auto window = codexWindow(rateLimits.value(QLatin1String(key))))
                quota.windows.push_back(*window);
        if (quota.windows.empty())
            continue;
        const QJsonValue stamp = document.object().value(QLatin1String("timestamp"));
        // Needs fractional seconds; a stamp without them leaves capturedAt unset and the windows
        // are still returned.
        if (stamp.isString())
            quota.capturedAt = QuotaTimes::fractionalTime(stamp.toString());
        const QJsonValue plan = rateLimits.value(QLatin1String("plan_type"));
        if (plan.isString())
            quota.planType = plan.toString();
        return quota;
    }
    return std::nullopt;
}

} // namespace kavrit
