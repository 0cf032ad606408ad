#include "core/habits/HabitCorpus.h"

#include "core/history/HabitLines.h"
#include "core/transcripts/TranscriptText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {

namespace SH = SessionHistory;

qsizetype HabitCorpus::promptCount() const
{
    qsizetype n = 0;
    for (const auto &[path, entry] : entries)
        n += qsizetype(entry.prompts.size());
    return n;
}

QJsonObject toJson(const HabitCorpus &corpus)
{
    QJsonObject entries;
    for (const auto &[path, entry] : corpus.entries) {
        QJsonArray prompts;
        for (const HabitPrompt &p : entry.prompts) {
            QJsonObject o{{QStringLiteral("text"), p.text}};
            if (p.at)
                o.insert(QStringLiteral("at"), *p.at);
            prompts.append(o);
        }
        entries.insert(path, QJsonObject{
                                 {QStringLiteral("provider"), SH::Providers::toRaw(entry.provider)},
                                 {QStringLiteral("projectPath"), entry.projectPath},
                                 {QStringLiteral("mtime"), entry.mtime},
                                 {QStringLiteral("byteSize"), entry.byteSize},
                                 {QStringLiteral("offset"), entry.offset},
                                 {QStringLiteral("prompts"), prompts},
                             });
    }
    return {{QStringLiteral("version"), corpus.version}, {QStringLiteral("entries"), entries}};
}

QByteArray encodeCorpus(const HabitCorpus &corpus)
{
    return QJsonDocument(toJson(corpus)).toJson(QJsonDocument::Compact);
}

namespace {

std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<HabitCorpus::Entry> entryFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue provider = o.value(QLatin1String("provider"));
    const QJsonValue project = o.value(QLatin1String("projectPath"));
    const QJsonValue mtime = o.value(QLatin1String("mtime"));
    const QJsonValue prompts = o.value(QLatin1String("prompts"));
    const auto size = wholeNumber(o.value(QLatin1String("byteSize")));
    const auto offset = wholeNumber(o.value(QLatin1String("offset")));
    if (!provider.isString() || !project.isString() || !mtime.isDouble() || !prompts.isArray() || !size || !offset)
        return std::nullopt;
    const auto kind = SH::Providers::fromRaw(provider.toString());
    if (!kind)
        return std::nullopt;
    HabitCorpus::Entry entry{*kind, project.toString(), mtime.toDouble(), *size, *offset, {}};
    const QJsonArray list = prompts.toArray();
    entry.prompts.reserve(size_t(list.size()));
    for (const QJsonValue &p : list) {
        if (!p.isObject())
            return std::nullopt;
        const QJsonObject po = p.toObject();
        const QJsonValue text = po.value(QLatin1String("text"));
        const QJsonValue at = po.value(QLatin1String("at"));
        if (!text.isString() || (!at.isUndefined() && !at.isDouble()))
            return std::nullopt;
        entry.prompts.push_back({text.toString(), at.isDouble() ? std::optional<double>(at.toDouble()) : std::nullopt});
    }
    return entry;
}

} // namespace

std::optional<HabitCorpus> habitCorpusFromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const auto version = wholeNumber(root.value(QLatin1String("version")));
    const QJsonValue entries = root.value(QLatin1String("entries"));
    if (!version || !entries.isObject())
        return std::nullopt;
    HabitCorpus corpus;
    corpus.version = int(*version);
    const QJsonObject map = entries.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        auto entry = entryFromJson(it.value());
        if (!entry)
            return std::nullopt;
        corpus.entries.emplace(it.key(), std::move(*entry));
    }
    return corpus;
}

namespace HabitScanner {
namespace {

constexpr std::string_view bUser{"\"type\":\"user\""};
constexpr std::string_view bToolResult{"\"type\":\"tool_result\""};
constexpr std::string_view bUserMessage{"\"type\":\"user_message\""};
constexpr std::string_view bRoleUser{"\"role\":\"user\""};
constexpr std::string_view bSessionMeta{"\"type\":\"session_meta\""};

bool has(const char *head, size_t size, std::string_view pattern)
{
    return memmem(head, size, pattern.data(), pattern.size()) != nullptr;
}

bool passesFilter(const char *line, size_t size, SH::Provider provider, bool projectSearch)
{
    const size_t head = std::min<size_t>(size, size_t(lineHead));
    switch (provider) {
    case SH::Provider::claude: return has(line, head, bUser) && !has(line, head, bToolResult);
    case SH::Provider::codex:
        return has(line, head, bUserMessage) || has(line, head, bRoleUser)
            || (projectSearch && has(line, head, bSessionMeta));
    case SH::Provider::gemini: return has(line, head, bUser);
    }
    return false;
}

struct Attributes {
    qint64 size = 0;
    double mtime = unknownTime;
};

Attributes attributes(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_size), double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

} // namespace

Outcome scan(const QString &path, SH::Provider provider, qint64 from, bool projectKnown,
             std::optional<QString> &lastText)
{
    Outcome out;
    out.offset = from;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    if (::lseek(fd, off_t(from), SEEK_SET) != off_t(from)) {
        ::close(fd);
        return out;
    }
    QSet<QString> seen;
    if (lastText)
        seen.insert(*lastText);
    bool projectSearch = !projectKnown;
    // Not zero-filled: a first scan opens every transcript once.
    size_t capacity = 2 * size_t(readChunk);
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t used = 0;
    for (;;) {
        if (capacity - used < size_t(readChunk)) {
            // A line longer than what is held: room for one more read after it.
            const size_t grown = std::max(2 * capacity, used + size_t(readChunk));
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), buffer.get(), used);
            buffer = std::move(bigger);
            capacity = grown;
        }
        const ssize_t got = ::read(fd, buffer.get() + used, size_t(readChunk));
        if (got <= 0)
            break;
        used += size_t(got);
        const char *data = buffer.get();
        size_t start = 0;
        while (start < used) {
            const void *feed = memchr(data + start, '\n', used - start);
            if (!feed)
                break;
            const size_t end = size_t(static_cast<const char *>(feed) - data);
            const char *line = data + start;
            const size_t size = end - start;
            start = end + 1;
            out.offset += qint64(size) + 1;
            if (size == 0 || line[0] != '{' || !passesFilter(line, size, provider, projectSearch))
                continue;
            const QString text = QString::fromUtf8(line, qsizetype(size));
            const auto result = SH::habitPrompt(text, provider);
            if (!result)
                continue;
            if (projectSearch && result->cwd && !result->cwd->isEmpty()) {
                out.projectPath = result->cwd;
                projectSearch = false;
            }
            if (!result->text)
                continue;
            const QString &prompt = *result->text;
            if (prompt.size() > maxPromptLength && TranscriptText::characterCount(prompt) > maxPromptLength)
                continue;
            if (seen.contains(prompt))
                continue;
            seen.insert(prompt);
            out.prompts.push_back({prompt, result->at});
        }
        if (start > 0) {
            std::memmove(buffer.get(), buffer.get() + start, used - start);
            used -= start;
        }
    }
    if (!out.prompts.empty())
        lastText = out.prompts.back().text;
    ::close(fd);
    return out;
}

HabitCorpus refresh(const HabitCorpus &corpus, const std::vector<File> &files, const ProgressCallback &progress)
{
    std::map<QString, HabitCorpus::Entry> previous;
    if (corpus.version == HabitCorpus::currentVersion)
        previous = corpus.entries;
    HabitCorpus next;
    const int total = int(files.size());
    int done = 0;
    for (const File &file : files) {
        ++done;
        if (next.entries.count(file.path)) {   // listed twice
            if (progress)
                progress(done, total);
            continue;
        }
        const Attributes attr = attributes(file.path);
        const auto old = previous.find(file.path);
        if (old != previous.end() && old->second.byteSize == attr.size
            && std::fabs(old->second.mtime - attr.mtime) <= timeTolerance) {
            next.entries.insert_or_assign(file.path, std::move(old->second));
            if (progress)
                progress(done, total);
            continue;
        }
        HabitCorpus::Entry entry;
        entry.provider = file.provider;
        const bool fresh = file.provider == SH::Provider::gemini || old == previous.end() || attr.size < old->second.offset;
        if (!fresh) {
            entry.offset = old->second.offset;
            entry.prompts = std::move(old->second.prompts);
            entry.projectPath = old->second.projectPath;
        }
        if (entry.projectPath.isEmpty() && file.projectPathHint)
            entry.projectPath = *file.projectPathHint;
        std::optional<QString> lastText;
        if (!entry.prompts.empty())
            lastText = entry.prompts.back().text;
        Outcome outcome = scan(file.path, file.provider, entry.offset, !entry.projectPath.isEmpty(), lastText);
        entry.prompts.insert(entry.prompts.end(), std::make_move_iterator(outcome.prompts.begin()),
                             std::make_move_iterator(outcome.prompts.end()));
        if (entry.projectPath.isEmpty() && outcome.projectPath)
            entry.projectPath = *outcome.projectPath;
        entry.mtime = attr.mtime;
        entry.byteSize = attr.size;
        entry.offset = outcome.offset;
        next.entries.insert_or_assign(file.path, std::move(entry));
        if (progress)
            progress(done, total);
    }
    return next;
}

} // namespace HabitScanner
} // namespace kavrit
