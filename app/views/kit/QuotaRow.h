#pragma once

#include "app/views/kit/Pressable.h"
#include "core/usage/QuotaRules.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace kavrit {

class HoverFade;

// The colour of a quota tint in the theme.
QColor quotaColor(QuotaTint tint);

// One quota window as a small gauge: provider mark, label, percent, and a thin bar.
class MiniGauge : public QWidget {
    Q_OBJECT
public:
    explicit MiniGauge(const QuotaWindow &window, QWidget *parent = nullptr);
    const QuotaWindow &window() const { return m_window; }
    QColor color() const;
    QSize sizeHint() const override { return {180, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    QuotaWindow m_window;
};

// The rail's quota summary: a head with the speedometer, "Quotas" and a hint, and up to three
// live windows as gauges. A click asks to open or close the quota page (`toggled`).
class QuotaRow : public Pressable {
    Q_OBJECT
public:
    explicit QuotaRow(QWidget *parent = nullptr);

    // The live windows, highest percent first, as the quota service gives them.
    void setLiveWindows(const std::vector<QuotaWindow> &liveWindows);
    // Whether the quota page is open.
    void setPageOpen(bool open);
    bool isPageOpen() const { return m_open; }
    std::vector<QuotaWindow> shownWindows() const;
    QString hintText() const;

Q_SIGNALS:
    void toggled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildGauges();

    std::vector<QuotaWindow> m_shown;
    bool m_open = false;
    QVBoxLayout *m_gauges;
    HoverFade *m_hover;
};

} // namespace kavrit
