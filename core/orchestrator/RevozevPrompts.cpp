/*
 * Puts together the prompts for a run: the planning conversation, the audit and judging of plans,
 * the work on a block with its repairs, and the lessons at the end. The functions keep no state
 * and share a few helpers, chiefly heading, whose leading blank line lets sections be appended one
 * after another. Long free text is joined with + instead of going through arg, so percent signs in
 * a prompt, log or diff stay as they are. The answer formats spelled out here are one half of an
 * agreement with the parsers declared in the header, so the two have to change together.
 */
#include "core/orchestrator/RevozevPrompts.h"

#include "core/orchestrator/RevozevSkills.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonDocument>

namespace kavrit::RevozevPrompts {

namespace {

// A line of its own after a blank line, the text right under it.
QString heading(const char *title, const QString &text)
{
    // The two leading newlines end the line before and leave a blank one, so the preceding text
    // needs no newline of its own. An empty text still prints its title, which tells the agent
    // that the section exists but holds nothing. Titles are read as Latin-1, so they must stay
    // within that character set.
    return QStringLiteral("\n\n") + QLatin1String(title) + u'\n' + text;
}

QString zone(const RevozevBlock &block)
{
    // Files "src/a/" and "src/b/" become "src/a/, src/b/". The same wording is used in every
    // prompt that states the zone, so an agent sees it unchanged from its first task to its
    // repairs.
    return block.files.join(QStringLiteral(", "));
}

QString quoted(const QString &text)
{
    // For names inside a sentence. Nothing is escaped, so this is not a way to build JSON or shell
    // arguments.
    return u'"' + text + u'"';
}

QString tailOf(const QString &text, qsizetype characters)
{
    // The helper's result is used as an index into the string, while the limit counts
    // user-perceived characters. The kept text can therefore hold more QChars than the limit says.
    return text.mid(TranscriptText::characterSuffixStart(text, characters));
}

QString headOf(const QString &text, qsizetype characters)
{
    // Keeps the start where tailOf keeps the end; here the helper's result is a length in QChars.
    return text.left(TranscriptText::characterPrefix(text, characters));
}

} // namespace

QString recon(const QString &request, const QString &projectContext)
{
    // Opens the planning conversation and gives the agent its role, which the later phases take
    // for granted. It is also the one text of that conversation that carries the project context,
    // so a session that skipped it knows the project through the recon report alone.
    return QStringLiteral("You are the planning brain of Revozev, a multi-agent build orchestrator.\n"
                          "Before any planning, perform reconnaissance for the feature request below.\n\n")
        + RevozevSkills::recon()
        + QStringLiteral("\n\nDeliver a RECON REPORT in markdown (no JSON): the architecture around the area the "
                         "request touches, the exact files involved, the patterns to imitate, the test layout, and "
                         "the risks and couplings you found. This report seeds the next planning phases.")
        + heading("Project context:", projectContext) + heading("Feature request:", request);
}

QString design(const QString &request)
{
    // The opening "Good." continues a session that has just delivered its recon report. The
    // request is repeated at the end because a long report now stands between it and this phase.
    return QStringLiteral("Good. Next phase: design decisions for the same feature request.\n\n")
        + RevozevSkills::brainstorm()
        + QStringLiteral("\n\nDeliver a DECISIONS report in markdown (no JSON): numbered decisions, each with its "
                         "question, the chosen answer and a one-line justification, ending with the chosen approach "
                         "in one paragraph.")
        + heading("Feature request (reminder):", request);
}

QString designCold(const QString &request, const QString &recon)
{
    // Built on the plain text, so an edit to design reaches both variants. The report comes last,
    // after the reminder of the request.
    return design(request) + heading("Recon report from the previous phase:", recon);
}

QString planPhase(const QString &request)
{
    // Relies on the session remembering both the recon report and the decisions; the interfaces
    // asked for here are what decompose later wants copied into the block prompts.
    return QStringLiteral("Good. Next phase: write the implementation plan.\n\n") + RevozevSkills::planWriting()
        + QStringLiteral("\n\nDeliver an IMPLEMENTATION PLAN in markdown (no JSON): ordered steps, the exact file "
                         "paths, the interfaces each part consumes and produces (names, signatures) and the test "
                         "strategy. Ground every step in files you saw during recon.")
        + heading("Feature request (reminder):", request);
}

QString planPhaseCold(const QString &request, const QString &recon, const QString &decisions)
{
    // A fresh session lacks two reports at this point, so both follow, in the order in which they
    // were produced.
    return planPhase(request) + heading("Recon report:", recon) + heading("Design decisions:", decisions);
}

QString decompose(const QString &request, qint64 maxParallel)
{
    // One number feeds both the fleet limit and the check at the end, so the two cannot disagree.
    // It is printed unchecked, so the caller must pass a positive value.
    const QString n = QString::number(maxParallel);
    // Each arg call belongs to the literal right before it and fills every %1 in it: with a limit
    // of 4, the text says "at most 4 agents" and "more than 4 blocks". The skill text, the schema
    // and the request stay outside those calls. Disjoint zones are demanded just of blocks with no
    // dependency path between them, so a b2 that depends on b1 may share its files.
    return QStringLiteral("Final phase: decompose the implementation plan into parallel work blocks.\n\n")
        + RevozevSkills::decompose()
        + QStringLiteral("\n\nFLEET LIMIT: at most %1 agents run in parallel. Structure\n"
                         "\"dependsOn\" so that no dependency level (wave) ever contains more than %1 blocks:\n"
                         "chain the extra blocks behind the block they build upon. More waves of small chained\n"
                         "blocks is the correct shape.")
              .arg(n)
        + QStringLiteral(
              "\n\nAnswer with ONE strict JSON object, nothing else. Schema:\n"
              "{\"feature\":\"short title\",\"summary\":\"one sentence\",\"blocks\":[\n"
              "  {\"id\":\"b1\",\"title\":\"...\",\"prompt\":\"...\",\"tier\":\"deep|standard|quick\",\n"
              "   \"files\":[\"path/prefix/\"],\"dependsOn\":[],\"contracts\":[\"path/prefix/Interface.h\"]}]}\n"
              "- \"contracts\" lists interface stub files (possibly none), each inside the zone of its own block.\n"
              "- Each block prompt embeds every interface it consumes or produces, copied from the plan with exact "
              "names and signatures.\n"
              "- \"tier\" is cognitive difficulty: deep = architecture or tricky logic, standard = regular feature "
              "code, quick = mechanical or repetitive.\n"
              "- Tests live in the block that writes the code: never a test-only or review-only block.\n"
              "- Write titles and prompts in the language of the feature request.")
        + QStringLiteral("\n\nPRE-FLIGHT CHECK, silently, before answering.\n"
                         "1. Parallel blocks (no dependency path between them) have strictly disjoint zones.\n"
                         "2. No dependency level exceeds the fleet limit of %1 blocks.\n"
                         "3. Every contract path lies inside its own block's zone.\n"
                         "4. Every block prompt is self-contained.\n"
                         "5. Everything the request demands is covered by some block.\n"
                         "Fix any violation BEFORE answering.")
              .arg(n)
        + heading("Feature request (reminder):", request);
}

QString decomposeCold(const QString &request, const QString &recon, const QString &decisions,
                      const QString &planProse, qint64 maxParallel)
{
    // The last phase needs the most catching up: recon, decisions and the plan in prose. The plan
    // here is the markdown of the previous phase, not the output of planJSON.
    return decompose(request, maxParallel) + heading("Recon report:", recon) + heading("Design decisions:", decisions)
        + heading("Implementation plan:", planProse);
}

// The compact form spends no characters on indentation. toJson on the document gives UTF-8 bytes,
// hence fromUtf8.
QString planJSON(const RevozevPlan &plan)
{
    // Qt keeps an object's keys sorted, so the text is the same for the same plan.
    return QString::fromUtf8(QJsonDocument(toJson(plan)).toJson(QJsonDocument::Compact));
}

QString groundedCritique(const QString &request, const QString &decisions, const QString &planProse,
                         const QString &planJSON)
{
    // Written for a session without the planning conversation, so the request, decisions, plan and
    // blocks are all passed in. The refusing word is "revise" here but "fix" in review; both ask
    // for findings beside it, which are the two things ReviewVerdict holds. Inside this body the
    // parameter planJSON hides the function of the same name.
    return QStringLiteral(
               "You audit an execution plan for a multi-agent build orchestrator. You have read access to the "
               "repository: open the files the plan touches and check the plan against reality. Hunt for what will "
               "make the run fail: parallel blocks whose file zones overlap; a block prompt that depends on "
               "knowledge only another block has; missing dependencies (UI before its data model, callers before "
               "the API); zones or contracts that do not match the real file layout; demanded work that no block "
               "covers.\n\n"
               "Answer with ONE strict JSON object, nothing else:\n"
               "{\"verdict\":\"ok\"} or {\"verdict\":\"revise\",\"findings\":\"actionable list\"}\n\n"
               "The default verdict is \"ok\". Answer \"revise\" only for a defect that will make the run fail: "
               "overlapping zones on parallel blocks, a missing dependency that breaks the build order, mandatory "
               "work with no block, a prompt missing information its agent cannot discover. Style, sizing and "
               "optimisation opinions do not block. Every finding names the exact blocks and files. When you are "
               "not certain, answer \"ok\": a false rejection costs a whole revision cycle.")
        + heading("Feature request:", request) + heading("Design decisions:", decisions)
        + heading("Implementation plan:", planProse) + heading("Blocks:", planJSON);
}

QString judge(const QString &request, const QString &planA, const QString &planB)
{
    // The letters follow the argument order: "A" means planA. A caller has to remember which
    // session it passed first to turn the winner back into a plan. The grafts are ideas from the
    // loser, so they apply to the winning plan.
    return QStringLiteral(
               "Two independent planning sessions produced two competing plans for the same feature request. Judge "
               "them on coverage of the request, realism of the zones and dependencies, self-containment of the "
               "block prompts, and risk.\n\n"
               "Answer with ONE strict JSON object, nothing else:\n"
               "{\"winner\":\"A\",\"grafts\":\"optional actionable list of ideas to steal\n"
               "from the losing plan, empty string if none\"}\n"
               "\"winner\" is \"A\" or \"B\".")
        + heading("Feature request:", request) + heading("Plan A:", planA) + heading("Plan B:", planB);
}

QString contracts(const QList<RevozevBlock> &blocks, const QString &feature)
{
    // One line for each path of each block, in block order; a block without contracts adds none. A
    // path claimed by two blocks is listed twice, once under each owner.
    QStringList lines;
    for (const RevozevBlock &block : blocks) {
        // Both values go into a single arg call, which replaces the markers in one pass. With two
        // chained calls, a "%2" inside a path would be taken for the title's marker. The result
        // reads: - src/a/A.h (owned by block "Data").
        for (const QString &path : block.contracts)
            lines.append(QStringLiteral("- %1 (owned by block %2)").arg(path, quoted(block.title)));
    }
    // If no block has contracts, the heading stands over an empty list and the agent is still told
    // to commit, so a caller should have at least one stub before using this.
    return QStringLiteral("Before the workers start on %1, write the interface contracts: create each stub file "
                          "listed below with the exact public interfaces (types, protocols, signatures) the blocks "
                          "agreed on in the plan, with minimal bodies and no logic, then commit everything with the "
                          "message \"Revozev contracts\".")
               .arg(quoted(feature))
        + heading("Stub files to create:", lines.join(u'\n')) + QStringLiteral("\n\n") + RevozevSkills::verification();
}

QString worker(const RevozevBlock &block, const QString &feature, const QString &projectContext)
{
    // Just the feature name goes through arg; the block's title, prompt and zone are joined
    // afterwards, so a "%1" in them is left alone. The block's prompt comes before the
    // constraints, which therefore have the later word. The escalation line spells out the same
    // text as replanMarker in the header: if one changes without the other, a worker's call for a
    // new plan no longer carries the marker.
    return QStringLiteral("You are one agent of a Revozev run building the feature %1.\nYour block: ").arg(quoted(feature))
        + block.title + QStringLiteral("\n\n") + block.prompt
        + QStringLiteral("\n\nConstraints, all mandatory:\n"
                         "- You work in a dedicated git worktree prepared for you. Never switch branch, never push, "
                         "never touch git remotes.\n"
                         "- Only modify files under: ")
        + zone(block)
        + QStringLiteral(".\n"
                         "  Reading anything is fine, and so is creating files inside the zone.\n"
                         "- Follow the project conventions you observe.\n"
                         "- Write or update tests inside your zone.\n"
                         "- Commit your work with a clear message when done.\n"
                         "- End with a one-paragraph summary of what you did.\n\n")
        + RevozevSkills::tdd() + QStringLiteral("\n\n") + RevozevSkills::verification()
        + QStringLiteral("\n\nEscalation: if the plan itself is wrong (an impossible interface, a missing "
                         "dependency, work required outside your zone), do not force it: end your run with one line "
                         "\"REVOZEV-REPLAN: <reason>\" in your summary.")
        + heading("Project context:", projectContext);
}

QString fixBuild(const RevozevBlock &block, const QString &log)
{
    // The zone is stated again so that a repair is held to the same files as the original work.
    // The log is cut from the front to logTail characters, keeping the most recent output.
    return QStringLiteral("Your block %1 fails to build or its tests fail.\nFix it. Only touch files under: ")
               .arg(quoted(block.title))
        + zone(block) + QStringLiteral(".\nCommit the fix when the build and tests pass.\n\n")
        + RevozevSkills::debugging() + heading("Output of the failing command (tail):", tailOf(log, logTail));
}

QString review(const RevozevBlock &block, const QString &diff)
{
    // The reviewer is given the block's own prompt as the intent to measure the diff against, but
    // not its zone. The diff is limited to its first diffHead characters. Since the prompt says
    // that build and tests pass, it belongs after those steps.
    return QStringLiteral("You are a strict code reviewer. Another agent produced the full diff below for the block "
                          "%1. Its build and tests already pass, so hunt for what machines miss: logic errors, race "
                          "conditions, security holes, silently broken edge cases, violations of the stated intent.")
               .arg(quoted(block.title))
        + heading("Intent of the block:", block.prompt)
        + QStringLiteral("\n\nAnswer with ONE strict JSON object, nothing else:\n"
                         "{\"verdict\":\"ok\"} when the diff is acceptable, or\n"
                         "{\"verdict\":\"fix\",\"findings\":\"actionable list of blocking problems\"}\n"
                         "Report only problems worth blocking a merge, not style nits.")
        + heading("Diff:", headOf(diff, diffHead));
}

QString fixReview(const RevozevBlock &block, const QString &findings)
{
    // The findings go in whole, unlike the log in fixBuild, because the agent is asked to fix
    // every one of them.
    return QStringLiteral("A reviewer found blocking problems in your block %1.\n"
                          "Fix every finding below. Only touch files under: ")
               .arg(quoted(block.title))
        + zone(block) + QStringLiteral(". Commit when done.\n\n") + RevozevSkills::debugging()
        + heading("Findings:", findings);
}

QString fixZone(const RevozevBlock &block, const QStringList &violations)
{
    // The violations are listed one to a line without bullets, so each line is a bare path. The
    // list should not be empty: the text states as a fact that files outside the zone were
    // changed.
    return QStringLiteral("Your block %1 modified files OUTSIDE its allowed zone.\nAllowed zones: ").arg(quoted(block.title))
        + zone(block)
        + QStringLiteral("\nFiles to revert to their previous state (use git checkout or restore):\n")
        + violations.join(u'\n')
        + QStringLiteral("\nRevert those files, keep everything inside your zone, then commit.\n"
                         "If your work genuinely needs those files, adapt your approach so that the change lives "
                         "inside your zone.");
}

QString resolveConflict(const RevozevBlock &block, const QString &integrationBranch)
{
    // The branch is passed twice: in quotes for the sentence and bare for the command. For a
    // branch run/main the agent reads "run/main" first and then git merge run/main. All three
    // values are filled in one pass, so a marker inside the title is not replaced.
    return QStringLiteral("Your block %1 conflicts with the integration branch\n%2. In your worktree, run:\n"
                          "  git merge %3\n"
                          "Resolve every conflict so that both your block's work and the integrated work keep "
                          "functioning, run the build and tests, then commit the merge. Never push, never switch "
                          "branch.")
        .arg(quoted(block.title), quoted(integrationBranch), integrationBranch);
}

QString resumeInterrupted(const RevozevBlock &block)
{
    // Names the block but repeats neither its prompt nor its zone, so it works only in the
    // conversation that already holds them. The agent is sent to the worktree and git because its
    // last turn ended without a summary.
    return QStringLiteral("The Revozev run was interrupted while you worked on your block %1: the program stopped and "
                          "your turn was cut short. What you did so far is in this worktree. Check what is already done "
                          "(git status, git log, the files) and do not do it again; finish the block within its zone, "
                          "commit your work, and end with a one-paragraph summary.")
        .arg(quoted(block.title));
}

QString earlierWork(const QString &log)
{
    // A fragment to append, not a prompt by itself; heading supplies the blank line that sets it
    // apart. The trim drops the newline that usually ends command output.
    return heading("An earlier attempt at this block, cut short, already committed this in your worktree: build on "
                   "it and do not repeat it.",
                   log.trimmed());
}

QString declinedByUser(const QStringList &declined)
{
    // Each refusal becomes a bullet. An empty list would still print the instruction with nothing
    // under it, so append this only when something was declined.
    QStringList lines;
    for (const QString &what : declined)
        lines.append(QStringLiteral("- ") + what);
    return heading("The user declined these when an earlier attempt at this block asked for them. Do not run them "
                   "or ask for them again: do the rest of the block without them, and say in your summary what is "
                   "left undone because of it.",
                   lines.join(u'\n'));
}

QString replan(const RevozevBlock &block, const QString &history, const QString &planSummary)
{
    // The replacement's id is built from the failing one: b3 is offered b3-r1, and if that fails
    // too, b3-r1-r1, so a new id does not repeat its parent's. The id is placed in the sample JSON
    // unescaped, which suits ids that can name a branch. The history is cut to its last
    // historyTail characters, so the latest failures stay. An empty "blocks" array is a valid
    // answer and must be told apart from an unreadable one.
    return QStringLiteral("You are the planning brain of a Revozev run. The block below is failing\n"
                          "and its retries are exhausted. Replan it.\n\n")
        + RevozevSkills::debugging()
        + heading("Failing block:", QStringLiteral("id: ") + block.id + QStringLiteral(", title: ") + block.title
                                         + QStringLiteral("\nzone: ") + zone(block) + QStringLiteral("\nprompt: ")
                                         + block.prompt)
        + heading("Failure history (tail):", tailOf(history, historyTail))
        + heading("Rest of the plan (for context, do NOT change other blocks):", planSummary)
        + QStringLiteral("\n\nAnswer with ONE strict JSON object, nothing else:\n{\"blocks\":[{\"id\":\"") + block.id
        + QStringLiteral("-r1\",\"title\":\"...\",\"prompt\":\"...\",\n"
                         "\"tier\":\"deep|standard|quick\",\"files\":[\"path/prefix/\"],\"dependsOn\":[],\n"
                         "\"contracts\":[]}]}\n"
                         "Rules: 1 or 2 replacement blocks. Their zones stay inside the failing block's zone. With "
                         "two blocks, the second depends on the first. Rewrite the prompts to route around the "
                         "observed failure. Or answer {\"blocks\":[]} to give up.");
}

QString retro(const QString &runReport)
{
    // The bullet prefix and the 200-character limit mirror what parseLessons takes, so a change of
    // format has to be made in both. The request for no prose around the bullets keeps other lines
    // out of the answer.
    return QStringLiteral("A Revozev multi-agent run just ended. Extract portable lessons for the next runs on the "
                          "same repository. Answer with 3 to 8 bullet lines, each starting with \"- \", each under "
                          "200 characters, each stating a concrete lesson (zone splits that clashed, prompts that "
                          "lacked context, review findings that recur, commands that fail). No prose around them.")
        + heading("Run report:", runReport);
}

} // namespace kavrit::RevozevPrompts
