/*
 * Reads unified diff text, from git or plain, into files, hunks and numbered lines, and can make
 * the same structure for a wholly new file. Text is split into lines, and each goes to a Parser
 * that holds one open file and one open hunk until the next header or the end closes them. The
 * counts in a hunk header decide which lines are its body. Lines are passed as views into the
 * source text and copied once kept. The rest converts enums to and from names, sums the changes
 * and counts newlines in streamed bytes.
 */
#include "core/git/UnifiedDiff.h"

#include "core/git/GitText.h"

namespace kavrit {
namespace {

// Splits at LF and CRLF (not at a lone CR), keeping empty pieces.
template <typename Fn>
void forEachLine(const QString &text, Fn &&fn)
{
    // The pieces are views into text and must not outlive it. A text ending in LF gives a last
    // empty piece: "a\n" yields "a" and "".
    const QStringView view(text);
    qsizetype start = 0;
    while (true) {
        const qsizetype lf = view.indexOf(u'\n', start);
        const qsizetype end = lf < 0 ? view.size() : lf;
        qsizetype stop = end;
        // The first test keeps a CR at the end of the text when no LF follows; the second keeps an
        // empty first line from reading index -1.
        if (lf >= 0 && stop > start && view[stop - 1] == u'\r')
            --stop;
        fn(view.mid(start, stop - start));
        if (lf < 0)
            break;
        start = lf + 1;
    }
}

// Gives the path of a header, or none for /dev/null and for names left empty. The steps depend on
// their order: the tab that git puts after names with spaces goes first, then trailing spaces, so
// that a closing quote is last when tested, and the a/ or b/ prefix, which lies inside the quotes,
// goes last.
std::optional<QString> cleanPath(QStringView raw)
{
    if (const qsizetype tab = raw.indexOf(u'\t'); tab >= 0)
        raw = raw.left(tab);
    while (raw.endsWith(u' '))
        raw.chop(1);
    if (raw.size() >= 2 && raw.startsWith(u'"') && raw.endsWith(u'"'))
        raw = raw.mid(1, raw.size() - 2);
    if (raw.isEmpty() || raw == u"/dev/null")
        return std::nullopt;
    if (raw.startsWith(u"a/") || raw.startsWith(u"b/"))
        raw = raw.mid(2);
    if (raw.isEmpty())
        return std::nullopt;
    return raw.toString();
}

std::pair<std::optional<QString>, std::optional<QString>> headerPaths(QStringView rest)
{
    // Two equal paths with a space between have an odd length and the space in the middle. This
    // splits "a/x b/y b/x b/y" rightly at 7, where a search for " b/" would stop at 3.
    if (rest.size() % 2 == 1) {
        const qsizetype middle = rest.size() / 2;
        if (rest[middle] == u' ') {
            const QStringView left = rest.left(middle);
            const QStringView right = rest.mid(middle + 1);
            // Skips the two prefix characters, as a/ and b/ differ even for one path.
            if (left.size() >= 2 && left.mid(2) == right.mid(2))
                return {cleanPath(left), cleanPath(right)};
        }
    }
    // Differing paths, as in a rename, are split at the first " b/". Only the space is skipped,
    // and cleanPath removes the prefix.
    const qsizetype split = rest.indexOf(u" b/");
    if (split < 0)
        return {std::nullopt, std::nullopt};
    return {cleanPath(rest.left(split)), cleanPath(rest.mid(split + 1))};
}

std::optional<std::pair<qint64, qint64>> parseRange(QStringView range)
{
    const qsizetype comma = range.indexOf(u',');
    const auto start = GitText::parseDecimal(comma < 0 ? range : range.left(comma));
    if (!start)
        return std::nullopt;
    // A range without a comma covers one line: "12" means 12,1.
    if (comma < 0)
        return std::pair<qint64, qint64>{*start, 1};
    const auto count = GitText::parseDecimal(range.mid(comma + 1));
    if (!count)
        return std::nullopt;
    return std::pair<qint64, qint64>{*start, *count};
}

// For "@@ -10,3 +12,4 @@ int main()" the old range is 10,3, the new one 12,4 and the heading "int
// main()". Headers that open with "@@@" do not match and give none.
std::optional<DiffHunk> parseHunkHeader(QStringView line)
{
    if (!line.startsWith(u"@@ "))
        return std::nullopt;
    // Starts past the opening mark; the first "@@" found closes the ranges, so the heading may
    // contain another.
    const qsizetype close = line.indexOf(u"@@", 3);
    if (close < 0)
        return std::nullopt;
    std::optional<QStringView> oldRange;
    std::optional<QStringView> newRange;
    bool anyPiece = false;
    for (const QStringView piece : line.mid(3, close - 3).split(u' ', Qt::SkipEmptyParts)) {
        anyPiece = true;
        if (piece.startsWith(u'-'))
            oldRange = piece.mid(1);
        else if (piece.startsWith(u'+'))
            newRange = piece.mid(1);
    }
    if (!anyPiece || !oldRange || !newRange)
        return std::nullopt;
    const auto oldParts = parseRange(*oldRange);
    const auto newParts = parseRange(*newRange);
    if (!oldParts || !newParts)
        return std::nullopt;
    DiffHunk hunk;
    hunk.header = line.toString();
    const QString heading = line.mid(close + 2).toString().trimmed();
    if (!heading.isEmpty())
        hunk.heading = heading;
    hunk.oldStart = oldParts->first;
    hunk.oldCount = oldParts->second;
    hunk.newStart = newParts->first;
    hunk.newCount = newParts->second;
    return hunk;
}

// Takes lines in order through line(), then finish() once, which moves the list out. An open hunk
// always has an open file, and finishHunk() and bodyLine() rely on it when they use m_file.
class Parser {
public:
    void line(QStringView line)
    {
        // Must come before the header tests: a deleted line "-- x" appears as "--- x" and would
        // pass for a file header. While lines are still owed the hunk claims it. A line bodyLine()
        // rejects, such as "diff --git" after a hunk that is too short, goes on to the tests
        // below.
        if (m_hunk && (m_oldExpected > 0 || m_newExpected > 0) && bodyLine(line))
            return;
        if (line.startsWith(u"diff --git ")) {
            finishFile();
            startFile();
            auto [oldPath, newPath] = headerPaths(line.mid(11));
            m_file->oldPath = oldPath;
            m_file->newPath = newPath;
            // The "--- " line that follows then belongs to this file and does not open another.
            m_lastWasMinus = false;
        } else if (line.startsWith(u"@@")) {
            auto hunk = parseHunkHeader(line);
            // Checked before anything is closed, so an unreadable header leaves the open hunk and
            // its counts as they were.
            if (!hunk)
                return;
            finishHunk();
            if (!m_file)
                startFile();
            // Line numbers run on from the header's starts, and the expected counts fall to zero
            // as body lines arrive.
            m_oldNext = hunk->oldStart;
            m_newNext = hunk->newStart;
            m_oldExpected = hunk->oldCount;
            m_newExpected = hunk->newCount;
            m_hunk = std::move(*hunk);
        } else if (line.startsWith(u"--- ")) {
            // Plain diffs have no "diff --git" line, so a second "--- " is what separates their
            // files. m_lastWasMinus stays set through the hunks and means that the open file
            // already had its "--- " line.
            if (!m_file || m_lastWasMinus) {
                finishFile();
                startFile();
            }
            const auto path = cleanPath(line.mid(4));
            // A missing old path means the file is new. Only a status of modified is replaced, so
            // one set by an earlier mode or rename line stays.
            if (!path && m_file->status == DiffFileStatus::modified)
                m_file->status = DiffFileStatus::added;
            m_file->oldPath = path;
            m_lastWasMinus = true;
        } else if (line.startsWith(u"+++ ")) {
            if (!m_file)
                startFile();
            const auto path = cleanPath(line.mid(4));
            if (!path && m_file->status == DiffFileStatus::modified)
                m_file->status = DiffFileStatus::deleted;
            m_file->newPath = path;
        } else if (line.startsWith(u"Binary files ") || line.startsWith(u"GIT binary patch")) {
            if (!m_file)
                startFile();
            m_file->isBinary = true;
            // An added or deleted binary file keeps that status and is told apart by isBinary.
            if (m_file->status == DiffFileStatus::modified)
                m_file->status = DiffFileStatus::binary;
            if (line.startsWith(u"Binary files "))
                binaryPaths(line.mid(13));
        } else if (!m_file) {
            // Other text before the first file, such as a commit message, is skipped.
            return;
        } else if (line.startsWith(u"new file mode")) {
            m_file->status = DiffFileStatus::added;
        } else if (line.startsWith(u"deleted file mode")) {
            m_file->status = DiffFileStatus::deleted;
        } else if (line.startsWith(u"rename from ")) {
            m_file->status = DiffFileStatus::renamed;
            // Git writes rename paths without the a/ or b/ prefix, so cleanPath is not used: it
            // would cut a real folder named "a".
            m_file->oldPath = line.mid(12).toString();
        } else if (line.startsWith(u"rename to ")) {
            m_file->status = DiffFileStatus::renamed;
            m_file->newPath = line.mid(10).toString();
        }
    }

    QList<DiffFile> finish()
    {
        finishFile();
        return std::move(m_files);
    }

private:
    // Returns true when the line was taken by the hunk, false when it must be tried as a header.
    // Needs an open hunk and file.
    bool bodyLine(QStringView line)
    {
        DiffLine diffLine;
        if (line.isEmpty()) {
            // An empty line is taken as a blank context line whose leading space was lost, and it
            // counts on both sides.
            diffLine.kind = DiffLineKind::context;
        } else {
            switch (line[0].unicode()) {
            case u' ':
                diffLine.kind = DiffLineKind::context;
                break;
            case u'+':
                diffLine.kind = DiffLineKind::addition;
                break;
            case u'-':
                diffLine.kind = DiffLineKind::deletion;
                break;
            case u'\\':
                return true;
            default:
                return false;
            }
            diffLine.text = line.mid(1).toString();
        }
        switch (diffLine.kind) {
        case DiffLineKind::context:
            diffLine.oldNumber = m_oldNext++;
            diffLine.newNumber = m_newNext++;
            // One side can run out before the other, so each count stops at zero.
            m_oldExpected = std::max<qint64>(m_oldExpected - 1, 0);
            m_newExpected = std::max<qint64>(m_newExpected - 1, 0);
            break;
        case DiffLineKind::deletion:
            diffLine.oldNumber = m_oldNext++;
            m_oldExpected = std::max<qint64>(m_oldExpected - 1, 0);
            ++m_file->deletions;
            break;
        case DiffLineKind::addition:
            diffLine.newNumber = m_newNext++;
            m_newExpected = std::max<qint64>(m_newExpected - 1, 0);
            ++m_file->additions;
            break;
        }
        m_hunk->lines.append(std::move(diffLine));
        return true;
    }

    // Fills only the paths still missing, so those from an earlier header win. "a/x.png and
    // b/x.png differ" gives "x.png" for both.
    void binaryPaths(QStringView rest)
    {
        if (rest.endsWith(u" differ"))
            rest.chop(7);
        const qsizetype split = rest.indexOf(u" and ");
        if (split < 0)
            return;
        if (!m_file->oldPath)
            m_file->oldPath = cleanPath(rest.left(split));
        if (!m_file->newPath)
            m_file->newPath = cleanPath(rest.mid(split + 5));
    }

    // Replaces the open file without storing it, so callers run finishFile() first or know that
    // none is open.
    void startFile() { m_file = DiffFile{}; }

    void finishHunk()
    {
        if (m_hunk) {
            m_file->hunks.append(std::move(*m_hunk));
            m_hunk.reset();
        }
        // Cleared even when lines were still owed, so that a short hunk does not claim lines of
        // what follows.
        m_oldExpected = 0;
        m_newExpected = 0;
    }

    void finishFile()
    {
        // The hunk goes first, since it is appended to the file that is moved away below.
        finishHunk();
        if (m_file) {
            m_files.append(std::move(*m_file));
            m_file.reset();
        }
    }

    QList<DiffFile> m_files;
    std::optional<DiffFile> m_file;
    std::optional<DiffHunk> m_hunk;
    qint64 m_oldNext = 0;
    qint64 m_newNext = 0;
    qint64 m_oldExpected = 0;
    qint64 m_newExpected = 0;
    bool m_lastWasMinus = false;
};

} // namespace

QString toRaw(DiffLineKind kind)
{
    switch (kind) {
    case DiffLineKind::context:
        return QStringLiteral("context");
    case DiffLineKind::addition:
        return QStringLiteral("addition");
    case DiffLineKind::deletion:
        return QStringLiteral("deletion");
    }
    return QString();
}

std::optional<DiffLineKind> diffLineKindFromRaw(const QString &raw)
{
    // Searches through toRaw() so that the names stand in one place. A new enumerator must also
    // join this list, or its name will not be read back.
    for (DiffLineKind kind : {DiffLineKind::context, DiffLineKind::addition, DiffLineKind::deletion})
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

QString toRaw(DiffFileStatus status)
{
    switch (status) {
    case DiffFileStatus::added:
        return QStringLiteral("added");
    case DiffFileStatus::deleted:
        return QStringLiteral("deleted");
    case DiffFileStatus::modified:
        return QStringLiteral("modified");
    case DiffFileStatus::renamed:
        return QStringLiteral("renamed");
    case DiffFileStatus::binary:
        return QStringLiteral("binary");
    }
    return QString();
}

std::optional<DiffFileStatus> diffFileStatusFromRaw(const QString &raw)
{
    // As with the line kinds, the match is exact and case-sensitive, and a new status must be
    // added here too.
    for (DiffFileStatus status : {DiffFileStatus::added, DiffFileStatus::deleted, DiffFileStatus::modified,
                                  DiffFileStatus::renamed, DiffFileStatus::binary})
        if (toRaw(status) == raw)
            return status;
    return std::nullopt;
}

namespace UnifiedDiff {

QList<DiffFile> parse(const QString &text)
{
    if (text.isEmpty())
        return {};
    Parser parser;
    // The parser copies what it keeps, so the result does not depend on text afterwards.
    forEachLine(text, [&parser](QStringView line) { parser.line(line); });
    return parser.finish();
}

// Builds what parsing a diff of a new file would give, with one hunk of additions. Empty content
// gives a file with no hunks.
DiffFile addedFile(const QString &path, const QString &content)
{
    DiffFile file;
    file.newPath = path;
    file.status = DiffFileStatus::added;
    if (content.isEmpty())
        return file;
    QList<QStringView> lines;
    forEachLine(content, [&lines](QStringView line) { lines.append(line); });
    // Drops only the piece after the final LF: "a\nb\n" counts 2 lines, and "\n" counts one empty
    // line. Further blank lines at the end are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return file;
    DiffHunk hunk;
    const qint64 count = lines.size();
    hunk.header = QStringLiteral("@@ -0,0 +1,%1 @@").arg(count);
    hunk.oldStart = 0;
    hunk.oldCount = 0;
    hunk.newStart = 1;
    hunk.newCount = count;
    hunk.lines.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        hunk.lines.append({DiffLineKind::addition, lines[i].toString(), std::nullopt, i + 1});
    file.hunks.append(std::move(hunk));
    file.additions = count;
    return file;
}

DiffStat stats(const QList<DiffFile> &files)
{
    DiffStat stat;
    stat.files = files.size();
    // Adds the tallies stored in each file instead of walking the hunks.
    for (const DiffFile &file : files) {
        stat.additions += file.additions;
        stat.deletions += file.deletions;
    }
    return stat;
}

} // namespace UnifiedDiff

// Can be fed a stream in pieces cut anywhere: "a\nb" and then "\nc" give a count of 2 with
// lastByteWasNewline false, which shows that a last line without a newline follows.
void LineCounter::consume(const QByteArray &chunk)
{
    // An empty chunk must leave lastByteWasNewline as it was, and back() needs at least one byte.
    if (chunk.isEmpty())
        return;
    sawAnyByte = true;
    count += chunk.count('\n');
    lastByteWasNewline = chunk.back() == '\n';
}

} // namespace kavrit
