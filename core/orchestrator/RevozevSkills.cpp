/*
 * Holds the agents' rule texts as constants, with no input and no logic around them. Each accessor
 * builds its string on the first call and then hands out a reference to that same string, so
 * repeated calls copy nothing. The texts lean on each other: interfaces named under planWriting
 * are what decompose wants repeated in each block prompt, and the zones it sets are where tdd puts
 * the tests. A change to one rule can therefore need a change in another text.
 */
#include "core/orchestrator/RevozevSkills.h"

namespace kavrit::RevozevSkills {

const QString &recon()
{
    // A local static is set up once, even if several threads make the first call together, and
    // does not depend on the order in which source files initialise their globals.
    static const QString text = QStringLiteral(
        "RECON DOCTRINE (mandatory):\n"
        "- Explore the repository before answering: open the files the request will touch, follow their imports and "
        "read the neighbouring tests. Never plan from the file list alone.\n"
        "- Cite only real paths and symbol names, and make no claim about a file you did not open.\n"
        "- Look for the surrounding architecture and the existing patterns the change should imitate.\n"
        "- Map the test layout, the hidden couplings and anything in the code that contradicts the request.\n"
        "- Report honestly what you did not inspect.");
    return text;
}

const QString &brainstorm()
{
    // The adjacent literals become one text, so a rule wrapped over two source lines needs the
    // space that ends its first piece: without it "with a " and "recommended" would run together.
    // Only "\n" breaks a line in the prompt.
    static const QString text = QStringLiteral(
        "DESIGN DOCTRINE (mandatory):\n"
        "- Act as a senior engineer: list the clarifying questions a senior would ask, and answer each with a "
        "recommended choice and a one-line justification.\n"
        "- Cut every feature the request does not demand.\n"
        "- Propose 2 or 3 approaches with their trade-offs, then pick one.\n"
        "- Make every decision explicit and reviewable: a human reads them and may override them.");
    return text;
}

const QString &planWriting()
{
    // The last rule ends without "\n", as in the other texts, so text appended after it needs its
    // own line break.
    static const QString text = QStringLiteral(
        "PLAN DOCTRINE (mandatory):\n"
        "- Write for an engineer with zero context on this codebase.\n"
        "- Name the exact file paths of every step and define the interfaces each part consumes and produces "
        "(function names, signatures, types).\n"
        "- No placeholders: no TBD, no TODO, nothing left to decide later.\n"
        "- No repetition and nothing unneeded: ordered steps, and a test strategy for each part.");
    return text;
}

const QString &decompose()
{
    // Disjoint has to be read as RevozevZones::contains reads it, where a zone covers its whole
    // subtree: "src" and "src/ui" overlap, because "src/ui/a.cpp" lies in both.
    static const QString text = QStringLiteral(
        "DECOMPOSITION DOCTRINE (mandatory):\n"
        "- Each block prompt is fully self-contained: an agent sees only its own prompt, so repeat the exact "
        "interfaces it needs.\n"
        "- Zones come from files actually seen during recon, and blocks that can run in parallel MUST have disjoint "
        "zones.\n"
        "- Declare \"contracts\": interface stub files the orchestrator commits before any worker starts, each inside "
        "the zone of the block that implements it.\n"
        "- Add a dependency only when it is truly required, and keep the graph shallow.\n"
        "- One block per genuinely independent workstream, with no upper limit on their number; work on the same "
        "files goes into one block or into dependent blocks.\n"
        "- Keep blocks small (a few files, one responsibility): cut a big workstream into a chain of small dependent "
        "blocks that are each built, tested, reviewed and merged on their own.");
    return text;
}

const QString &tdd()
{
    // With tests bound to the zone, a zone that leaves out the test folder gives the agent no
    // place for the failing test it must write first.
    static const QString text = QStringLiteral(
        "TDD DOCTRINE (mandatory):\n"
        "- For each behaviour, write the failing test first, run it and watch it fail, write the minimal code, then "
        "run it again.\n"
        "- Never delete or weaken an existing test.\n"
        "- Tests live inside your zone and follow the conventions you observed.");
    return text;
}

const QString &verification()
{
    static const QString text = QStringLiteral(
        "VERIFICATION DOCTRINE (mandatory):\n"
        "- Never claim success without evidence: run the build and the tests and read their output before saying "
        "anything is done.\n"
        "- Report failures plainly: a false done is worse than a reported failure.");
    return text;
}

const QString &debugging()
{
    // The rules follow the order of work: read the failure, settle on one cause, confirm it in the
    // code, edit, then run the same command again.
    static const QString text = QStringLiteral(
        "DEBUGGING DOCTRINE (mandatory):\n"
        "- Read the failure output carefully and reproduce it mentally before editing anything.\n"
        "- Form one hypothesis about the root cause, verify it by reading the code, and fix the cause, not the "
        "symptom.\n"
        "- No shotgun fixes: one cause, one fix, then re-run the failing command.");
    return text;
}

} // namespace kavrit::RevozevSkills
