/*
 * Taps a terminal's traffic and turns it into signals while the base view handles the bytes. One
 * scan of each output chunk decides on activity; the three prefilters are then tried
 * independently, so one chunk can raise several candidate signals. A disabled prefilter costs only
 * the test of its flag.
 */
#include "app/services/sessions/SessionTerminalView.h"

namespace kavrit {

using sessions::OutputPrefilter::candidate;

SessionTerminalView::SessionTerminalView(QWidget *parent) : platform::TerminalView(parent)
{
    resize(800, 600);
}

void SessionTerminalView::inputHook(QByteArrayView bytes)
{
    // The empty test must come first, since front() needs a byte; empty input is reported as well.
    if (bytes.isEmpty() || bytes.front() != '\x1b')
        Q_EMIT userInput(bytes.toByteArray());
    platform::TerminalView::inputHook(bytes);
}

void SessionTerminalView::outputHook(QByteArrayView bytes)
{
    platform::TerminalView::outputHook(bytes);
    const sessions::TerminalOutputScanner::Result scanned = m_scanner.scan(bytes);
    if (scanned.printable)
        Q_EMIT activity(scanned.text);
    if (m_portCandidates)
        if (const auto text = candidate(bytes, sessions::OutputPrefilter::portPatterns()))
            Q_EMIT portCandidate(*text);
    if (m_limitCandidates)
        if (const auto text = candidate(bytes, sessions::OutputPrefilter::limitPatterns()))
            Q_EMIT limitCandidate(*text);
    if (m_modelCandidates)
        if (const auto text = candidate(bytes, sessions::OutputPrefilter::modelPatterns()))
            Q_EMIT modelCandidate(*text);
}

} // namespace kavrit
