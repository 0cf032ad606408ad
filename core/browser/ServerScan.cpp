/*
 * Builds the list of local development servers from text that other code has already read, by one
 * of two routes. On the lsof route, parseListeners yields servers without command or folder, and
 * parseCommands and parseCwds give those values keyed by the same process id. On the /proc route,
 * parseProcNetTcp maps socket inodes to ports, and serversFromProc joins them with the inodes each
 * process holds. Both routes drop ignored processes, keep one entry per pid and port, and sort by
 * port. The remaining functions classify a server by its command line or working directory.
 */
#include "core/browser/ServerScan.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <utility>

namespace kavrit {

namespace {

// The system's own listeners, by lower-cased name prefix.
constexpr std::array ignoredPrefixes = {
    "rapportd", "sharingd", "controlce", "airplay", "identitys", "universala", "remotepair",
    "assistantd", "bluetoothd", "spotify", "dropbox", "onedrive", "figma", "raycast", "adobe",
    "creative", "google drive", "backup and sync", "logioption", "ollama", "mdnsrespon",
    "launchd", "sshd",
    // their counterparts on Linux desktops
    "systemd", "cupsd", "cups-browsed", "avahi", "dnsmasq", "rpcbind", "rpc.", "exim",
    "smbd", "nmbd", "snapd", "kdeconnect", "gsd-", "gvfs", "pipewire", "pulseaudio",
    "xdg-", "dbus", "containerd", "chrome_crashpad", "sd-", "nxserver"};

// Searched from the top, and the first needle found wins, so specific entries must stand before
// general ones: "vitest" before "vite", and both before "node", since "node
// node_modules/.bin/vite" should read Vite. Needles must be lower case because the searched text
// is lowered. The declared size must match the number of rows, as missing rows would hold null
// pointers.
constexpr std::array<std::pair<const char *, const char *>, 50> frameworks = {{
    {"claude-mem", "claude-mem"}, {"next dev", "Next.js"}, {"next-server", "Next.js"},
    {"next start", "Next.js"}, {"vitest", "Vitest"}, {"vite", "Vite"}, {"nuxt", "Nuxt"},
    {"astro", "Astro"}, {"remix", "Remix"}, {"svelte-kit", "SvelteKit"},
    {"sveltekit", "SvelteKit"}, {"storybook", "Storybook"}, {"docusaurus", "Docusaurus"},
    {"gatsby", "Gatsby"}, {"react-scripts", "React"}, {"ng serve", "Angular"},
    {"@angular", "Angular"}, {"expo", "Expo"}, {"webpack", "webpack"},
    {"vercel dev", "Vercel"}, {"wrangler", "Wrangler"}, {"live-server", "live-server"},
    {"http-server", "http-server"}, {"puma", "Rails"}, {"rails", "Rails"},
    {"manage.py", "Django"}, {"django", "Django"}, {"fastapi", "FastAPI"},
    {"uvicorn", "Uvicorn"}, {"gunicorn", "Gunicorn"}, {"flask", "Flask"},
    {"streamlit", "Streamlit"}, {"jupyter", "Jupyter"}, {"http.server", "Python"},
    {"artisan serve", "Laravel"}, {"artisan", "Laravel"}, {"php -s", "PHP"},
    {"hugo", "Hugo"}, {"jekyll", "Jekyll"}, {"com.docker", "Docker"}, {"docker", "Docker"},
    {"caddy", "Caddy"}, {"nginx", "nginx"}, {"deno", "Deno"}, {"bun", "Bun"},
    {"node", "Node.js"}, {"python", "Python"}, {"ruby", "Ruby"}, {"java", "Java"},
    {"dotnet", ".NET"},
}};

// 0 stands for an unreadable id; the callers skip entries whose pid is below 1.
qint32 readPid(const QString &value)
{
    bool ok = false;
    const int pid = value.toInt(&ok, 10);
    return ok ? pid : 0;
}

// Dropping empty lines also guarantees the parsers a first character to read as the tag.
QStringList nonEmptyLines(const QString &text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

bool isLocalAddress(const QString &address)
{
    return address.startsWith(u"*:") || address.startsWith(u"127.") || address.startsWith(u"[::1]")
           || address.startsWith(u"localhost:") || address.startsWith(u"[::]:");
}

void sortByPort(QList<LocalServer> &servers)
{
    // The sort is stable, so servers sharing a port stay in the order they were found.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const LocalServer &a, const LocalServer &b) { return a.port < b.port; });
}

QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

bool ServerScan::isIgnoredProcess(const QString &processName)
{
    const QString lower = processName.toLower();
    return std::any_of(ignoredPrefixes.begin(), ignoredPrefixes.end(),
                       [&](const char *prefix) { return lower.startsWith(QLatin1String(prefix)); });
}

QList<LocalServer> ServerScan::parseListeners(const QString &text)
{
    QList<LocalServer> servers;
    QSet<QString> seen;
    // lsof's field output puts one field on a line, tagged by its first character. The pid and
    // name therefore carry over from their own lines to each address line that follows, until the
    // next process replaces them.
    qint32 pid = 0;
    QString name;
    for (const QString &line : nonEmptyLines(text)) {
        const QChar tag = line.front();
        const QString value = line.mid(1);
        if (tag == u'p') {
            pid = readPid(value);
        } else if (tag == u'c') {
            name = value;
        } else if (tag == u'n') {
            if (pid < 1 || isIgnoredProcess(name) || !isLocalAddress(value))
                continue;
            // The last colon is the one before the port, since an IPv6 address holds colons
            // itself: "[::1]:5173" gives 5173.
            const qsizetype colon = value.lastIndexOf(u':');
            if (colon < 0)
                continue;
            bool ok = false;
            const int port = value.mid(colon + 1).toInt(&ok, 10);
            if (!ok || port < 1024)
                continue;
            LocalServer server{pid, port, name, std::nullopt, std::nullopt};
            // A process listening on the same port over IPv4 and IPv6 appears once, because the id
            // is made of pid and port alone.
            if (seen.contains(server.id()))
                continue;
            seen.insert(server.id());
            servers.append(server);
        }
    }
    sortByPort(servers);
    return servers;
}

QHash<qint32, QString> ServerScan::parseCwds(const QString &text)
{
    QHash<qint32, QString> cwds;
    qint32 pid = 0;
    for (const QString &line : nonEmptyLines(text)) {
        if (line.front() == u'p')
            pid = readPid(line.mid(1));
        else if (line.front() == u'n' && pid >= 1)
            cwds.insert(pid, line.mid(1));
    }
    return cwds;
}

QHash<qint32, QString> ServerScan::parseCommands(const QString &text)
{
    QHash<qint32, QString> commands;
    for (const QString &raw : nonEmptyLines(text)) {
        // ps pads the id column on the left, so the blanks must go before the first space can mark
        // the end of the id: "  4321 node server.js" gives 4321 and "node server.js". A line with
        // an id and no command is skipped.
        const QString line = trimmedBlanks(raw);
        const qsizetype space = line.indexOf(u' ');
        if (space <= 0)
            continue;
        bool ok = false;
        const int pid = line.left(space).toInt(&ok, 10);
        if (!ok)
            continue;
        commands.insert(pid, trimmedBlanks(line.mid(space + 1)));
    }
    return commands;
}

bool ServerScan::isBackgroundTool(const std::optional<QString> &command)
{
    // An unknown command counts as an ordinary server, not as a background tool.
    if (!command)
        return false;
    const QString lower = command->toLower();
    return lower.contains(u"claude-mem") || lower.contains(u".claude/plugins/");
}

std::optional<QString> ServerScan::matchProject(const std::optional<QString> &cwd,
                                                const QStringList &projectPaths)
{
    if (!cwd)
        return std::nullopt;
    std::optional<QString> best;
    for (const QString &path : projectPaths) {
        if (*cwd != path && !cwd->startsWith(path + u'/'))
            continue;
        // The longest match is the innermost project: for "/w/app/web/src", the path "/w/app/web"
        // beats "/w/app" whichever is listed first.
        if (!best || path.size() > best->size())
            best = path;
    }
    return best;
}

QString ServerScan::framework(const std::optional<QString> &command, const QString &processName)
{
    // The process name is searched only when there is no command line. It is also the label when
    // no needle matches, so a present but unmatched command still yields the process name.
    const QString haystack = command.value_or(processName).toLower();
    for (const auto &[needle, label] : frameworks) {
        if (haystack.contains(QLatin1String(needle)))
            return QString::fromLatin1(label);
    }
    return processName;
}

// Each call returns a new map, while `owners` is added to without being cleared, so one owners map
// can gather the results of both the tcp and tcp6 tables. It receives just the sockets that pass
// all the filters.
QHash<quint64, int> ServerScan::parseProcNetTcp(const QString &text, QHash<quint64, uint> *owners)
{
    QHash<quint64, int> listening;
    const QStringList lines = nonEmptyLines(text);
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line names the columns
        // Split on blanks, field 1 is the local address and port, 3 the state, 7 the user id and 9
        // the inode; a row with fewer than ten fields is skipped.
        const QStringList fields = lines[i].split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 10 || fields[3] != u"0A")  // 0A: TCP_LISTEN
            continue;
        const QString local = fields[1];
        const qsizetype colon = local.indexOf(u':');
        if (colon < 0)
            continue;
        const QString address = local.left(colon);
        bool ok = false;
        const int port = local.mid(colon + 1).toInt(&ok, 16);
        if (!ok || port < 1024)
            continue;
        // Addresses are hex in host byte order: 127.x.x.x ends in "7F" on little-endian
        // machines; the IPv6 loopback is ...01000000 in the last group.
        const bool wildcard = address.count(u'0') == address.size();
        const bool loopback4 = address.size() == 8 && address.endsWith(u"7F", Qt::CaseInsensitive);
        const bool loopback6 = address.size() == 32
                               && address.compare(QStringLiteral("00000000000000000000000001000000"),
                                                  Qt::CaseInsensitive) == 0;
        if (!wildcard && !loopback4 && !loopback6)
            continue;
        // The inode is decimal, unlike the address. Zero identifies no socket, and keeping it
        // would let unrelated rows overwrite each other under one key.
        const quint64 inode = fields[9].toULongLong(&ok);
        if (!ok || inode == 0)
            continue;
        listening.insert(inode, port);
        if (owners)
            owners->insert(inode, fields[7].toUInt());
    }
    return listening;
}

std::optional<quint64> ServerScan::socketInode(const QString &linkTarget)
{
    if (!linkTarget.startsWith(u"socket:[") || !linkTarget.endsWith(u']'))
        return std::nullopt;
    bool ok = false;
    // The prefix takes 8 characters and the closing bracket 1, so "socket:[12345]", 14 long,
    // leaves the 5 digits. Empty brackets fail the conversion and give none.
    const quint64 inode = linkTarget.mid(8, linkTarget.size() - 9).toULongLong(&ok);
    return ok ? std::optional<quint64>(inode) : std::nullopt;
}

QString ServerScan::commandLineFromProc(const QByteArray &cmdline)
{
    QByteArray text = cmdline;
    // The final terminators go first, or they would turn into trailing spaces: "node\0server.js\0"
    // becomes "node server.js". Spaces inside an argument can't be told from separators
    // afterwards.
    while (text.endsWith('\0'))
        text.chop(1);
    text.replace('\0', ' ');
    return QString::fromUtf8(text);
}

std::optional<quint64> ServerScan::startTimeFromStat(const QByteArray &stat)
{
    // The command name may hold spaces and parentheses: the fields start after the last ')',
    // with the third (the state).
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    bool ok = false;
    // Skipping the parenthesis and the space puts field 3 at index 0, so field 22 is at index 19.
    // On a short line value() returns an empty array, whose conversion fails and gives none.
    const quint64 ticks = fields.value(22 - 3).toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

QList<LocalServer> ServerScan::serversFromProc(const QHash<quint64, int> &listening,
                                               const QList<ProcProcess> &processes)
{
    QList<LocalServer> servers;
    QSet<QString> seen;
    for (const ProcProcess &process : processes) {
        if (process.pid < 1 || isIgnoredProcess(process.name))
            continue;
        // A process holds many sockets, and those whose inode is not in the listening map are
        // passed over. Processes that share one listening socket, such as forked workers, each get
        // an entry because their pids differ.
        for (quint64 inode : process.socketInodes) {
            const auto it = listening.constFind(inode);
            if (it == listening.constEnd())
                continue;
            LocalServer server{process.pid, *it, process.name, process.command, process.cwd, process.startTime};
            if (seen.contains(server.id()))
                continue;
            seen.insert(server.id());
            servers.append(server);
        }
    }
    sortByPort(servers);
    return servers;
}

} // namespace kavrit
