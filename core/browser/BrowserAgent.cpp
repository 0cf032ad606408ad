/*
 * Finds which run or project a browser request is aimed at, and writes the texts that teach an
 * agent to send such requests. `target` reads "s" or "p" through `queryValue` and accepts only
 * full UUIDs. `workerPrompt` puts one run's id into its examples as "s=", whereas `helpDoc`
 * explains the "p=" form and depends on the base address alone. Both texts are templates whose
 * placeholders are filled in at the end, while the shell variables in them stay as written.
 */
#include "core/browser/BrowserAgent.h"

#include "core/net/HttpRequest.h"

#include <QRegularExpression>
#include <QStringList>

#include <cctype>

namespace kavrit {

namespace {

std::optional<QUuid> parseUuid(const QString &text)
{
    // Compiled once, as a static. The pattern demands the hyphenated form without braces before
    // the more lenient `QUuid::fromString` sees the text.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // The all-zero UUID matches the pattern but is refused too, so `target` returns no null id.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

QString BrowserAgent::uuidText(const QUuid &id)
{
    // `parseUuid` takes this form back, so an id written into a prompt returns from a request as
    // the same `QUuid`.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> BrowserAgent::queryValue(const QString &key, const QString &query)
{
    // The "=" keeps a short key from matching a longer one: "s=" does not match "size=3". A bare
    // "s" counts as not having the key.
    const QString prefix = key + u'=';
    for (const QString &part : query.split(u'&', Qt::SkipEmptyParts)) {
        if (!part.startsWith(prefix))
            continue;
        // The first matching part decides, and later repeats are not looked at. "s=" gives an
        // empty text rather than none, and a value that cannot be decoded is returned as it was
        // sent.
        const QString raw = part.mid(prefix.size());
        const auto decoded = Http::percentDecoded(raw);
        return decoded ? QString::fromUtf8(*decoded) : raw;
    }
    return std::nullopt;
}

std::optional<BrowserAgent::Target> BrowserAgent::target(const QString &query)
{
    // An "s" that is present but not a UUID does not end the search: "s=abc" beside a valid "p"
    // still finds the project.
    if (const auto s = queryValue(QStringLiteral("s"), query)) {
        if (const auto id = parseUuid(*s))
            return Target{Target::Kind::revozev, *id};
    }
    if (const auto p = queryValue(QStringLiteral("p"), query)) {
        if (const auto id = parseUuid(*p))
            return Target{Target::Kind::project, *id};
    }
    return std::nullopt;
}

QString BrowserAgent::workerPrompt(const QString &base, const QUuid &run)
{
    // The text starts with a line break because it is appended to a prompt. The /help examples use
    // "p=", so this text has to say that "s=" takes its place. Single quotes around the --data
    // value keep the JSON's double quotes intact in the shell, while the header sits in double
    // quotes so that the token variable is expanded there.
    QString text = QStringLiteral(
        "\n"
        "INTEGRATED BROWSER TOOL (no Playwright needed): this app embeds a browser you can drive with curl. Use it to VERIFY any web UI work (start the dev server yourself first, in the background).\n"
        "Full API reference (snapshot with element refs, click, fill, wait…):\n"
        "  curl -s \"{base}/help\" -H \"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN\"\n"
        "Every route takes s={run} instead of p=…, e.g.:\n"
        "  curl -s -X POST \"{base}/open?s={run}\" -H \"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN\" --data '{\"url\":\"http://localhost:3000\"}'\n"
        "  curl -s \"{base}/snapshot?s={run}\" -H \"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN\"");
    // The template writes "/" after each `{base}`, so the base is expected without one at its end.
    text.replace(QStringLiteral("{base}"), base);
    text.replace(QStringLiteral("{run}"), uuidText(run));
    return text;
}

QString BrowserAgent::helpDoc(const QString &base)
{
    // Agents copy these commands literally, so a renamed route, JSON field or variable has to be
    // changed here too; `tokenVariable` and `projectVariable` hold the same names but are not used
    // to build the text. $P and $T are shorthands that the tips at the end define, T being the
    // whole header line.
    QString text = QStringLiteral(
        "KAVRIT INTEGRATED BROWSER: agent API (loopback HTTP, curl-friendly)\n"
        "\n"
        "The app embeds a real browser (Chromium, through Qt WebEngine) as a pane the user can watch.\n"
        "You drive it with curl. Target selection: append `p=$KAVRIT_BROWSER_PROJECT`\n"
        "to every route (your project's agent tab, created on first use).\n"
        "Every request carries the header X-Kavrit-Token with the value of $KAVRIT_BROWSER_TOKEN;\n"
        "keep the double quotes below so the shell fills both variables in.\n"
        "\n"
        "WORKFLOW: /open → /snapshot → act by ref (/click, /fill …) → /snapshot again.\n"
        "The snapshot is a compact text map of the page; interactive elements carry\n"
        "refs like [e12]. Refs stay valid until the next /snapshot or navigation.\n"
        "Never guess refs: re-snapshot after anything that changes the page.\n"
        "\n"
        "NAVIGATION\n"
        "  curl -s -X POST \"{base}/open?p=$P\" -H \"$T\" --data '{\"url\":\"http://localhost:3000\"}'\n"
        "      Loads the URL, waits for the page to finish loading.\n"
        "  curl -s -X POST \"{base}/back?p=$P\" -H \"$T\"         # history back\n"
        "  curl -s -X POST \"{base}/forward?p=$P\" -H \"$T\"      # history forward\n"
        "  curl -s -X POST \"{base}/reload?p=$P\" -H \"$T\"       # reload page\n"
        "  curl -s \"{base}/status?p=$P\" -H \"$T\"               # {url, title, loading}\n"
        "\n"
        "READING THE PAGE\n"
        "  curl -s \"{base}/snapshot?p=$P\" -H \"$T\"\n"
        "      Text map of the page with element refs. THE primary way to see.\n"
        "  curl -s \"{base}/text?p=$P\" -H \"$T\"\n"
        "      Full readable text of the page (innerText).\n"
        "  curl -s \"{base}/screenshot?p=$P\" -H \"$T\"\n"
        "      Prints a PNG file path; read that file to see pixels.\n"
        "  curl -s \"{base}/console?p=$P\" -H \"$T\"\n"
        "      Console messages and page errors (tail).\n"
        "\n"
        "ACTING (all POST; target = {\"ref\":\"e12\"} or {\"selector\":\"css\"} or {\"text\":\"visible label\"})\n"
        "  /click    --data '{\"ref\":\"e12\"}'                 # scrolls into view, full event sequence\n"
        "            add \"native\":true for a trusted OS-level click (rarely needed)\n"
        "  /fill     --data '{\"ref\":\"e3\",\"value\":\"hello\"}'  # inputs, textareas, selects,\n"
        "                                                   # checkboxes (true/false), contenteditable\n"
        "  /type     --data '{\"text\":\"hello\"}'              # types into the focused element\n"
        "  /press    --data '{\"key\":\"Enter\"}'               # Enter, Tab, Escape, Backspace, ArrowDown,\n"
        "                                                   # \"Meta+a\", single chars; optional \"ref\"\n"
        "  /hover    --data '{\"ref\":\"e7\"}'                  # pointer/mouse over sequence\n"
        "  /scroll   --data '{\"ref\":\"e9\"}'                  # scroll element into view\n"
        "  /scroll   --data '{\"dy\":600}'                    # or scroll window by dx/dy\n"
        "  /wait     --data '{\"selector\":\".toast\",\"timeoutMs\":5000}'\n"
        "  /wait     --data '{\"text\":\"Saved\",\"timeoutMs\":5000}'\n"
        "  /wait     --data '{\"selector\":\".spinner\",\"gone\":true}'\n"
        "      Event-driven wait (MutationObserver), returns as soon as satisfied.\n"
        "\n"
        "ESCAPE HATCH\n"
        "  curl -s -X POST \"{base}/eval?p=$P\" -H \"$T\" --data '{\"js\":\"document.title\"}'\n"
        "      Runs arbitrary JavaScript in the page, result as JSON.\n"
        "\n"
        "TAKING OVER THE USER'S TAB (only when asked to act on what the user sees)\n"
        "  curl -s -X POST \"{base}/adopt?p=$P\" -H \"$T\"\n"
        "      Asks the user, then retargets all commands to the browser tab the user is viewing.\n"
        "      A visible indicator tells the user an agent is in control.\n"
        "  curl -s -X POST \"{base}/release?p=$P\" -H \"$T\"\n"
        "      Returns to your dedicated agent tab.\n"
        "\n"
        "TIPS\n"
        "- Set P=\"$KAVRIT_BROWSER_PROJECT\" and T=\"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN\" once;\n"
        "  every route needs both.\n"
        "- The browser shares the user's real session (cookies, logins).\n"
        "- Form filling dispatches the exact events React/Vue expect; if a page\n"
        "  ignores a normal /click, retry with \"native\":true.\n"
        "- Errors come back as `error: message` with a 4xx/5xx status; a stale\n"
        "  ref error means: take a fresh /snapshot.");
    // Only the exact text `{base}` is a placeholder; the other braces belong to the samples and
    // must stay.
    text.replace(QStringLiteral("{base}"), base);
    return text;
}

} // namespace kavrit
