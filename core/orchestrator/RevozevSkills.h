#pragma once

#include <QString>

// The rule sets the orchestrator's agents receive inside their prompts, one per phase. Fixed
// English texts: a title line, then one "- " line per rule.
namespace kavrit::RevozevSkills {

const QString &recon();
const QString &brainstorm();
const QString &planWriting();
const QString &decompose();
const QString &tdd();
const QString &verification();
const QString &debugging();

} // namespace kavrit::RevozevSkills
