#pragma once

#include "app/platform/terminal/TerminalView.h"
#include "core/sessions/TerminalOutput.h"

#include <QByteArray>
#include <QString>

namespace kavrit {

// A session's terminal: the emulator view with the session's taps on its input and output.
//
// Input the user or the program sends is reported as userInput unless it begins with ESC
// (keys, reports and paste markers). Output goes to the emulator first, then counts as activity
// when it holds anything printable (`text` when more than blanks and twinkling stars), then reaches the candidate signals whose byte prefilters it
// passes; each candidate signal is tested only while it is enabled.
class SessionTerminalView : public platform::TerminalView {
    Q_OBJECT
public:
    explicit SessionTerminalView(QWidget *parent = nullptr);

    void setPortCandidatesEnabled(bool enabled) { m_portCandidates = enabled; }
    void setLimitCandidatesEnabled(bool enabled) { m_limitCandidates = enabled; }
    void setModelCandidatesEnabled(bool enabled) { m_modelCandidates = enabled; }
    bool portCandidatesEnabled() const { return m_portCandidates; }

Q_SIGNALS:
    void activity(bool text);
    void userInput(const QByteArray &bytes);
    void portCandidate(const QString &text);
    void limitCandidate(const QString &text);
    void modelCandidate(const QString &text);

protected:
    void inputHook(QByteArrayView bytes) override;
    void outputHook(QByteArrayView bytes) override;

private:
    sessions::TerminalOutputScanner m_scanner;
    bool m_portCandidates = false;
    bool m_limitCandidates = false;
    bool m_modelCandidates = false;
};

} // namespace kavrit
