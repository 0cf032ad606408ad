#pragma once

#include "app/views/confirmations/ConfirmKit.h"

#include <functional>

namespace kavrit {

// The board's confirmation: one question, one action and Cancel, on the program's sheet. Every
// action it asks about stops, drops or merges work, so Return cancels as Escape does and only
// the action's button goes on; `destructive` draws that button red.
class RevozevConfirmSheet : public SheetBackground {
    Q_OBJECT
public:
    RevozevConfirmSheet(const QString &question, const QString &action, bool destructive, std::function<void()> onConfirm,
                        QWidget *parent);
    const QString &question() const { return m_question; }
    // What the action button does.
    void confirm();

    // Opens one on top of `parent`, window-modal.
    static RevozevConfirmSheet *ask(QWidget *parent, const QString &question, const QString &action, bool destructive,
                                    std::function<void()> confirm);

private:
    QString m_question;
    std::function<void()> m_confirm;
};

} // namespace kavrit
