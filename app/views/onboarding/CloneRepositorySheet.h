#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavrit {

class ElidedLabel;
class InlineErrorStrip;
class SmallSpinner;
class WelcomeContext;

// Clones a git repository into a chosen folder (the home folder unless changed) and opens it
// as a project. A failure stays on the sheet with git's own words; a success closes it.
class CloneRepositorySheet : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder, starting in the given one; absent when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(QWidget *parent, const QString &start)>;

    static constexpr int sheetWidth = 460;

    explicit CloneRepositorySheet(WelcomeContext &context, QWidget *parent = nullptr);

    // The open panel by default; tests answer in its place.
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

    void setRemote(const QString &remote);
    void setParentFolder(const QString &folder);
    QString remote() const;
    QString parentFolder() const { return m_parent; }
    bool canClone() const;
    bool isWorking() const { return m_working; }
    std::optional<QString> failure() const { return m_failure; }
    // Where the clone will go, the home folder written "~".
    QString targetLabel() const;

    void clone();
    void chooseFolder();

    QLineEdit *addressField() const { return m_address; }
    QPushButton *cloneButton() const { return m_clone; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *folderButton() const { return m_folder; }

public Q_SLOTS:
    // Escape too waits for a running clone: closed mid-way, the folder would be made with no
    // project to show it.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    WelcomeContext &m_context;
    FolderChooser m_chooser;
    QString m_parent;
    bool m_working = false;
    std::optional<QString> m_failure;
    QLineEdit *m_address;
    QPushButton *m_folder;
    ElidedLabel *m_target;
    InlineErrorStrip *m_strip;
    QLabel *m_details;
    QPushButton *m_cancel;
    QPushButton *m_clone;
    SmallSpinner *m_spinner;
};

// The home folder written "~": the path itself, or "~/" and the rest below it.
QString homeRelativePath(const QString &path, const QString &home);

} // namespace kavrit
