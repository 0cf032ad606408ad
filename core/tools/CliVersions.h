#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>
#include <vector>

namespace kavrit {

// A CLI's version, read from the first line its --version prints ("codex-cli 0.154.0",
// "2.1.282 (Claude Code)", "0.58.0").
struct CliVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=>(const CliVersion &) const = default;
    // "0.156.0".
    QString text() const;
    // The first dotted triple of the line; none when it has none.
    static std::optional<CliVersion> parse(const QString &line);
};

// An argument Kavrit gives a CLI that its older versions do not take, and what is done there.
struct CliArgumentNeed {
    enum class Without {
        // Older versions refuse it, and leaving it out keeps what it is for: it is left out.
        // `fitted` drops the one word, so a flag that takes a value is left out by the code
        // that adds it (gemini's "--session-id" in a terminal's command).
        leaveOut,
        // Older versions take it without a word and do nothing with it, and without it the CLI
        // asks the user what it would have refused. A session the user answers does not start
        // there; one nobody answers (headless) goes on, its CLI refusing what it would ask.
        confines,
    };
    QString cli;
    // A flag ("--no-daemon"), or a settings key handed in a JSON object
    // ("blockWritesOutsideWorkingDirectories").
    QString argument;
    CliVersion first; // the first version that takes it
    Without without = Without::leaveOut;

    bool operator==(const CliArgumentNeed &) const = default;
};

namespace CliArguments {

// Every argument that needs a version, one line each.
const std::vector<CliArgumentNeed> &needs();

// The need of an argument (a flag, a settings key, or a value naming one), none when any
// version takes it.
std::optional<CliArgumentNeed> need(const QString &cli, const QString &argument);

// Whether the CLI of that version (its --version line) takes the argument. A version that
// cannot be read (none, or not one the probe could read) is taken as a current one, except for
// an argument that confines: there it counts as too old.
bool takes(const QString &cli, const QString &argument, const std::optional<QString> &version);

// An argument vector for the CLI of that version: what it refuses and may go without is left
// out; `unmet` is the first argument it lacks that a session the user answers (`attended`)
// cannot go without, in which case that session must not start. A version that cannot be read
// lacks every argument that confines.
struct Fitted {
    QStringList arguments;
    std::optional<CliArgumentNeed> unmet;
};
Fitted fitted(const QString &cli, const std::optional<QString> &version, const QStringList &arguments, bool attended);

// What a CLI prints when it refuses an argument, case-insensitive: its argument parser's
// words (codex's, claude's, gemini's), codex's for a feature or a setting it does not know.
inline constexpr const char *refusalPattern =
    R"(unknown option '-|Unknown arguments?: |unexpected argument '-|unrecognized subcommand|)"
    R"(unknown feature flag: |unknown configuration field )";

// A refusal of an argument, read from what a CLI printed.
struct Refusal {
    QString line;                  // the line that names the argument, as the CLI wrote it
    QString argument;              // what it names, as Kavrit gives it ("--no-daemon")
    std::optional<CliVersion> needed; // the first version that takes it, when the table knows
    bool operator==(const Refusal &) const = default;
};
std::optional<Refusal> refusal(const QString &cli, const QString &output);

} // namespace CliArguments

} // namespace kavrit
