#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// What agents are told about the integrated browser, and how a request names its target.
namespace BrowserAgent {

// The target of a browser API request: an orchestrator run ("s=") or a project ("p=").
struct Target {
    enum class Kind { revozev, project };
    Kind kind = Kind::project;
    QUuid id;
    bool operator==(const Target &) const = default;
};

// The value of `key` in a query text ("a=1&b=2"), percent-decoded when the escapes are
// well formed; none when no part has the key.
std::optional<QString> queryValue(const QString &key, const QString &query);

// A valid "s" names a run; else a valid "p" a project; else none.
std::optional<Target> target(const QString &query);

// The reference document served at /help. The token is never written into it: the
// examples read it from $KAVRIT_BROWSER_TOKEN.
QString helpDoc(const QString &base);

// The text appended to an orchestrated worker's prompt for one run.
QString workerPrompt(const QString &base, const QUuid &run);

// The environment variables of an agent session of a project.
inline constexpr const char *urlVariable = "KAVRIT_BROWSER_URL";
inline constexpr const char *tokenVariable = "KAVRIT_BROWSER_TOKEN";
inline constexpr const char *projectVariable = "KAVRIT_BROWSER_PROJECT";

// Upper-case 8-4-4-4-12 text of a UUID.
QString uuidText(const QUuid &id);

} // namespace BrowserAgent
} // namespace kavrit
