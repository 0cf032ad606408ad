/*
 * Tells prompts the program sends itself from ones a user typed, by looking for the fixed openings
 * in one table. Decoded text is tested at its trimmed start alone, while raw transcript bytes are
 * searched for an opening anywhere in the line. Both paths then ask an overload of follows whether
 * the mark's second text comes soon enough. The table has to keep the exact wording of the prompts
 * sent: a reworded opening matches nothing here.
 */
#include "core/orchestrator/RevozevSessionMarks.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>

namespace kavrit::RevozevSessionMarks {

namespace {

// A prompt of RevozevPrompts or the habits' draft: it starts with `opening`, and where the opening alone is too
// plain (it comes before a block's title), `then` follows soon after.
struct Mark {
    QLatin1StringView opening;
    QLatin1StringView then;
};

// Counted in UTF-16 units for decoded text but in bytes for a raw line, so a title with "é" uses
// one of the 400 in the first form and two in UTF-8. The whole of `then` has to fit inside the
// window.
constexpr qsizetype thenWithin = 400;

constexpr std::array marks{
    Mark{QLatin1StringView("You are the planning brain of Revozev, a multi-agent build orchestrator."), {}},
    Mark{QLatin1StringView("You are the planning brain of a Revozev run. The block below is failing"), {}},
    Mark{QLatin1StringView("Good. Next phase: design decisions for the same feature request."), {}},
    Mark{QLatin1StringView("Good. Next phase: write the implementation plan."), {}},
    Mark{QLatin1StringView("Final phase: decompose the implementation plan into parallel work blocks."), {}},
    Mark{QLatin1StringView("You audit an execution plan for a multi-agent build orchestrator."), {}},
    Mark{QLatin1StringView("Two independent planning sessions produced two competing plans for the same feature request."), {}},
    Mark{QLatin1StringView("Before the workers start on "), QLatin1StringView(", write the interface contracts: create each stub file")},
    Mark{QLatin1StringView("You are one agent of a Revozev run building the feature "), {}},
    Mark{QLatin1StringView("You are a strict code reviewer. Another agent produced the full diff below for the block "), {}},
    Mark{QLatin1StringView("A reviewer found blocking problems in your block "), {}},
    Mark{QLatin1StringView("Your block "), QLatin1StringView(" fails to build or its tests fail.")},
    Mark{QLatin1StringView("Your block "), QLatin1StringView(" modified files OUTSIDE its allowed zone.")},
    Mark{QLatin1StringView("Your block "), QLatin1StringView(" conflicts with the integration branch")},
    Mark{QLatin1StringView("A Revozev multi-agent run just ended. Extract portable lessons"), {}},
    // The habits' skill draft (SkillDraft::prompt), run on the same worker pipeline.
    Mark{QLatin1StringView("A developer keeps asking their coding agent the same kind of request. Turn it into a reusable skill."), {}},
};

// An empty `then` means the opening was proof enough. A rest shorter than the window is searched
// whole.
bool follows(QStringView rest, QLatin1StringView then)
{
    return then.isEmpty() || rest.left(thenWithin).contains(then);
}

bool follows(QByteArrayView rest, QLatin1StringView then)
{
    // Unlike left() above, first() must not be given more than the view holds, hence the minimum.
    return then.isEmpty()
        || rest.first(std::min(rest.size(), thenWithin)).indexOf(QByteArrayView(then.data(), then.size())) >= 0;
}

} // namespace

bool isOrchestratorPrompt(QStringView prompt)
{
    const QStringView text = prompt.trimmed();
    return std::any_of(marks.begin(), marks.end(), [text](const Mark &mark) {
        return text.startsWith(mark.opening) && follows(text.mid(mark.opening.size()), mark.then);
    });
}

bool lineHoldsOrchestratorPrompt(QByteArrayView line)
{
    for (const Mark &mark : marks) {
        // The opening right after the quote that starts a JSON string.
        const QByteArrayView opening(mark.opening.data(), mark.opening.size());
        // A hit without a quote before it may be prose that cites the prompt, so the search goes
        // on from the next byte instead of giving up on this mark. A hit at 0 has no byte before
        // it to look at.
        for (qsizetype at = line.indexOf(opening); at >= 0; at = line.indexOf(opening, at + 1)) {
            if (at > 0 && line.at(at - 1) == '"' && follows(line.sliced(at + opening.size()), mark.then))
                return true;
        }
    }
    return false;
}

} // namespace kavrit::RevozevSessionMarks
