#pragma once

#include "app/views/kit/Pressable.h"
#include "core/shell/SessionModels.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFrame>

#include <functional>

class QLabel;

namespace kavrit {

class HoverFade;

namespace ConfirmKit {
// A label of the system font at `points`, plain text.
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent);
// The colour a status is drawn in.
QColor statusColor(const SessionStatus &status);
} // namespace ConfirmKit

// The background every confirmation sheet stands on, and its keys: Return runs the default
// action when there is one, else cancels as Escape does; closing the sheet any other way is a
// cancel too. A sheet whose action ends a process or drops work sets no default.
class SheetBackground : public QDialog {
    Q_OBJECT
public:
    explicit SheetBackground(QWidget *parent);

    void setDefaultAction(std::function<void()> action) { m_default = std::move(action); }
    void setCancelAction(std::function<void()> action) { m_cancel = std::move(action); }
    // Runs the action once and closes the sheet without calling the cancel action.
    void finish(const std::function<void()> &action);
    // The cancel action, then the sheet closes.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_default;
    std::function<void()> m_cancel;
    bool m_finished = false;
};

// A borderless text button whose text brightens and gains a faint ground on hover.
class QuietTextButton : public Pressable {
    Q_OBJECT
public:
    QuietTextButton(const QString &title, const QString &help, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    HoverFade *m_hover;
};

// A capsule button of a sheet: a filled capsule with its text; disabled at half opacity.
class CapsuleButton : public Pressable {
    Q_OBJECT
public:
    CapsuleButton(const QString &title, const QColor &fill, const QColor &text, QFont::Weight weight,
                  QWidget *parent = nullptr, const QString &symbol = QString());
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_title;
    QString m_symbol;
    QColor m_fill;
    QColor m_text;
    QFont m_font;
};

// A rounded card: a faint fill under a hairline.
class SheetCard : public QFrame {
    Q_OBJECT
public:
    explicit SheetCard(double fillOpacity, double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fill;
    double m_radius;
};

} // namespace kavrit
