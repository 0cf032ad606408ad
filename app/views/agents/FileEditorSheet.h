#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace kavrit {

class DrawnButton;

// A file the configuration page opens in the editor.
struct EditableFile {
    QString id;     // the file's path
    QString path;
    QString title;
    bool operator==(const EditableFile &) const = default;
};

// A small modal editor for a memory or settings file: loads it as UTF-8 text, saves it
// atomically. A file that is not UTF-8 opens read-only with a warning and is never saved.
class FileEditorSheet : public QDialog {
    Q_OBJECT
public:
    explicit FileEditorSheet(EditableFile file, QWidget *parent = nullptr);

    const EditableFile &file() const { return m_file; }
    QString text() const;
    void setText(const QString &text);
    bool readOnly() const { return m_readOnly; }
    bool savedFlash() const { return m_savedFlash; }
    // False (and nothing written) when the file is read-only here or the write failed.
    bool save();
    void load();

Q_SIGNALS:
    void savedFlashChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSavedFlash(bool shown);

    EditableFile m_file;
    bool m_loaded = false;
    bool m_readOnly = false;
    bool m_savedFlash = false;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_saved = nullptr;
    QLabel *m_warning = nullptr;
    DrawnButton *m_save = nullptr;
};

} // namespace kavrit
