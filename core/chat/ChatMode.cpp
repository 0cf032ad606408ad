/*
 * Gives each chat mode its raw name, its permission mode and its briefing, and carries the mode
 * inside the prompt text. wrap() puts the briefing in a kavrit-mode tag ahead of the request,
 * while stripped() and mode() recover the request and the mode from such text. The tag is spelled
 * out separately in these three functions, so a change to it must reach them all.
 */
#include "core/chat/ChatMode.h"

#include "core/chat/ChatText.h"

namespace kavrit {
namespace ChatModes {

// fromRaw() searches this list, so a mode left out here could be written by toRaw() but not read
// back.
const std::vector<ChatMode> &all()
{
    static const std::vector<ChatMode> modes{ChatMode::agent, ChatMode::plan, ChatMode::debug, ChatMode::multitask,
                                             ChatMode::ask};
    return modes;
}

QString toRaw(ChatMode mode)
{
    // Without a default label, compilers can warn when a new mode is not handled; the return after
    // the switch covers values outside the enum.
    switch (mode) {
    case ChatMode::agent: return QStringLiteral("agent");
    case ChatMode::plan: return QStringLiteral("plan");
    case ChatMode::debug: return QStringLiteral("debug");
    case ChatMode::multitask: return QStringLiteral("multitask");
    case ChatMode::ask: return QStringLiteral("ask");
    }
    return QStringLiteral("agent");
}

std::optional<ChatMode> fromRaw(const QString &raw)
{
    for (ChatMode mode : all())
        if (toRaw(mode) == raw)
            return mode;
    return std::nullopt;
}

// Ask shares the permission mode of plan, so only the briefing tells the two apart for the agent.
std::optional<QString> permissionMode(ChatMode mode)
{
    if (mode == ChatMode::plan || mode == ChatMode::ask)
        return QStringLiteral("plan");
    return std::nullopt;
}

bool opensOrchestration(ChatMode mode)
{
    return mode == ChatMode::multitask;
}

std::optional<QString> briefing(ChatMode mode, bool nativePlanMode)
{
    // The plan tags named in this text are the ones ChatPlanMarker::split() looks for, so both
    // must change together. The dashes are written as escapes in a narrow literal, which fromUtf8
    // expects to be compiled as UTF-8.
    static const QString planBriefing = QString::fromUtf8(
        "Plan mode. Do not change anything: no file edits, no commands with side effects. Investigate as much as you "
        "need.\n\nIf something is genuinely ambiguous, ask before planning. Wrap your questions exactly like this, one "
        "question per line with its options as bullets, and stop there:\n\n<kavrit-ask>\nThe question, in one line?\n"
        "- First option \u2014 why it matters\n- Second option \u2014 why it matters\n</kavrit-ask>\n\nOtherwise, or "
        "once answered, write the plan you would follow, wrapped exactly like this, and stop there:\n\n<kavrit-plan>\n"
        "# A short title\n\nWhat you would do, then the steps as a markdown checklist:\n- [ ] first step\n- [ ] second "
        "step\n</kavrit-plan>\n\nWrite nothing after the closing tag. The user will approve, edit, or send the plan "
        "back with feedback before any work starts.");
    static const QString debugBriefing = QStringLiteral(
        "Debug mode. Find the cause before changing anything. State the hypothesis, gather the evidence that confirms "
        "or kills it, and only then propose the smallest fix. Do not rewrite working code around the bug, and say so "
        "plainly when the evidence does not support a conclusion.");
    static const QString askBriefing = QStringLiteral(
        "Ask mode. Answer the question about this codebase. Read whatever you need, but change nothing and propose no "
        "plan: no file edits, no commands with side effects. If the answer calls for work, describe what you would do "
        "and stop there.");
    switch (mode) {
    case ChatMode::agent:
    case ChatMode::multitask: return std::nullopt;
    // With a native plan mode the briefing is left out, and the request goes out unwrapped.
    case ChatMode::plan: return nativePlanMode ? std::nullopt : std::optional<QString>(planBriefing);
    case ChatMode::debug: return debugBriefing;
    // Ask keeps its briefing even with a native plan mode, because permissionMode() also maps it
    // to "plan"; the extra sentence keeps the agent from ending an answer with a plan proposal.
    case ChatMode::ask: return nativePlanMode ? askBriefing + QStringLiteral(" Do not call ExitPlanMode.") : askBriefing;
    }
    return std::nullopt;
}

} // namespace ChatModes

namespace ChatModeBriefing {

// A slash command has to stay at the start of the text to be read as one, so wrap() must not put a
// briefing in front of it.
bool carries(const QString &request)
{
    return !ChatText::trimmedSpacesAndTabs(request).startsWith(u'/');
}

QString wrap(ChatMode mode, bool nativePlanMode, const QString &request)
{
    if (!carries(request))
        return request;
    const auto text = ChatModes::briefing(mode, nativePlanMode);
    if (!text)
        return request;
    // The name attribute holds the raw value that mode() reads later. The request comes last, so
    // that stripped() can take everything after the closing tag.
    return QStringLiteral("<kavrit-mode name=\"") + ChatModes::toRaw(mode) + QStringLiteral("\">\n") + *text
           + QStringLiteral("\n</kavrit-mode>\n") + request;
}

QString stripped(const QString &text)
{
    // The prefix is compared without its closing bracket, because the name attribute follows it.
    if (!text.startsWith(QLatin1String("<kavrit-mode")))
        return text;
    const QLatin1String close("</kavrit-mode>");
    // The first closing tag ends the briefing, so a briefing must not contain that tag itself,
    // while a request that mentions it is kept whole.
    const qsizetype end = text.indexOf(close);
    if (end < 0)
        return text;
    // Trimming removes the line break that wrap() added, and also any outer whitespace the request
    // had of its own.
    return text.mid(end + close.size()).trimmed();
}

std::optional<ChatMode> mode(const QString &text)
{
    if (!text.startsWith(QLatin1String("<kavrit-mode")))
        return std::nullopt;
    const QLatin1String name("name=\"");
    const qsizetype start = text.indexOf(name);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + name.size();
    const qsizetype end = text.indexOf(u'"', valueStart);
    if (end < 0)
        return std::nullopt;
    // A name that is not one of the raw values gives nullopt, just like a missing tag.
    return ChatModes::fromRaw(text.mid(valueStart, end - valueStart));
}

} // namespace ChatModeBriefing
} // namespace kavrit
