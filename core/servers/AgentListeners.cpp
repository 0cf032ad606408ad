#include "core/servers/AgentListeners.h"

#include <QRegularExpression>

#include <array>

namespace kavrit::AgentListeners {

namespace {

constexpr std::array shells = {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash", "fish", "tcsh", "csh"};
constexpr std::array interpreters = {"node", "nodejs", "bun", "python", "python3", "pypy3", "ruby", "perl"};

template <std::size_t N>
bool among(const std::array<const char *, N> &names, const QString &name)
{
    for (const char *each : names)
        if (name == QLatin1String(each))
            return true;
    return false;
}

// A program's name without its folder and its extension ("claude.exe", "gemini.js").
QString stem(const QString &path)
{
    QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// The script an interpreter or a shell runs; none for code given on its command line (-c, -e)
// or read from its input.
std::optional<QString> script(const QStringList &arguments, bool shell)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--")
            return i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
        if (argument.size() < 2 || !(argument.startsWith(u'-') || (shell && argument.startsWith(u'+'))))
            return argument;
        if (argument == u"-e" || argument == u"--eval" || argument == u"-p" || argument == u"--print"
            || (shell && !argument.startsWith(u"--") && argument.contains(u'c')) || argument.startsWith(u"--command"))
            return std::nullopt;
        // Options whose value is the next argument.
        static const QStringList valued{QStringLiteral("-r"), QStringLiteral("--require"), QStringLiteral("--import"),
                                        QStringLiteral("--loader"), QStringLiteral("--rcfile"), QStringLiteral("--init-file"),
                                        QStringLiteral("-o"), QStringLiteral("+o"), QStringLiteral("-O"), QStringLiteral("+O")};
        if (valued.contains(argument))
            ++i;
    }
    return std::nullopt;
}

// The first word of a shell command line, its quotes and backslashes undone; `rest` is what
// follows it.
QString firstWord(QStringView text, QStringView *rest)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    QString word;
    QChar quote;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == u'\\' && quote == u'"' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'\\' && i + 1 < text.size()) {
            word += text[++i];
        } else if (c.isSpace() || c == u';' || c == u'&' || c == u'|') {
            break;
        } else {
            word += c;
        }
    }
    *rest = text.mid(i);
    return word;
}

} // namespace

std::optional<Process> fromStat(const QByteArray &stat)
{
    // The name may hold blanks and parentheses: it runs from the first '(' to the last ')',
    // then come the state, the parent, the group and the session.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool parentRead = false;
    bool sessionRead = false;
    Process process;
    process.name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    process.parent = fields.value(1).toInt(&parentRead);
    process.session = fields.value(3).toInt(&sessionRead);
    if (!parentRead || !sessionRead)
        return std::nullopt;
    return process;
}

QStringList argumentsFromCmdline(const QByteArray &cmdline)
{
    QByteArray text = cmdline;
    if (text.endsWith('\0'))
        text.chop(1);
    QStringList arguments;
    if (text.isEmpty())
        return arguments;
    for (const QByteArray &argument : text.split('\0'))
        arguments.append(QString::fromUtf8(argument));
    return arguments;
}

QString cliName(const QString &command)
{
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    QStringView rest(command);
    for (;;) {
        const QString word = firstWord(rest, &rest);
        if (word != u"exec" && !assignment.match(word).hasMatch())
            return word.section(u'/', -1);
    }
}

bool runsCli(const Process &process, const QString &cli)
{
    if (cli.isEmpty())
        return false;
    const QString program = stem(process.arguments.value(0));
    if (program == cli || stem(process.name) == cli)
        return true;
    const bool shell = among(shells, program) || among(shells, process.name);
    if (!shell && !among(interpreters, program) && !among(interpreters, process.name))
        return false;
    const std::optional<QString> file = script(process.arguments, shell);
    return file && stem(*file) == cli;
}

bool isAgentOwn(qint32 holder, const QHash<qint32, QString> &leaders, const Lookup &lookup)
{
    std::optional<Process> process = lookup(holder);
    if (!process || !leaders.contains(process->session))
        return false;
    const qint32 leader = process->session;
    const QString cli = leaders.value(leader);
    qint32 pid = holder;
    // The bound only guards against a table read while it changed.
    for (int depth = 0; depth < 256; ++depth) {
        if (pid == leader)
            return true;   // the terminal's shell started the CLI, or has become it
        if (!runsCli(*process, cli))
            return false;
        pid = process->parent;
        process = lookup(pid);
        // A parent outside the session: the holder was left behind by what started it.
        if (!process || process->session != leader)
            return false;
    }
    return false;
}

} // namespace kavrit::AgentListeners
