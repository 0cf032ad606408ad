/*
 * Finds requests that recur across sessions and ranks them as suggestions. Prompts that look like
 * instructions are reduced to a sorted list of folded tokens, joined into a key; prompts with
 * equal keys form a group, and groups whose token sets overlap enough form a cluster. Each cluster
 * that is kept is then summarised by its most central prompt and scored by count, spread over
 * projects and recency. Tokens feed the keys and keys feed the cluster ids, so a change to
 * folding, the stop words or the sort order also changes ids that were saved as dismissed.
 */
#include "core/habits/HabitMiner.h"

#include "core/transcripts/TranscriptText.h"

#include <QHash>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace kavrit {

// Takes the last component of each path, in the order of `projects`. A path with no components,
// such as "/", is shown as it stands. Names can repeat: "/a/app" and "/b/app" both give "app".
QStringList HabitCluster::projectNames() const
{
    QStringList out;
    out.reserve(projects.size());
    for (const QString &path : projects) {
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        out << (parts.isEmpty() ? path : parts.last());
    }
    return out;
}

namespace HabitMiner {
namespace {

using U32 = std::u32string;

// The sets are compared with folded words, so entries have to be spelled in folded form, as "etre"
// is. Entries must also be plain ASCII: fromLatin1 takes one byte per character, and an accented
// letter from a UTF-8 source would become two wrong ones. Duplicates in a list collapse.
QSet<QString> wordSet(std::initializer_list<const char *> words)
{
    QSet<QString> out;
    out.reserve(qsizetype(words.size()));
    for (const char *w : words)
        out.insert(QString::fromLatin1(w));
    return out;
}

// Words taskShape skips at the start of a prompt before it judges the first real word. Further
// along in a prompt they have no special meaning to it.
const QSet<QString> &fillerWords()
{
    static const QSet<QString> set = wordSet({
        "ok", "okay", "oui", "non", "yes", "no", "parfait", "super", "top", "bon", "bien", "alors", "donc", "et",
        "puis", "ensuite", "maintenant", "merci", "stp", "svp", "please", "pls", "now", "then", "also", "great",
        "perfect", "good", "nice", "cool", "thanks", "hey", "hi", "vale", "bueno", "genial", "ahora", "gracias",
        "certo", "otimo", "agora", "obrigado", "gut", "jetzt", "danke", "dann", "hmm", "euh", "ah", "oh", "nan",
        "yep", "nope"});
    return set;
}

// First words that mark a remark or a question instead of an instruction. Single letters such as
// "j" and "c" are here for elisions too: taskShape also looks up what stands before an apostrophe,
// so "j'ai" is caught through "j".
const QSet<QString> &nonTaskStarts()
{
    static const QSet<QString> set = wordSet({
        "je", "j", "c", "t", "ca", "ce", "il", "elle", "on", "tu", "toujours", "encore", "pourquoi", "est", "y",
        "ya", "mais", "si", "quand", "comment", "combien", "quel", "quelle", "qui", "quoi", "moi", "nous", "vous",
        "ils", "elles", "la", "le", "les", "un", "une", "des", "i", "it", "its", "is", "are", "was", "were", "why",
        "what", "how", "when", "where", "who", "which", "you", "we", "they", "he", "she", "there", "this", "that",
        "the", "a", "an", "my", "your", "not", "still", "but", "because", "if", "so", "well", "im", "ive", "id",
        "isnt", "dont", "doesnt", "didnt", "cant", "wont", "yo", "es", "esta", "esto", "por", "que", "como",
        "cuando", "donde", "quien", "todavia", "aun", "pero", "el", "los", "las", "hay", "eu", "e", "isso", "isto",
        "porque", "como", "quando", "onde", "quem", "ainda", "mas", "o", "os", "as", "tem", "nao", "sim", "ich",
        "es", "ist", "sind", "warum", "was", "wie", "wann", "wo", "wer", "noch", "immer", "aber", "der", "die",
        "das", "nein", "ja", "wir", "sie", "er", "du"});
    return set;
}

// Words tokenList leaves out because they say nothing about the task. Adding or removing one
// alters the keys of prompts that contain it, and with them the cluster ids that `mine` compares
// with the dismissed ones.
const QSet<QString> &stopWords()
{
    static const QSet<QString> set = wordSet({
        "le", "la", "les", "un", "une", "des", "du", "de", "et", "ou", "en", "au", "aux", "ce", "cet", "cette",
        "ces", "ca", "il", "elle", "on", "nous", "vous", "je", "tu", "moi", "toi", "me", "te", "se", "mon", "ma",
        "mes", "ton", "ta", "tes", "son", "sa", "ses", "notre", "nos", "votre", "vos", "leur", "leurs", "que", "qui",
        "quoi", "dont", "pour", "par", "dans", "sur", "sous", "avec", "sans", "vers", "chez", "est", "sont", "etre",
        "ete", "avoir", "ai", "as", "avons", "avez", "ont", "fais", "fait", "faire", "faut", "peux", "peut",
        "pouvoir", "veux", "veut", "voudrais", "aimerais", "dois", "doit", "stp", "svp", "merci", "plait",
        "bonjour", "salut", "ok", "oui", "non", "tres", "bien", "aussi", "juste", "encore", "puis", "ensuite",
        "alors", "donc", "mais", "ici", "la", "maintenant", "tout", "tous", "toute", "toutes", "meme", "comme",
        "plus", "moins", "pas", "ne", "ni", "si", "y", "a", "d", "l", "n", "s", "c", "j", "m", "t", "qu", "voila",
        "voici", "ceci", "cela", "quand", "ou", "comment", "pourquoi", "the", "an", "of", "to", "in", "on", "at",
        "for", "and", "or", "but", "is", "are", "be", "been", "was", "were", "it", "its", "this", "that", "these",
        "those", "with", "without", "my", "your", "our", "their", "his", "her", "i", "we", "you", "they", "he",
        "she", "do", "does", "did", "done", "make", "made", "can", "could", "would", "should", "will", "want",
        "need", "please", "pls", "thanks", "thank", "hi", "hello", "hey", "yes", "no", "now", "also", "just",
        "then", "so", "very", "here", "there", "all", "any", "some", "same", "as", "by", "from", "into", "about",
        "up", "out", "if", "what", "which", "who", "when", "where", "how", "why", "let", "lets", "go", "ahead",
        "el", "los", "las", "una", "unos", "unas", "del", "al", "por", "para", "con", "sin", "es", "son", "ser",
        "estar", "esta", "este", "esto", "esa", "ese", "eso", "yo", "mi", "mis", "su", "sus", "lo", "haz",
        "hacer", "puedes", "quiero", "gracias", "os", "as", "uma", "uns", "umas", "da", "do", "das", "dos", "no",
        "na", "nos", "nas", "com", "sem", "e", "o", "eu", "voce", "meu", "minha", "faz", "fazer", "pode",
        "quero", "obrigado", "obrigada", "isso", "isto", "esse", "essa", "der", "die", "das", "den", "dem", "ein",
        "eine", "einen", "einem", "einer", "und", "oder", "aber", "ist", "sind", "sein", "war", "ich", "du", "er",
        "sie", "es", "wir", "ihr", "mein", "meine", "dein", "deine", "mit", "ohne", "fur", "auf", "aus", "von",
        "zu", "im", "am", "an", "bei", "nach", "uber", "bitte", "danke", "mach", "machen", "kannst", "konnen",
        "will", "mochte", "auch", "noch", "jetzt", "nur", "hier", "dann", "nicht", "kein", "keine", "was", "wie",
        "wo", "wann", "warum"});
    return set;
}

// Quotes and white space only, narrower than isTrimmed on purpose: taskShape still has to see a
// leading "/" or "~", which isTrimmed would strip as punctuation or symbol.
bool isEdge(char32_t c)
{
    switch (c) {
    case U'\'': case U'"': case 0x00AB: case 0x00BB: case 0x201C: case 0x201D: case 0x2018: case 0x2019: case U'`':
        return true;
    default:
        return QChar::isSpace(c);
    }
}

bool isTrimmed(char32_t c)
{
    return QChar::isPunct(c) || QChar::isSymbol(c);
}

// Kana, the main block of ideographs and composed Hangul syllables. Separate jamo are outside
// these ranges, which is why `fold` has to compose them first.
bool isCJK(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

// Strips matching characters from both ends and leaves those inside alone, so "(main.cpp),"
// becomes "main.cpp" under isTrimmed. A word made up of nothing else comes back empty, which
// callers check for.
template <typename Pred>
U32 trimmed(const U32 &word, Pred pred)
{
    size_t b = 0, e = word.size();
    while (b < e && pred(word[b]))
        ++b;
    while (e > b && pred(word[e - 1]))
        --e;
    return word.substr(b, e - b);
}

std::vector<U32> words(const U32 &text)
{
    std::vector<U32> out;
    U32 current;
    for (char32_t c : text) {
        if (QChar::isSpace(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
            // The string may just have been moved from, which leaves its content unspecified, so
            // it is cleared before the next word is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

// Joins surrogate pairs so that the character tests see whole code points. A surrogate without its
// partner is passed on as it is, so no input is refused.
U32 ucs4(QStringView text)
{
    U32 out;
    out.reserve(size_t(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QString qstr(const U32 &text)
{
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

bool startsWith(const U32 &text, std::u32string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool endsWith(const U32 &text, std::u32string_view suffix)
{
    return text.size() >= suffix.size() && std::equal(suffix.rbegin(), suffix.rend(), text.rbegin());
}

// Tells file names and paths from ordinary words. "src/main.cpp" passes by its ending "cpp" and
// "src/main" by its slash, while "3.14" fails because its last piece is all digits. The ends are
// trimmed first, so the full stop of "done." is not taken for the dot of a file name.
bool pathShape(const U32 &word)
{
    if (startsWith(word, U"/") || startsWith(word, U"~/") || startsWith(word, U"./"))
        return true;
    const U32 t = trimmed(word, isTrimmed);
    const bool slash = t.find(U'/') != U32::npos;
    if (!slash && t.find(U'.') == U32::npos)
        return false;
    std::vector<U32> pieces;
    size_t start = 0;
    for (;;) {
        const size_t dot = t.find(U'.', start);
        const U32 piece = t.substr(start, dot == U32::npos ? U32::npos : dot - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dot == U32::npos)
            break;
        start = dot + 1;
    }
    // After trimming, a dot inside the word has text on both sides, so fewer than two pieces means
    // there is no dot and the slash alone decides.
    if (pieces.size() < 2)
        return slash;
    const U32 &last = pieces.back();
    if (last.empty() || last.size() > 5)
        return false;
    bool nonDigit = false;
    for (char32_t c : last) {
        if (!QChar::isLetterOrNumber(c))
            return false;
        if (!QChar::isDigit(c))
            nonDigit = true;
    }
    return nonDigit;
}

// Recognises commit-like ids: at least 8 characters of 0-9 and a-f with a digit among them.
// "3f2a91bc" matches; "deadbeef" has no digit and stays a word. Capitals A to F do not match, so
// the run should be folded already, as it is in tokenList.
bool hexShape(const U32 &run)
{
    if (run.size() < 8)
        return false;
    bool digit = false;
    for (char32_t c : run) {
        if (c >= U'0' && c <= U'9')
            digit = true;
        else if (!(c >= U'a' && c <= U'f'))
            return false;
    }
    return digit;
}

// The token words of a folded text, each once, in the order met.
QStringList tokenList(const U32 &folded)
{
    QStringList out;
    // Most prompts have a few tokens: a look along the list beats building a set for each;
    // the set is made for a long one.
    QSet<QString> seen;
    auto add = [&](QString token) {
        if (out.size() < 24) {
            if (out.contains(token))
                return;
        } else {
            // An empty `seen` means the set has not been built yet. It is filled once from the 24
            // tokens already listed, and from then on each new token must go into both containers,
            // or duplicates would slip through.
            if (seen.isEmpty())
                seen = QSet<QString>(out.cbegin(), out.cend());
            if (seen.contains(token))
                return;
            seen.insert(token);
        }
        out << std::move(token);
    };
    for (const U32 &word : words(folded)) {
        // Tested before the path check and the splitting below, so a link counts as one token
        // whatever its address. Two prompts that differ only in the link then get the same key;
        // "file" does the same for paths.
        if (startsWith(word, U"http://") || startsWith(word, U"https://")) {
            add(QStringLiteral("url"));
            continue;
        }
        if (pathShape(word)) {
            add(QStringLiteral("file"));
            continue;
        }
        const U32 rest = trimmed(word, isTrimmed);
        if (rest.empty())
            continue;
        // These scripts are often written without spaces, so a word may be a whole phrase. It is
        // cut into overlapping pairs: three characters ABC give AB and BC, and a single one stands
        // alone. Other characters in the same word are dropped, so pairs can join across them.
        U32 cjk;
        for (char32_t c : rest)
            if (isCJK(c))
                cjk.push_back(c);
        if (!cjk.empty()) {
            if (cjk.size() == 1)
                add(qstr(cjk));
            for (size_t i = 0; i + 1 < cjk.size(); ++i)
                add(qstr(cjk.substr(i, 2)));
            continue;
        }
        U32 run;
        // Ends a run of letters and digits and keeps it if it says something: at least two
        // characters, a letter among them, not a hex id and not a stop word. "api_v2" gives "api"
        // and "v2"; "2024" gives nothing.
        auto endRun = [&] {
            if (run.size() >= 2 && std::any_of(run.begin(), run.end(), [](char32_t c) { return QChar::isLetter(c); })
                && !hexShape(run)) {
                QString token = qstr(run);
                if (!stopWords().contains(token)) {
                    // A rough plural rule so that "tests" and "test" match. Endings in "ss", "us"
                    // and "is" are spared, which keeps "class", "status" and "analysis" whole.
                    // "files" becomes "file", the same token that stands for a path.
                    if (run.size() >= 4 && run.back() == U's' && !endsWith(run, U"ss") && !endsWith(run, U"us")
                        && !endsWith(run, U"is"))
                        token.chop(1);
                    add(std::move(token));
                }
            }
            run.clear();
        };
        for (char32_t c : rest) {
            if (QChar::isLetterOrNumber(c))
                run.push_back(c);
            else
                endRun();
        }
        // The last run has no separator after it, so it has to be ended here.
        endRun();
    }
    return out;
}

// Judges a prompt by its first word that is not filler. "ok now fix the login" skips "ok" and
// "now" and passes on "fix"; "why does it fail" is refused on "why". A prompt of nothing but
// filler or punctuation is refused as well.
bool taskShape(QStringView text)
{
    const U32 edged = trimmed(ucs4(text), isEdge);
    // This has to look at the text before its words are trimmed, since trimming would remove the
    // leading slash or tilde. It turns away slash commands, paths and links.
    if (startsWith(edged, U"/") || startsWith(edged, U"~") || startsWith(edged, U"http"))
        return false;
    std::vector<U32> list;
    for (const U32 &w : words(ucs4(fold(qstr(edged)))))
        if (U32 t = trimmed(w, isTrimmed); !t.empty())
            list.push_back(std::move(t));
    size_t first = 0;
    while (first < list.size() && fillerWords().contains(qstr(list[first])))
        ++first;
    if (first == list.size())
        return false;
    const U32 &w = list[first];
    if (nonTaskStarts().contains(qstr(w)))
        return false;
    const size_t apostrophe = w.find_first_of(U"'\u2019");
    if (apostrophe != U32::npos && nonTaskStarts().contains(qstr(w.substr(0, apostrophe))))
        return false;
    return true;
}

// Token ids in ascending order, for counting shared tokens by merging.
using TokenIDs = std::vector<int>;

// Walks both lists once, so they must be ascending and free of duplicates. {1,3,5} and {3,5,8}
// share 2 of 4 distinct ids, which gives 0.5. Two empty lists give 0, not 1, so prompts without
// tokens are not alike.
double jaccardIDs(const TokenIDs &a, const TokenIDs &b)
{
    size_t i = 0, j = 0;
    int both = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] < b[j])
            ++i;
        else if (b[j] < a[i])
            ++j;
        else {
            ++both;
            ++i;
            ++j;
        }
    }
    const size_t either = a.size() + b.size() - size_t(both);
    return either == 0 ? 0.0 : double(both) / double(either);
}

// Items grouped by key: token ids per group and each item's group.
struct Grouping {
    // `tokens`, `keys` and `items` run in parallel, indexed by group number. `groupOf` is indexed
    // by item instead, and `items` holds positions in the vector given to groupItems.
    std::vector<TokenIDs> tokens;
    std::vector<QString> keys;
    std::vector<std::vector<int>> items;
    std::vector<int> groupOf;
};

// Numbers the groups in the order their keys first appear. The tokens are read from the first item
// of a key only, so items with equal keys must have equal tokens, as they do in `mine`, where the
// key is the joined token list.
Grouping groupItems(const std::vector<const Item *> &items)
{
    Grouping g;
    QHash<QString, int> tokenIDs;
    QHash<QString, int> byKey;
    g.groupOf.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const Item &item = *items[i];
        auto it = byKey.constFind(item.key);
        int group;
        if (it == byKey.cend()) {
            group = int(g.keys.size());
            byKey.insert(item.key, group);
            TokenIDs ids;
            ids.reserve(size_t(item.tokens.size()));
            for (const QString &t : item.tokens) {
                auto found = tokenIDs.constFind(t);
                // The size before the insertion is the next free number, so ids run from 0 without
                // gaps and can index plain vectors in clusterItems.
                if (found == tokenIDs.cend())
                    found = tokenIDs.insert(t, int(tokenIDs.size()));
                ids.push_back(*found);
            }
            std::sort(ids.begin(), ids.end());
            g.tokens.push_back(std::move(ids));
            g.keys.push_back(item.key);
            g.items.emplace_back();
        } else {
            group = *it;
        }
        g.items[size_t(group)].push_back(int(i));
        g.groupOf.push_back(group);
    }
    return g;
}

double timeOrZero(const std::optional<double> &at)
{
    return at.value_or(0.0);
}

// `order` lists the cluster's items as they joined; `groups` their group per item.
HabitCluster build(const std::vector<const Item *> &items, const std::vector<int> &order, const Grouping &g,
                   int sessions, double now)
{
    // Every item of a group has the same similarity sum: add up by group, not by item.
    QHash<int, int> groupSize;
    for (int i : order)
        groupSize[g.groupOf[size_t(i)]] += 1;
    QHash<int, double> sums;
    // Each group's sum is its similarity to the whole cluster, weighted by group size and counting
    // itself. With 3 items in A, 1 in B and a similarity of 0.5, A gets 3 + 0.5 = 3.5 and B gets 1
    // + 1.5 = 2.5, so a prompt from A represents the cluster.
    for (auto a = groupSize.cbegin(); a != groupSize.cend(); ++a) {
        double sum = 0;
        for (auto b = groupSize.cbegin(); b != groupSize.cend(); ++b)
            sum += double(b.value()) * jaccardIDs(g.tokens[size_t(a.key())], g.tokens[size_t(b.key())]);
        sums.insert(a.key(), sum);
    }
    // `order` must not be empty. Items of one group read the same stored sum, so the equality test
    // below is exact for them and the latest prompt wins; one without a time counts as time 0.
    int best = order.front();
    double bestSum = sums.value(g.groupOf[size_t(best)]);
    for (size_t k = 1; k < order.size(); ++k) {
        const int i = order[k];
        const double sum = sums.value(g.groupOf[size_t(i)]);
        if (sum > bestSum || (sum == bestSum && timeOrZero(items[size_t(i)]->at) > timeOrZero(items[size_t(best)]->at))) {
            best = i;
            bestSum = sum;
        }
    }
    const Item &representative = *items[size_t(best)];

    HabitCluster c;
    // The id follows the representative's key, not the set of members, so a cluster keeps its id
    // as it grows for as long as a prompt with the same key leads it.
    c.id = stableID(representative.key);
    c.title = SessionHistory::condense(representative.text, titleLimit);

    QHash<QString, int> projectCounts;
    for (int i : order)
        if (!items[size_t(i)]->project.isEmpty())
            projectCounts[items[size_t(i)]->project] += 1;
    c.projects = projectCounts.keys();
    // A QHash gives its keys in no fixed order, so equal counts are settled by path to keep the
    // list the same from run to run.
    std::sort(c.projects.begin(), c.projects.end(), [&](const QString &a, const QString &b) {
        const int ca = projectCounts.value(a), cb = projectCounts.value(b);
        return ca != cb ? ca > cb : scalarLess(a, b);
    });

    for (int i : order) {
        const auto &at = items[size_t(i)]->at;
        if (!at)
            continue;
        c.firstAt = c.firstAt ? std::min(*c.firstAt, *at) : *at;
        c.lastAt = c.lastAt ? std::max(*c.lastAt, *at) : *at;
    }

    std::vector<int> byTime = order;
    // Newest first, with prompts of equal time left in joining order. The examples are then the
    // latest distinct texts, compared exactly, so two wordings of one request can both appear.
    std::stable_sort(byTime.begin(), byTime.end(), [&](int a, int b) {
        return timeOrZero(items[size_t(a)]->at) > timeOrZero(items[size_t(b)]->at);
    });
    for (int i : byTime) {
        if (c.examples.size() >= maxExamples)
            break;
        if (!c.examples.contains(items[size_t(i)]->text))
            c.examples << items[size_t(i)]->text;
    }

    c.occurrences = int(order.size());
    c.sessions = sessions;
    double recency = 0.6;
    if (c.lastAt) {
        const double age = now - *c.lastAt;
        // Ages are in seconds: under 14 days counts in full, under 60 days 0.7, older 0.4. A
        // cluster with no dated prompt keeps the 0.6 set above.
        recency = age < 1209600 ? 1.0 : age < 5184000 ? 0.7 : 0.4;
    }
    const double extraProjects = c.projects.isEmpty() ? 0.0 : double(c.projects.size() - 1);
    // Five prompts over three projects, the last 20 days ago, score 0.7 * (1 + 0.35 * 2) * 5 =
    // 5.95.
    c.score = recency * (1 + 0.35 * extraProjects) * double(c.occurrences);
    return c;
}

int distinctSessions(const std::vector<const Item *> &items, const std::vector<int> &order)
{
    QSet<QString> files;
    for (int i : order)
        files.insert(items[size_t(i)]->session);
    return int(files.size());
}

// Places groups greedily, largest first: each joins the cluster of the most similar group already
// placed, or starts its own. Clusters are not merged afterwards, and two members may be less alike
// than the threshold when a third links them.
std::vector<HabitCluster> clusterItems(const std::vector<const Item *> &items, double now)
{
    const Grouping g = groupItems(items);
    const int groupCount = int(g.keys.size());
    std::vector<int> groupOrder(static_cast<size_t>(groupCount));
    for (int i = 0; i < groupCount; ++i)
        groupOrder[size_t(i)] = i;
    std::sort(groupOrder.begin(), groupOrder.end(), [&](int a, int b) {
        const size_t sa = g.items[size_t(a)].size(), sb = g.items[size_t(b)].size();
        return sa != sb ? sa > sb : scalarLess(g.keys[size_t(a)], g.keys[size_t(b)]);
    });

    // Candidates come from a prefix index: with each group's tokens ordered rarest first, two
    // sets of Jaccard 0.5 or more share a token among the first half-plus-one of each, so
    // only those are indexed and probed, and the common words drop out of the lists. The
    // candidates are then measured exactly; a cluster's similarity is its best member's.
    int tokenCount = 0;
    for (const TokenIDs &ids : g.tokens)
        if (!ids.empty())
            tokenCount = std::max(tokenCount, ids.back() + 1);
    std::vector<int> frequency(static_cast<size_t>(tokenCount), 0);
    for (const TokenIDs &ids : g.tokens)
        for (int t : ids)
            ++frequency[size_t(t)];
    std::vector<TokenIDs> prefixes(static_cast<size_t>(groupCount));
    for (int group = 0; group < groupCount; ++group) {
        TokenIDs ordered = g.tokens[size_t(group)];
        // The same order must apply to every group, hence the tie on id: the prefix argument
        // relies on the first shared token standing early in both lists.
        std::sort(ordered.begin(), ordered.end(), [&](int a, int b) {
            return frequency[size_t(a)] != frequency[size_t(b)] ? frequency[size_t(a)] < frequency[size_t(b)] : a < b;
        });
        // With 5 tokens, a similarity of 0.5 needs at least 3 shared, so at most 2 are unshared
        // and the first 3 must include a shared one. Lowering `similarity` below 0.5 would need
        // longer prefixes, or matches would be lost. The min keeps an empty list empty, where 0 /
        // 2 + 1 would grow it to one false id.
        ordered.resize(std::min(ordered.size(), ordered.size() / 2 + 1));
        prefixes[size_t(group)] = std::move(ordered);
    }
    std::vector<std::vector<int>> postings(static_cast<size_t>(tokenCount));
    std::vector<int> seenAt(static_cast<size_t>(groupCount), -1);
    std::vector<int> clusterOf(static_cast<size_t>(groupCount), -1);
    std::vector<std::vector<int>> clusterGroups;

    for (int group : groupOrder) {
        const TokenIDs &mine = g.tokens[size_t(group)];
        int chosen = -1;
        double chosenSimilarity = 0;
        for (int t : prefixes[size_t(group)])
            for (int member : postings[size_t(t)]) {
                // Two groups can share several prefix tokens. Storing the probing group's number
                // here means each pair is measured once, with no reset between groups.
                if (seenAt[size_t(member)] == group)
                    continue;
                seenAt[size_t(member)] = group;
                const double s = jaccardIDs(mine, g.tokens[size_t(member)]);
                if (s < similarity)
                    continue;
                const int cluster = clusterOf[size_t(member)];
                // On equal similarity the earlier cluster wins, so the choice does not depend on
                // the order in which the postings are walked.
                if (chosen < 0 || s > chosenSimilarity || (s == chosenSimilarity && cluster < chosen)) {
                    chosen = cluster;
                    chosenSimilarity = s;
                }
            }
        if (chosen < 0) {
            chosen = int(clusterGroups.size());
            clusterGroups.emplace_back();
        }
        clusterGroups[size_t(chosen)].push_back(group);
        clusterOf[size_t(group)] = chosen;
        // Indexed only after the search, so a group does not meet itself as a candidate.
        for (int t : prefixes[size_t(group)])
            postings[size_t(t)].push_back(group);
    }

    std::vector<HabitCluster> out;
    for (const std::vector<int> &members : clusterGroups) {
        std::vector<int> order;
        for (int group : members)
            order.insert(order.end(), g.items[size_t(group)].begin(), g.items[size_t(group)].end());
        if (int(order.size()) < minOccurrences)
            continue;
        // Counts distinct transcripts, so a prompt repeated many times within one session still
        // counts as one here.
        const int sessions = distinctSessions(items, order);
        if (sessions < minSessions)
            continue;
        out.push_back(build(items, order, g, sessions, now));
    }
    // std::sort does not keep equal elements in order, so the id settles equal scores.
    std::sort(out.begin(), out.end(), [](const HabitCluster &a, const HabitCluster &b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });
    return out;
}

} // namespace

// Without the recomposition isCJK would not recognise Korean text and its character pairs would be
// lost. The first jamo found is enough, because the whole string is then normalized at once.
QString fold(QStringView text)
{
    QString folded = SessionHistory::fold(text);
    // The decomposition splits Hangul syllables into jamo; put them back together.
    for (QChar c : std::as_const(folded))
        if (c.unicode() >= 0x1100 && c.unicode() <= 0x11FF)
            return folded.normalized(QString::NormalizationForm_C);
    return folded;
}

// Orders by code point, with a prefix before the longer text. U+FF01 against U+1F600 compares
// units FF01 and D83D, which would come out the wrong way round; adjusted to F701 and F83D they
// sort correctly. Token order within keys depends on this.
bool scalarLess(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 units order surrogates below U+E000; lift them above the BMP's top.
        auto fix = [](char16_t u) { return u >= 0xD800 ? (u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000)) : u; };
        return fix(x) < fix(y);
    }
    return a.size() < b.size();
}

bool isTask(QStringView text)
{
    return taskShape(text);
}

QSet<QString> tokens(QStringView text)
{
    const QStringList list = tokenList(ucs4(fold(text)));
    return QSet<QString>(list.begin(), list.end());
}

bool looksLikePath(QStringView word)
{
    return pathShape(ucs4(word));
}

bool looksLikeHexID(QStringView run)
{
    return hexShape(ucs4(run));
}

bool containsCJK(QStringView text)
{
    const U32 s = ucs4(text);
    return std::any_of(s.begin(), s.end(), isCJK);
}

QString cjkOnly(QStringView text)
{
    U32 out;
    for (char32_t c : ucs4(text))
        if (isCJK(c))
            out.push_back(c);
    return qstr(out);
}

// The same measure as jaccardIDs for string sets, including 0 for two empty ones. Looking up the
// smaller set in the larger keeps the number of lookups low.
double jaccard(const QSet<QString> &a, const QSet<QString> &b)
{
    const QSet<QString> &small = a.size() <= b.size() ? a : b;
    const QSet<QString> &large = a.size() <= b.size() ? b : a;
    qsizetype both = 0;
    for (const QString &t : small)
        if (large.contains(t))
            ++both;
    const qsizetype either = a.size() + b.size() - both;
    return either == 0 ? 0.0 : double(both) / double(either);
}

// 64-bit FNV-1a over the UTF-8 bytes, relying on unsigned wrap-around. Unlike qHash with its
// per-process seed, it gives the same value in each run, so ids can be stored. The cast to quint8
// keeps bytes above 127 from being sign-extended where char is signed. Leading zeros are not
// written, so the length varies.
QString stableID(QStringView key)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : key.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    return QString::number(hash, 16);
}

// The pointers refer to the caller's items, which saves copying them and is valid because they are
// used only during this call.
std::vector<HabitCluster> cluster(const std::vector<Item> &items, double now)
{
    std::vector<const Item *> pointers;
    pointers.reserve(items.size());
    for (const Item &item : items)
        pointers.push_back(&item);
    return clusterItems(pointers, now);
}

// Builds one cluster from items the caller has already chosen: neither similarity nor the minimum
// counts are checked, and `sessions` is taken as given, not counted. `items` must hold at least
// one element, since `build` starts from the first.
HabitCluster makeCluster(const std::vector<Item> &items, int sessions, double now)
{
    std::vector<const Item *> pointers;
    std::vector<int> order;
    for (const Item &item : items) {
        order.push_back(int(pointers.size()));
        pointers.push_back(&item);
    }
    return build(pointers, order, groupItems(pointers), sessions, now);
}

std::vector<HabitCluster> mine(const HabitCorpus &corpus, const QSet<QString> &dismissed, double now)
{
    std::vector<Item> items;
    for (const auto &[path, entry] : corpus.entries) {
        if (entry.orchestrated)
            continue;
        for (const HabitPrompt &prompt : entry.prompts) {
            if (TranscriptText::characterCount(prompt.text) < minLength)
                continue;
            if (!taskShape(prompt.text))
                continue;
            QStringList list = tokenList(ucs4(fold(prompt.text)));
            if (list.size() < minTokens || list.size() > maxTokens)
                continue;
            // Short questions are dropped, longer ones kept. "can you fix the login bug?" leaves
            // "fix", "login" and "bug", three tokens, and is skipped.
            if (prompt.text.endsWith(u'?') && list.size() <= 3)
                continue;
            // Sorting makes the key independent of word order: "fix login tests" and "tests: fix
            // login" both become "fix login test". Tokens contain no spaces, so the joined key is
            // unambiguous.
            std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return scalarLess(a, b); });
            QString key = list.join(u' ');
            // The key has to be built before this line, which moves the token list away. The
            // transcript path serves as the session that distinctSessions counts.
            items.push_back({prompt.text, std::move(list), std::move(key), prompt.at, path,
                              entry.projectPath});
        }
    }
    std::vector<HabitCluster> out;
    // Clusters arrive best first, so stopping at the limit keeps the highest scores. Dismissed
    // ones are skipped before counting and do not use up a place.
    for (HabitCluster &c : cluster(items, now)) {
        if (dismissed.contains(c.id))
            continue;
        out.push_back(std::move(c));
        if (int(out.size()) == maxSuggestions)
            break;
    }
    return out;
}

} // namespace HabitMiner
} // namespace kavrit
