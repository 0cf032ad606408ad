/*
 * Works out which folders may hold agent CLIs, keeps those that do, and puts them at the end of a
 * PATH. The list from `candidates` can be narrowed by `hosting` and then by `missing`; what is
 * left goes to `appending` for an environment or to `shellPrelude` for a shell. Nothing here
 * touches the disk, since the folder listing and the executable test arrive as callbacks. Order
 * matters throughout: earlier folders stay ahead of later ones in each result.
 */
#include "core/tools/ToolPathRescue.h"

#include <QSet>

#include <algorithm>

namespace kavrit::ToolPathRescue {
namespace {

// A version's folder is the home, `root`, "/", the version's name and `suffix`: home "/home/u" and
// name "v22.1.0" under nvm give "/home/u/.nvm/versions/node/v22.1.0/bin".
struct VersionRoot {
    const char *root;
    const char *suffix;
};

constexpr VersionRoot kVersionRoots[] = {
    {"/.nvm/versions/node", "/bin"},
    {"/.fnm/node-versions", "/installation/bin"},
    {"/Library/Application Support/fnm/node-versions", "/installation/bin"},
    {"/.local/share/fnm/node-versions", "/installation/bin"},
};

constexpr const char *kHomeFolders[] = {"/.volta/bin",       "/.bun/bin",        "/Library/pnpm", "/.local/share/pnpm",
                                        "/.yarn/bin",        "/.npm-global/bin", "/.local/bin"};

constexpr const char *kSystemFolders[] = {"/opt/homebrew/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin"};

// Inside single quotes a shell has no escape, so each quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
QString singleQuoted(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

// Walks both texts in step. Where both stand on a digit the whole runs are compared, otherwise
// single characters are. "v9.1" against "v10.0": the "v" matches, then the one-digit run 9 is
// shorter than 10, so the result is -1.
int numericCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare the runs as numbers of any length: skip leading zeros, then the longer
            // run is larger, then digit by digit.
            qsizetype si = i;
            qsizetype sj = j;
            // The last digit of a run is kept even when it is zero, so "0" and "000" both shrink
            // to one digit and count as equal.
            while (si + 1 < ei && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b.at(sj) == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return (ei - si) < (ej - sj) ? -1 : 1;
            for (; si < ei; ++si, ++sj) {
                if (a.at(si) != b.at(sj))
                    return a.at(si) < b.at(sj) ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other up to here, and the longer one is larger: "v22" comes
    // before "v22.1".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QStringList candidates(const QString &home, const Lister &versions)
{
    QStringList out;
    for (const VersionRoot &r : kVersionRoots) {
        const QString root = home + QString::fromUtf8(r.root);
        // Calling an empty `std::function` throws, so without a lister the version folders are
        // left out and the fixed folders are still returned.
        QStringList names = versions ? versions(root) : QStringList();
        // Descending, so "v22.1.0" comes before "v9.0.0". The sort is stable because names can
        // compare equal without being the same text, as "v1.0" and "v1.00" do; those keep the
        // lister's order.
        std::stable_sort(names.begin(), names.end(), [](const QString &x, const QString &y) {
            return numericCompare(x, y) > 0;
        });
        for (const QString &name : names)
            out.append(root + QLatin1Char('/') + name + QString::fromUtf8(r.suffix));
    }
    for (const char *folder : kHomeFolders)
        out.append(home + QString::fromUtf8(folder));
    for (const char *folder : kSystemFolders)
        out.append(QString::fromUtf8(folder));
    return out;
}

const QStringList &binaries()
{
    static const QStringList names = {QStringLiteral("claude"), QStringLiteral("codex"),
                                      QStringLiteral("gemini")};
    return names;
}

QStringList hosting(const QStringList &folders, const HostTest &hosts)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        if (seen.contains(folder))
            continue;
        // Marked before the test, so a folder that fails it is not tested again when it is
        // repeated.
        seen.insert(folder);
        const bool hit = hosts && std::any_of(binaries().begin(), binaries().end(),
                                              [&](const QString &b) { return hosts(folder, b); });
        if (hit)
            out.append(folder);
    }
    return out;
}

QStringList missing(const QStringList &folders, const QString &path)
{
    // Components are matched as exact text, so "/usr/local/bin/" does not stand for
    // "/usr/local/bin".
    const QStringList parts = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QSet<QString> present(parts.begin(), parts.end());
    QStringList out;
    for (const QString &folder : folders) {
        if (!present.contains(folder))
            out.append(folder);
    }
    return out;
}

QStringList appending(const QStringList &folders, const QStringList &environment)
{
    if (folders.isEmpty())
        return environment;
    QStringList out = environment;
    const QString prefix = QStringLiteral("PATH=");
    for (QString &entry : out) {
        // The "=" in the prefix keeps variables such as "PATHEXT" from matching. Only the first
        // PATH entry is changed.
        if (!entry.startsWith(prefix))
            continue;
        // Splitting and joining drops empty components: "PATH=/a::/b" with "/x" added becomes
        // "PATH=/a:/b:/x". Folders already present are not filtered here; `missing` does that.
        QStringList parts = entry.mid(prefix.size()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        parts += folders;
        entry = prefix + parts.join(QLatin1Char(':'));
        return out;
    }
    // A PATH made of the added folders alone would leave the system's own commands unfound.
    QStringList parts = {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                         QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    parts += folders;
    out.append(prefix + parts.join(QLatin1Char(':')));
    return out;
}

QString shellPrelude(const QStringList &folders)
{
    if (folders.isEmpty())
        return {};
    QStringList quoted;
    for (const QString &folder : folders)
        quoted.append(singleQuoted(folder));
    // Both sides are wrapped in colons so that only a whole component matches: "/usr/bin" is not
    // found in "/usr/bin2". Each pass sees the PATH left by the one before, so a repeated folder
    // is added once. The loop variable is unset so it does not linger in the user's shell.
    return QStringLiteral("for zq_d in ") + quoted.join(QLatin1Char(' '))
        + QStringLiteral("; do case \":$PATH:\" in *\":$zq_d:\"*) ;; *) PATH=\"$PATH:$zq_d\";; esac; done; "
                         "export PATH; unset zq_d; ");
}

} // namespace kavrit::ToolPathRescue
