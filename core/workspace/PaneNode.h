#pragma once

#include "core/workspace/PaneAxis.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The split tree of one surface: each leaf is a pane showing at most one content id (a session
// or an embedded surface; the store decides which), each split divides its area along an axis
// in the given shares. A value: every edit returns a new tree and leaves the receiver alone.
//
// Invariants kept by every operation: node ids are unique within a tree, and a split has one
// fraction per child (the factory and the decoder give equal shares when the counts differ).
// Edits never leave a split of one child; a decoded tree may hold one.
class PaneNode
{
public:
    enum class Case { leaf, split };

    // An empty leaf with a fresh id (the tree of a surface that has none stored).
    PaneNode();

    static PaneNode leaf(const QUuid &id, const std::optional<QUuid> &sessionID = std::nullopt);
    // Fractions that are not one per child are replaced by equal shares 1/n.
    static PaneNode split(const QUuid &id, PaneAxis axis, std::vector<PaneNode> children,
                          std::vector<double> fractions);

    // Presets: every call builds a new tree with fresh ids, every leaf empty, shares 0.5/0.5.
    static PaneNode single();
    static PaneNode twoColumns();
    static PaneNode twoRows();
    static PaneNode onePlusTwo();   // a leaf left, two rows right
    static PaneNode grid();         // leaves depth first: top left, top right, bottom left, bottom right

    // Case and payload.
    Case nodeCase() const { return m_case; }
    bool isLeaf() const { return m_case == Case::leaf; }
    bool isSplit() const { return m_case == Case::split; }
    const QUuid &id() const { return m_id; }
    const std::optional<QUuid> &sessionID() const { return m_sessionID; }   // a leaf's content
    PaneAxis axis() const { return m_axis; }                                // splits only
    const std::vector<PaneNode> &children() const { return m_children; }    // empty for a leaf
    const std::vector<double> &fractions() const { return m_fractions; }    // empty for a leaf

    // Queries; depth first means a split stands for its children in order.
    std::vector<QUuid> leafIDs() const;
    std::vector<QUuid> contentIDs() const;                    // listed once per showing leaf
    std::vector<QUuid> sessionIDs() const { return contentIDs(); }
    std::optional<QUuid> contentID(const QUuid &ofLeaf) const;
    std::optional<QUuid> sessionID(const QUuid &ofLeaf) const { return contentID(ofLeaf); }
    std::optional<QUuid> firstEmptyLeafID() const;
    // First leaf, depth first, showing the content; also serves as `leafID(showing:)`.
    std::optional<QUuid> leafID(const QUuid &showingContent) const;

    // Edits.
    PaneNode assigningContent(const std::optional<QUuid> &content, const QUuid &toLeaf) const;
    PaneNode assigning(const std::optional<QUuid> &content, const QUuid &toLeaf) const
    {
        return assigningContent(content, toLeaf);
    }
    PaneNode clearing(const QUuid &session) const;
    PaneNode splitting(const QUuid &leaf, PaneAxis axis) const;
    PaneNode inserting(const QUuid &session, const QUuid &asLeaf, const QUuid &nextTo, PaneAxis axis,
                       bool before) const;
    // None when nothing is left. Every split's shares are renormalised, also when T is absent.
    std::optional<PaneNode> removing(const QUuid &leaf) const;
    // Stores the values unchanged; a count mismatch leaves the tree unchanged.
    PaneNode updatingFractions(const QUuid &ofSplit, const std::vector<double> &to) const;

    // Size of a leaf when the whole tree fills `in`, with dividers and minimum pane sizes.
    std::optional<QSizeF> size(const QUuid &ofLeaf, const QSizeF &in) const;

    // Copies with fresh ids for every node, same shape and shares. Leaves keep their content
    // only when it is in `preserving`; the empty-set form is the template of a saved layout.
    PaneNode templateCopy() const;
    PaneNode templateCopy(const QSet<QUuid> &preserving) const;

    bool operator==(const PaneNode &other) const;

private:
    struct Bare {};
    // No fresh id: factories set every field, and a random id per rebuilt node is costly.
    explicit PaneNode(Bare) {}

    Case m_case = Case::leaf;
    QUuid m_id;
    std::optional<QUuid> m_sessionID;
    PaneAxis m_axis = PaneAxis::horizontal;
    std::vector<PaneNode> m_children;
    std::vector<double> m_fractions;
};

// {"leaf": {"id", "sessionID"?}} or {"split": {"id", "axis", "children", "fractions"}}.
QJsonObject toJson(const PaneNode &node);
// None on a missing required key, a malformed UUID, an unknown axis or a wrong value type.
// Missing or miscounted fractions become equal shares.
std::optional<PaneNode> paneNodeFromJson(const QJsonValue &json);

} // namespace kavrit
