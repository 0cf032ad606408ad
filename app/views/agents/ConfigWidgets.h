#pragma once

#include "core/agents/InstalledSkill.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace kavrit {

class DrawnButton;

// One quick setting: a label and a wrapping row of chips, one per value. Picking the
// selected chip again hands none, which removes the setting.
class OptionRow : public QWidget {
    Q_OBJECT
public:
    OptionRow(const QString &label, const QStringList &options, const std::optional<QString> &current,
              QWidget *parent = nullptr);
    const QList<DrawnButton *> &chips() const { return m_chips; }
    // The chip's value, or none when it is the selected one.
    static std::optional<QString> pickOf(const QString &option, const std::optional<QString> &current);

Q_SIGNALS:
    void picked(const std::optional<QString> &value);

private:
    QList<DrawnButton *> m_chips;
};

// Opens the file manager on a folder: the desktop's file manager service, else the folder.
void revealInFileManager(const QString &folder);

// One installed skill: name, description (more of it while hovered) and a reveal button.
class SkillRow : public QWidget {
    Q_OBJECT
public:
    explicit SkillRow(InstalledSkill skill, QWidget *parent = nullptr);
    const InstalledSkill &skill() const { return m_skill; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int descriptionLines() const { return m_hovering ? 4 : 1; }
    InstalledSkill m_skill;
    bool m_hovering = false;
    DrawnButton *m_reveal = nullptr;
};

// The installed skills: a search field and the skills grouped by origin under headers that
// open and close.
class SkillsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SkillsPanel(QWidget *parent = nullptr);
    void setSkills(const std::vector<InstalledSkill> &skills);
    void setQuery(const QString &query);
    const QString &query() const { return m_query; }
    void toggleGroup(const QString &group);
    bool isExpanded(const QString &group) const;
    static QString groupLabel(const QString &group);
    // What is shown: the message (empty for none) and the headers in order.
    QString message() const;
    QStringList headers() const;
    QList<SkillRow *> rows() const;

private:
    void rebuild();

    std::vector<InstalledSkill> m_skills;
    QString m_query;
    QSet<QString> m_expanded;
    QLineEdit *m_search = nullptr;
    DrawnButton *m_clear = nullptr;
    QWidget *m_body = nullptr;
    QString m_message;
    QStringList m_headers;
};

} // namespace kavrit
