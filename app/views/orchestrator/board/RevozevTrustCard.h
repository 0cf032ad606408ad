#pragma once

#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"

class QLabel;

namespace kavrit {

// The plan gate's question before a launch would run anything of the folder, in the words of a
// chat's trust card: the folder, that files here can run code, what this run would run, what
// "Not now" leaves out. Yes records the trust where each CLI keeps it and launches; a yes that
// could not be recorded says why here. After "Not now" the live board keeps it, with the yes
// alone, which turns the build and tests on for the blocks still to check.
class RevozevTrustCard : public RevozevCard {
    Q_OBJECT
public:
    explicit RevozevTrustCard(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setQuestion(const RevozevService::TrustQuestion &question);

    RevozevTextButton *notNowButton() const { return m_notNow; }
    RevozevPrimaryButton *yesButton() const { return m_yes; }
    QString folderText() const;
    QString runsText() const;
    QString failureText() const; // empty while hidden

protected:
    void changeEvent(QEvent *event) override;

private:
    void answer(bool trusted);
    void retranslate();

    RevozevBoardContext m_context;
    std::optional<RevozevService::TrustQuestion> m_question;
    QLabel *m_title;
    QLabel *m_folder;
    QLabel *m_runsCode;
    QLabel *m_runs;
    QLabel *m_notNowText;
    QLabel *m_keptBy;
    QLabel *m_failure;
    RevozevTextButton *m_notNow;
    RevozevPrimaryButton *m_yes;
    bool m_answering = false;
};

} // namespace kavrit
