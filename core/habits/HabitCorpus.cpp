/*
 * Gathers the prompts found in session transcripts into a corpus and brings it up to date without
 * reading everything again. refresh compares each listed file with its stored entry by size and
 * time, keeps what matches and reads the rest, where possible from the stored offset on. Long
 * reads are cut into spans, which a runner may read in parallel through scanSpan, and the outcomes
 * are then joined in file order. scanSpan sifts lines by their raw bytes before it parses any.
 * toJson and habitCorpusFromJson turn the corpus into JSON and back.
 */
#include "core/habits/HabitCorpus.h"

#include "core/history/HabitLines.h"
#include "core/orchestrator/RevozevSessionMarks.h"
#include "core/transcripts/TranscriptText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {

namespace SH = SessionHistory;

// Orchestrated sessions stay in the corpus, so that refresh need not read them again while
// unchanged, but they are left out here and in promptCount.
qsizetype HabitCorpus::sessionCount() const
{
    return std::count_if(entries.begin(), entries.end(), [](const auto &item) { return !item.second.orchestrated; });
}

qsizetype HabitCorpus::promptCount() const
{
    qsizetype n = 0;
    for (const auto &[path, entry] : entries)
        if (!entry.orchestrated)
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
            // A missing time is left out and not written as null, which entryFromJson would
            // refuse.
            if (p.at)
                o.insert(QStringLiteral("at"), *p.at);
            prompts.append(o);
        }
        QJsonObject o{
            {QStringLiteral("provider"), SH::Providers::toRaw(entry.provider)},
            {QStringLiteral("projectPath"), entry.projectPath},
            {QStringLiteral("mtime"), entry.mtime},
            {QStringLiteral("byteSize"), entry.byteSize},
            {QStringLiteral("offset"), entry.offset},
            {QStringLiteral("prompts"), prompts},
        };
        if (entry.orchestrated)
            o.insert(QStringLiteral("orchestrated"), true);
        entries.insert(path, o);
    }
    return {{QStringLiteral("version"), corpus.version}, {QStringLiteral("entries"), entries}};
}

QByteArray encodeCorpus(const HabitCorpus &corpus)
{
    return QJsonDocument(toJson(corpus)).toJson(QJsonDocument::Compact);
}

namespace {

// JSON numbers arrive as doubles, which hold each whole number exactly up to 2^53 =
// 9007199254740992. Beyond that, or with a fraction, there is no value: 12 passes, 12.5 does not.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// All or nothing: one wrong type, an unknown provider or one bad prompt gives no entry, and
// habitCorpusFromJson then gives no corpus at all, so a half-read one is never taken for whole.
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
    const QJsonValue orchestrated = o.value(QLatin1String("orchestrated"));
    if (!provider.isString() || !project.isString() || !mtime.isDouble() || !prompts.isArray() || !size || !offset
        || (!orchestrated.isUndefined() && !orchestrated.isBool()))
        return std::nullopt;
    const auto kind = SH::Providers::fromRaw(provider.toString());
    if (!kind)
        return std::nullopt;
    HabitCorpus::Entry entry{*kind, project.toString(), mtime.toDouble(), *size, *offset, {}, orchestrated.toBool()};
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
    // Another version still loads; refresh is what ignores its entries and reads the files anew.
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
constexpr std::string_view bSidechain{"\"isSidechain\":true"};

bool has(const char *head, size_t size, std::string_view pattern)
{
    return memmem(head, size, pattern.data(), pattern.size()) != nullptr;
}

// A cheap test on the first lineHead bytes, before any parsing. It may let a wrong line through,
// since the parsing after it decides, but a line refused here is lost. Codex session_meta lines
// pass only while the project is still sought.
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

namespace {

// The lines that start from `from` on and, with `until` at 0 or more, before it. With
// `partial` the bytes from `from` - 1 to the first line feed are the end of the line before
// and are skipped. The offset is after the last whole line read.
Outcome scanSpan(const QString &path, SH::Provider provider, qint64 from, qint64 until, bool partial,
                 bool projectKnown, std::optional<QString> &lastText)
{
    Outcome out;
    // Starting one byte early settles who owns a line that begins exactly at `from`. With `from`
    // 100 and a line feed at 99, just that byte is skipped and the line at 100 is read here. With
    // the next line feed at 140, reading begins at 141, and the span before takes the line that
    // crosses 100.
    if (partial)
        --from;
    out.offset = from;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    if (::lseek(fd, off_t(from), SEEK_SET) != off_t(from)) {
        ::close(fd);
        return out;
    }
    const bool startsFile = from == 0 && !partial;
    bool skipping = partial;
    bool past = false;
    // Drops repeats within this span. lastText adds the last prompt known from before it, so one
    // repeated right across the border is dropped too.
    QSet<QString> seen;
    if (lastText)
        seen.insert(*lastText);
    bool projectSearch = !projectKnown;
    // One buffer a thread, not zero-filled and kept from file to file: a first scan opens
    // every transcript once, and fresh pages for each would cost more than the reading.
    thread_local size_t capacity = 0;
    thread_local std::unique_ptr<char[]> buffer;
    if (capacity < 2 * size_t(readChunk)) {
        capacity = 2 * size_t(readChunk);
        buffer.reset(new char[capacity]);
    }
    size_t used = 0;
    while (!past) {
        // Keeps readChunk bytes free for the read below. The buffer starts at two chunks; an
        // unfinished line of more than one chunk grows it to four, and one of more than three
        // chunks to eight.
        if (capacity - used < size_t(readChunk)) {
            // A line longer than what is held: room for one more read after it.
            const size_t grown = std::max(2 * capacity, used + size_t(readChunk));
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), buffer.get(), used);
            buffer = std::move(bigger);
            capacity = grown;
        }
        const ssize_t got = ::read(fd, buffer.get() + used, size_t(readChunk));
        // End of file or a failed read. A last line without a line feed is not taken and the
        // offset stays at its start, so a later read from there finds it whole.
        if (got <= 0)
            break;
        used += size_t(got);
        const char *data = buffer.get();
        size_t start = 0;
        while (start < used) {
            // A span is bounded by where lines start: one that starts before `until` is read to
            // its end, even past it. The next span skips that same rest, so the line is read once.
            if (until >= 0 && out.offset >= until && !skipping) {
                past = true;
                break;
            }
            const void *feed = memchr(data + start, '\n', used - start);
            if (!feed)
                break;
            const size_t end = size_t(static_cast<const char *>(feed) - data);
            const char *line = data + start;
            const size_t size = end - start;
            start = end + 1;
            out.offset += qint64(size) + 1;
            if (skipping) {
                skipping = false;
                continue;
            }
            if (size == 0 || line[0] != '{' || !passesFilter(line, size, provider, projectSearch))
                continue;
            // The filter saw the user type in the first bytes, which the line's head holds; a
            // tool result or side-chain mark nowhere in the line is nowhere in its head.
            const bool headChecked = provider == SH::Provider::claude && !has(line, size, bToolResult)
                && !has(line, size, bSidechain);
            const auto result = headChecked
                ? SH::claudeHabitBytes(std::string_view(line, size))
                : SH::habitPrompt(QString::fromUtf8(line, qsizetype(size)), provider);
            if (!result)
                continue;
            // Done before the text is tested, because a line without a prompt may still carry the
            // folder. The first one found ends the search, and passesFilter then refuses
            // session_meta lines.
            if (projectSearch && result->cwd && !result->cwd->isEmpty()) {
                out.projectPath = result->cwd;
                projectSearch = false;
            }
            if (!result->text)
                continue;
            const QString &prompt = *result->text;
            // The first prompt tells whose session it is, long or not.
            if (startsFile && !out.orchestrated)
                out.orchestrated = RevozevSessionMarks::isOrchestratorPrompt(prompt);
            // size() counts UTF-16 units and is immediate, so characterCount runs only on prompts
            // over the limit by that measure. A prompt is dropped when both are over.
            if (prompt.size() > maxPromptLength && TranscriptText::characterCount(prompt) > maxPromptLength)
                continue;
            if (seen.contains(prompt))
                continue;
            seen.insert(prompt);
            out.prompts.push_back({prompt, result->at});
        }
        // What is left is the start of an unfinished line; moved to the front, it is completed by
        // the next read.
        if (start > 0) {
            std::memmove(buffer.get(), buffer.get() + start, used - start);
            used -= start;
        }
    }
    if (!out.prompts.empty())
        lastText = out.prompts.back().text;
    ::close(fd);
    if (capacity > 4 * size_t(readChunk)) {   // grown for a long line: not kept
        buffer.reset();
        capacity = 0;
    }
    return out;
}

} // namespace

// `from` has to be the start of a line, such as 0 or the offset of an earlier scan, since nothing
// is skipped. lastText goes in as the last prompt known and comes out as the last one found, or
// unchanged when there is none.
Outcome scan(const QString &path, SH::Provider provider, qint64 from, bool projectKnown,
             std::optional<QString> &lastText)
{
    return scanSpan(path, provider, from, -1, false, projectKnown, lastText);
}

HabitCorpus refresh(const HabitCorpus &corpus, const std::vector<File> &files, const ProgressCallback &progress,
                    const JobRunner &runner)
{
    std::map<QString, HabitCorpus::Entry> previous;
    if (corpus.version == HabitCorpus::currentVersion)
        previous = corpus.entries;
    // Which files are kept as they are and which are read, decided in list order; the reads
    // are independent of each other.
    struct Work {
        const File *file;
        Attributes attr;
        HabitCorpus::Entry entry;
        bool read = false;
    };
    std::vector<Work> work;
    work.reserve(files.size());
    QSet<QString> listed;
    const int total = int(files.size());
    int unread = 0;
    for (const File &file : files) {
        // A path listed twice is read once but counted twice, so that progress still reaches
        // `total`.
        if (listed.contains(file.path)) {   // listed twice
            ++unread;
            continue;
        }
        listed.insert(file.path);
        Work item{&file, attributes(file.path), {}, false};
        const auto old = previous.find(file.path);
        if (old != previous.end() && old->second.byteSize == item.attr.size
            && std::fabs(old->second.mtime - item.attr.mtime) <= timeTolerance) {
            // Can be moved out of `previous`, because `listed` lets each path get here only once.
            item.entry = std::move(old->second);
            ++unread;
        } else {
            item.read = true;
            item.entry.provider = file.provider;
            // Transcripts are taken to grow at their end. With an old offset of 900, a size of
            // 1200 reads on from 900 and keeps the old prompts, while a size of 800 means the file
            // was cut or replaced and is read anew. A changed Gemini file is read whole.
            const bool fresh = file.provider == SH::Provider::gemini || old == previous.end()
                || item.attr.size < old->second.offset;
            if (!fresh) {
                item.entry.offset = old->second.offset;
                item.entry.prompts = std::move(old->second.prompts);
                item.entry.projectPath = old->second.projectPath;
            }
            if (item.entry.projectPath.isEmpty() && file.projectPathHint)
                item.entry.projectPath = *file.projectPathHint;
        }
        work.push_back(std::move(item));
    }
    // Begins with the files settled without reading: of 10 files with 7 such, progress gets 1 to 7
    // here and 8, 9, 10 as the reads finish.
    int done = unread;
    std::mutex reporting;
    if (progress) {
        for (int i = 1; i <= unread; ++i)
            progress(i, total);
    }
    std::vector<size_t> reads;
    for (size_t i = 0; i < work.size(); ++i) {
        if (work[i].read)
            reads.push_back(i);
    }
    // The largest first, so that a runner is not left with one long read at the end.
    std::stable_sort(reads.begin(), reads.end(),
                     [&](size_t a, size_t b) { return work[a].attr.size - work[a].entry.offset > work[b].attr.size - work[b].entry.offset; });
    // A long read is cut into spans of lines read apart; their prompts are joined in order
    // and taken once each, as one read would.
    struct Span {
        size_t item;
        qint64 from;
        qint64 until;   // -1: to the end
        Outcome outcome;
    };
    std::vector<Span> spans;
    for (size_t index : reads) {
        const Work &item = work[index];
        const qint64 from = item.entry.offset;
        const qint64 length = item.attr.size - from;
        // The division rounds down, so a file is cut only into spans of at least spanBytes. If
        // that were 100, a read of 250 bytes from 0 would give two spans, 0 to 125 and 125 to the
        // end.
        const qint64 count = item.file->provider == SH::Provider::gemini ? 1 : std::max<qint64>(1, length / spanBytes);
        // The last span has no end, so it also takes lines added after the size was looked up.
        for (qint64 k = 0; k < count; ++k)
            spans.push_back({index, from + length * k / count, k + 1 < count ? from + length * (k + 1) / count : -1, {}});
    }
    // Spans still to be read for each file; the thread that brings a number to 0 reports that
    // file.
    std::vector<std::atomic<int>> left(work.size());
    for (const Span &span : spans)
        ++left[span.item];
    // May run on several threads at once: each call writes only its own span's outcome, and
    // neither `work` nor `spans` changes size from here on. The runner has to call each index once
    // and return only when all calls are done, since the joining starts right after.
    const auto read = [&](size_t index) {
        Span &span = spans[index];
        const Work &item = work[span.item];
        std::optional<QString> lastText;
        // Only the first span begins at a known line start; the others begin at a computed byte
        // and pass `partial`. They get no lastText, so repeats between spans are left for the
        // joining to drop.
        const bool first = span.from == item.entry.offset;
        if (first && !item.entry.prompts.empty())
            lastText = item.entry.prompts.back().text;
        span.outcome = scanSpan(item.file->path, item.file->provider, span.from, span.until, !first,
                                !item.entry.projectPath.isEmpty(), lastText);
        if (--left[span.item] == 0 && progress) {
            // Counted and told under one lock: the runner's threads report in order.
            std::lock_guard guard(reporting);
            progress(++done, total);
        }
    };
    if (runner) {
        runner(spans.size(), read);
    } else {
        for (size_t i = 0; i < spans.size(); ++i)
            read(i);
    }
    // Spans of one file stand together in file order, whatever order they were read in, so the
    // inner loop takes them as one group.
    for (size_t i = 0; i < spans.size();) {
        Work &item = work[spans[i].item];
        HabitCorpus::Entry &entry = item.entry;
        QSet<QString> seen;
        if (!entry.prompts.empty())
            seen.insert(entry.prompts.back().text);
        qint64 offset = entry.offset;
        const size_t owner = spans[i].item;
        for (; i < spans.size() && spans[i].item == owner; ++i) {
            Outcome &outcome = spans[i].outcome;
            for (HabitPrompt &prompt : outcome.prompts) {
                if (seen.contains(prompt.text))
                    continue;
                seen.insert(prompt.text);
                entry.prompts.push_back(std::move(prompt));
            }
            if (entry.projectPath.isEmpty() && outcome.projectPath)
                entry.projectPath = *outcome.projectPath;
            if (outcome.orchestrated)
                entry.orchestrated = *outcome.orchestrated;
            // A span that could not be opened or met no line feed reports one byte before its
            // start; the maximum keeps it from pulling the offset back.
            offset = std::max(offset, outcome.offset);
        }
        entry.mtime = item.attr.mtime;
        // This is the size from before the read, so a file that grew meanwhile differs at the next
        // refresh and is read on.
        entry.byteSize = item.attr.size;
        entry.offset = offset;
    }
    // Built from the listed files alone, so entries of files no longer listed drop out.
    HabitCorpus next;
    for (Work &item : work)
        next.entries.insert_or_assign(item.file->path, std::move(item.entry));
    return next;
}

} // namespace HabitScanner
} // namespace kavrit
