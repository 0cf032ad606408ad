/*
 * Implements the pane tree, in which a leaf may show one content id and a split divides its length
 * among children by share. Editing methods are const and return rebuilt trees that keep the ids of
 * untouched leaves, so callers can go on addressing leaves by id. Lookups go through findLeaf,
 * content changes through mapLeaves, and both splitting and inserting through placingBeside.
 * Splits are built by PaneNode::split, which keeps one share per child; code that indexes the
 * shares relies on that. The JSON functions write and read the same tree.
 */
#include "core/workspace/PaneNode.h"

#include "core/workspace/PaneMetrics.h"
#include "core/base/WorkspaceJson.h"

#include <QJsonArray>

#include <algorithm>

namespace kavrit {

namespace {

std::vector<double> equalShares(std::size_t count)
{
    return std::vector<double>(count, count == 0 ? 0.0 : 1.0 / static_cast<double>(count));
}

// Index of the first direct child that is a leaf with the given id.
std::optional<std::size_t> leafChildIndex(const std::vector<PaneNode> &children, const QUuid &id)
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].isLeaf() && children[i].id() == id)
            return i;
    }
    return std::nullopt;
}

void collectLeaves(const PaneNode &node, std::vector<QUuid> &out)
{
    // Leaves are visited depth first in child order, so a row is listed left to right and a column
    // top to bottom. filledLayout and the tie order in splitForNewContent depend on this.
    if (node.isLeaf()) {
        out.push_back(node.id());
        return;
    }
    for (const PaneNode &child : node.children())
        collectLeaves(child, out);
}

void collectContents(const PaneNode &node, std::vector<QUuid> &out)
{
    if (node.isLeaf()) {
        if (node.sessionID())
            out.push_back(*node.sessionID());
        return;
    }
    for (const PaneNode &child : node.children())
        collectContents(child, out);
}

// First leaf, depth first, for which the predicate holds.
template <typename Predicate>
const PaneNode *findLeaf(const PaneNode &node, const Predicate &predicate)
{
    // The result points into the searched tree, so it must not outlive that tree or be kept across
    // a change to it.
    if (node.isLeaf())
        return predicate(node) ? &node : nullptr;
    for (const PaneNode &child : node.children()) {
        if (const PaneNode *found = findLeaf(child, predicate))
            return found;
    }
    return nullptr;
}

// Rebuilds the tree with every leaf replaced by `transform(leaf)`; splits keep id, axis, shares.
template <typename Transform>
PaneNode mapLeaves(const PaneNode &node, const Transform &transform)
{
    if (node.isLeaf())
        return transform(node);
    std::vector<PaneNode> children;
    children.reserve(node.children().size());
    for (const PaneNode &child : node.children())
        children.push_back(mapLeaves(child, transform));
    return PaneNode::split(node.id(), node.axis(), std::move(children), node.fractions());
}

// Shared by splitting and inserting: puts `fresh` beside leaf `target` along `axis`.
PaneNode placingBeside(const PaneNode &node, const QUuid &target, PaneAxis axis, const PaneNode &fresh,
                       bool before)
{
    // Reached when the target is the whole tree or when its parent runs along the other axis. The
    // leaf keeps its id inside a new split, which takes over the leaf's place and, as the parent's
    // fractions are copied unchanged, its share.
    if (node.isLeaf()) {
        if (node.id() != target)
            return node;
        std::vector<PaneNode> pair = before ? std::vector<PaneNode>{fresh, node} : std::vector<PaneNode>{node, fresh};
        return PaneNode::split(QUuid::createUuid(), axis, std::move(pair), {0.5, 0.5});
    }
    // A split already on this axis gains a sibling instead of a nested split. The target gives up
    // half of its share: splitting the second child of {0.5, 0.5} gives {0.5, 0.25, 0.25}, and the
    // other panes keep theirs.
    if (node.axis() == axis) {
        if (const auto index = leafChildIndex(node.children(), target)) {
            std::vector<PaneNode> children = node.children();
            std::vector<double> fractions = node.fractions();
            const double half = fractions[*index] / 2;
            fractions[*index] = half;
            const std::size_t at = before ? *index : *index + 1;
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), fresh);
            fractions.insert(fractions.begin() + static_cast<std::ptrdiff_t>(at), half);
            return PaneNode::split(node.id(), node.axis(), std::move(children), std::move(fractions));
        }
    }
    std::vector<PaneNode> children;
    children.reserve(node.children().size());
    for (const PaneNode &child : node.children())
        children.push_back(placingBeside(child, target, axis, fresh, before));
    return PaneNode::split(node.id(), node.axis(), std::move(children), node.fractions());
}

// Narrows the area on the way down: along the split axis a child gets its computed length, across
// it the full extent. A horizontal split of 1201 by 800 with two equal shares has 1200 left after
// the divider, so each child is 600 by 800.
std::optional<QSizeF> sizeOfLeaf(const PaneNode &node, const QUuid &target, const QSizeF &area)
{
    if (node.isLeaf())
        return node.id() == target ? std::optional<QSizeF>(area) : std::nullopt;
    const auto &children = node.children();
    const std::size_t n = children.size();
    // Without this return, n - 1 below would wrap around, as n is unsigned.
    if (n == 0)
        return std::nullopt;
    const bool horizontal = node.axis() == PaneAxis::horizontal;
    const double length = horizontal ? area.width() : area.height();
    const double usable = std::max(0.0, length - static_cast<double>(n - 1) * PaneMetrics::dividerThickness);
    const std::vector<double> shares = node.fractions().size() == n ? node.fractions() : equalShares(n);
    const std::vector<double> lengths = PaneMetrics::sizes(
        shares, usable, horizontal ? PaneMetrics::minWidth : PaneMetrics::minHeight);
    for (std::size_t i = 0; i < n; ++i) {
        const QSizeF childArea = horizontal ? QSizeF(lengths[i], area.height()) : QSizeF(area.width(), lengths[i]);
        if (auto found = sizeOfLeaf(children[i], target, childArea))
            return found;
    }
    return std::nullopt;
}

PaneNode copyWithFreshIDs(const PaneNode &node, const QSet<QUuid> &preserving)
{
    if (node.isLeaf()) {
        const auto &content = node.sessionID();
        // Content survives only when it is in preserving, so an empty set empties the leaves of
        // the copy.
        return PaneNode::leaf(QUuid::createUuid(),
                              content && preserving.contains(*content) ? content : std::nullopt);
    }
    std::vector<PaneNode> children;
    children.reserve(node.children().size());
    for (const PaneNode &child : node.children())
        children.push_back(copyWithFreshIDs(child, preserving));
    return PaneNode::split(QUuid::createUuid(), node.axis(), std::move(children), node.fractions());
}

PaneNode emptyLeaf()
{
    return PaneNode::leaf(QUuid::createUuid());
}

PaneNode halves(PaneAxis axis, PaneNode first, PaneNode second)
{
    return PaneNode::split(QUuid::createUuid(), axis, {std::move(first), std::move(second)}, {0.5, 0.5});
}

} // namespace

PaneNode::PaneNode()
    : m_id(QUuid::createUuid())
{
}

PaneNode PaneNode::leaf(const QUuid &id, const std::optional<QUuid> &sessionID)
{
    // m_case is set in split but not here, so a Bare node has to start out as a leaf.
    PaneNode node{Bare{}};
    node.m_id = id;
    node.m_sessionID = sessionID;
    return node;
}

PaneNode PaneNode::split(const QUuid &id, PaneAxis axis, std::vector<PaneNode> children,
                         std::vector<double> fractions)
{
    PaneNode node{Bare{}};
    node.m_case = Case::split;
    node.m_id = id;
    node.m_axis = axis;
    // Runs before the children are moved out, as it needs their count. Only the number of shares
    // is checked; their values and their sum are taken as given.
    if (fractions.size() != children.size())
        fractions = equalShares(children.size());
    node.m_children = std::move(children);
    node.m_fractions = std::move(fractions);
    return node;
}

PaneNode PaneNode::single()
{
    return emptyLeaf();
}

PaneNode PaneNode::twoColumns()
{
    return halves(PaneAxis::horizontal, emptyLeaf(), emptyLeaf());
}

PaneNode PaneNode::twoRows()
{
    return halves(PaneAxis::vertical, emptyLeaf(), emptyLeaf());
}

PaneNode PaneNode::onePlusTwo()
{
    return halves(PaneAxis::horizontal, emptyLeaf(), twoRows());
}

PaneNode PaneNode::grid()
{
    // Two rows of two columns, so the leaf order is top left, top right, bottom left, bottom
    // right.
    return halves(PaneAxis::vertical, twoColumns(), twoColumns());
}

std::vector<QUuid> PaneNode::leafIDs() const
{
    std::vector<QUuid> ids;
    collectLeaves(*this, ids);
    return ids;
}

std::vector<QUuid> PaneNode::contentIDs() const
{
    std::vector<QUuid> ids;
    collectContents(*this, ids);
    return ids;
}

std::optional<QUuid> PaneNode::contentID(const QUuid &ofLeaf) const
{
    const PaneNode *leaf = findLeaf(*this, [&](const PaneNode &n) { return n.id() == ofLeaf; });
    return leaf ? leaf->sessionID() : std::nullopt;
}

std::optional<QUuid> PaneNode::firstEmptyLeafID() const
{
    const PaneNode *leaf = findLeaf(*this, [](const PaneNode &n) { return !n.sessionID(); });
    return leaf ? std::optional<QUuid>(leaf->id()) : std::nullopt;
}

std::optional<QUuid> PaneNode::leafID(const QUuid &showingContent) const
{
    // An empty leaf does not match, because an optional without a value is unequal to any id.
    const PaneNode *leaf = findLeaf(*this, [&](const PaneNode &n) { return n.sessionID() == showingContent; });
    return leaf ? std::optional<QUuid>(leaf->id()) : std::nullopt;
}

// Passing nullopt empties the leaf. Other leaves are not searched for the same content, so a
// caller that moves content has to change its old leaf too, as placing does.
PaneNode PaneNode::assigningContent(const std::optional<QUuid> &content, const QUuid &toLeaf) const
{
    return mapLeaves(*this, [&](const PaneNode &leaf) {
        return leaf.id() == toLeaf ? PaneNode::leaf(leaf.id(), content) : leaf;
    });
}

// Empties each leaf that shows the session but keeps the leaves, their ids and the split shares;
// removing is what changes the shape.
PaneNode PaneNode::clearing(const QUuid &session) const
{
    return mapLeaves(*this, [&](const PaneNode &leaf) {
        return leaf.sessionID() == session ? PaneNode::leaf(leaf.id()) : leaf;
    });
}

PaneNode PaneNode::splitting(const QUuid &leaf, PaneAxis axis) const
{
    return placingBeside(*this, leaf, axis, emptyLeaf(), false);
}

PaneNode PaneNode::inserting(const QUuid &session, const QUuid &asLeaf, const QUuid &nextTo, PaneAxis axis,
                             bool before) const
{
    return placingBeside(*this, nextTo, axis, PaneNode::leaf(asLeaf, session), before);
}

// nullopt means that nothing is left, not that the leaf is missing: an unknown id keeps the leaves
// as they are.
std::optional<PaneNode> PaneNode::removing(const QUuid &leaf) const
{
    if (isLeaf())
        return m_id == leaf ? std::nullopt : std::optional<PaneNode>(*this);

    std::vector<PaneNode> children;
    std::vector<double> shares;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (auto kept = m_children[i].removing(leaf)) {
            children.push_back(std::move(*kept));
            shares.push_back(m_fractions[i]);
        }
    }
    if (children.empty())
        return std::nullopt;
    // A split with one child left is replaced by that child, so the split's id disappears and a
    // later updatingFractions with that id changes nothing.
    if (children.size() == 1)
        return std::move(children.front());
    double sum = 0;
    for (double share : shares)
        sum += share;
    // Rescales the remaining shares to add up to 1: removing the first of {0.5, 0.25, 0.25} leaves
    // {0.5, 0.5}. The lower limit prevents a division by zero when the remaining shares are all
    // zero.
    sum = std::max(sum, 0.0001);
    for (double &share : shares)
        share /= sum;
    return PaneNode::split(m_id, m_axis, std::move(children), std::move(shares));
}

PaneNode PaneNode::updatingFractions(const QUuid &ofSplit, const std::vector<double> &to) const
{
    if (isLeaf())
        return *this;
    // A list of the wrong length is ignored here instead of reaching split, which would reset the
    // shares to equal ones.
    if (m_id == ofSplit && m_children.size() == to.size())
        return PaneNode::split(m_id, m_axis, m_children, to);
    std::vector<PaneNode> children;
    children.reserve(m_children.size());
    for (const PaneNode &child : m_children)
        children.push_back(child.updatingFractions(ofSplit, to));
    return PaneNode::split(m_id, m_axis, std::move(children), m_fractions);
}

std::optional<QSizeF> PaneNode::size(const QUuid &ofLeaf, const QSizeF &in) const
{
    return sizeOfLeaf(*this, ofLeaf, in);
}

PaneNode PaneNode::templateCopy() const
{
    return copyWithFreshIDs(*this, {});
}

PaneNode PaneNode::templateCopy(const QSet<QUuid> &preserving) const
{
    return copyWithFreshIDs(*this, preserving);
}

bool PaneNode::operator==(const PaneNode &other) const
{
    if (m_case != other.m_case || m_id != other.m_id)
        return false;
    if (m_case == Case::leaf)
        return m_sessionID == other.m_sessionID;
    // Shares are compared exactly, so two trees whose shares differ only by rounding count as
    // different.
    return m_axis == other.m_axis && m_fractions == other.m_fractions && m_children == other.m_children;
}

// Each node becomes an object with a single key, "leaf" or "split", whose value holds the fields.
// An empty leaf has no "sessionID" at all.
QJsonObject toJson(const PaneNode &node)
{
    QJsonObject payload;
    payload.insert(u"id", WorkspaceJson::uuidText(node.id()));
    if (node.isLeaf()) {
        if (node.sessionID())
            payload.insert(u"sessionID", WorkspaceJson::uuidText(*node.sessionID()));
        return QJsonObject{{QStringLiteral("leaf"), payload}};
    }
    payload.insert(u"axis", PaneAxes::toRaw(node.axis()));
    QJsonArray children;
    for (const PaneNode &child : node.children())
        children.append(toJson(child));
    payload.insert(u"children", children);
    QJsonArray fractions;
    for (double share : node.fractions())
        fractions.append(share);
    payload.insert(u"fractions", fractions);
    return QJsonObject{{QStringLiteral("split"), payload}};
}

// Reads the form toJson writes. One bad node at any depth makes the whole tree fail, as nullopt is
// passed up through each level.
std::optional<PaneNode> paneNodeFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();

    if (object.contains(u"leaf")) {
        const QJsonValue payloadValue = object.value(u"leaf");
        if (!payloadValue.isObject())
            return std::nullopt;
        const QJsonObject payload = payloadValue.toObject();
        const auto id = WorkspaceJson::uuidFromJson(payload.value(u"id"));
        if (!id)
            return std::nullopt;
        std::optional<QUuid> content;
        if (!WorkspaceJson::readOptionalUuid(payload.value(u"sessionID"), content))
            return std::nullopt;
        return PaneNode::leaf(*id, content);
    }

    const QJsonValue payloadValue = object.value(u"split");
    if (!payloadValue.isObject())
        return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();
    const auto id = WorkspaceJson::uuidFromJson(payload.value(u"id"));
    const QJsonValue axisValue = payload.value(u"axis");
    const auto axis = axisValue.isString() ? PaneAxes::fromRaw(axisValue.toString()) : std::nullopt;
    const QJsonValue childrenValue = payload.value(u"children");
    // An empty children array passes and gives a split without leaves, for which the size lookup
    // and removing return nullopt.
    if (!id || !axis || !childrenValue.isArray())
        return std::nullopt;

    std::vector<PaneNode> children;
    for (const QJsonValue &childValue : childrenValue.toArray()) {
        auto child = paneNodeFromJson(childValue);
        if (!child)
            return std::nullopt;
        children.push_back(std::move(*child));
    }

    std::vector<double> fractions;
    const QJsonValue fractionsValue = payload.value(u"fractions");
    // Absent fractions leave the vector empty, so a split with children gets equal shares; a value
    // of the wrong type rejects the node instead.
    if (!WorkspaceJson::isAbsent(fractionsValue)) {
        if (!fractionsValue.isArray())
            return std::nullopt;
        for (const QJsonValue &share : fractionsValue.toArray()) {
            if (!share.isDouble())
                return std::nullopt;
            fractions.push_back(share.toDouble());
        }
    }
    // split() gives equal shares when the count does not match.
    return PaneNode::split(*id, *axis, std::move(children), std::move(fractions));
}

} // namespace kavrit
