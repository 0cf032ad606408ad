#pragma once

#include "app/platform/AtomicFile.h"
#include "core/habits/HabitCorpus.h"
#include "core/habits/HabitMiner.h"
#include "core/habits/SkillDraft.h"
#include "core/orchestrator/WorkerCLI.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrit {

class AgentFolders;
class WorkerProcess;

// The habits feature: the prompt corpus kept in "habits.json" and brought up to date off the
// GUI thread, the habits mined from it, dismissals, skill drafts written by Claude Code or
// Codex through the orchestrator's worker runner, and installing the reviewed SKILL.md.
class HabitService : public QObject {
    Q_OBJECT
public:
    struct Options {
        const AgentFolders *folders = nullptr;   // where the CLIs keep their files; none: the shared one
        QString cacheFile;   // empty: "habits.json" in the data folder
        std::function<double()> clock;                          // seconds since 1970; none: the system clock
        std::function<QMap<QString, QString>()> environment;   // none: the orchestrator's worker environment
        std::chrono::milliseconds stallLimit = std::chrono::seconds(180);
        // Brings the corpus up to date off the GUI thread; none: scanTranscripts.
        std::function<HabitCorpus(const HabitCorpus &, const std::vector<HabitScanner::File> &,
                                  const HabitScanner::ProgressCallback &)>
            scan;
    };

    struct Progress {
        int done = 0;
        int total = 0;
        bool operator==(const Progress &) const = default;
    };

    // Brings the corpus up to date with the files, reading them in parallel on the global
    // pool. Blocks; called off the GUI thread.
    static HabitCorpus scanTranscripts(const HabitCorpus &corpus, const std::vector<HabitScanner::File> &files,
                                       const HabitScanner::ProgressCallback &progress = {});

    struct DraftState {
        enum class Kind { drafting, ready, installed, failed };
        Kind kind = Kind::failed;
        QString cli;        // drafting: the writer's display name
        SkillDraft draft;   // ready
        QString path;       // installed: the first SKILL.md written
        QString slug;       // installed
        bool operator==(const DraftState &) const = default;
    };

    struct InstallError {
        enum class Kind {
            write,         // `message` is the system's words
            invalidName,   // the name gives no slug
            exists,        // SKILL.md files in `existing` would be replaced; nothing written
        };
        Kind kind = Kind::write;
        QString message;
        QStringList existing;
        bool operator==(const InstallError &) const = default;
    };

    struct InstallResult {
        std::optional<QString> path;   // the first SKILL.md written
        std::optional<InstallError> error;
    };

    explicit HabitService(QObject *parent = nullptr);
    explicit HabitService(Options options, QObject *parent = nullptr);
    ~HabitService() override;

    // Published state.
    const std::vector<HabitCluster> &suggestions() const { return m_suggestions; }
    bool scanning() const { return m_scanning; }
    const std::optional<Progress> &progress() const { return m_progress; }
    int sessionCount() const { return m_sessionCount; }
    qsizetype promptCount() const { return m_promptCount; }
    const QHash<QString, DraftState> &drafts() const { return m_drafts; }
    std::optional<DraftState> draftState(const QString &clusterID) const;
    const std::optional<HabitCluster> &reviewing() const { return m_reviewing; }
    // The sheet is closed (none) or opened on a cluster.
    void setReviewing(const std::optional<HabitCluster> &cluster);

    const HabitCorpus &corpus() const { return m_corpus; }
    const QSet<QString> &dismissed() const { return m_dismissed; }
    const QString &cacheFile() const { return m_cacheFile; }

    // Reads the cache the first time (its habits show before the scan ends), then scans and
    // mines, all off the GUI thread; ignored while a scan runs.
    void refresh();
    void dismiss(const HabitCluster &cluster);
    // Starts a draft, reopens a ready one, or does nothing (drafting, installed, or a writer
    // with no one-shot answer mode).
    void draftSkill(const HabitCluster &cluster, const WorkerCLI &writer);
    // Stops the cluster's run and forgets its draft.
    void cancelDraft(const HabitCluster &cluster);

    // The skills folders an install writes into: the project's ".claude/skills", and
    // ".codex/skills" when ".codex" exists; without a project, claude's and codex's own
    // "skills" (codex's when its folder exists).
    QStringList skillRoots(const std::optional<QString> &projectPath) const;
    // Every SKILL.md an install of this name writes, in order; empty when the name has no slug.
    QStringList installTargets(const QString &name, const std::optional<QString> &projectPath) const;
    // Writes the skill; an existing SKILL.md is replaced only with `replace`, else nothing is
    // written and the error lists the files in the way.
    InstallResult installSkill(const SkillDraft &draft, const HabitCluster &cluster,
                               const std::optional<QString> &projectPath, bool replace = false);

Q_SIGNALS:
    void suggestionsChanged();
    void scanningChanged(bool scanning);
    void progressChanged();
    void countsChanged();
    void draftsChanged();
    void reviewingChanged();
    // A skill was written; the first SKILL.md.
    void skillInstalled(const QString &path);
    // Writing the cache failed; the one before it stays.
    void cacheWriteFailed(const QString &path, const platform::WriteOutcome &why);
    // The cache did not decode and was renamed aside (`keptAs` empty: it could not be).
    void cacheKeptAside(const QString &path, const QString &keptAs);

private:
    struct Running {
        quint64 token = 0;
        std::shared_ptr<WorkerProcess> process;
    };
    struct ScanResult {
        HabitCorpus corpus;
        std::vector<HabitCluster> clusters;
    };

    // What "habits.json" gave: its corpus and habits, or that it did not decode (and where it
    // was kept aside, empty when it could not be).
    struct CacheRead {
        std::optional<HabitCorpus> corpus;
        std::vector<HabitCluster> clusters;
        bool unreadable = false;
        QString keptAs;
    };
    // Any thread.
    static CacheRead readCache(const QString &path, const QSet<QString> &dismissed, double at);

    double now() const;
    void publish(HabitCorpus corpus, std::vector<HabitCluster> clusters);
    void setDraft(const QString &id, std::optional<DraftState> state);
    void registered(const QString &id, quint64 token, const std::shared_ptr<WorkerProcess> &process);
    void draftEnded(const HabitCluster &cluster, quint64 token, const QString &answer, int status, const QString &tail);
    bool isRun(const QString &id, quint64 token) const;

    Options m_options;
    const AgentFolders &m_folders;
    QString m_cacheFile;

    std::vector<HabitCluster> m_suggestions;
    bool m_scanning = false;
    bool m_rescanDue = false;   // the CLIs' folders moved while a scan ran
    std::optional<Progress> m_progress;
    int m_sessionCount = 0;
    qsizetype m_promptCount = 0;
    QHash<QString, DraftState> m_drafts;
    std::optional<HabitCluster> m_reviewing;
    HabitCorpus m_corpus;
    bool m_loaded = false;
    bool m_cacheLocked = false;
    QSet<QString> m_dismissed;
    QHash<QString, Running> m_processes;
    // The run each drafting entry belongs to, so that a cancelled run's end touches nothing.
    QHash<QString, quint64> m_runTokens;
    quint64 m_nextToken = 1;
};

} // namespace kavrit
