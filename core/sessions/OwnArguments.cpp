/*
 * Adds the app's own options to a command line for claude, codex or gemini while respecting the
 * options already written there. The command is split by CommandWords, the relevant options are
 * collected with their offsets, and the new text is inserted or put in place of them by editing
 * the original string, so the rest keeps its quoting. For codex, a small TOML reader tells whether
 * a table given for a key already sets a deeper one. Where the answer depends on what the shell
 * would expand, the codex and gemini functions return the command unchanged with a refusal.
 * Offsets hold for the string they were read from, so edits run from the back or use positions
 * before the earlier edit.
 */
#include "core/sessions/OwnArguments.h"

#include "core/sessions/CommandWords.h"

#include <QJsonArray>

#include <algorithm>
#include <vector>

namespace kavrit::sessions::OwnArguments {

namespace {

using CommandWords::Word;

// Makes one shell word of the value. A single quote can't stand inside single quotes, so it is
// closed, escaped and reopened: it's becomes 'it'\''s'. Null characters go, as no program argument
// can hold one. An empty value gives '', still a word.
QString quoted(const QString &value)
{
    QString text = value;
    text.remove(QChar(0));
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The command's own spelling from the first word to the last, quotes and blanks included. The same
// word may be given twice, as for "--name=value".
QString written(const QString &command, const Word &from, const Word &to)
{
    return command.mid(from.begin, to.end - from.begin);
}

// The command run by `cli`'s own name, its words whole to read.
bool runsByName(const CommandWords::Command &words, const QString &command, const QString &cli)
{
    // Compares the raw spelling, not the value: a path to the program, a quoted name or a variable
    // set in front of it does not count.
    return words.complete && !words.words.isEmpty()
        && command.mid(words.words.first().begin, words.words.first().end - words.words.first().begin) == cli;
}

// An option's value: "--name value" or "--name=value", for each of `names`.
struct OptionValue {
    Word flag;
    Word value;
    // With `expands` this holds just the part before the expansion, so it must not be taken for
    // the full value.
    QString text;       // the value, "--name=" left out
    bool expands = false;
};

// The options of the command's words after its first, up to a "--". A flag whose own text only
// the shell could tell is none of them.
QList<OptionValue> optionValues(const QList<Word> &words, const QStringList &names, bool attachedShort = false)
{
    QList<OptionValue> found;
    for (qsizetype k = 1; k < words.size(); ++k) {
        const Word &w = words.at(k);
        if (w.text == QLatin1String("--") && !w.expands)
            break;
        for (const QString &name : names) {
            if (w.text == name && !w.expands) {
                // A flag that is the last word has no value and is not recorded. Otherwise the
                // next word is its value whatever it looks like, even "--", and is skipped so that
                // it is not read as a flag itself.
                if (k + 1 < words.size()) {
                    const Word &next = words.at(k + 1);
                    found.append({w, next, next.text, next.expands});
                    ++k;
                }
                break;
            }
            // "--name=value", or with `attachedShort` "-nvalue".
            const bool longName = name.startsWith(QLatin1String("--"));
            const QString prefix = longName ? name + u'=' : name;
            // The size test leaves out a bare "-c" whose rest is an expansion, as in "-c$X", since
            // nothing of its value is known. Long names carry their "=" in the prefix instead.
            const bool attached = longName || (attachedShort && w.text.size() > prefix.size());
            if (attached && w.text.startsWith(prefix)) {
                QString value = w.text.mid(prefix.size());
                // clap takes "-c=k=v" as "-c k=v".
                if (!longName && value.startsWith(u'='))
                    value.remove(0, 1);
                // One word is both flag and value here, so a span from the flag's begin to the
                // value's end covers it once.
                found.append({w, w, value, w.expands});
                break;
            }
        }
    }
    return found;
}

// `text` in place of the first span and none of the others; spans in order, not overlapping.
QString replacingSpans(const QString &command, const QList<std::pair<qsizetype, qsizetype>> &spans, const QString &text)
{
    QString out = command;
    // Back to front, so the offsets of earlier spans stay true. "claude --settings a -p --settings
    // b" has the spans 7 to 19 and 23 to 35: the second goes with the blank at 22, then the first
    // becomes the text, which gives "claude <text> -p". Without spans the command comes back
    // unchanged.
    for (qsizetype k = spans.size() - 1; k >= 0; --k) {
        auto [begin, end] = spans.at(k);
        if (k == 0) {
            out.replace(begin, end - begin, text);
            continue;
        }
        // The blank before a removed option goes with it.
        while (begin > 0 && (out.at(begin - 1) == u' ' || out.at(begin - 1) == u'\t'))
            --begin;
        out.remove(begin, end - begin);
    }
    return out;
}

// --- A TOML value as codex reads a "-c": enough to tell which keys a table gives.

struct TomlNode {
    bool table = false;
    std::vector<std::pair<QString, TomlNode>> keys;

    // Finds the key or adds it. The pointer leads into the vector and may dangle once another key
    // is added to the same node, so it must not be held across keys.
    TomlNode *child(const QString &key)
    {
        for (auto &[name, node] : keys)
            if (name == key)
                return &node;
        keys.emplace_back(key, TomlNode{});
        return &keys.back().second;
    }
    const TomlNode *find(const QString &key) const
    {
        for (const auto &[name, node] : keys)
            if (name == key)
                return &node;
        return nullptr;
    }
};

class TomlReader {
public:
    explicit TomlReader(QStringView text) : s(text) {}

    // The value, or none where it is no TOML (codex takes such a value as a string).
    std::optional<TomlNode> read()
    {
        TomlNode node;
        blanks(false);
        if (!value(node))
            return std::nullopt;
        blanks(false);
        // Text left over after the value makes the whole no TOML: a quoted string followed by
        // another word gives none.
        if (i != s.size())
            return std::nullopt;
        return node;
    }

private:
    // Line breaks and comments are skipped only where `newLines` allows it, between the parts of
    // arrays and tables. Around keys and "=" a line break is left standing and makes the read
    // fail.
    void blanks(bool newLines)
    {
        while (i < s.size()) {
            const QChar c = s.at(i);
            if (c == u' ' || c == u'\t' || (newLines && (c == u'\n' || c == u'\r'))) {
                ++i;
            } else if (newLines && c == u'#') {
                while (i < s.size() && s.at(i) != u'\n')
                    ++i;
            } else {
                break;
            }
        }
    }

    std::optional<QString> basicString()
    {
        // Tested first: taken one by one, the first two quotes would read as an empty string and
        // leave the third behind.
        if (s.mid(i, 3) == u"\"\"\"") {
            const qsizetype end = s.indexOf(u"\"\"\"", i + 3);
            if (end < 0)
                return std::nullopt;
            const QString text = s.mid(i + 3, end - i - 3).toString();
            i = end + 3;
            return text;
        }
        QString text;
        ++i;
        while (i < s.size() && s.at(i) != u'"') {
            QChar c = s.at(i);
            if (c == u'\\') {
                if (i + 1 >= s.size())
                    return std::nullopt;
                const QChar e = s.at(i + 1);
                i += 2;
                if (e == u'u' || e == u'U') {
                    const qsizetype digits = e == u'u' ? 4 : 8;
                    bool ok = false;
                    const uint code = s.mid(i, digits).toUInt(&ok, 16);
                    if (!ok)
                        return std::nullopt;
                    text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                    i += digits;
                    continue;
                }
                // Two lists in step: the position of the letter in the first picks the character
                // in the second, so "n" at 2 gives the newline at 2. A letter not listed makes the
                // string invalid.
                static const QString from = QStringLiteral("btnfr\"\\");
                static const QString to = QStringLiteral("\b\t\n\f\r\"\\");
                const qsizetype at = from.indexOf(e);
                if (at < 0)
                    return std::nullopt;
                text += to.at(at);
                continue;
            }
            text += c;
            ++i;
        }
        if (i >= s.size())
            return std::nullopt;
        ++i;
        return text;
    }

    // No escapes here, so the next closing mark ends the string, even right after a backslash.
    std::optional<QString> literalString()
    {
        const bool multiLine = s.mid(i, 3) == u"'''";
        const QStringView close = multiLine ? u"'''" : u"'";
        const qsizetype from = i + close.size();
        const qsizetype end = s.indexOf(close, from);
        if (end < 0)
            return std::nullopt;
        i = end + close.size();
        return s.mid(from, end - from).toString();
    }

    // One part of a dotted key. A quoted part may hold dots and still be one part; a bare one
    // takes ASCII letters, digits, "_" and "-", and at least one of them.
    std::optional<QString> key()
    {
        if (i >= s.size())
            return std::nullopt;
        if (s.at(i) == u'"')
            return basicString();
        if (s.at(i) == u'\'')
            return literalString();
        const qsizetype from = i;
        while (i < s.size()
               && (s.at(i) == u'_' || s.at(i) == u'-' || (s.at(i).unicode() < 128 && s.at(i).isLetterOrNumber())))
            ++i;
        if (i == from)
            return std::nullopt;
        return s.mid(from, i - from).toString();
    }

    // Moves past one value. Only an inline table fills `out`; for the others it is enough to know
    // where they end. On false the cursor is not put back, and each caller gives up in turn.
    bool value(TomlNode &out)
    {
        if (i >= s.size())
            return false;
        const QChar c = s.at(i);
        if (c == u'{')
            return inlineTable(out);
        if (c == u'[')
            return array();
        if (c == u'"')
            return basicString().has_value();
        if (c == u'\'')
            return literalString().has_value();
        // A number, a boolean, a date: up to what ends a value.
        const qsizetype from = i;
        // Works out where the value ends, not what type it has. Blanks before the end are handed
        // back, so in "{a = 1 , b = 2}" the value is "1", and an empty one fails.
        while (i < s.size() && !QStringLiteral(",]}\n#").contains(s.at(i)))
            ++i;
        while (i > from && (s.at(i - 1) == u' ' || s.at(i - 1) == u'\t'))
            --i;
        return i > from;
    }

    bool array()
    {
        ++i;
        blanks(true);
        while (i < s.size() && s.at(i) != u']') {
            // A table inside an array sets no key of the outer one, so what it gives is dropped.
            TomlNode ignored;
            if (!value(ignored))
                return false;
            blanks(true);
            // After a comma the loop tests for the "]" again, so a trailing comma is accepted.
            if (i < s.size() && s.at(i) == u',') {
                ++i;
                blanks(true);
            } else if (i >= s.size() || s.at(i) != u']') {
                return false;
            }
        }
        if (i >= s.size())
            return false;
        ++i;
        return true;
    }

    bool inlineTable(TomlNode &out)
    {
        out.table = true;
        ++i;
        blanks(true);
        while (i < s.size() && s.at(i) != u'}') {
            // Each key starts again from the table itself: "{a.b = 1, a.c = 2}" puts both "b" and
            // "c" under the same "a".
            TomlNode *at = &out;
            while (true) {
                const std::optional<QString> part = key();
                if (!part)
                    return false;
                at = at->child(*part);
                blanks(false);
                if (i < s.size() && s.at(i) == u'.') {
                    ++i;
                    blanks(false);
                    // A part followed by a dot is a table even though no braces say so; setsBelow
                    // relies on this to go deeper.
                    at->table = true;
                    continue;
                }
                break;
            }
            if (i >= s.size() || s.at(i) != u'=')
                return false;
            ++i;
            blanks(false);
            if (!value(*at))
                return false;
            blanks(true);
            if (i < s.size() && s.at(i) == u',') {
                ++i;
                blanks(true);
            } else if (i >= s.size() || s.at(i) != u'}') {
                return false;
            }
        }
        if (i >= s.size())
            return false;
        ++i;
        return true;
    }

    QStringView s;
    qsizetype i = 0;
};

// A "-c" key as codex splits it: at each ".", each part trimmed.
QStringList codexKey(const QString &key)
{
    // Quotes have no meaning in this split: a dot inside them separates too.
    QStringList parts = key.split(u'.');
    for (QString &part : parts)
        part = part.trimmed();
    return parts;
}

struct Override {
    QStringList key;
    QString text;           // "key=value" as written
    // False when the text before the "=" depends on the shell: the override could then be for
    // whatever key.
    bool keyKnown = true;
    bool valueKnown = true;
    QString value;
    QString written;        // the words as the command writes them
};

// Splits at the first "=", so the value may hold others. With an expansion, `text` stops where
// that begins: "model=$M" arrives as "model=", its key known and its value not, while "$X" arrives
// empty and even the key is unknown. Without "=" and without an expansion the key stays an empty
// list, which withCodexOverrides passes over.
Override parsedOverride(const QString &text, bool expands, const QString &words)
{
    Override o;
    o.text = text;
    o.written = words;
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        o.keyKnown = !expands;
        o.valueKnown = false;
        return o;
    }
    o.key = codexKey(text.left(equals));
    o.value = text.mid(equals + 1).trimmed();
    o.valueKnown = !expands;
    return o;
}

// Whether the table `value` gives sets `rest` (a key below the table's own).
bool setsBelow(const QString &value, const QStringList &rest)
{
    const std::optional<TomlNode> node = TomlReader(value).read();
    // Not a table: it replaces the whole of it, a key below included.
    if (!node || !node->table)
        return true;
    // Walks down one part at a time. For the value "{b = {c = 1}}" the rest b, c is set and b, d
    // is not. In "{b = 5}" the rest b, c counts as set, because the plain value takes the place of
    // a table there.
    const TomlNode *at = &*node;
    for (const QString &part : rest) {
        if (!at->table)
            return true;
        at = at->find(part);
        if (!at)
            return false;
    }
    return true;
}

} // namespace

// Puts the text after the first command's last word, so in "claude -p hi | tee log" it lands
// before the pipe. The text must bring its own leading blank. A command that could not be read to
// its end gets it at the very end.
QString appended(const QString &command, const QString &text)
{
    const CommandWords::Command words = CommandWords::read(command);
    if (!words.complete || words.words.isEmpty())
        return command + text;
    // After a "--" the CLI takes every word for a prompt or a file.
    qsizetype at = words.end;
    for (qsizetype k = 1; k < words.words.size(); ++k)
        if (words.words.at(k).text == QLatin1String("--") && !words.words.at(k).expands) {
            at = words.words.at(k - 1).end;
            break;
        }
    QString out = command;
    out.insert(at, text);
    return out;
}

// --- claude

ClaudeSettings claudeSettings(const QString &command)
{
    const CommandWords::Command words = CommandWords::read(command);
    ClaudeSettings own;
    // The result then has no spans, so withSettings adds its option instead of replacing one.
    if (!words.complete)
        return own;
    for (const OptionValue &option : optionValues(words.words, {QStringLiteral("--settings")})) {
        // Spans gather each occurrence, while the fields below are overwritten and end up
        // describing the last. withSettings needs the full list to leave a single option behind.
        own.spans.append({option.flag.begin, option.value.end});
        own.written = written(command, option.flag, option.value);
        own.value = option.text;
        // claude keeps the last one.
        if (option.expands) {
            own.given = ClaudeSettings::Given::unreadable;
            continue;
        }
        const QString trimmed = option.text.trimmed();
        // Judged by the outer braces alone; the JSON is not parsed here. An empty value counts as
        // a file.
        own.given = trimmed.startsWith(u'{') && trimmed.endsWith(u'}') ? ClaudeSettings::Given::json
                                                                         : ClaudeSettings::Given::file;
    }
    return own;
}

// Does the shell's part for "~", which the word reader leaves in place. With the home "/home/u",
// "~/s.json" gives "/home/u/s.json", as mid(1) keeps the slash. A relative path is taken from
// `folder`.
QString settingsFilePath(const QString &path, const QString &home, const QString &folder)
{
    if (path == QLatin1String("~"))
        return home;
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    if (path.startsWith(u'/'))
        return path;
    return folder + u'/' + path;
}

// Own settings win and ours fill the gaps, object by object. Own {"a":1,"l":[1,2]} with ours
// {"a":2,"l":[2,3],"b":4} gives {"a":1,"l":[1,2,3],"b":4}. Where the kinds differ, or both are
// plain values, the own one stays; an own null counts as given.
QJsonObject joinedSettings(const QJsonObject &own, const QJsonObject &ours)
{
    QJsonObject out = own;
    for (auto it = ours.begin(); it != ours.end(); ++it) {
        const QJsonValue mine = out.value(it.key());
        if (mine.isUndefined()) {
            out.insert(it.key(), it.value());
        } else if (mine.isObject() && it.value().isObject()) {
            out.insert(it.key(), joinedSettings(mine.toObject(), it.value().toObject()));
        } else if (mine.isArray() && it.value().isArray()) {
            QJsonArray both = mine.toArray();
            for (const QJsonValue &entry : it.value().toArray())
                if (!both.contains(entry))
                    both.append(entry);
            out.insert(it.key(), both);
        }
    }
    return out;
}

// `own` must come from claudeSettings on this same command, since its spans are offsets into it. A
// replacement takes the place of the old option between its blanks; an added one needs a blank in
// front.
QString withSettings(const QString &command, const ClaudeSettings &own, const QString &value)
{
    const QString option = QStringLiteral("--settings ") + quoted(value);
    if (own.spans.isEmpty())
        return appended(command, u' ' + option);
    return replacingSpans(command, own.spans, option);
}

QString withAppendedPrompt(const QString &command, const QString &prompt)
{
    const CommandWords::Command words = CommandWords::read(command);
    const QList<OptionValue> given =
        words.complete ? optionValues(words.words, {QStringLiteral("--append-system-prompt")}) : QList<OptionValue>{};
    // Also the way for a command that could not be read to its end, since `given` is then empty.
    if (given.isEmpty())
        return appended(command, QStringLiteral(" --append-system-prompt ") + quoted(prompt));
    // Joining would need text that only the shell knows, so the command stays as it is, without
    // the prompt. An earlier one that expands does not matter, as the last is the one kept.
    if (given.last().expands)
        return command;
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const OptionValue &option : given)
        spans.append({option.flag.begin, option.value.end});
    // The one claude keeps stands where the first stood: later words still follow it.
    return replacingSpans(command, spans,
                          QStringLiteral("--append-system-prompt ") + quoted(given.last().text + QStringLiteral("\n\n") + prompt));
}

// --- codex

Joined withCodexOverrides(const QString &command, const QString &overrides)
{
    const CommandWords::Command ours = CommandWords::read(overrides);
    QList<Override> front;
    QList<Override> keys;
    // optionValues skips the first word as the program's name. The overrides have no program, so
    // an empty word stands in for it; without that the first "-c" would be lost.
    for (const OptionValue &option : optionValues(QList<Word>{Word{}} + ours.words, {QStringLiteral("-c")})) {
        Override o = parsedOverride(option.text, false, {});
        (o.key == QStringList{QStringLiteral("mcp_servers")} ? front : keys).append(o);
    }
    const CommandWords::Command words = CommandWords::read(command);
    if (front.isEmpty() && keys.isEmpty())
        return {command + overrides, std::nullopt};
    // A command not started by the bare name can't be weighed, so the overrides are added at its
    // end as they are.
    if (!runsByName(words, command, QStringLiteral("codex")))
        return {command + overrides, std::nullopt};

    QList<Override> own;
    for (const OptionValue &option : optionValues(words.words, {QStringLiteral("-c"), QStringLiteral("--config")}, true))
        own.append(parsedOverride(option.text, option.expands, written(command, option.flag, option.value)));

    QString tail;
    for (const Override &mine : std::as_const(keys)) {
        bool left = false;
        for (const Override &theirs : std::as_const(own)) {
            // A key the shell makes up could be one of ours, so there is no telling which would
            // win. The command goes back untouched.
            if (!theirs.keyKnown)
                return {command, Refusal{Refusal::Case::codexConfigExpands, theirs.written, {}}};
            // Goes on only if their key equals ours or is a table above it, as "a" is above "a.b".
            // A key below ours doesn't stop ours from being added. The size test comes first
            // because std::equal reads as many parts from ours as theirs has.
            if (theirs.key.isEmpty() || theirs.key.size() > mine.key.size()
                || !std::equal(theirs.key.begin(), theirs.key.end(), mine.key.begin()))
                continue;
            if (theirs.key.size() == mine.key.size()) {
                // The same key is already set, so ours is left out, and its value need not be
                // known. The loop goes on, as a later override may still call for a refusal.
                left = true;
                continue;
            }
            if (!theirs.valueKnown)
                return {command, Refusal{Refusal::Case::codexConfigExpands, theirs.written, {}}};
            // For our "a.b", their "a={b=1}" leaves ours out, while "a={c=1}" says nothing of "b"
            // and ours is added.
            if (setsBelow(theirs.value, mine.key.mid(theirs.key.size())))
                left = true;
        }
        if (!left)
            tail += QStringLiteral(" -c ") + quoted(mine.text);
    }
    // The tail goes in first: its place is never before the head's, so the offsets used for the
    // head still hold. For a bare "codex" both share one place, and the later insert puts the head
    // in front.
    QString out = tail.isEmpty() ? command : appended(command, tail);
    if (!front.isEmpty()) {
        QString head;
        for (const Override &mine : std::as_const(front))
            head += QStringLiteral(" -c ") + quoted(mine.text);
        // "--no-daemon" right after the name keeps that place; the head goes behind it.
        const bool daemonFlag = words.words.size() > 1 && words.words.at(1).text == QLatin1String("--no-daemon");
        out.insert(words.words.at(daemonFlag ? 1 : 0).end, head);
    }
    return {out, std::nullopt};
}

// --- gemini

Joined withGeminiServerNames(const QString &command, const QString &names, const QStringList &disabled)
{
    // No names to allow means no change, even if the command has a list of its own.
    if (names.trimmed().isEmpty())
        return {command, std::nullopt};
    const CommandWords::Command words = CommandWords::read(command);
    if (!runsByName(words, command, QStringLiteral("gemini")))
        return {command + names, std::nullopt};
    const QList<OptionValue> given = optionValues(
        words.words, {QStringLiteral("--allowed-mcp-server-names"), QStringLiteral("--allowedMcpServerNames")});
    // `names` is used up to here only. With a list of its own, the command keeps that list, less
    // the disabled servers.
    if (given.isEmpty())
        return {appended(command, names), std::nullopt};

    QStringList kept;
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const OptionValue &option : given) {
        // A name that only the shell knows can't be checked against the disabled ones.
        if (option.expands)
            return {command, Refusal{Refusal::Case::geminiNamesExpand, written(command, option.flag, option.value), {}}};
        spans.append({option.flag.begin, option.value.end});
        // gemini splits each at its commas.
        for (const QString &part : option.text.split(u','))
            if (const QString name = part.trimmed(); !name.isEmpty() && !disabled.contains(name) && !kept.contains(name))
                kept.append(name);
    }
    if (kept.isEmpty())
        kept = {QStringLiteral("kavrit-none")};
    QStringList options;
    // One option per name, so each is quoted by itself. Together they take the place of the first
    // old option, and the other old ones are removed.
    for (const QString &name : std::as_const(kept))
        options.append(QStringLiteral("--allowed-mcp-server-names ") + quoted(name));
    return {replacingSpans(command, spans, options.join(u' ')), std::nullopt};
}

} // namespace kavrit::sessions::OwnArguments
