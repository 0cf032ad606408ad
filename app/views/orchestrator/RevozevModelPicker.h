#pragma once

#include "core/orchestrator/RevozevConfig.h"
#include "core/orchestrator/WorkerCLI.h"
#include "core/shell/SessionModels.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace kavrit {

class HoverFade;
class RevozevService;

// What the picker lists: the models each known CLI offers now, grouped by CLI.
namespace RevozevPicker {

struct Group {
    WorkerCLI cli;
    QString provider;
    bool connected = false;  // installed and signed in: its rows can be picked
    QList<WorkerModel> models;
};

QString provider(const WorkerCLI &cli);
// The kind whose icon and tool state stand for a CLI; shell for an id that is no kind.
SessionKind kind(const QString &cliID);
// Every known CLI that offers models, in catalogue order.
QList<Group> groups(const RevozevService &service);
// A model stays when its label, its id or its group's provider holds the query (any case);
// an empty query keeps everything, and groups left without a model go.
QList<Group> filtered(const QList<Group> &groups, const QString &query);

} // namespace RevozevPicker

// The searchable list the chip opens: an Auto row where allowed, then one section per CLI.
// A pick reports through `picked` and closes the list.
class RevozevModelPickerPopover : public QFrame {
    Q_OBJECT
public:
    RevozevModelPickerPopover(RevozevService &service, std::optional<WorkerAssignment> current,
                              std::optional<WorkerAssignment> autoPick, bool allowAuto, QWidget *parent = nullptr);

    QString query() const;
    void setQuery(const QString &query);
    QLineEdit *searchField() const { return m_search; }
    QToolButton *closeButton() const { return m_close; }
    // The row of a model ("cli/model"), of Auto ("auto"), or null when it is not shown.
    QAbstractButton *row(const QString &id) const;
    bool showsNoResult() const;

Q_SIGNALS:
    void picked(const std::optional<WorkerAssignment> &assignment);
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    void choose(const std::optional<WorkerAssignment> &assignment);

    RevozevService &m_service;
    std::optional<WorkerAssignment> m_current;
    std::optional<WorkerAssignment> m_auto;
    bool m_allowAuto;
    QLineEdit *m_search;
    QToolButton *m_close;
    QScrollArea *m_scroll;
    QWidget *m_list = nullptr;
    QLabel *m_noResult = nullptr;
    QHash<QString, QAbstractButton *> m_rows;
};

// A compact chip naming an assignment (or Auto, or no agent); a click opens the picker. The
// chip stores nothing: the host shows what it holds and stores what `picked` reports (none
// for Auto).
class RevozevModelPickerChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit RevozevModelPickerChip(RevozevService &service, QWidget *parent = nullptr);

    void setAssignment(const std::optional<WorkerAssignment> &current, const std::optional<WorkerAssignment> &autoPick,
                       bool allowAuto);
    const std::optional<WorkerAssignment> &current() const { return m_current; }
    // The chip's texts as drawn, for a reader: "Auto", the label, or "No agent".
    QString text() const;
    // The same as the chip's width lets it paint them: a narrow chip gives part of its label up.
    QString paintedText() const;
    RevozevModelPickerPopover *popover() const { return m_popover; }
    void present();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // "CLI · model" as it fits `room`: whole, else the model alone (the icon names the CLI),
    // cut at its end when even that is too wide.
    static QString fitted(const QString &label, const QFontMetrics &metrics, int room);

Q_SIGNALS:
    void picked(const std::optional<WorkerAssignment> &assignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Auto's word, then the label with its icon, as shown.
    struct Content {
        bool autoWord = false;
        std::optional<WorkerAssignment> shown;  // drawn with its icon
        bool primary = false;                   // the label in primary text, else secondary
        bool none = false;                      // "No agent" in red
    };
    Content content() const;
    // Where the texts go: from the left edge, up to `right`.
    double textRight() const { return width() - 6 - 8 - 4; }

    RevozevService &m_service;
    std::optional<WorkerAssignment> m_current;
    std::optional<WorkerAssignment> m_auto;
    bool m_allowAuto = true;
    HoverFade *m_hover;
    QPointer<RevozevModelPickerPopover> m_popover;
};

} // namespace kavrit
