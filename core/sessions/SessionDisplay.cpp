/*
 * Derives what a session shows and how it is treated from plain values: its title, context window,
 * exit status, signals and transcript. Two functions reach beyond their arguments: the
 * one-argument modelContextWindow reads the shared catalogue table, and subagentSignature reads a
 * folder on disk. A reported window takes precedence over the model's in contextWindow.
 */
#include "core/sessions/SessionDisplay.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace kavrit::sessions {

QString displayTitle(const QString &userTitle, const QString &aiTitle, const QString &autoTitle,
                     const std::optional<QString> &presetName, const QString &kindDisplayName)
{
    for (const QString *title : {&userTitle, &aiTitle, &autoTitle}) {
        if (!title->isEmpty())
            return *title;
    }
    return presetName.value_or(kindDisplayName);
}

ContextLimits &catalogContextLimits()
{
    // One table for the whole process, handed out by reference: what is assigned through it shows
    // in the next lookup.
    static ContextLimits table;
    return table;
}

qint64 modelContextWindow(const std::optional<QString> &model, const ContextLimits &limits)
{
    if (!model)
        return 200000;
    const auto exact = limits.constFind(*model);
    if (exact != limits.constEnd())
        return exact.value();
    // Starting at -1 lets even an empty key count as a match. With keys "a-1" and "a-1-b", the
    // model "a-1-b-c" takes the value of "a-1-b".
    qsizetype longest = -1;
    qint64 value = 0;
    for (auto it = limits.constBegin(); it != limits.constEnd(); ++it) {
        if (model->startsWith(it.key()) && it.key().size() > longest) {
            longest = it.key().size();
            value = it.value();
        }
    }
    // The key's length tells whether something matched; `value` cannot, since a table entry may be
    // 0.
    if (longest >= 0)
        return value;
    if (model->contains(QLatin1String("[1m]")) || model->contains(QLatin1String("fable"))
        || model->contains(QLatin1String("mythos")))
        return 1000000;
    if (model->contains(QLatin1String("codex")) || model->contains(QLatin1String("gpt")))
        return 400000;
    return 200000;
}

qint64 modelContextWindow(const std::optional<QString> &model)
{
    return modelContextWindow(model, catalogContextLimits());
}

qint64 contextWindow(const std::optional<qint64> &reported, const std::optional<QString> &model,
                     const ContextLimits &limits)
{
    return reported ? *reported : modelContextWindow(model, limits);
}

qint64 usableContextLimit(SessionKind kind, qint64 window)
{
    if (window < 1)
        return 0;
    // Multiplying before dividing keeps the rounding loss below one token: 200,000 gives 160,000.
    return kind == SessionKind::claude ? window * 4 / 5 : window;
}

SessionStatus exitStatus(const std::optional<qint32> &reportedCode)
{
    qint32 code = reportedCode.value_or(0);
    // A wait status holds the exit code in its second byte: 768 becomes 3, while a plain 3 stays
    // as it is.
    if (code >= 256)
        code >>= 8;
    return code == 0 ? SessionStatus::done() : SessionStatus::failed(code);
}

QList<int> processGroupSignals(int signal)
{
    if (signal == SIGTERM)
        return {SIGTERM, SIGCONT};
    return {signal};
}

bool isSignallableGroup(qint64 group)
{
    return group >= 2;
}

std::optional<QString> resumeIDFromTranscript(SessionKind kind, const QString &transcriptPath)
{
    // Only the last extension is cut: "a.b.jsonl" gives "a.b".
    const QString name = QFileInfo(transcriptPath).completeBaseName();
    if (kind == SessionKind::claude)
        return name;
    if (kind == SessionKind::codex) {
        if (name.size() < 36)
            return std::nullopt;
        return name.right(36);
    }
    return std::nullopt;
}

quint64 subagentSignature(const QString &transcriptPath)
{
    const QFileInfo transcript(transcriptPath);
    // The extra 1 is the dot: "/p/x.jsonl" becomes "/p/x", and the folder is "/p/x/subagents".
    const QString base = transcript.suffix().isEmpty()
        ? transcriptPath
        : transcriptPath.left(transcriptPath.size() - transcript.suffix().size() - 1);
    const QDir folder(base + QStringLiteral("/subagents"));
    if (!folder.exists())
        return 0;
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Unsorted);
    // Two ".jsonl" files of 10 and 20 bytes, listed in that order, give 2, then 2 × 31 + 10 = 72,
    // then 72 × 31 + 20 = 2252.
    quint64 signature = quint64(names.size());
    for (const QString &name : names) {
        if (name.endsWith(QLatin1String(".jsonl")))
            signature = signature * 31 + quint64(std::max<qint64>(QFileInfo(folder.filePath(name)).size(), 0));
    }
    return signature;
}

} // namespace kavrit::sessions
