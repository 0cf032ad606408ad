/*
 * Ranks, sorts and groups session records held in memory, and converts between session ids and the
 * shell commands that resume them. A search folds the query and the record texts the same way,
 * drops records that fail the filters, scores the rest word by word and orders them by score.
 * Searching and sorting both work on indices into the caller's vector, and thin wrappers copy the
 * records out in that order. Ties in either fall back to the same rule, so the result does not
 * depend on the input order unless two records share both time and id. The functions keep no state
 * between calls.
 */
#include "core/history/SessionHistory.h"

#include "core/transcripts/TranscriptText.h"

#include <QCollator>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>

namespace kavrit {

namespace T = TranscriptText;

// An unset filter admits everything. Both time bounds are inclusive, so a record whose last
// activity equals from or to still passes.
bool HistoryQuery::passesFilters(const SessionRecord &record) const
{
    if (provider && *provider != record.provider)
        return false;
    if (projectPath && *projectPath != record.projectPath)
        return false;
    if (from && record.lastActivityAt < *from)
        return false;
    if (to && record.lastActivityAt > *to)
        return false;
    return true;
}

namespace SessionHistory {
namespace {

// Later activity first, then the smaller id.
bool tieBreak(const SessionRecord &a, const SessionRecord &b)
{
    if (a.lastActivityAt != b.lastActivityAt)
        return a.lastActivityAt > b.lastActivityAt;
    return a.id < b.id;
}

} // namespace

namespace SortFields {
// fromRaw() walks this list, so a field left out of it could be written by toRaw() but not read
// back.
const std::vector<SortField> &all()
{
    static const std::vector<SortField> list{SortField::title, SortField::project, SortField::provider,
                                             SortField::lastActivity, SortField::messages};
    return list;
}

QString toRaw(SortField field)
{
    switch (field) {
    case SortField::title: return QStringLiteral("title");
    case SortField::project: return QStringLiteral("project");
    case SortField::provider: return QStringLiteral("provider");
    case SortField::lastActivity: return QStringLiteral("lastActivity");
    case SortField::messages: return QStringLiteral("messages");
    }
    return {};
}

// The match is exact and case-sensitive; an unknown name gives no field, and the caller has to
// choose a default.
std::optional<SortField> fromRaw(QStringView raw)
{
    for (SortField f : all())
        if (raw == toRaw(f))
            return f;
    return std::nullopt;
}
} // namespace SortFields

namespace {

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The compatibility decomposition of one character, marks dropped, case folded.
void foldInto(char32_t c, QString &out, int depth = 0)
{
    // Decomposition turns é into e and a combining acute accent; dropping the accent here is what
    // lets "cafe" find "café".
    if (isMark(c))
        return;
    // A part may decompose again: ǖ gives ü and a macron, and ü gives u and a diaeresis. The depth
    // limit bounds the recursion.
    if (depth < 4 && QChar::decompositionTag(c) != QChar::NoDecomposition) {
        const QString parts = QChar::decomposition(c);
        for (const char32_t part : parts.toUcs4())
            foldInto(part, out, depth + 1);
        return;
    }
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
        out += QChar(QChar::highSurrogate(folded));
        out += QChar(QChar::lowSurrogate(folded));
    } else {
        out += QChar(char16_t(folded));
    }
}

} // namespace

// The query and the record texts must both pass through here, since the matching afterwards is a
// plain substring test.
QString fold(QStringView text)
{
    // Character by character into a buffer of the text's size, so that one middle dot does
    // not send a whole preview through the normaliser; only decompositions may grow it.
    QString out(text.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype n = 0;
    const qsizetype size = text.size();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.data());
    QString piece;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = s[i];
        // ASCII has no marks or decompositions, so it skips foldInto(); adding 32 turns A (65)
        // into a (97).
        if (c < 0x80) {
            d[n++] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            continue;
        }
        char32_t code = c;
        // A valid surrogate pair is read as one code point and the index moves past its second
        // half. A lone surrogate goes on as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(s[i + 1]))
            code = QChar::surrogateToUcs4(c, s[++i]);
        piece.clear();
        foldInto(code, piece);
        // For the single ligature ﬁ the buffer holds 1 unit and the piece is "fi", so it grows to
        // 1 * 2 + 2 = 4 units. The pointer must be fetched again, because resizing may move the
        // data.
        if (n + piece.size() > out.size()) {
            out.resize(out.size() * 2 + piece.size());
            d = reinterpret_cast<char16_t *>(out.data());
        }
        for (QChar p : std::as_const(piece))
            d[n++] = p.unicode();
    }
    // Cuts off what was never written: spare room from growth, or the space of dropped marks.
    out.resize(n);
    return out;
}

// Every token must be found somewhere, or the record is no match at all. With the title "Fix login
// bug" the query "login bug" scores 3 + 3 for the words and 4 for the phrase, 10 in total.
std::optional<int> score(const SessionRecord &record, const QStringList &tokens, const QString &phrase)
{
    if (tokens.isEmpty())
        return 0;
    // The project text and the preview are folded only when a word needs them.
    const QString title = fold(record.title);
    std::optional<QString> project;
    std::optional<QString> preview;
    const auto previewText = [&]() -> const QString & {
        if (!preview)
            preview = fold(record.preview);
        return *preview;
    };
    int total = 0;
    for (const QString &token : tokens) {
        if (title.contains(token)) {
            total += 3;
            continue;
        }
        // The name and the full path are searched as one text, so a word may match a parent
        // directory as well.
        if (!project)
            project = fold(QString(record.projectName() + u' ' + record.projectPath));
        if (project->contains(token))
            total += 2;
        else if (previewText().contains(token))
            total += 1;
        else
            return std::nullopt;
    }
    // With a single word the phrase would only repeat the token and count it twice, so the bonus
    // needs at least two.
    if (tokens.size() >= 2) {
        if (title.contains(phrase))
            total += 4;
        else if (previewText().contains(phrase))
            total += 1;
    }
    return total;
}

// The returned indices refer to the given vector and are valid only while it stays unchanged.
std::vector<size_t> searchOrder(const std::vector<SessionRecord> &records, const HistoryQuery &query)
{
    // Folding comes before splitting because it can create separators: a no-break space decomposes
    // to an ordinary space.
    const QString phrase = T::trimmedWhite(fold(query.text));
    QStringList tokens;
    qsizetype begin = -1;
    // The loop runs one step past the last character so that the final word is closed too. For
    // "fix bug" the words end at 3 and at 7, the size of the phrase.
    for (qsizetype i = 0; i <= phrase.size(); ++i) {
        const bool space = i == phrase.size() || T::isWhiteSpace(phrase.at(i));
        if (space) {
            if (begin >= 0)
                tokens << phrase.mid(begin, i - begin);
            begin = -1;
        } else if (begin < 0) {
            begin = i;
        }
    }
    std::vector<std::pair<int, size_t>> scored;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!query.passesFilters(records[i]))
            continue;
        // An empty query has no tokens and scores 0 for each record that passes the filters, so
        // the list comes out newest first. A score of 0 is a match; only an absent score drops the
        // record.
        if (const auto s = score(records[i], tokens, phrase))
            scored.emplace_back(*s, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return tieBreak(records[a.second], records[b.second]);
    });
    std::vector<size_t> out;
    out.reserve(scored.size());
    for (const auto &s : scored)
        out.push_back(s.second);
    return out;
}

std::vector<SessionRecord> search(const std::vector<SessionRecord> &records, const HistoryQuery &query)
{
    std::vector<SessionRecord> out;
    for (size_t i : searchOrder(records, query))
        out.push_back(records[i]);
    return out;
}

std::vector<size_t> sortedOrder(const std::vector<SessionRecord> &records, const Sort &sort, const QLocale &locale)
{
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Titles and project names compare through sort keys made once per record.
    std::vector<QCollatorSortKey> keys;
    // For the other fields keys stays empty, so compare() may index it only in the title and
    // project cases.
    if (sort.field == SortField::title || sort.field == SortField::project) {
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        keys.reserve(records.size());
        // One key is added per record in input order, which keeps keys[i] in step with records[i].
        for (const SessionRecord &r : records)
            keys.push_back(collator.sortKey(sort.field == SortField::title ? r.title : r.projectName()));
    }
    auto compare = [&](size_t a, size_t b) -> int {
        const SessionRecord &x = records[a];
        const SessionRecord &y = records[b];
        switch (sort.field) {
        case SortField::title:
        case SortField::project: return keys[a].compare(keys[b]);
        // Providers order by their raw names, not by enumerator value.
        case SortField::provider: {
            const QString px = Providers::toRaw(x.provider), py = Providers::toRaw(y.provider);
            return px < py ? -1 : px > py ? 1 : 0;
        }
        case SortField::lastActivity:
            return x.lastActivityAt < y.lastActivityAt ? -1 : x.lastActivityAt > y.lastActivityAt ? 1 : 0;
        case SortField::messages: return x.messageCount < y.messageCount ? -1 : x.messageCount > y.messageCount ? 1 : 0;
        }
        return 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = compare(a, b);
        // The direction applies to the chosen field only; equal values list the later activity
        // first in both directions.
        if (c != 0)
            return sort.ascending ? c < 0 : c > 0;
        return tieBreak(records[a], records[b]);
    });
    return order;
}

std::vector<SessionRecord> sorted(const std::vector<SessionRecord> &records, const Sort &sort, const QLocale &locale)
{
    std::vector<SessionRecord> out;
    out.reserve(records.size());
    for (size_t i : sortedOrder(records, sort, locale))
        out.push_back(records[i]);
    return out;
}

std::vector<DayGroup> groupByDay(const std::vector<SessionRecord> &records, const QTimeZone &zone)
{
    std::vector<DayGroup> groups;
    for (const SessionRecord &record : records) {
        // The zone decides the day: 23:30 UTC on 1 May falls on 2 May in a zone two hours ahead.
        const QDateTime local = record.lastActivityAt.toTimeZone(zone);
        // startOfDay() gives the first moment that exists on that date, which matters where a
        // clock change skips midnight.
        const QDateTime day = local.date().startOfDay(zone);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DayGroup &g) { return g.day == day; });
        if (it == groups.end()) {
            groups.push_back(DayGroup{day, {}});
            // push_back() may reallocate and invalidate the iterator, so it is taken again.
            it = groups.end() - 1;
        }
        it->records.push_back(record);
    }
    // Records with equal times keep their input order here; ids are not compared.
    for (DayGroup &g : groups)
        std::stable_sort(g.records.begin(), g.records.end(), [](const SessionRecord &a, const SessionRecord &b) {
            return a.lastActivityAt > b.lastActivityAt;
        });
    std::stable_sort(groups.begin(), groups.end(), [](const DayGroup &a, const DayGroup &b) { return a.day > b.day; });
    return groups;
}

// ---- resume commands ------------------------------------------------------------------------

std::optional<QString> resumeCommand(const SessionRecord &record)
{
    const QString id = T::trimmedWhite(record.id);
    if (id.isEmpty())
        return std::nullopt;
    QString quoted = id;
    // A single quote cannot appear inside single quotes in a POSIX shell, so each one closes the
    // quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    quoted = u'\'' + quoted + u'\'';
    switch (record.provider) {
    case Provider::claude: return QStringLiteral("claude --resume ") + quoted;
    case Provider::codex: return QStringLiteral("codex resume ") + quoted;
    case Provider::gemini: return QStringLiteral("gemini --resume ") + quoted;
    }
    return std::nullopt;
}

// Quotes group text but do not end a word, so a"b c"d is the single word ab cd. A quote left open
// runs to the end of the command.
QStringList commandWords(QStringView command)
{
    QStringList words;
    QString word;
    bool opened = false;          // a quoted stretch began in this word
    QChar quote;                  // the open quote, null outside quotes
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, command.data(), command.size());
    qsizetype at = 0;
    while (at < command.size()) {
        qsizetype next = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest of the text then
        // guarantees that the loop ends.
        if (next <= at)
            next = command.size();
        const QStringView cluster = command.mid(at, next - at);
        at = next;
        // A cluster of several units yields a null character, which matches no quote or separator.
        // A quote mark with a combining accent is thus ordinary text.
        const QChar c = cluster.size() == 1 ? cluster.front() : QChar();
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += cluster;
            continue;
        }
        if (c == u' ' || c == u'\t') {
            // The opened flag lets an empty quoted argument count as a word, while a run of spaces
            // adds none.
            if (!word.isEmpty() || opened)
                words << word;
            word.clear();
            opened = false;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            opened = true;
        } else {
            word += cluster;
        }
    }
    if (!word.isEmpty() || opened)
        words << word;
    return words;
}

std::optional<QString> resumeIdentifier(QStringView command)
{
    const QStringList words = commandWords(command);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        // The bare word resume counts only after another word that is not an option. "codex resume
        // abc" gives abc, while "resume abc" gives nothing.
        const bool marker = w == QLatin1String("--resume") || w == QLatin1String("-r")
            || (w == QLatin1String("resume") && i > 0 && !words.at(i - 1).startsWith(u'-'));
        if (!marker || i + 1 >= words.size())
            continue;
        const QString &value = words.at(i + 1);
        // The first marker that has a following word decides; if that word is empty or an option,
        // the search stops without looking for a later marker.
        if (value.isEmpty() || value.startsWith(u'-'))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace SessionHistory

} // namespace kavrit
