/*
 * Turns the flat lines of a hunk into two-column rows, and one such row into a prompt for an
 * agent. A row with a missing side stands for a pure addition or deletion, and a context line
 * fills both sides. The row's line number is taken from the new side first, then from the old one.
 */
#include "core/git/SideBySideDiff.h"

#include <QStringList>

namespace kavrit {

bool SideBySideDiffRow::isChanged() const
{
    // A row with one side missing counts as changed.
    return !(old && new_ && old->kind == DiffLineKind::context && new_->kind == DiffLineKind::context);
}

std::optional<qint64> SideBySideDiffRow::anchorLine() const
{
    if (new_ && new_->newNumber)
        return new_->newNumber;
    if (old)
        return old->oldNumber;
    return std::nullopt;
}

namespace SideBySideDiff {

QList<SideBySideDiffRow> rows(const QList<DiffLine> &lines)
{
    QList<SideBySideDiffRow> result;
    // Pairing can only reduce the count, so there are at most as many rows as lines.
    result.reserve(lines.size());
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n;) {
        const DiffLine &line = lines[i];
        if (line.kind == DiffLineKind::context) {
            result.append({line, line});
            ++i;
            continue;
        }
        // Additions reached here follow no deletion, so they stand alone. Additions followed by
        // deletions are therefore not paired.
        if (line.kind == DiffLineKind::addition) {
            result.append({std::nullopt, line});
            ++i;
            continue;
        }
        // The line at i is a deletion, so this run has at least one line and i moves forward
        // below.
        qsizetype deletionsEnd = i;
        while (deletionsEnd < n && lines[deletionsEnd].kind == DiffLineKind::deletion)
            ++deletionsEnd;
        qsizetype additionsEnd = deletionsEnd;
        while (additionsEnd < n && lines[additionsEnd].kind == DiffLineKind::addition)
            ++additionsEnd;
        const qsizetype deletions = deletionsEnd - i;
        const qsizetype additions = additionsEnd - deletionsEnd;
        // Two deletions and three additions give three rows, the last with no old side.
        for (qsizetype k = 0; k < std::max(deletions, additions); ++k) {
            SideBySideDiffRow row;
            if (k < deletions)
                row.old = lines[i + k];
            if (k < additions)
                row.new_ = lines[deletionsEnd + k];
            result.append(std::move(row));
        }
        i = additionsEnd;
    }
    return result;
}

} // namespace SideBySideDiff

namespace DiffCommentPrompt {

QString make(const QString &path, const SideBySideDiffRow &row, const QString &request)
{
    QString label = QStringLiteral("?");
    if (row.new_ && row.new_->newNumber)
        label = QString::number(*row.new_->newNumber);
    else if (row.old && row.old->oldNumber)
        label = QString::number(*row.old->oldNumber);

    // A modified row gives a "-" line and then a "+" line. A context row holds the same line on
    // both sides, so it is written once, with a leading space.
    QStringList diff;
    if (row.old && row.old->kind != DiffLineKind::context)
        diff.append(u'-' + row.old->text);
    if (row.new_ && row.new_->kind != DiffLineKind::context)
        diff.append(u'+' + row.new_->text);
    else if (diff.isEmpty()) {
        if (row.new_)
            diff.append(u' ' + row.new_->text);
        else if (row.old)
            diff.append(u' ' + row.old->text);
    }
    return QStringLiteral("In ") + path + QStringLiteral(", around line ") + label
        + QStringLiteral(", please address this review request:\n\n") + request
        + QStringLiteral("\n\nRelevant diff:\n```diff\n") + diff.join(u'\n')
        + QStringLiteral("\n```\n\nModify the working tree directly, keep the surrounding behavior intact, and "
                         "summarize what you changed.");
}

} // namespace DiffCommentPrompt
} // namespace kavrit
