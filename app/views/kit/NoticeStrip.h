#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class NoticeBoard;
class NoticeRow;

// The main window's one strip of notices: a row per notice on the board (its text, the file
// it names, a button that opens that file's folder, a button that dismisses it), hidden
// while the board is empty. Rows are kept by notice id; texts follow the language.
class NoticeStrip : public QWidget {
    Q_OBJECT
public:
    explicit NoticeStrip(NoticeBoard &board, QWidget *parent = nullptr);

    // Room kept free at the two ends of the rows (the window's floating toggles), at least the
    // strip's own margin.
    void setTitlebarInsets(double leading, double trailing);
    // The row of a notice, while it is shown.
    NoticeRow *row(const QString &id) const { return m_rows.value(id); }

private:
    void sync();

    NoticeBoard &m_board;
    QVBoxLayout *m_column;
    QHash<QString, NoticeRow *> m_rows;
};

// One notice: glyph, text, "Show in File Manager" when it names a file, and a close button.
class NoticeRow : public QWidget {
    Q_OBJECT
public:
    NoticeRow(const QString &id, QWidget *parent = nullptr);

    void present(const QString &text, const QString &file);
    QString text() const;
    const QString &file() const { return m_file; }
    // What the two buttons do.
    void openFolder() const;
    QWidget *folderButton() const { return m_folder; }
    QWidget *dismissButton() const { return m_dismiss; }

Q_SIGNALS:
    void dismissed(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();

    QString m_id;
    QString m_file;
    QLabel *m_text;
    QLabel *m_folderLabel;
    QWidget *m_folder;
    QWidget *m_dismiss;
};

} // namespace kavrit
