/*
 * Reads and edits the agent CLIs' settings files, and keeps the model lists and skills offered to
 * the rest of the program. Settings edits go from a fresh read through a change to an atomic
 * write, and a refused file is reported by signal. Model ids come from two sources: a downloaded
 * catalogue cached on disk, and scans of installed programs run in the thread pool. Scan and
 * download results come back to the service's thread, where the shared members are changed. Both
 * caches are loaded in the constructor, so lists can be offered before any scan or download ends.
 */
#include "app/services/agents/AgentConfigService.h"

#include "app/base/AgentFolders.h"
#include "app/base/DataPaths.h"
#include "app/base/FirstFrame.h"
#include "app/platform/AtomicFile.h"
#include "core/chat/CodexPicker.h"
#include "core/sessions/SessionDisplay.h"
#include "core/settings/ClaudeSettings.h"
#include "core/settings/CodexConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRunnable>
#include <QSettings>
#include <QStringDecoder>
#include <QThreadPool>

namespace kavrit {
namespace {

Q_LOGGING_CATEGORY(lcConfig, "kavrit.agents.config")

// The sessions' context-window table is the catalogue's, replaced whole.
void publishContextLimits(const QHash<QString, qint64> &limits)
{
    // Built afresh and assigned whole, so a model that left the catalogue does not keep its old
    // limit.
    sessions::ContextLimits table;
    for (auto it = limits.cbegin(); it != limits.cend(); ++it)
        table.insert(it.key(), it.value());
    sessions::catalogContextLimits() = table;
}

const QString catalogURLKey = QStringLiteral("agents.catalogURL");
const QString defaultCatalogURL = QStringLiteral("https://models.dev/api.json");

// Returns nullopt when the file cannot be opened and empty bytes when it is empty. The callers
// that write rely on this difference.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    // The folder may not exist yet, so it is made before the write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return platform::writeFileAtomically(path, bytes).ok();
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error. Otherwise the
    // decoder would hold it back for a next call and the cut text would pass as valid.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on this conversion to QString, so hasError() means something only after
    // it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Scans one tool's binary or bundle off the GUI thread; `done` arrives on the GUI thread.
class ModelScan : public QObject, public QRunnable {
    Q_OBJECT
public:
    // The pool must not delete the object when run() returns, because run() hands it to
    // deleteLater() instead.
    ModelScan(QString tool, QString path) : m_tool(std::move(tool)), m_path(std::move(path)) { setAutoDelete(false); }

    void run() override
    {
        QStringList models;
        if (m_tool == QLatin1String("claude")) {
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly)) {
                // Mapping lets a large executable be scanned without copying it into memory first;
                // the full read is the fallback when mapping fails. The mapping ends with the
                // QFile, so the scan has to finish inside this block.
                if (const uchar *mapped = file.map(0, file.size()))
                    models = InstalledModels::claudeSlugs(
                        QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()), ModelLists::claudeScanThreshold);
                else
                    models = InstalledModels::claudeSlugs(file.readAll(), ModelLists::claudeScanThreshold);
            }
        } else {
            // Gemini is scanned by the folder that holds the file, not by the file alone.
            models = InstalledModels::geminiSlugs(QFileInfo(m_path).absolutePath());
        }
        // Sent even with an empty list, so that applyScan can clear the tool's running entry. The
        // object lives on the thread that created it, so deleteLater() frees it there and not on
        // the pool thread.
        emit done(models);
        deleteLater();
    }

Q_SIGNALS:
    void done(const QStringList &models);

private:
    QString m_tool;
    QString m_path;
};

} // namespace

AgentConfigService::Options AgentConfigService::defaultOptions()
{
    // The default address applies only when the key is absent. A key stored with an empty value
    // gives an empty URL, and fetchCatalog then does nothing.
    const QString url = QSettings().value(catalogURLKey, defaultCatalogURL).toString();
    return Options{QDir::homePath(), DataPaths::dataDir(), QUrl(url), &AgentFolders::shared()};
}

AgentConfigService::AgentConfigService(QObject *parent) : AgentConfigService(defaultOptions(), parent) {}

AgentConfigService::AgentConfigService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Signals sent while these two run reach nobody, as nothing can be connected yet. Owners
    // should read the lists once after construction.
    loadInstalledCatalog();
    loadCachedCatalog();
}

AgentConfigService::~AgentConfigService()
{
    // abort() makes the reply emit finished, so the handler set in fetchCatalog runs here, while
    // the members it touches still exist.
    if (m_catalogReply)
        m_catalogReply->abort();
}

CliFolders::Folders AgentConfigService::cliFolders() const
{
    return m_options.folders ? m_options.folders->at() : CliFolders::resolve({}, m_options.home);
}

QString AgentConfigService::claudeSettingsPath() const
{
    return cliFolders().claude + QStringLiteral("/settings.json");
}

QString AgentConfigService::codexConfigPath() const
{
    return cliFolders().codex + QStringLiteral("/config.toml");
}

// ---- Claude settings

std::optional<QJsonObject> AgentConfigService::readClaudeFile(bool *exists) const
{
    // A missing file is passed on as empty bytes, while one that exists but cannot be opened gives
    // nullopt, so that editClaude refuses it.
    const auto bytes = readBytes(claudeSettingsPath());
    *exists = QFileInfo::exists(claudeSettingsPath());
    if (!bytes && *exists)
        return std::nullopt;  // there but unreadable: nothing may be written over it
    return ClaudeSettings::parse(bytes.value_or(QByteArray()));
}

void AgentConfigService::loadClaudeSettings(const std::optional<QString> &projectPath)
{
    bool exists = false;
    // An unreadable file shows as empty settings here, but editClaude reads again and still
    // refuses to write over it.
    m_claudeSettings = readClaudeFile(&exists).value_or(QJsonObject());
    emit claudeSettingsChanged();
    m_skills = scanSkills(cliFolders().claude, projectPath);
    emit skillsChanged();
    loadCachedCatalog();
}

std::optional<QString> AgentConfigService::claudeModel() const { return ClaudeSettings::model(m_claudeSettings); }
std::optional<QString> AgentConfigService::claudeEffortLevel() const { return ClaudeSettings::effortLevel(m_claudeSettings); }
std::optional<QString> AgentConfigService::claudePermissionMode() const { return ClaudeSettings::permissionMode(m_claudeSettings); }

bool AgentConfigService::editClaude(const std::function<QJsonObject(QJsonObject)> &edit)
{
    // The CLI and the user edit this file too: start from what it holds now.
    bool exists = false;
    const auto current = readClaudeFile(&exists);
    if (!current) {
        qCWarning(lcConfig) << "not editing" << claudeSettingsPath() << "- it is unreadable or not a JSON object";
        emit fileRefused(claudeSettingsPath(), QStringLiteral("unreadable or not a JSON object"));
        return false;
    }
    // The edit receives the whole object, so keys it does not touch are carried through to the new
    // file.
    const bool written = writeAtomically(claudeSettingsPath(), ClaudeSettings::serialize(edit(*current)));
    if (!written)
        emit fileRefused(claudeSettingsPath(), QStringLiteral("write failed"));
    // Read back even after a failed write, so that memory shows what the disk holds and not what
    // was asked for.
    m_claudeSettings = readClaudeFile(&exists).value_or(QJsonObject());
    emit claudeSettingsChanged();
    return written;
}

bool AgentConfigService::setClaudeSetting(const std::optional<QString> &value, const QString &key)
{
    // Capturing by reference is fine here because editClaude calls the edit before it returns and
    // does not keep it.
    return editClaude([&](QJsonObject s) { return ClaudeSettings::withSetting(std::move(s), key, value); });
}

bool AgentConfigService::setClaudeEffortLevel(const std::optional<QString> &level)
{
    return editClaude([&](QJsonObject s) { return ClaudeSettings::withEffortLevel(std::move(s), level); });
}

bool AgentConfigService::setClaudePermissionMode(const std::optional<QString> &mode)
{
    return editClaude([&](QJsonObject s) { return ClaudeSettings::withPermissionMode(std::move(s), mode); });
}

// ---- Codex config

std::optional<QString> AgentConfigService::codexValue(const QString &key) const
{
    // Read from disk on each call with no cached copy, so changes made by the CLI show at once.
    const auto bytes = readBytes(codexConfigPath());
    if (!bytes)
        return std::nullopt;
    const auto text = utf8Text(*bytes);
    return text ? CodexConfig::value(*text, key) : std::nullopt;
}

bool AgentConfigService::setCodexValue(const std::optional<QString> &value, const QString &key)
{
    bool written = false;
    const auto bytes = readBytes(codexConfigPath());
    const bool missing = !bytes && !QFileInfo::exists(codexConfigPath());
    // Three cases: readable bytes are decoded, a missing file starts as empty text, and a file
    // that exists but cannot be read gives nullopt and is refused. Without the middle case the
    // first value could never be saved.
    const auto text = bytes ? utf8Text(*bytes) : missing ? std::optional<QString>(QString()) : std::nullopt;
    if (!text) {
        emit fileRefused(codexConfigPath(), QStringLiteral("not UTF-8 text or unreadable"));
    } else if (const auto edited = CodexConfig::withValue(*text, key, value)) {
        written = writeAtomically(codexConfigPath(), edited->toUtf8());
        if (!written)
            emit fileRefused(codexConfigPath(), QStringLiteral("write failed"));
    } else {
        emit fileRefused(codexConfigPath(), QStringLiteral("value holds a control character"));
    }
    // Sent after a refusal as well, so listeners can return to the value still in the file.
    emit codexChanged();
    return written;
}

QStringList AgentConfigService::codexCachedModels() const
{
    const auto bytes = readBytes(cliFolders().codex + QStringLiteral("/models_cache.json"));
    QStringList visible;
    // Models the cache marks as not visible are dropped; the rest keep the order parse returned.
    for (const CodexModel &model : CodexPicker::parse(bytes.value_or(QByteArray()))) {
        if (model.visible)
            visible.append(model.slug);
    }
    return visible;
}

// ---- model lists

QStringList AgentConfigService::models(SessionKind kind) const
{
    const QString raw = SessionKinds::toRaw(kind);
    // The cache file is read only for Codex, which spares the other kinds a disk read.
    const QStringList codex = kind == SessionKind::codex ? codexCachedModels() : QStringList();
    return ModelLists::modelsFor(raw, codex, m_installedCatalog, m_modelCatalog);
}

QString AgentConfigService::resolvedModel(const QString &name, SessionKind kind) const
{
    return ModelLists::resolvedModel(name, SessionKinds::toRaw(kind), m_installedCatalog, m_modelCatalog);
}

void AgentConfigService::setInstalledModels(SessionKind kind, const QStringList &models)
{
    if (!SessionKinds::isBuiltInAgent(kind))
        return;
    // Changes memory only, and stores no fingerprint, so a later scan of the same tool may replace
    // this list.
    m_installedCatalog.insert(SessionKinds::toRaw(kind), models);
    emit modelsChanged();
}

void AgentConfigService::loadInstalledCatalog()
{
    const auto bytes = readBytes(m_options.dataDir + QStringLiteral("/installed-models.json"));
    const auto entries = bytes ? ModelLists::decodeInstalled(*bytes) : std::nullopt;
    if (!entries)
        return;
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        // Restoring the fingerprint beside the models is what lets refreshInstalledModels skip an
        // unchanged executable after a restart.
        m_installedFingerprints.insert(it.key(), it->fingerprint);
        m_installedCatalog.insert(it.key(), it->models);
    }
}

void AgentConfigService::saveInstalledCatalog() const
{
    QHash<QString, ModelLists::InstalledEntry> entries;
    // Goes by fingerprints, so a list set through setInstalledModels for a tool with none is not
    // saved.
    for (auto it = m_installedFingerprints.cbegin(); it != m_installedFingerprints.cend(); ++it) {
        if (m_installedCatalog.contains(it.key()))
            entries.insert(it.key(), {it.value(), m_installedCatalog.value(it.key())});
    }
    writeAtomically(m_options.dataDir + QStringLiteral("/installed-models.json"), ModelLists::encodeInstalled(entries));
}

void AgentConfigService::refreshInstalledModels(const QMap<QString, QString> &binaryPaths)
{
    for (auto it = binaryPaths.cbegin(); it != binaryPaths.cend(); ++it) {
        const QString tool = it.key();
        if (tool != QLatin1String("claude") && tool != QLatin1String("gemini"))
            continue;
        const auto print = InstalledModels::fingerprint(InstalledModels::resolved(it.value()));
        // Skips a tool whose executable cannot be fingerprinted, is unchanged since its last good
        // scan, or is being scanned in this same state.
        if (!print || m_installedFingerprints.value(tool) == *print || m_scanning.value(tool) == *print)
            continue;
        // Noted before the scan starts, so a repeated call does not start a second one. If the
        // executable changes from A to B during a scan, B replaces A here and gets its own scan;
        // A's late result then no longer matches and is dropped.
        m_scanning.insert(tool, *print);
        auto *scan = new ModelScan(tool, print->path);
        // Connected before the start, or a fast scan could finish unheard. With the service as
        // context, the connection goes away if the service is destroyed first.
        connect(scan, &ModelScan::done, this,
                [this, tool, print = *print](const QStringList &models) { applyScan(tool, print, models); });
        QThreadPool::globalInstance()->start(scan);
    }
}

void AgentConfigService::applyScan(const QString &tool, const InstalledModels::Fingerprint &print, const QStringList &models)
{
    // A binary replaced while it was read, or a newer scan asked for since, outdates this one.
    const bool current = m_scanning.value(tool) == print && InstalledModels::fingerprint(print.path) == print;
    // Only the scan's own entry is removed; an entry for a newer scan must stay until that one
    // reports.
    if (m_scanning.value(tool) == print)
        m_scanning.remove(tool);
    // An empty result keeps the old models and fingerprint, so the next refresh scans again.
    if (current && !models.isEmpty()) {
        m_installedFingerprints.insert(tool, print);
        m_installedCatalog.insert(tool, models);
        saveInstalledCatalog();
        emit modelsChanged();
    }
    // Sent for dropped and empty results too, so a waiting listener always hears the end.
    emit installedScanFinished(tool);
}

void AgentConfigService::loadCachedCatalog()
{
    // The file is read only while memory is empty, so a catalogue already in use is not replaced
    // by the cached one.
    if (m_modelCatalog.isEmpty()) {
        const auto bytes = readBytes(m_options.dataDir + QStringLiteral("/models.json"));
        if (const auto cached = bytes ? ModelLists::decodeCatalog(*bytes) : std::nullopt) {
            m_modelCatalog = cached->models;
            m_catalogFetchedAt = cached->fetchedAt;
            // A cache without limits leaves the sessions' table as it is.
            if (cached->limits) {
                m_contextLimits = *cached->limits;
                publishContextLimits(m_contextLimits);
            }
            emit modelsChanged();
        }
    }
    // The network stack's first request costs several milliseconds: after the first frame.
    if (ModelLists::catalogIsStale(m_catalogFetchedAt, QDateTime::currentDateTimeUtc()))
        FirstFrame::after(this, [this] { fetchCatalog(); });
}

void AgentConfigService::fetchCatalog()
{
    // A reply in flight blocks a second download, so callers may ask as often as they like.
    if (m_catalogReply || !m_options.catalogURL.isValid() || m_options.catalogURL.isEmpty())
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_catalogReply = m_network->get(QNetworkRequest(m_options.catalogURL));
    QNetworkReply *reply = m_catalogReply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Cleared before the result is announced, so a listener of catalogFetchFinished sees no
        // download in flight and may start another.
        m_catalogReply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A local file has no HTTP status, so status is 0 and the error alone decides. Over HTTP
        // only 200 counts: a 204 has no error but is still refused.
        const bool fileOK = reply->url().isLocalFile() && reply->error() == QNetworkReply::NoError;
        if (reply->error() == QNetworkReply::NoError && (status == 200 || fileOK))
            applyCatalog(reply->readAll());
        else
            emit catalogFetchFinished(false);
    });
}

void AgentConfigService::applyCatalog(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const ModelLists::Table table = document.isObject() ? ModelLists::catalogTable(document.object()) : ModelLists::Table();
    // A body that is not a JSON object, or that yields no models, changes nothing. The old
    // catalogue and its time stay, so a stale one is tried again at the next load.
    if (table.isEmpty()) {
        emit catalogFetchFinished(false);
        return;
    }
    m_modelCatalog = table;
    m_contextLimits = ModelLists::catalogContextLimits(document.object());
    m_catalogFetchedAt = QDateTime::currentDateTimeUtc();
    publishContextLimits(m_contextLimits);
    emit modelsChanged();
    // Written after memory is updated and announced; the new models serve this run even if the
    // cache cannot be written.
    writeAtomically(m_options.dataDir + QStringLiteral("/models.json"),
                    ModelLists::encodeCatalog({m_modelCatalog, *m_catalogFetchedAt, m_contextLimits}));
    emit catalogFetchFinished(true);
}

// ---- skills

namespace {

void readSkills(const QString &folder, const QString &group, std::vector<InstalledSkill> &out)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // A plain file in the folder has no SKILL.md beneath it, so the read fails and the entry
        // is passed over, as is a skill whose text is not valid UTF-8.
        const auto bytes = readBytes(entry.filePath() + QStringLiteral("/SKILL.md"));
        const auto text = bytes ? utf8Text(*bytes) : std::nullopt;
        if (text)
            out.push_back(Skills::skill(entry.filePath(), *text, group));
    }
}

} // namespace

std::vector<InstalledSkill> scanSkills(const QString &claudeFolder, const std::optional<QString> &projectPath)
{
    std::vector<InstalledSkill> out;
    readSkills(claudeFolder + QStringLiteral("/skills"), Skills::personalGroup, out);
    if (projectPath)
        readSkills(*projectPath + QStringLiteral("/.claude/skills"), Skills::projectGroup, out);
    const auto subfolders = [](const QString &path) {
        return QDir(path).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    for (const QFileInfo &market : subfolders(claudeFolder + QStringLiteral("/plugins/cache"))) {
        for (const QFileInfo &plugin : subfolders(market.filePath())) {
            const QString own = plugin.filePath() + QStringLiteral("/skills");
            // A plugin's skills lie either directly in its folder or one level down. With
            // plugins/cache/m/p/skills the children of p are not looked at; without it, p/a/skills
            // and p/b/skills are both read. The group is p either way, not the child's name.
            if (QFileInfo::exists(own)) {
                readSkills(own, plugin.fileName(), out);
                continue;
            }
            for (const QFileInfo &child : subfolders(plugin.filePath())) {
                if (QFileInfo::exists(child.filePath() + QStringLiteral("/skills")))
                    readSkills(child.filePath() + QStringLiteral("/skills"), plugin.fileName(), out);
            }
        }
    }
    // Sorted once at the end, since the entries were gathered folder by folder.
    Skills::sort(out);
    return out;
}

} // namespace kavrit

#include "AgentConfigService.moc"
