#pragma once

#include "core/shell/HexColor.h"
#include "core/shell/SessionModels.h"

#include <QFrame>

#include <optional>

class QLabel;
class QLineEdit;

namespace kavrit {

class SpectrumColorPicker;

// The popover in which a project is renamed and recoloured: a name row, the ten preset
// swatches and a custom swatch that opens the spectrum picker, and the folder path. It shows
// the project's current values (setCurrentProject) and signals every edit; the owner applies
// them. The name is signalled on Return (which also closes it) and again whenever it closes.
class ProjectEditPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 234;

    explicit ProjectEditPopover(const Project &project, QWidget *parent = nullptr);

    // Shows it as a popup below `anchor` (a click outside or Escape closes it).
    void popUp(QWidget *anchor);

    // The project's latest value; none when it has gone (the created value stands in).
    void setCurrentProject(const std::optional<Project> &current);
    const Project &currentProject() const { return m_current; }

    QString name() const;
    QLineEdit *nameField() const { return m_name; }
    bool spectrumOpen() const { return m_spectrumOpen; }
    void setSpectrumOpen(bool open);
    SpectrumColorPicker *spectrum() const { return m_picker; }
    // The preset swatch shown selected, if any.
    std::optional<int> selectedPreset() const;
    // Runs what a click on preset `index` does.
    void selectPreset(int index);

    // The spectrum values from the project's colour (left alone when its text does not parse).
    void loadSpectrumFromProject();

Q_SIGNALS:
    void renameRequested(const QUuid &project, const QString &name);
    void presetChosen(const QUuid &project, int index);
    void customColorChosen(const QUuid &project, const QString &hex, bool persist);

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applySpectrum(bool persist);
    void refreshView();
    void retranslate();

    Project m_current;
    QWidget *m_chip;
    QLineEdit *m_name;
    QLabel *m_colorLabel;
    QList<QWidget *> m_presets;
    QWidget *m_custom;
    SpectrumColorPicker *m_picker;
    QLabel *m_path;
    bool m_spectrumOpen = false;
    Hsb m_hsb{0, 0.8, 0.9};
};

} // namespace kavrit
