#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The conversation of an agent transcript as a short list of entries (remote feeds, history).
namespace kavrit::TranscriptFeed {

enum class Provider { claude, codex, gemini };

QString toRaw(Provider provider);
std::optional<Provider> providerFromRaw(const QString &raw);   // exact

struct Entry {
    enum class Role { user, assistant, tool, error, notice, thinking };

    QString id;
    Role role = Role::notice;
    QString text;
    std::optional<QString> tool;
    std::optional<QString> target;
    std::optional<QDateTime> at;

    bool operator==(const Entry &) const = default;
};

QString roleToRaw(Entry::Role role);

// At most `limit` entries of the conversation, oldest first (the newest ones when there are
// more). Lines that are no JSON object, or of no known shape, are skipped; a cut first line
// included.
std::vector<Entry> entries(const QStringList &lines, Provider provider, int limit);

} // namespace kavrit::TranscriptFeed
