#pragma once

#include "core/chat/ChatComposer.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "core/git/FileTree.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// What the chat composer decides without drawing: editor height, mention and command
// suggestions, the text that leaves on send and the warning line.
namespace kavrit::ComposerRules {

// ---- editor

inline constexpr int charactersPerRow = 76;
// 18 points a row plus 8, between 36 and 112.
int editorHeight(const QString &draft);
// Whitespace and line breaks trimmed from both ends.
QString trimmed(const QString &text);
bool hasContent(const QString &draft, const QStringList &attachments);

// ---- mentions and commands

inline constexpr int maxMentions = 6;
inline constexpr int maxCommands = 8;
// The fragment after the last "@" when it starts the text or follows whitespace and holds no
// space or line feed; none otherwise.
std::optional<QString> mentionQuery(const QString &text);
// Files only, depth first in tree order, of the tree filtered by name; at most six.
QList<FileNode> mentionCandidates(const QList<FileNode> &roots, const QString &query);
// The same choice over a tree flattened once, so a key press does not fold every name again:
// a file matches when its own name or the name of a folder above it holds the query.
struct MentionIndex {
    struct Entry {
        QString path;
        QString foldedName;
        int parent = -1;  // index into folders, -1 at the top
    };
    std::vector<Entry> files;
    std::vector<Entry> folders;
};
MentionIndex mentionIndex(const QList<FileNode> &roots);
QStringList mentionPaths(const MentionIndex &index, const QString &query);
// The draft with its last "@" and what follows replaced by the path and one space.
QString insertingMention(const QString &draft, const QString &path);
// The fragment after a leading "/" when commands are available and it holds no space or
// line feed.
std::optional<QString> commandQuery(const QString &text, const QStringList &available);
// Prefix matches first, then other substring matches, ignoring case; at most eight.
QStringList commandCandidates(const QStringList &available, const QString &query);
// The "/" and the leading word when that word is an available command (case matters), else 0.
qsizetype commandLength(const QString &draft, const QStringList &available);
// The highlight moved by a step, wrapping at both ends; none for an empty list.
std::optional<int> movedSelection(int selection, int step, int count);

// ---- attachments and the outgoing text

QString folderWithSlash(const QString &folder);
// Files inside the project folder by their path relative to it, others by their absolute path.
std::vector<ChatPromptEnvelope::Attachment> envelopeAttachments(const QStringList &paths, const QString &projectFolder);
// The trimmed draft, or its envelope with the files when there are any; empty sends nothing.
QString outgoingText(const QString &draft, const QStringList &attachments, const QString &projectFolder);

// A queued prompt taken back into the composer: the words the user typed, its files, and the
// hand-off and briefing it was sent inside, so the next send carries them again.
// What the user typed of a sent or queued text, without briefing, hand-off or envelope.
QString visibleRequest(const QString &text);
struct Restored {
    QString visibleText;
    QStringList attachments;  // absolute paths
    QString original;         // the queued text as it was
    bool carriesWrappers = false;
    bool operator==(const Restored &) const = default;
};
Restored restore(const QString &queuedText, const QString &projectFolder);
// The new outgoing text put back inside the restored prompt's hand-off and briefing; the text
// unchanged when it carried none.
QString rewrapped(const Restored &restored, const QString &outgoing);

// ---- the draft after a queued prompt is put back

QString appendingRestored(const QString &draft, const QString &visible);

// ---- warning line

// A localised key and its arguments, in order (labels and amounts as text, percents as int).
struct WarningText {
    QString key;
    QVariantList arguments;
    bool operator==(const WarningText &) const = default;
};
enum class WarningTone { red, amber };
std::optional<WarningTone> warningTone(const ComposerWarning &warning);
// Halves away from zero.
int roundedPercent(double percent);
// Seconds until the reset, at least 60; none when the reset is not pending.
std::optional<qint64> secondsToReset(const std::optional<QDateTime> &resetsAt, const QDateTime &now);
// Two units at most, abbreviated: days and hours from one day on, hours and minutes below.
QString resetText(qint64 seconds, const QLocale &locale);
// US dollars with two fraction digits; above 0 and below 0.01 as "<" and the formatted 0.01.
QString costText(double amount, const QLocale &locale);
// The warning's key and arguments; `label` is the window's localised name.
std::optional<WarningText> warningText(const ComposerWarning &warning, const QString &label, const QDateTime &now,
                                       const QLocale &interfaceLocale, const QLocale &systemLocale);

} // namespace kavrit::ComposerRules
