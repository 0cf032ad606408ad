/*
 * Keeps plan drafts in memory by key and mirrors them to disk. Opening a plan, editing it or
 * setting its outcome changes the draft in m_drafts first and then calls writeFile, which looks
 * the draft up again, saves its text and rewrites the project's index; put changes memory only.
 * Each write passes through save, which signals the result whether it worked or not, so a listener
 * can call writeFile again with the key.
 */
#include "app/store/PlanBook.h"

#include "app/base/KeepAside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace kavrit {
namespace {

Q_LOGGING_CATEGORY(lcPlans, "kavrit.store.plans")

// The plan's id comes from the agent's protocol: a name built from it must stay a plain
// file name inside the plans folder.
QString plainFileName(const QString &name)
{
    // Separators are replaced before the leading dot is checked: "../x" becomes "..-x" and then
    // "plan..-x". A second pass changes nothing, so cleaning a name twice is harmless.
    QString safe = name;
    for (QChar &c : safe)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            c = u'-';
    if (safe.isEmpty() || safe.startsWith(u'.'))
        safe.prepend(QStringLiteral("plan"));
    return safe;
}

} // namespace

PlanBook::PlanBook(const QString &dataFolder, QObject *parent) : QObject(parent), m_dataFolder(dataFolder) {}

std::optional<ChatPlanDraft> PlanBook::draft(const QString &key) const
{
    const auto found = m_drafts.constFind(key);
    if (found == m_drafts.cend())
        return std::nullopt;
    return found.value();
}

void PlanBook::put(const QString &key, const ChatPlanDraft &draft)
{
    m_drafts.insert(key, draft);
}

bool PlanBook::open(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID)
{
    if (m_drafts.contains(key))
        return false;
    PlanRecord record;
    record.id = key;
    record.title = plan.title;
    record.fileName = plainFileName(PlanArchive::fileName(plan.title, key));
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.outcome = PlanRecord::Outcome::pending;
    record.edited = false;
    // Stored before writeFile, which finds the draft by its key and does nothing for an unknown
    // one.
    m_drafts.insert(key, ChatPlanDraft{plan, std::nullopt, sessionID, projectID, record});
    writeFile(key);
    return true;
}

bool PlanBook::setEdited(const QString &key, const QString &text)
{
    // Text equal to the current one counts as no change, so neither the file nor the edited mark
    // is touched.
    auto found = m_drafts.find(key);
    if (found == m_drafts.end() || found->currentText() == text)
        return false;
    found->edited = text;
    found->record.edited = true;
    writeFile(key);
    return true;
}

bool PlanBook::setOutcome(const QString &key, PlanRecord::Outcome outcome, bool delivered)
{
    auto found = m_drafts.find(key);
    if (found == m_drafts.end() || (outcome == PlanRecord::Outcome::built && !delivered))
        return false;
    found->record.outcome = outcome;
    writeFile(key);
    return true;
}

QString PlanBook::folder(const QUuid &projectID) const
{
    const QString folder =
        QDir(m_dataFolder).filePath(QStringLiteral("plans/") + projectID.toString(QUuid::WithoutBraces).toLower());
    QDir().mkpath(folder);
    return folder;
}

std::optional<QString> PlanBook::fileURL(const QString &key) const
{
    const auto found = draft(key);
    if (!found)
        return std::nullopt;
    // Cleaned again because a draft that came in through put has not passed through open.
    return QDir(folder(found->projectID)).filePath(plainFileName(found->record.fileName));
}

void PlanBook::writeFile(const QString &key)
{
    // A copy, so a slot that changes the drafts while the signals below are emitted does not alter
    // what this pass writes.
    const auto found = draft(key);
    if (!found)
        return;
    // fileURL is empty only for an unknown key, which the check above has ruled out.
    const QString file = *fileURL(key);
    save(file, found->currentText().toUtf8(), key);

    const QString indexPath = QDir(folder(found->projectID)).filePath(QStringLiteral("index.json"));
    std::vector<PlanRecord> records;
    QFile index(indexPath);
    if (index.exists()) {
        bool ok = index.open(QIODevice::ReadOnly);
        const QByteArray bytes = ok ? index.readAll() : QByteArray();
        index.close();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // Valid JSON that is not an array counts as unreadable as well.
        ok = ok && error.error == QJsonParseError::NoError && doc.isArray();
        if (ok) {
            for (const QJsonValue &entry : doc.array()) {
                auto record = planRecordFromJson(entry);
                if (!record) {
                    // One entry that cannot be read rejects the whole index; skipping it would
                    // lose that record at the rewrite below.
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
            // The plan's text is already saved by now; only the index update is given up.
            if (kept.isEmpty()) {
                qCWarning(lcPlans).noquote() << indexPath << "could not be read nor kept aside; left as it is";
                return;
            }
            qCWarning(lcPlans).noquote() << indexPath << "could not be read; kept as" << kept;
            Q_EMIT keptAside(indexPath, kept);
        }
    }
    // The plan's earlier record is replaced, and the new one goes to the end: an index of a, b, c
    // becomes a, c, b after b is written.
    std::erase_if(records, [&](const PlanRecord &r) { return r.id == found->record.id; });
    records.push_back(found->record);
    QJsonArray array;
    for (const PlanRecord &r : records)
        array.append(toJson(r));
    save(indexPath, QJsonDocument(array).toJson(QJsonDocument::Compact), key);
}

void PlanBook::save(const QString &path, const QByteArray &bytes, const QString &key)
{
    const platform::WriteOutcome outcome = platform::writeFileAtomically(path, bytes);
    if (!outcome.ok())
        qCWarning(lcPlans) << "cannot write" << path << outcome.reason;
    Q_EMIT saved(path, outcome, key);
}

} // namespace kavrit
