#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kavrit::test {

// What the layout check compares: every text a user sees under a root widget, where it is
// drawn, and the faults found: a text cut by its own box or a container, a text leaving its
// pane, two texts on one spot.
class LayoutCheck {
public:
    struct Text {
        QWidget *widget;
        QString text;
        QRect rect;   // in the root's coordinates, clipped by the scroll areas it sits in
    };

    // `pane` names the ancestor a text must stay inside (for example a pane view);
    // `counts` leaves out widgets the check must not read as text (custom painted ones).
    explicit LayoutCheck(QWidget *root, std::function<bool(const QWidget *)> pane = {},
                         std::function<bool(const QWidget *)> counts = {})
        : m_root(root), m_isPane(std::move(pane)), m_counts(std::move(counts))
    {
        collect();
        overlaps();
    }

    const std::vector<Text> &texts() const { return m_texts; }
    const QStringList &faults() const { return m_faults; }

    // Where a widget draws its text, in its own coordinates; nullopt when it shows none.
    static std::optional<QRect> textRect(const QWidget *w)
    {
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            if (label->text().trimmed().isEmpty())
                return std::nullopt;
            const QRect cr = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                            -label->margin());
            QSize need;
            if (label->wordWrap()) {
                const int chrome = label->height() - cr.height();
                need = QSize(cr.width(), label->heightForWidth(label->width()) - chrome);
            } else if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
                QTextDocument doc;
                doc.setDefaultFont(label->font());
                doc.setDocumentMargin(0);
                doc.setHtml(label->text());
                need = doc.size().toSize();
            } else {
                need = label->fontMetrics().size(0, label->text());
            }
            return QStyle::alignedRect(label->layoutDirection(), label->alignment(), need, cr);
        }
        if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
            const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            if (shown.isEmpty())
                return std::nullopt;
            // A line edit elides its placeholder and scrolls its text: neither leaves the box.
            const QRect cr = edit->contentsRect().adjusted(2, 0, -2, 0);
            const QSize need(std::min(cr.width(), edit->fontMetrics().horizontalAdvance(shown)),
                             edit->fontMetrics().height());
            return QStyle::alignedRect(edit->layoutDirection(), edit->alignment(), need, cr);
        }
        const QAbstractScrollArea *area = qobject_cast<const QTextEdit *>(w);
        QString placeholder;
        bool empty = false;
        double margin = 0;
        if (const auto *text = qobject_cast<const QTextEdit *>(w)) {
            placeholder = text->placeholderText();
            empty = text->document()->isEmpty();
            margin = text->document()->documentMargin();
        } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w)) {
            area = plain;
            placeholder = plain->placeholderText();
            empty = plain->document()->isEmpty();
            margin = plain->document()->documentMargin();
        }
        if (area) {
            if (!empty || placeholder.isEmpty())
                return std::nullopt;
            // The placeholder wraps in the viewport, inside the document's margin.
            const QRect port = area->viewport()->geometry();
            const QRect inner = port.adjusted(int(margin), int(margin), -int(margin), -int(margin));
            const QRect drawn = w->fontMetrics().boundingRect(QRect(inner.topLeft(), QSize(inner.width(), 10000)),
                                                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                                              placeholder);
            return QRect(inner.topLeft(), QSize(std::min(drawn.width(), inner.width()), drawn.height()));
        }
        if (const auto *combo = qobject_cast<const QComboBox *>(w); combo && !combo->isEditable()) {
            if (combo->currentText().trimmed().isEmpty())
                return std::nullopt;
            // The current choice is drawn in the field beside the arrow, and must fit there.
            const QRect field = comboField(combo);
            const QSize need = combo->fontMetrics().size(Qt::TextSingleLine, combo->currentText());
            const QRect drawn = QStyle::alignedRect(combo->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, need, field);
            if (need.width() <= field.width())
                return drawn;
            // Past the field: reported as leaving the box, as far as it goes past the field.
            return drawn.adjusted(0, 0, combo->width() - field.right() - 1, 0);
        }
        if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (button->text().trimmed().isEmpty())
                return std::nullopt;
            QString plain = button->text();
            plain.remove(QLatin1Char('&'));
            const QSize need = button->fontMetrics().size(Qt::TextSingleLine, plain);
            return QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, need, button->rect());
        }
        return std::nullopt;
    }

private:
    static QRect comboField(const QComboBox *combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    }

    static QString describe(const QWidget *w)
    {
        const QString name = w->objectName();
        return QString::fromLatin1(w->metaObject()->className()) + (name.isEmpty() ? QString() : QLatin1Char('#') + name);
    }

    static QString quoteOf(const QString &text) { return QLatin1Char('"') + text.left(40) + QLatin1Char('"'); }

    void collect()
    {
        for (QWidget *w : m_root->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(m_root) || !w->isVisible() || w->window() != m_root->window())
                continue;
            if (m_counts && !m_counts(w))
                continue;
            const auto own = textRect(w);
            if (!own)
                continue;
            QString text;
            if (const auto *l = qobject_cast<const QLabel *>(w))
                text = l->text();
            else if (const auto *e = qobject_cast<const QLineEdit *>(w))
                text = e->text().isEmpty() ? e->placeholderText() : e->text();
            else if (const auto *t = qobject_cast<const QTextEdit *>(w))
                text = t->placeholderText();
            else if (const auto *p = qobject_cast<const QPlainTextEdit *>(w))
                text = p->placeholderText();
            else if (const auto *b = qobject_cast<const QAbstractButton *>(w))
                text = b->text();
            else if (const auto *c = qobject_cast<const QComboBox *>(w))
                text = c->currentText();
            check(w, text, *own);
        }
    }

    // Walks up from the widget: its own box and every container must hold the text, but a
    // scroll area's viewport, which clips what lies beyond its edge by design.
    void check(QWidget *w, const QString &text, QRect rect)
    {
        if (!w->rect().contains(rect)) {
            m_faults << QStringLiteral("%1 %2 does not fit its box (%3x%4 needs %5x%6)")
                            .arg(describe(w), quoteOf(text))
                            .arg(w->width())
                            .arg(w->height())
                            .arg(rect.right() + 1 - std::min(0, rect.left()))
                            .arg(rect.bottom() + 1 - std::min(0, rect.top()));
            rect = rect.intersected(w->rect());
        }
        QWidget *frame = w;   // the widget whose coordinates the rectangle is in
        while (frame != m_root && frame->parentWidget()) {
            QWidget *parent = frame->parentWidget();
            rect.translate(frame->pos());
            frame = parent;
            auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget());
            if (area && area->viewport() == parent) {
                rect = rect.intersected(parent->rect());
            } else if (!rect.isEmpty() && !parent->rect().contains(rect)) {
                m_faults << QStringLiteral("%1 %2 is cut by %3").arg(describe(w), quoteOf(text), describe(parent));
                rect = rect.intersected(parent->rect());
            }
            if (m_isPane && m_isPane(parent))
                break;
        }
        if (rect.isEmpty())
            return;
        const QPoint offset = frame->mapTo(frame->window(), QPoint(0, 0)) - m_root->mapTo(m_root->window(), QPoint(0, 0));
        m_texts.push_back({w, text, rect.translated(offset)});
    }

    void overlaps()
    {
        for (size_t i = 0; i < m_texts.size(); ++i)
            for (size_t j = i + 1; j < m_texts.size(); ++j) {
                const Text &a = m_texts[i];
                const Text &b = m_texts[j];
                if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                    continue;
                const QRect both = a.rect.intersected(b.rect);
                if (both.width() > 1 && both.height() > 1)
                    m_faults << QStringLiteral("%1 %2 overlaps %3 %4")
                                    .arg(describe(a.widget), quoteOf(a.text), describe(b.widget), quoteOf(b.text));
            }
    }

    QWidget *m_root;
    std::function<bool(const QWidget *)> m_isPane;
    std::function<bool(const QWidget *)> m_counts;
    std::vector<Text> m_texts;
    QStringList m_faults;
};

} // namespace kavrit::test
