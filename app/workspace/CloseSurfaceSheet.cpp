/*
 * Turns a close request held by the store into a question and its answer back into a store call.
 * The store's sheetsChanged signal drives it: storeChanged() compares the pending request with the
 * last one asked, builds the texts and passes both to the asker. The quit functions at the end are
 * thin calls on the store.
 */
#include "app/workspace/CloseSurfaceSheet.h"

#include "app/orchestrator/RevozevService.h"
#include "app/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "app/store/AppStore.h"

namespace kavrit {

CloseSurfacePrompt closeSurfacePrompt(const SurfaceCloseRequest &request,
                                      const std::optional<RevozevRunPhase> &runPhase)
{
    CloseSurfacePrompt prompt;
    prompt.tabTitle = request.title;
    if (request.worktreeBranch) {
        prompt.title = L("workspace.close.title");
        prompt.body = L("workspace.close.keepHint");
        prompt.confirmText = L("workspace.close.keep");
        prompt.deleteText = L("workspace.close.delete");
    } else {
        prompt.title = L("shell.tab.closeConfirmTitle");
        prompt.body = L("shell.tab.closeConfirmBody");
        // deleteText stays unset here, and the dialog then offers no delete button.
        prompt.confirmText = L("shell.tab.close");
    }
    // The gates count too: the run would be stopped even while it waits for the user.
    if (request.kind == SurfaceKind::revozev && runPhase && RevozevRunPhases::isOpen(*runPhase))
        prompt.warning = L("revozev.close.warning");
    return prompt;
}

CloseSurfaceSheet::CloseSurfaceSheet(AppStore *store, RevozevService *revozev, CloseSurfaceAsker *asker,
                                     QObject *parent)
    : QObject(parent), m_store(store), m_revozev(revozev), m_asker(asker)
{
    connect(store, &AppStore::sheetsChanged, this, &CloseSurfaceSheet::storeChanged);
    // A confirmation on screen is asked again in the new language; the asker replaces it.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        m_asked.reset();
        storeChanged();
    });
    // A request may already be pending when this object is made, and no signal would announce it.
    storeChanged();
}

void CloseSurfaceSheet::storeChanged()
{
    if (!m_store || !m_asker)
        return;
    const std::optional<SurfaceCloseRequest> &pending = m_store->surfacePendingClose();
    // sheetsChanged fires for other sheets too; an unchanged request must not be asked twice.
    if (pending == m_asked)
        return;
    // A cleared request is recorded as well, so the same tab can be asked about again later.
    m_asked = pending;
    if (!pending)
        return;
    // Copied, since the store may change its own while the question is open.
    const SurfaceCloseRequest request = *pending;
    std::optional<RevozevRunPhase> phase;
    if (RevozevService *revozev = m_revozev) {
        if (const auto run = revozev->run(request.surfaceID))
            phase = run->phase;
    }
    const QPointer<CloseSurfaceSheet> self(this);
    m_asker->ask(request, closeSurfacePrompt(request, phase), [self, request](CloseSurfaceAnswer reply) {
        // Compares the whole request, so a late answer to an old question cannot close the tab now
        // pending.
        if (!self || !self->m_store || self->m_store->surfacePendingClose() != request)
            return;
        answer(*self->m_store, reply);
    });
}

void CloseSurfaceSheet::answer(AppStore &store, CloseSurfaceAnswer answer)
{
    switch (answer) {
    case CloseSurfaceAnswer::dismiss:
        // Clearing the request is the whole of dismissing; the surface stays open.
        store.setSurfacePendingClose(std::nullopt);
        return;
    case CloseSurfaceAnswer::close:
        store.confirmSurfaceClose(false);
        return;
    case CloseSurfaceAnswer::closeAndDeleteWorktree:
        store.confirmSurfaceClose(true);
        return;
    }
}

namespace QuitConfirmSheet {

QList<SessionController *> sessions(const AppStore &store)
{
    return store.liveSessionsForQuit();
}

void cancel(AppStore &store)
{
    store.answerQuitConfirmation(false);
}

void confirm(AppStore &store)
{
    store.answerQuitConfirmation(true);
}

} // namespace QuitConfirmSheet

} // namespace kavrit
