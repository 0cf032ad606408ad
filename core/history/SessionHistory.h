#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

#include <optional>
#include <vector>

// The session history's pure side: one record per transcript file built from the file's first
// and last lines, the title scan other readers keep per file, search, sort, day groups and the
// resume commands of the three agent CLIs. Nothing here touches a file.
namespace kavrit {

namespace SessionHistory {

enum class Provider { claude, codex, gemini };

namespace Providers {
const std::vector<Provider> &all();
QString toRaw(Provider provider);
std::optional<Provider> fromRaw(QStringView raw);
} // namespace Providers

} // namespace SessionHistory

// One agent session found on disk.
struct SessionRecord {
    QString id;
    SessionHistory::Provider provider = SessionHistory::Provider::claude;
    QString projectPath;
    QString title;
    QDateTime firstPromptAt;
    QDateTime lastActivityAt;
    qint64 messageCount = 0;
    qint64 approximateTokens = 0;
    QString filePath;
    QString preview;

    // The last non-empty piece of the path, else the path itself.
    QString projectName() const;

    bool operator==(const SessionRecord &) const = default;
};

// Dates count seconds since 2001-01-01T00:00:00Z.
QJsonObject toJson(const SessionRecord &record);
std::optional<SessionRecord> sessionRecordFromJson(const QJsonValue &value);

namespace SessionHistory {

inline constexpr qsizetype headByteCap = 192000;
inline constexpr qsizetype tailByteCap = 64000;
inline constexpr qsizetype headLineCap = 300;
inline constexpr qsizetype tailLineCap = 300;
inline constexpr qsizetype titleLimit = 72;
inline constexpr qsizetype previewLimit = 280;
inline constexpr qint64 titleProbeLimit = 200;
inline constexpr qsizetype linePrefixChars = 1024;
inline constexpr qsizetype lineSuffixChars = 3000;

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr double referenceDateOffset = 978307200.0;
QDateTime dateFromReference(double seconds);
double referenceSeconds(const QDateTime &date);

// What the line scanners learn of one transcript.
struct Scan {
    std::optional<QString> sessionID;
    std::optional<QString> projectPath;
    std::optional<QString> summaryTitle;
    std::optional<double> firstPromptAt;   // seconds since 1970
    std::optional<double> metaStartedAt;
    std::optional<double> metaUpdatedAt;
    qint64 messages = 0;
    qint64 tokens = 0;
    QStringList headPrompts;
    QStringList tailPrompts;
    bool sawPrompt = false;
    QSet<QString> seenPrompts;
    QSet<QString> seenLines;

    // Keeps the first three distinct prompts and the three latest after them; answers
    // whether the prompt was new.
    bool notePrompt(const QString &prompt, std::optional<double> at);
    QStringList prompts() const { return headPrompts + tailPrompts; }
};

// Line windows: the first 1,024 and the last 3,000 user-perceived characters.
QStringView linePrefix(QStringView line);
QStringView lineSuffix(QStringView line);

std::optional<QString> cleanPrompt(QStringView text);
// Collapsed white space, shortened to at most `limit` characters at a word when it can.
QString condense(QStringView text, qsizetype limit);
std::optional<QString> claudeUserText(const QJsonObject &record);
std::optional<double> timestamp(const QJsonObject &record);
QString codexContentText(const QJsonObject &payload);

void scanClaudeLine(QStringView line, Scan &scan);
void scanCodexLine(QStringView line, Scan &scan);
void scanGeminiLine(QStringView line, Scan &scan);
void scanLine(QStringView line, Provider provider, Scan &scan);
// Head lines then tail lines that begin with "{", through the provider's scanner.
void scanEnds(const QStringList &head, const QStringList &tail, Provider provider, Scan &scan);
qint64 claudeUsageTokens(QStringView lineEnd);
void absorbCodexSessionMeta(QStringView line, Scan &scan);
void absorbGeminiMeta(const QJsonObject &object, Scan &scan);

bool looksLikeUUID(QStringView text);
std::optional<QString> fileSessionID(const QString &path, Provider provider);
std::optional<QString> resolveSessionID(const std::optional<QString> &scanned, const QString &path,
                                        Provider provider);
// A chat below a sub-folder of a Gemini "chats" folder.
bool isNestedGeminiChat(const QString &path);

std::optional<SessionRecord> record(const QString &path, const QStringList &head, const QStringList &tail,
                                    Provider provider, const QDateTime &modifiedAt, qint64 byteSize,
                                    const std::optional<QString> &projectPathHint);

// A session the orchestrator ran (planner, critic, worker...), told by its first prompt, which
// leads the preview.
bool isOrchestratorSession(const SessionRecord &record);

// The first three and the latest three distinct prompts of a transcript's two ends.
QStringList prompts(const QStringList &head, const QStringList &tail, Provider provider);

// A title kept per transcript by a reader that goes through the whole file line by line.
struct TitleScan {
    std::optional<QString> summary;
    std::optional<QString> firstPrompt;
    std::optional<QString> sidechainPrompt;
    qint64 probes = 0;

    std::optional<QString> resolved() const;
    bool operator==(const TitleScan &) const = default;
};

QJsonObject toJson(const TitleScan &scan);
std::optional<TitleScan> titleScanFromJson(const QJsonValue &value);
void absorbTitle(QStringView line, Provider provider, TitleScan &scan);
std::optional<QString> claudeSidechainPrompt(QStringView line);

// ---- search, sort and day groups ----------------------------------------------------------

enum class SortField { title, project, provider, lastActivity, messages };

namespace SortFields {
const std::vector<SortField> &all();
QString toRaw(SortField field);
std::optional<SortField> fromRaw(QStringView raw);
} // namespace SortFields

struct Sort {
    SortField field = SortField::lastActivity;
    bool ascending = false;
    static Sort byRecency() { return {SortField::lastActivity, false}; }
    bool operator==(const Sort &) const = default;
};

struct DayGroup {
    QDateTime day;
    std::vector<SessionRecord> records;
};

// Case, mark and width folded: NFKD, combining marks dropped, case folded.
QString fold(QStringView text);

std::vector<SessionRecord> sorted(const std::vector<SessionRecord> &records, const Sort &sort,
                                  const QLocale &locale = QLocale());
// The same order as positions in `records`, for callers that keep only a few.
std::vector<size_t> sortedOrder(const std::vector<SessionRecord> &records, const Sort &sort,
                                const QLocale &locale = QLocale());
std::vector<DayGroup> groupByDay(const std::vector<SessionRecord> &records, const QTimeZone &zone);

// ---- resume commands ----------------------------------------------------------------------

std::optional<QString> resumeCommand(const SessionRecord &record);
std::optional<QString> resumeIdentifier(QStringView command);
// The command's words as a POSIX shell without escapes would split them.
QStringList commandWords(QStringView command);

} // namespace SessionHistory

// A search request of the history page.
struct HistoryQuery {
    QString text;
    std::optional<SessionHistory::Provider> provider;
    std::optional<QString> projectPath;
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    QLocale locale;

    bool passesFilters(const SessionRecord &record) const;
    bool operator==(const HistoryQuery &) const = default;
};

namespace SessionHistory {
// Records that pass the filters and hold every word, best match first.
std::vector<SessionRecord> search(const std::vector<SessionRecord> &records, const HistoryQuery &query);
std::vector<size_t> searchOrder(const std::vector<SessionRecord> &records, const HistoryQuery &query);
// The score of one record, none when a word is missing; `tokens` and `phrase` folded.
std::optional<int> score(const SessionRecord &record, const QStringList &tokens, const QString &phrase);
} // namespace SessionHistory

} // namespace kavrit
