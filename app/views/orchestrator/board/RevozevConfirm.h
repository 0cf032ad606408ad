#pragma once

#include "app/views/confirmations/ConfirmKit.h"

#include <functional>

namespace kavrit {

// The board's confirmation: one question, one action and Cancel, on the program's sheet;
// Return runs the action unless it is destructive, when it cancels as Escape does.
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
