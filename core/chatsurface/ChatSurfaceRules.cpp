/*
 * Works out what the chat surface shows and sends, as functions that keep no state of their own.
 * For the model picker, modelGroups builds groups from the offers, visibleGroups filters them by
 * the query, and selectableChoices flattens the connected ones into the list that the highlight
 * functions walk by choice id. For sending, outgoing prepares the text and deliveredPrompts later
 * matches waiting prompts to the messages that appeared. The rest covers mode switches, option
 * lists and usage figures.
 */
#include "core/chatsurface/ChatSurfaceRules.h"

#include "core/chat/ChatMode.h"
#include "core/chatsurface/ChatRules.h"

#include <algorithm>

namespace kavrit::ChatSurface {
namespace {

QString providerName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("Anthropic");
    case SessionKind::codex: return QStringLiteral("OpenAI");
    case SessionKind::gemini: return QStringLiteral("Google");
    default: return {};
    }
}

qsizetype indexOf(const std::vector<ChatModelChoice> &choices, const std::optional<QString> &id)
{
    // A missing id and an id that is not in the list both give -1, so callers need just one test.
    if (!id)
        return -1;
    const auto it = std::find_if(choices.begin(), choices.end(), [&](const ChatModelChoice &c) { return c.id == *id; });
    return it == choices.end() ? -1 : qsizetype(it - choices.begin());
}

} // namespace

bool runsInChat(SessionKind kind)
{
    return kind == SessionKind::claude || kind == SessionKind::codex;
}

std::vector<ChatModelGroup> modelGroups(const std::vector<AgentOffer> &offers)
{
    std::vector<ChatModelGroup> groups;
    // This list fixes the group order whatever the order of the offers, and the first offer of a
    // kind is the one used.
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        const auto offer = std::find_if(offers.begin(), offers.end(), [kind](const AgentOffer &o) { return o.kind == kind; });
        if (offer == offers.end() || offer->models.isEmpty())
            continue;
        ChatModelGroup group{SessionKinds::toRaw(kind), providerName(kind), offer->connected, {}};
        QStringList models = offer->models;
        // A reported model that the offer does not list goes last, so it can still be chosen; the
        // contains test keeps it from appearing twice.
        if (offer->reported && !offer->reported->isEmpty() && !models.contains(*offer->reported))
            models.append(*offer->reported);
        for (const QString &model : std::as_const(models))
            group.choices.push_back({choiceID(kind, model), kind, model, std::nullopt});
        groups.push_back(std::move(group));
    }
    return groups;
}

QString choiceID(SessionKind kind, const QString &model)
{
    // modelGroups and activeChoiceID both build ids here. The highlight is found by comparing
    // these strings, so a second way of forming them would break the match.
    return SessionKinds::toRaw(kind) + u':' + model;
}

QString presetChoiceID(const QUuid &presetID)
{
    return QStringLiteral("custom:") + presetID.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> activeChoiceID(SessionKind kind, const std::optional<AgentSpec> &spec,
                                      const std::optional<QString> &model)
{
    // A preset wins over the model, so a session that has both highlights the preset.
    if (spec)
        return presetChoiceID(spec->id);
    if (model)
        return choiceID(kind, *model);
    return std::nullopt;
}

std::vector<VisibleChatModelGroup> visibleGroups(const std::vector<ChatModelGroup> &groups, const QString &query)
{
    std::vector<VisibleChatModelGroup> out;
    for (const ChatModelGroup &group : groups) {
        VisibleChatModelGroup visible{group, {}};
        // The empty query is tested first because modelChoiceMatches rejects it, which would leave
        // the unfiltered picker blank.
        for (const ChatModelChoice &choice : group.choices)
            if (query.isEmpty() || ChatRules::modelChoiceMatches(choice.label(), choice.model, group.provider, query))
                visible.choices.push_back(choice);
        if (!visible.choices.empty())
            out.push_back(std::move(visible));
    }
    return out;
}

std::vector<ChatModelChoice> selectableChoices(const std::vector<VisibleChatModelGroup> &groups)
{
    std::vector<ChatModelChoice> out;
    for (const VisibleChatModelGroup &visible : groups)
        if (visible.group.connected)
            out.insert(out.end(), visible.choices.begin(), visible.choices.end());
    return out;
}

std::optional<QString> openingHighlight(const std::optional<QString> &activeID,
                                        const std::vector<ChatModelChoice> &selectable)
{
    // The active id is returned without checking that it is selectable. If it is not,
    // steppedHighlight treats it as no position and returnChoice gives none.
    if (activeID)
        return activeID;
    if (selectable.empty())
        return std::nullopt;
    return selectable.front().id;
}

std::optional<QString> steppedHighlight(const std::optional<QString> &highlight, int step,
                                        const std::vector<ChatModelChoice> &selectable)
{
    if (selectable.empty())
        return highlight;
    const qsizetype current = indexOf(selectable, highlight);
    // Without a current position, a step of 1 must land on the first choice, hence step - 1 = 0. A
    // step of -1 stays negative and is clamped to 0, so it lands there too. At either end the
    // clamp holds the highlight: with 3 choices, 2 + 1 = 3 becomes 2.
    qsizetype next = current >= 0 ? current + step : (step > 0 ? step - 1 : step);
    next = std::clamp<qsizetype>(next, 0, qsizetype(selectable.size()) - 1);
    return selectable[size_t(next)].id;
}

std::optional<ChatModelChoice> returnChoice(const std::optional<QString> &highlight,
                                            const std::vector<ChatModelChoice> &selectable)
{
    const qsizetype index = indexOf(selectable, highlight);
    if (index < 0)
        return std::nullopt;
    return selectable[size_t(index)];
}

std::optional<QString> matchOption(const QString &argument, const QStringList &options)
{
    const QString wanted = argument.toLower();
    // Three passes, strictest first, so a looser match earlier in the list cannot win: "high"
    // against "xhigh", "high" gives "high", although "xhigh" contains it.
    for (const QString &option : options)
        if (option.toLower() == wanted)
            return option;
    for (const QString &option : options)
        if (option.toLower().startsWith(wanted))
            return option;
    for (const QString &option : options)
        if (option.toLower().contains(wanted))
            return option;
    return std::nullopt;
}

QString optionList(const QString &title, const QStringList &options, const std::optional<QString> &current)
{
    QStringList lines{title};
    for (const QString &option : options)
        lines << (current && option == *current ? QStringLiteral("\u25CF ") : QStringLiteral("\u25CB ")) + option;
    return lines.join(u'\n');
}

QString reportLines(const std::vector<std::pair<QString, QString>> &lines)
{
    QStringList out;
    for (const auto &[label, value] : lines)
        out << (value.isEmpty() ? label : label + QStringLiteral(" : ") + value);
    return out.join(u'\n');
}

QString thousands(qint64 tokens)
{
    // Integer division rounds down: 1999 gives "1k" and 999 gives "0k".
    return QString::number(tokens / 1000) + u'k';
}

Outgoing outgoing(const QString &prompt, const std::optional<QString> &handoffWrapped, bool briefingPending,
                  ChatMode mode, bool nativePlanMode)
{
    Outgoing out{prompt, false, briefingPending};
    // A prompt that begins with a slash keeps its own text and leaves handoffUsed false, which
    // tells the caller that the handoff has not been sent.
    if (handoffWrapped && !prompt.startsWith(u'/')) {
        out.text = *handoffWrapped;
        out.handoffUsed = true;
    }
    // Leading blanks are removed from a copy used for the test alone; the text sent keeps them.
    QString blankTrimmed = out.text;
    while (!blankTrimmed.isEmpty() && (blankTrimmed.front() == u' ' || blankTrimmed.front() == u'\t'))
        blankTrimmed.remove(0, 1);
    const bool isCommand = blankTrimmed.startsWith(u'/');
    // A command returns with briefingPending as it came in, so the briefing waits for the next
    // ordinary prompt.
    if (isCommand)
        return out;
    // The briefing goes around the text after the handoff has replaced it, so one message can
    // carry both.
    if (briefingPending)
        out.text = ChatModeBriefing::wrap(mode, nativePlanMode, out.text);
    out.briefingPending = false;
    return out;
}

bool countsAsFirst(bool cleared, bool titled, bool transcriptKnown)
{
    // The order matters: a cleared chat counts as first again even if it has a title or a known
    // transcript.
    if (cleared)
        return true;
    if (titled)
        return false;
    return !transcriptKnown;
}

bool isClear(const QString &prompt)
{
    return prompt.trimmed() == QStringLiteral("/clear");
}

int occurrences(const QString &visible, const std::vector<UserMessage> &messages)
{
    return int(std::count_if(messages.begin(), messages.end(), [&](const UserMessage &m) { return m.text == visible; }));
}

std::vector<size_t> deliveredPrompts(const std::vector<PendingPrompt> &pending, const std::vector<UserMessage> &messages)
{
    std::vector<size_t> out;
    // Each message can confirm one prompt, so two equal prompts need two messages before both
    // count as delivered.
    std::vector<bool> used(messages.size(), false);
    for (size_t p = 0; p < pending.size(); ++p) {
        const PendingPrompt &prompt = pending[p];
        int seen = 0;
        for (size_t m = 0; m < messages.size(); ++m) {
            const UserMessage &message = messages[m];
            if (message.text != prompt.visible)
                continue;
            // Claimed messages are counted too, because earlier is compared with a position among
            // all equal texts. With earlier 1 for two equal prompts and three undated matches, the
            // first prompt takes the second message and the other takes the third.
            ++seen;
            if (used[m])
                continue;
            // msecsTo is positive when the message is older than the prompt, so a dated message
            // may precede the send by up to sendSlackMs or follow it by any time. Without a date,
            // the count decides.
            const bool newer = message.at ? message.at->msecsTo(prompt.sentAt) <= sendSlackMs : seen > prompt.earlier;
            if (!newer)
                continue;
            used[m] = true;
            out.push_back(p);
            break;
        }
    }
    return out;
}

ModeSwitch modeSwitch(ChatMode previous, ChatMode next, const std::optional<QString> &current,
                      const std::optional<QString> &remembered)
{
    ModeSwitch out;
    const auto readOnly = [](ChatMode m) { return m == ChatMode::plan || m == ChatMode::ask; };
    if (readOnly(next)) {
        // Going between plan and ask remembers nothing new, which protects the mode stored on
        // first entry. From agent with "acceptEdits", plan stores it, ask leaves it alone, and
        // agent restores it. A current "plan" is stored as "default", since restoring "plan" would
        // not leave the read-only state.
        if (!readOnly(previous))
            out.remember = current && *current != QStringLiteral("plan") ? *current : QStringLiteral("default");
        out.sessionMode = QStringLiteral("plan");
    } else if (next == ChatMode::agent || next == ChatMode::debug) {
        // With nothing remembered the session mode is left alone. Multitask enters neither branch,
        // so a remembered mode stays for a later switch to agent or debug.
        if (remembered) {
            out.forgetRemembered = true;
            out.sessionMode = *remembered;
        }
    }
    return out;
}

QString planKey(const QUuid &sessionID, const QString &entryID)
{
    // The session is part of the key so that equal entry ids in two sessions stay apart.
    return entryID + u'@' + sessionID.toString(QUuid::WithoutBraces).toUpper();
}

QString planApprovalPrompt(const QString &markdown)
{
    return QStringLiteral("The plan is approved. Leave plan mode and implement it exactly as written below, step by "
                          "step.\n\n")
           + markdown;
}

QStringList permissionOptions(bool bypassInCycle)
{
    QStringList modes{QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("plan")};
    if (bypassInCycle)
        modes << QStringLiteral("bypassPermissions");
    return modes;
}

QStringList effortLevels(SessionKind kind, const std::optional<QString> &model, const std::vector<CodexModel> &catalog)
{
    static const QStringList base{QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"),
                                  QStringLiteral("xhigh"), QStringLiteral("max")};
    if (kind != SessionKind::codex)
        return base;
    // The catalog's own list wins when it has one for the model; a missing model is looked up as
    // an empty name. Otherwise Codex gets the common levels plus "ultra".
    if (const auto listed = CodexPicker::efforts(model.value_or(QString()), catalog))
        return *listed;
    return base + QStringList{QStringLiteral("ultra")};
}

GaugeTint gaugeTint(double fraction)
{
    // Each bound belongs to the higher band: exactly 0.6 is amber and exactly 0.85 is red.
    if (fraction < 0.6)
        return GaugeTint::green;
    if (fraction < 0.85)
        return GaugeTint::amber;
    return GaugeTint::red;
}

int gaugePercent(double fraction)
{
    // The fraction is cut, not rounded, so 0.999 shows 99; values above 1 are not capped, and 1.5
    // gives 150.
    return int(fraction * 100);
}

QString tokenCount(qint64 tokens)
{
    // Below a million the count is cut to whole thousands, so 999999 gives "999k", while 1500000
    // gives "1.5M".
    if (tokens < 1000000)
        return QString::number(tokens / 1000) + u'k';
    return QString::asprintf("%.1fM", double(tokens) / 1000000.0);
}

} // namespace kavrit::ChatSurface
