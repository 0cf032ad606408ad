#include "core/mcp/ClaudeTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace kavrit::ClaudeTrust {
namespace {

const QString kProjects = QStringLiteral("projects");
const QString kAccepted = QStringLiteral("hasTrustDialogAccepted");

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QByteArray firstLine(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine(4096).trimmed() : QByteArray();
}

// What the top's ".git" file claims: a linked worktree's git folder, whose "commondir" names
// the repository's, whose parent (a ".git" folder's) is the main checkout.
void readClaim(Place &place, const QString &gitFile)
{
    const QByteArray line = firstLine(gitFile);
    place.claim = line;
    if (!line.startsWith("gitdir:"))
        return;
    const QString gitDir = QDir(place.top).absoluteFilePath(QString::fromUtf8(line.mid(7).trimmed()));
    const QByteArray common = firstLine(gitDir + QStringLiteral("/commondir"));
    // The worktree's own entry in that repository names this ".git" back.
    const QByteArray back = firstLine(gitDir + QStringLiteral("/gitdir"));
    place.claim += '\n' + common + '\n' + back;
    if (common.isEmpty())
        return;
    const QString commonDir = QDir::cleanPath(QDir(gitDir).absoluteFilePath(QString::fromUtf8(common)));
    if (QFileInfo(commonDir).fileName() != QLatin1String(".git"))
        return; // a bare repository's worktree, or a submodule's: the top is its own checkout
    place.commonDir = commonDir;
    place.claimedMain = parentOf(commonDir);
}

// ---- spans of a JSON text already known to be valid

struct Member {
    QString key;
    qsizetype keyStart = 0; // its opening quote
    qsizetype keyEnd = 0;   // past its closing quote
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0; // past the value
};

struct ObjectSpan {
    qsizetype open = 0;  // '{'
    qsizetype close = 0; // '}'
    std::vector<Member> members;

    // The last member of that name: the one JSON readers keep.
    const Member *last(const QString &key) const
    {
        for (auto it = members.crbegin(); it != members.crend(); ++it)
            if (it->key == key)
                return &*it;
        return nullptr;
    }
};

class Spans {
public:
    explicit Spans(const QByteArray &text) : m_s(text) {}

    void skipSpace(qsizetype &i) const
    {
        while (i < m_s.size() && (m_s[i] == ' ' || m_s[i] == '\n' || m_s[i] == '\r' || m_s[i] == '\t'))
            ++i;
    }

    std::optional<ObjectSpan> object(qsizetype i) const
    {
        if (i >= m_s.size() || m_s[i] != '{')
            return std::nullopt;
        ObjectSpan span;
        span.open = i++;
        skipSpace(i);
        if (i < m_s.size() && m_s[i] == '}') {
            span.close = i;
            return span;
        }
        while (i < m_s.size()) {
            Member member;
            member.keyStart = i;
            if (!string(i, &member.key))
                return std::nullopt;
            member.keyEnd = i;
            skipSpace(i);
            if (i >= m_s.size() || m_s[i] != ':')
                return std::nullopt;
            ++i;
            skipSpace(i);
            member.valueStart = i;
            if (!value(i))
                return std::nullopt;
            member.valueEnd = i;
            span.members.push_back(member);
            skipSpace(i);
            if (i < m_s.size() && m_s[i] == ',') {
                ++i;
                skipSpace(i);
                continue;
            }
            if (i < m_s.size() && m_s[i] == '}') {
                span.close = i;
                return span;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    struct ArraySpan {
        qsizetype open = 0;  // '['
        qsizetype close = 0; // ']'
        std::vector<std::pair<qsizetype, qsizetype>> items; // each item's start and end
    };
    std::optional<ArraySpan> array(qsizetype i) const
    {
        if (i >= m_s.size() || m_s[i] != '[')
            return std::nullopt;
        ArraySpan span;
        span.open = i++;
        skipSpace(i);
        while (i < m_s.size() && m_s[i] != ']') {
            const qsizetype start = i;
            if (!value(i))
                return std::nullopt;
            span.items.emplace_back(start, i);
            skipSpace(i);
            if (i < m_s.size() && m_s[i] == ',') {
                ++i;
                skipSpace(i);
            }
        }
        if (i >= m_s.size())
            return std::nullopt;
        span.close = i;
        return span;
    }

private:
    bool string(qsizetype &i, QString *decoded) const
    {
        if (i >= m_s.size() || m_s[i] != '"')
            return false;
        ++i;
        QByteArray plain;
        const auto flush = [&] {
            if (decoded)
                decoded->append(QString::fromUtf8(plain));
            plain.clear();
        };
        while (i < m_s.size()) {
            const char c = m_s[i];
            if (c == '"') {
                ++i;
                flush();
                return true;
            }
            if (c != '\\') {
                plain.append(c);
                ++i;
                continue;
            }
            if (i + 1 >= m_s.size())
                return false;
            const char e = m_s[i + 1];
            i += 2;
            switch (e) {
            case 'b': plain.append('\b'); break;
            case 'f': plain.append('\f'); break;
            case 'n': plain.append('\n'); break;
            case 'r': plain.append('\r'); break;
            case 't': plain.append('\t'); break;
            case 'u': {
                if (i + 4 > m_s.size())
                    return false;
                bool ok = false;
                const ushort unit = m_s.mid(i, 4).toUShort(&ok, 16);
                if (!ok)
                    return false;
                i += 4;
                flush();
                if (decoded)
                    decoded->append(QChar(unit));
                break;
            }
            default: plain.append(e); break; // '"', '\\', '/'
            }
        }
        return false;
    }

    bool value(qsizetype &i) const
    {
        if (i >= m_s.size())
            return false;
        switch (m_s[i]) {
        case '"': return string(i, nullptr);
        case '{': {
            const auto span = object(i);
            if (!span)
                return false;
            i = span->close + 1;
            return true;
        }
        case '[': {
            ++i;
            skipSpace(i);
            if (i < m_s.size() && m_s[i] == ']') {
                ++i;
                return true;
            }
            while (i < m_s.size()) {
                if (!value(i))
                    return false;
                skipSpace(i);
                if (i < m_s.size() && m_s[i] == ',') {
                    ++i;
                    skipSpace(i);
                    continue;
                }
                if (i < m_s.size() && m_s[i] == ']') {
                    ++i;
                    return true;
                }
                return false;
            }
            return false;
        }
        default: {
            const qsizetype start = i;
            static constexpr std::string_view stops = ",}] \t\r\n";
            while (i < m_s.size() && stops.find(m_s[i]) == std::string_view::npos)
                ++i;
            return i > start;
        }
        }
    }

    const QByteArray &m_s;
};

// How the file lays out the members of one object, so that a new one reads as the others do.
struct Layout {
    QByteArray lead = "\n  ";  // before each member
    QByteArray closing = "\n"; // before the closing brace
    QByteArray colon = ": ";
    QByteArray unit = "  ";    // one level deeper

    static QByteArray indentOf(const QByteArray &space) { return space.mid(space.lastIndexOf('\n') + 1); }

    static Layout of(const QByteArray &s, const ObjectSpan &span, const Layout &fallback)
    {
        if (span.members.empty())
            return fallback;
        const Member &first = span.members.front();
        Layout layout;
        layout.lead = s.mid(span.open + 1, first.keyStart - span.open - 1);
        layout.closing = s.mid(span.members.back().valueEnd, span.close - span.members.back().valueEnd);
        layout.colon = s.mid(first.keyEnd, first.valueStart - first.keyEnd);
        if (!layout.lead.contains('\n')) {
            layout.unit.clear();
            return layout;
        }
        const QByteArray inner = indentOf(layout.lead);
        const QByteArray outer = indentOf(layout.closing);
        layout.unit = inner.startsWith(outer) && inner.size() > outer.size() ? inner.mid(outer.size()) : fallback.unit;
        return layout;
    }

    Layout child() const
    {
        Layout layout = *this;
        if (!lead.contains('\n'))
            return layout;
        layout.closing = lead;
        layout.lead = lead + unit;
        return layout;
    }

    QByteArray object(const QByteArray &member) const { return '{' + lead + member + closing + '}'; }
    QByteArray array(const QList<QByteArray> &items) const
    {
        QByteArray joined;
        for (const QByteArray &item : items)
            joined += (joined.isEmpty() ? QByteArray() : QByteArray(",")) + lead + item;
        return '[' + joined + closing + ']';
    }
};

QByteArray quoted(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            escaped.append(u'\\').append(c);
        else if (c.unicode() < 0x20)
            escaped.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
        else
            escaped.append(c);
    }
    return '"' + escaped.toUtf8() + '"';
}

QByteArray member(const QString &key, const Layout &layout, const QByteArray &value)
{
    return quoted(key) + layout.colon + value;
}

// `text` with `added` put into the object as its last member.
QByteArray inserted(const QByteArray &text, const ObjectSpan &span, const Layout &layout, const QByteArray &added)
{
    QByteArray out = text;
    if (span.members.empty())
        return out.replace(span.open, span.close + 1 - span.open, layout.object(added));
    return out.insert(span.members.back().valueEnd, ',' + layout.lead + added);
}

// The outermost object of a text that reads as a JSON object; none otherwise.
std::optional<ObjectSpan> rootObject(const QByteArray &text)
{
    QJsonParseError error{};
    if (!QJsonDocument::fromJson(text, &error).isObject() || error.error != QJsonParseError::NoError)
        return std::nullopt;
    const Spans spans(text);
    qsizetype at = 0;
    spans.skipSpace(at);
    return spans.object(at);
}

// The text with its outermost `key` set to true: the value replaced where it stands, else a
// member added in the object's own layout. None when the text is no JSON object.
std::optional<QByteArray> withTopLevelTrue(const QByteArray &text, const QString &key)
{
    const auto root = rootObject(text);
    if (!root)
        return std::nullopt;
    if (const Member *said = root->last(key))
        return QByteArray(text).replace(said->valueStart, said->valueEnd - said->valueStart, "true");
    const Layout layout = Layout::of(text, *root, Layout());
    return inserted(text, *root, layout, member(key, layout, "true"));
}

} // namespace

QStringList userSettingsOnly()
{
    return {QStringLiteral("--setting-sources"), QStringLiteral("user")};
}

Place place(const QString &folder)
{
    Place at;
    const QString real = QFileInfo(folder).canonicalFilePath();
    at.there = !real.isEmpty() && QFileInfo(real).isDir();
    at.folder = at.there ? real : QDir::cleanPath(folder);
    if (!at.there)
        return at;
    for (QString dir = at.folder; !dir.isEmpty(); dir = parentOf(dir)) {
        const QFileInfo git(dir + QStringLiteral("/.git"));
        if (git.exists()) {
            at.top = dir;
            if (git.isFile())
                readClaim(at, git.filePath());
            break;
        }
        if (dir == QLatin1String("/"))
            break;
    }
    return at;
}

QString recordFolder(const Place &place, bool listedWorktree)
{
    if (listedWorktree && !place.claimedMain.isEmpty())
        return place.claimedMain;
    return place.top.isEmpty() ? place.folder : place.top;
}

namespace {

QSet<QString> names(simdjson::dom::element value)
{
    QSet<QString> set;
    simdjson::dom::array list;
    if (value.get_array().get(list) != simdjson::SUCCESS)
        return set;
    for (const auto item : list) {
        std::string_view text;
        if (item.get_string().get(text) == simdjson::SUCCESS)
            set.insert(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    return set;
}

} // namespace

std::optional<Projects> projects(const QByteArray &state)
{
    if (state.trimmed().isEmpty())
        return Projects{};
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(state.constData(), size_t(state.size()));
    simdjson::dom::object top;
    if (parser.parse(padded).get_object().get(top) != simdjson::SUCCESS)
        return std::nullopt;
    QHash<QString, bool> entries;
    QHash<QString, ServerChoices> choices;
    for (const auto field : top) {
        if (field.key != "projects")
            continue;
        // A later "projects" replaces an earlier one, as it does for the CLI.
        entries.clear();
        choices.clear();
        simdjson::dom::object projects;
        if (field.value.get_object().get(projects) != simdjson::SUCCESS)
            continue;
        for (const auto project : projects) {
            bool accepted = false;
            ServerChoices said;
            simdjson::dom::object entry;
            if (project.value.get_object().get(entry) == simdjson::SUCCESS)
                for (const auto inner : entry) {
                    bool value = false;
                    if (inner.key == "hasTrustDialogAccepted")
                        accepted = inner.value.get_bool().get(value) == simdjson::SUCCESS && value;
                    else if (inner.key == "enabledMcpjsonServers")
                        said.enabled = names(inner.value);
                    else if (inner.key == "disabledMcpjsonServers")
                        said.disabled = names(inner.value);
                    else if (inner.key == "enableAllProjectMcpServers")
                        said.all = inner.value.get_bool().get(value) == simdjson::SUCCESS && value;
                }
            const QString name = QString::fromUtf8(project.key.data(), qsizetype(project.key.size()));
            entries.insert(name, accepted);
            if (said == ServerChoices{})
                choices.remove(name);
            else
                choices.insert(name, said);
        }
    }
    Projects read;
    read.choices = choices;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.value())
            read.accepted.insert(it.key());
    return read;
}

std::optional<QSet<QString>> acceptedFolders(const QByteArray &state)
{
    const auto read = projects(state);
    if (!read)
        return std::nullopt;
    return read->accepted;
}

ProjectServers projectServers(const QList<QByteArray> &files)
{
    ProjectServers found;
    QSet<QString> seen;
    for (const QByteArray &file : files) {
        const QJsonObject servers = QJsonDocument::fromJson(file).object().value(QStringLiteral("mcpServers")).toObject();
        for (auto it = servers.constBegin(); it != servers.constEnd(); ++it) {
            if (seen.contains(it.key()) || !it.value().isObject())
                continue;
            const QJsonObject server = it.value().toObject();
            const QJsonValue type = server.value(QStringLiteral("type"));
            const bool local = type.isUndefined() || type == QJsonValue(QStringLiteral("stdio"));
            static const QStringList remote{QStringLiteral("http"), QStringLiteral("sse"), QStringLiteral("ws")};
            if (local ? !server.value(QStringLiteral("command")).isString()
                      : !remote.contains(type.toString()) || !server.value(QStringLiteral("url")).isString())
                continue;
            seen.insert(it.key());
            found.names.append(it.key());
            if (!local && !server.value(QStringLiteral("headersHelper")).toString().isEmpty())
                found.headerCommands.insert(it.key());
        }
    }
    return found;
}

ServerChoices &ServerChoices::operator+=(const ServerChoices &other)
{
    enabled.unite(other.enabled);
    disabled.unite(other.disabled);
    all = all || other.all;
    return *this;
}

ServerChoices serverChoices(const QByteArray &settings)
{
    const QJsonObject object = QJsonDocument::fromJson(settings).object();
    const auto list = [&](const char *key) {
        QSet<QString> set;
        for (const QJsonValue &item : object.value(QLatin1String(key)).toArray())
            if (item.isString())
                set.insert(item.toString());
        return set;
    };
    ServerChoices said;
    said.enabled = list("enabledMcpjsonServers");
    said.disabled = list("disabledMcpjsonServers");
    said.all = object.value(QStringLiteral("enableAllProjectMcpServers")).toBool();
    return said;
}

ServerStanding standing(const QString &name, const ServerChoices &choices)
{
    if (choices.disabled.contains(name))
        return ServerStanding::off;
    if (choices.all || choices.enabled.contains(name))
        return ServerStanding::on;
    return ServerStanding::asked;
}

bool preApproves(const QByteArray &settings, const ProjectServers &servers, const QSet<QString> &disabled)
{
    const QJsonObject permissions = QJsonDocument::fromJson(settings).object().value(QStringLiteral("permissions")).toObject();
    for (const char *key : {"allow", "additionalDirectories"})
        if (!permissions.value(QLatin1String(key)).toArray().isEmpty())
            return true;
    return std::any_of(servers.headerCommands.cbegin(), servers.headerCommands.cend(),
                       [&](const QString &name) { return !disabled.contains(name); });
}

bool ownEntry(const QSet<QString> &accepted, const Place &place, bool listedWorktree)
{
    return place.there && accepted.contains(recordFolder(place, listedWorktree));
}

bool covers(const QSet<QString> &accepted, const Place &place, bool listedWorktree, bool preApproves)
{
    if (!place.there)
        return false;
    if (preApproves)
        return ownEntry(accepted, place, listedWorktree);
    for (QString dir = place.folder; !dir.isEmpty(); dir = parentOf(dir)) {
        if (accepted.contains(dir))
            return true;
        if (dir == place.top || dir == QLatin1String("/"))
            break;
    }
    return listedWorktree && !place.claimedMain.isEmpty() && accepted.contains(place.claimedMain);
}

std::optional<QByteArray> withAccepted(const QByteArray &state, const QString &record)
{
    const QString key = QDir::cleanPath(record);
    // The folder's entry in a "projects" laid out as `p`, and a "projects" of it alone.
    const auto entryIn = [&key](const Layout &p) {
        const Layout e = p.child();
        return member(key, p, e.object(member(kAccepted, e, "true")));
    };
    const auto projectsIn = [&entryIn](const Layout &root) {
        return member(kProjects, root, root.child().object(entryIn(root.child())));
    };
    const Layout fresh;
    if (state.trimmed().isEmpty())
        return fresh.object(projectsIn(fresh)) + '\n';
    if (!acceptedFolders(state))
        return std::nullopt;

    const Spans spans(state);
    qsizetype at = 0;
    spans.skipSpace(at);
    const auto root = spans.object(at);
    if (!root)
        return std::nullopt;
    const Layout rootLayout = Layout::of(state, *root, fresh);
    QByteArray edited;
    const Member *projects = root->last(kProjects);
    if (!projects) {
        edited = inserted(state, *root, rootLayout, projectsIn(rootLayout));
    } else {
        const auto list = spans.object(projects->valueStart);
        if (!list)
            return std::nullopt;
        const Layout p = Layout::of(state, *list, rootLayout.child());
        const Member *entry = list->last(key);
        if (!entry) {
            edited = inserted(state, *list, p, entryIn(p));
        } else {
            const auto fields = spans.object(entry->valueStart);
            if (!fields)
                return std::nullopt;
            const Layout e = Layout::of(state, *fields, p.child());
            if (const Member *answer = fields->last(kAccepted))
                edited = QByteArray(state).replace(answer->valueStart, answer->valueEnd - answer->valueStart, "true");
            else
                edited = inserted(state, *fields, e, member(kAccepted, e, "true"));
        }
    }
    // What was written must read back as the CLI will read it.
    const auto accepted = acceptedFolders(edited);
    if (!accepted || !accepted->contains(key))
        return std::nullopt;
    return edited;
}

std::optional<QByteArray> withServerAnswer(const QByteArray &settings, const QStringList &names, ServerAnswer answer)
{
    const Layout fresh;
    QByteArray edited = settings.trimmed().isEmpty() ? QByteArray("{}\n") : settings;
    const QString listKey = answer == ServerAnswer::without ? QStringLiteral("disabledMcpjsonServers")
                                                            : QStringLiteral("enabledMcpjsonServers");
    // Each step edits the text the last one left, found again from the start.
    const auto root = [&] { return rootObject(edited); };
    for (const QString &name : names) {
        const auto top = root();
        if (!top)
            return std::nullopt;
        const Layout outer = Layout::of(edited, *top, fresh);
        const Member *list = top->last(listKey);
        if (!list) {
            edited = inserted(edited, *top, outer, member(listKey, outer, outer.child().array({quoted(name)})));
            continue;
        }
        const Spans spans(edited);
        const auto items = spans.array(list->valueStart);
        if (!items)
            return std::nullopt;
        if (serverChoices(edited).enabled.contains(name) && answer != ServerAnswer::without)
            continue;
        if (serverChoices(edited).disabled.contains(name) && answer == ServerAnswer::without)
            continue;
        if (items->items.empty()) {
            edited.replace(items->open, items->close + 1 - items->open, outer.child().array({quoted(name)}));
        } else {
            const QByteArray lead = edited.mid(items->open + 1, items->items.front().first - items->open - 1);
            edited.insert(items->items.back().second, ',' + lead + quoted(name));
        }
    }
    if (answer == ServerAnswer::useAll) {
        const auto all = withTopLevelTrue(edited, QStringLiteral("enableAllProjectMcpServers"));
        if (!all)
            return std::nullopt;
        edited = *all;
    }
    // What was written must read back as claude will read it.
    const QJsonObject read = QJsonDocument::fromJson(edited).object();
    const QJsonValue listed = read.value(listKey);
    if (!listed.isArray())
        return std::nullopt;
    const ServerChoices said = serverChoices(edited);
    for (const QString &name : names)
        if (!(answer == ServerAnswer::without ? said.disabled : said.enabled).contains(name))
            return std::nullopt;
    if (answer == ServerAnswer::useAll && read.value(QStringLiteral("enableAllProjectMcpServers")) != QJsonValue(true))
        return std::nullopt;
    return edited;
}

std::optional<QByteArray> withBypassAccepted(const QByteArray &settings)
{
    const QString key = QStringLiteral("skipDangerousModePermissionPrompt");
    const auto edited = withTopLevelTrue(settings.trimmed().isEmpty() ? QByteArray("{}\n") : settings, key);
    // What was written must read back as claude will read it.
    if (!edited || QJsonDocument::fromJson(*edited).object().value(key) != QJsonValue(true))
        return std::nullopt;
    return edited;
}

} // namespace kavrit::ClaudeTrust
