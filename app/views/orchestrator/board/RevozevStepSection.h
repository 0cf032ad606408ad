#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QHash>
#include <QSet>

class QLabel;

namespace kavrit {

// Cards side by side in cells of 236 to 320 points, as many to a row as fit, 8 apart.
class RevozevCardGrid : public QWidget {
    Q_OBJECT
public:
    explicit RevozevCardGrid(QWidget *parent = nullptr);
    void setCards(const QList<QWidget *> &cards);
    const QList<QWidget *> &cards() const { return m_cards; }
    // Columns and cell width for a width.
    static std::pair<int, double> columns(double width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget *> m_cards;
};

// One wave as a numbered step: badge and connector on the left, the header and the wave's
// cards on the right. Cards are kept by block id.
class RevozevStepSection : public QWidget {
    Q_OBJECT
public:
    struct Input {
        int index = 0;
        QList<RevozevBlock> wave;
        bool editable = false;
        bool isLast = false;
        QSet<QString> criticalIDs;
        std::optional<QString> selection;
        int offset = 0;
    };

    RevozevStepSection(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setInput(const Input &input, const RevozevRunState &run, const QDateTime &now);
    void setNow(const QDateTime &now);

    QString titleText() const;
    QString countText() const;
    QString statusText() const;
    QString badgeText() const;  // the number, or "✓" for a clean wave
    RevozevTaskCard *card(const QString &blockID) const { return m_cards.value(blockID); }
    QList<RevozevTaskCard *> orderedCards() const;

Q_SIGNALS:
    // The card's block was picked; the selection toggles when it was already the one.
    void selectRequested(const QString &blockID);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RevozevBoardContext m_context;
    Input m_input;
    RevozevWaveStatus m_status;
    QLabel *m_title;
    QLabel *m_count;
    QLabel *m_statusLabel;
    RevozevCardGrid *m_grid;
    QHash<QString, RevozevTaskCard *> m_cards;
};

} // namespace kavrit
