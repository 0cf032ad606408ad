#pragma once

#include "app/views/kit/MomentFlag.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace kavrit {

class IconButton;

// What stopped the surface, in words: the title, the reason under it, Retry when planning the
// brief again can mend it, Copy details (a moment of "Copied" after the click), and a close button.
class RevozevFailureBanner : public QWidget {
    Q_OBJECT
public:
    explicit RevozevFailureBanner(QWidget *parent = nullptr);
    // `interrupted`: no problem, the last quit cut the work short; it reads so, in amber.
    void setFailure(const QString &reason, bool canRetry, bool interrupted = false);

    QString titleText() const;
    QString reasonText() const;
    // Copies the title and the reason, and says so on the button for a moment.
    void copyDetails();
    QAbstractButton *retryButton() const { return m_retry; }
    QAbstractButton *copyButton() const { return m_copy; }
    IconButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void retryRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();

    QLabel *m_title;
    QLabel *m_reason;
    QAbstractButton *m_retry;
    QAbstractButton *m_copy;
    IconButton *m_close;
    MomentFlag m_copied;
    bool m_interrupted = false;
};

} // namespace kavrit
