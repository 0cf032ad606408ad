// Plan drafts of the run, their markdown files and each project's "index.json".
#include "app/store/AppStore.h"

#include "app/store/StateFile.h"

#include "app/base/FeatureUsage.h"
#include "app/orchestrator/RevozevService.h"
#include "app/base/DataPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

namespace kavrit {
namespace {

Q_LOGGING_CATEGORY(lcPlans, "kavrit.store.plans")

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

// The plan's id comes from the agent's protocol: a name built from it must stay a plain
// file name inside the plans folder.
QString plainFileName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            c = u'-';
    if (safe.isEmpty() || safe.startsWith(u'.'))
        safe.prepend(QStringLiteral("plan"));
    return safe;
}

} // namespace

std::optional<AppStore::ChatPlanDraft> AppStore::planDraft(const QString &key) const
{
    const auto found = m_plans.constFind(key);
    if (found == m_plans.cend())
        return std::nullopt;
    return found.value();
}

std::optional<QString> AppStore::editedPlanText(const QString &key) const
{
    const auto draft = planDraft(key);
    return draft ? draft->edited : std::nullopt;
}

void AppStore::putPlanDraft(const QString &key, const ChatPlanDraft &draft)
{
    m_plans.insert(key, draft);
    emit plansChanged();
}

QString AppStore::plansFolder(const QUuid &projectID) const
{
    const QString base = !stateFilePath().isEmpty() ? QFileInfo(stateFilePath()).absolutePath() : DataPaths::dataDir();
    const QString folder = QDir(base).filePath(QStringLiteral("plans/") + projectID.toString(QUuid::WithoutBraces).toLower());
    QDir().mkpath(folder);
    return folder;
}

std::optional<QString> AppStore::planFileURL(const QString &key) const
{
    const auto draft = planDraft(key);
    if (!draft)
        return std::nullopt;
    return QDir(plansFolder(draft->projectID)).filePath(plainFileName(draft->record.fileName));
}

void AppStore::writePlanFile(const QString &key)
{
    const auto draft = planDraft(key);
    if (!draft)
        return;
    const QString file = *planFileURL(key);
    if (!writeAtomically(file, draft->currentText().toUtf8()))
        qCWarning(lcPlans) << "cannot write" << file;

    const QString indexPath = QDir(plansFolder(draft->projectID)).filePath(QStringLiteral("index.json"));
    std::vector<PlanRecord> records;
    QFile index(indexPath);
    if (index.exists()) {
        bool ok = index.open(QIODevice::ReadOnly);
        const QByteArray bytes = ok ? index.readAll() : QByteArray();
        index.close();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        ok = ok && error.error == QJsonParseError::NoError && doc.isArray();
        if (ok) {
            for (const QJsonValue &entry : doc.array()) {
                auto record = planRecordFromJson(entry);
                if (!record) {
                    ok = false;
                    break;
                }
                records.push_back(*record);
            }
        }
        if (!ok) {
            // Kept for the user rather than overwritten: the new index starts from this plan.
            records.clear();
            const QString kept = keepFileAside(indexPath, false);
            if (kept.isEmpty()) {
                qCWarning(lcPlans).noquote() << indexPath << "could not be read nor kept aside; left as it is";
                return;
            }
            qCWarning(lcPlans).noquote() << indexPath << "could not be read; kept as" << kept;
            emit fileKeptAside(indexPath, kept);
        }
    }
    std::erase_if(records, [&](const PlanRecord &r) { return r.id == draft->record.id; });
    records.push_back(draft->record);
    QJsonArray array;
    for (const PlanRecord &r : records)
        array.append(toJson(r));
    if (!writeAtomically(indexPath, QJsonDocument(array).toJson(QJsonDocument::Compact)))
        qCWarning(lcPlans) << "cannot write" << indexPath;
}

void AppStore::openPlan(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID)
{
    if (!m_plans.contains(key)) {
        PlanRecord record;
        record.id = key;
        record.title = plan.title;
        record.fileName = plainFileName(PlanArchive::fileName(plan.title, key));
        record.createdAt = QDateTime::currentDateTimeUtc();
        record.outcome = PlanRecord::Outcome::pending;
        record.edited = false;
        m_plans.insert(key, ChatPlanDraft{plan, std::nullopt, sessionID, projectID, record});
        emit plansChanged();
        writePlanFile(key);
    }
    for (const SurfaceMeta &meta : surfaces(projectID)) {
        if (meta.kind == SurfaceKind::plan && meta.payload == key) {
            revealSurface(meta.id, projectID);
            return;
        }
    }
    showSurfaceInPane(SurfaceKind::plan, plan.title, key, projectID);
}

void AppStore::revealSurface(const QUuid &surfaceID, const QUuid &projectID)
{
    m_workspace.selectedProjectID = projectID;
    emit selectionChanged();
    hideOverlays();
    for (const SurfaceMeta &meta : surfaces(projectID)) {
        if (meta.kind != SurfaceKind::terminal)
            continue;
        const PaneNode tree = m_workspace.surfaceTrees.contains(meta.id) ? m_workspace.surfaceTrees.value(meta.id) : PaneNode();
        if (const auto leaf = tree.leafID(surfaceID)) {
            m_workspace.activeSurfaceID.insert(projectID, meta.id);
            m_workspace.focusedPanes.insert(meta.id, *leaf);
            emit surfacesChanged();
            return;
        }
    }
    m_workspace.activeSurfaceID.insert(projectID, surfaceID);
    emit surfacesChanged();
}

void AppStore::setPlanEdited(const QString &key, const QString &text)
{
    auto found = m_plans.find(key);
    if (found == m_plans.end() || found->currentText() == text)
        return;
    found->edited = text;
    found->record.edited = true;
    emit plansChanged();
    writePlanFile(key);
}

void AppStore::setPlanOutcome(const QString &key, PlanRecord::Outcome outcome)
{
    auto found = m_plans.find(key);
    if (found == m_plans.end())
        return;
    found->record.outcome = outcome;
    emit plansChanged();
    writePlanFile(key);
}

void AppStore::handPlanToRevozev(const QString &key)
{
    const auto draft = planDraft(key);
    if (!draft || !project(draft->projectID))
        return;
    const QUuid surface = openRevozev(draft->projectID);
    RevozevService::shared().setDraft(draft->currentText(), surface);
    setPlanOutcome(key, PlanRecord::Outcome::built);
    recordFeatureUse(QStringLiteral("chat_plan_team"));
}

} // namespace kavrit
