#pragma once

#include "core/transcripts/TranscriptReading.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

namespace SHA256Digest {
// 64 lower-case hex digits of the SHA-256 of the text's UTF-8 bytes.
QString hexString(const QString &text);
} // namespace SHA256Digest

// The Gemini CLI's session files and the folders they live in under ~/.gemini/tmp/.
namespace GeminiTranscript {

inline constexpr qint64 defaultContextWindow = 1048576;
inline constexpr qint64 gemmaContextWindow = 256000;
inline constexpr const char *projectRootMarkerName = ".project_root";

std::optional<TranscriptReading> parse(const QStringList &lines);
std::optional<TranscriptReading> parseLegacyDocument(const QString &text);
std::optional<qint64> contextWindow(const QString &model);

bool belongsToProject(const QStringList &headLines, const QString &projectPath);
bool isSubagentTranscript(const QStringList &headLines);
bool isSessionFile(const QString &name);

QString normalizedPath(const QString &path);
QString projectHash(const QString &projectPath);
QString projectSlug(const QString &projectPath);

QString chatsDirectory(const QString &identifier, const QString &home);
QString transcriptDirectory(const QString &projectPath, const QString &home);
QString legacyTranscriptDirectory(const QString &projectPath, const QString &home);
QStringList candidateTranscriptDirectories(const QString &projectPath, const QString &home);
std::optional<QString> registeredIdentifier(const QString &projectPath, const QString &registryJSON);
std::optional<QString> transcriptDirectory(const QString &projectPath, const QString &registryJSON, const QString &home);
bool directoryOwnsProject(const QString &projectRootMarker, const QString &projectPath);

// Text of a content value: strings, "text" members and arrays of them, concatenated.
QString plainText(const QJsonValue &value);
std::optional<QString> projectHashValue(const QString &line);

} // namespace GeminiTranscript

// Text that is not the user's own words: empty, a slash or "?" command, or injected context.
bool isInjectedContext(const QString &text);

} // namespace kavrit
