// Polygon triangulation: an ear splitter that cuts at the leftmost corner, then Delaunay edge
// flips that never leave the polygon.
#include "mathlib/triangulation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <set>
#include <unordered_map>
#include <utility>

#include "mathlib/matrix3.h"
#include "mathlib/vector2.h"

namespace mathlib {

namespace {

Vector2 pointAt(const double* points, int index) { return Vector2(points + 2 * index); }

thread_local unsigned long long cornerTests = 0;

// One splitter step on a sub-polygon of k >= 4 indices: either emits the ear at the leftmost
// corner and leaves the rest in `rest`, or cuts along a diagonal into `first` and `second`.
// Returns the number of pieces left to split (1 or 2).
int splitStep(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& list,
              std::vector<int>& first, std::vector<int>& second) {
    const int k = int(list.size());
    cornerTests += 2 * unsigned(k);
    int i = 0;
    Vector2 cur = pointAt(points, list[0]);
    for (int j = 1; j < k; ++j) {
        const Vector2 p = pointAt(points, list[size_t(j)]);
        if (p.x < cur.x || (p.x == cur.x && p.y < cur.y)) {
            cur = p;
            i = j;
        }
    }
    const int iPrev = (i - 1 + k) % k, iNext = (i + 1) % k;
    const Vector2 prev = pointAt(points, list[size_t(iPrev)]);
    const Vector2 next = pointAt(points, list[size_t(iNext)]);
    const double s = cross(next - cur, prev - next) < 0.0 ? -1.0 : 1.0;
    const Vector2 n1 = perpendicular(cur - prev) * s;
    const Vector2 n2 = perpendicular(next - cur) * s;
    const Vector2 n3 = perpendicular(prev - next) * s;

    int b = -1;
    double best = -1.0;
    for (int j = 2; j <= k - 2; ++j) {
        const int pos = (i + j) % k;
        const Vector2 p = pointAt(points, list[size_t(pos)]);
        if (p == prev || p == cur || p == next) continue;
        const double d3 = dot(n3, p - next);
        if (dot(n1, p - cur) >= 0.0 && dot(n2, p - cur) >= 0.0 && d3 >= 0.0 && d3 > best) {
            best = d3;
            b = pos;
        }
    }

    auto take = [&](std::vector<int>& out, int m, int start) {
        out.resize(size_t(m));
        for (int j = 0; j < m; ++j) out[size_t(j)] = list[size_t((start + j) % k)];
    };
    if (b >= 0) {
        const int m = (b - i + k) % k;
        take(first, m + 1, i);
        take(second, k - m + 1, b);
        return 2;
    }
    result.push_back({list[size_t(i)], list[size_t(iNext)], list[size_t(iPrev)]});
    take(first, k - 1, i + 1);
    return 1;
}

// The splitter over an explicit work stack: the pieces come out in the order a depth-first
// recursion would emit them, without a stack depth that grows with the corner count.
void splitAll(std::vector<std::vector<int>>& result, const double* points, std::vector<int> start) {
    std::vector<std::vector<int>> work;
    work.push_back(std::move(start));
    std::vector<int> first, second;
    while (!work.empty()) {
        std::vector<int> list = std::move(work.back());
        work.pop_back();
        for (;;) {
            if (list.size() <= 3) {
                result.push_back(list);
                break;
            }
            const int pieces = splitStep(result, points, list, first, second);
            if (pieces == 2) work.push_back(second);  // split after the first piece is done
            list.swap(first);
        }
    }
}

// ---- the same splitter on large polygons
//
// Each step of the plain splitter scans the whole sub-polygon twice (its leftmost corner, the
// corners inside the ear) and copies it: quadratic in the corner count. This one gives the same
// triangles in the same order with linked corners, an ordered set per sub-polygon for the leftmost
// corner, and a 2D tree of the corners for the ear test.
//
// Every sub-polygon lists its corners in the cyclic order of the first list, so a corner's place
// in its sub-polygon follows from its place in the first list (its label): the first-met rules of
// the plain splitter become "smallest label distance from the start", whatever the scan order.

class LinkedSplitter {
public:
    // `points` indexed by indices[label]; labels are positions in `indices`.
    LinkedSplitter(const double* points, const std::vector<int>& indices) : points_(points) {
        const int n = int(indices.size());
        labelCount_ = n;
        nodes_.reserve(size_t(2 * n));
        for (int j = 0; j < n; ++j) nodes_.push_back(Node{indices[size_t(j)], j, (j + n - 1) % n, (j + 1) % n, 0, -1, false});
        buildTree();
    }

    // True when the points are finite, so that the grid finds every corner inside an ear.
    static bool suits(const double* points, const std::vector<int>& indices) {
        for (int index : indices)
            if (!std::isfinite(points[2 * index]) || !std::isfinite(points[2 * index + 1])) return false;
        return true;
    }

    void run(std::vector<std::vector<int>>& result) {
        sets_.emplace_back(NodeOrder{this});
        for (int j = 0; j < int(nodes_.size()); ++j) sets_[0].insert(j);
        struct Piece {
            int start, size, set;
        };
        std::vector<Piece> work{{0, int(nodes_.size()), 0}};
        while (!work.empty()) {
            Piece piece = work.back();
            work.pop_back();
            for (;;) {
                if (piece.size <= 3) {
                    std::vector<int> list;
                    list.reserve(size_t(piece.size));
                    for (int j = 0, v = piece.start; j < piece.size; ++j, v = nodes_[size_t(v)].next) {
                        list.push_back(nodes_[size_t(v)].point);
                        remove(v);
                    }
                    result.push_back(std::move(list));
                    sets_[size_t(piece.set)].clear();
                    break;
                }
                const int cur = leftmost(piece.set, piece.start);
                const int b = earCorner(cur, piece.size, piece.set);
                if (b < 0) {
                    Node& c = nodes_[size_t(cur)];
                    result.push_back({c.point, nodes_[size_t(c.next)].point, nodes_[size_t(c.prev)].point});
                    nodes_[size_t(c.prev)].next = c.next;
                    nodes_[size_t(c.next)].prev = c.prev;
                    remove(cur);
                    sets_[size_t(piece.set)].erase(cur);
                    piece.start = c.next;
                    --piece.size;
                    continue;
                }
                const int m = placeOf(cur, b, piece.size);
                Piece second = split(cur, b, m, piece);
                work.push_back(second);  // split after the first piece is done
            }
        }
    }

private:
    struct Node {
        int point, label, prev, next, piece;
        int copyNext;  // next copy of the same first-list corner (the first node heads the chain), or -1
        bool removed;
    };
    // Orders a sub-polygon's corners for the leftmost search: x, then y, then label.
    struct NodeOrder {
        const LinkedSplitter* owner;
        bool operator()(int a, int b) const {
            const Vector2 p = owner->at(a), q = owner->at(b);
            if (p.x != q.x) return p.x < q.x;
            if (p.y != q.y) return p.y < q.y;
            return owner->nodes_[size_t(a)].label < owner->nodes_[size_t(b)].label;
        }
    };

    Vector2 at(int node) const { return pointAt(points_, nodes_[size_t(node)].point); }
    // Place of `node` in a sub-polygon that starts at `from`.
    int distance(int from, int node) const {
        const int d = nodes_[size_t(node)].label - nodes_[size_t(from)].label;
        return d < 0 ? d + labelCount_ : d;
    }

    // The place of b in the sub-polygon of k corners that starts at cur: labels tell the order of
    // corners, not how many lie between. Walked from both sides, so the cost is that of the
    // smaller piece of the cut.
    int placeOf(int cur, int b, int k) const {
        for (int forward = cur, backward = cur, j = 0; j <= k; ++j) {
            if (forward == b) return j;
            if (backward == b) return k - j;
            forward = nodes_[size_t(forward)].next;
            backward = nodes_[size_t(backward)].prev;
        }
        return -1;  // not reached: b is a corner of the sub-polygon
    }

    // The lowest x, then lowest y; of full ties the first from the start.
    int leftmost(int set, int start) {
        const std::set<int, NodeOrder>& order = sets_[size_t(set)];
        const int first = *order.begin();
        const Vector2 p = at(first);
        // Of the corners at p, the first whose label is at or after the start's, else the first.
        const auto tie = order.upper_bound(first);
        if (tie == order.end() || !(at(*tie) == p)) return first;
        int best = first;
        for (auto it = order.begin(); it != order.end() && at(*it) == p; ++it)
            if (distance(start, *it) < distance(start, best)) best = *it;
        return best;
    }

    // A static 2D tree over the first-list corners (copies made by cuts hang off their corner's
    // chain), each tree node with the box of its corners and how many live nodes it holds: an ear's
    // box query visits only subtrees that reach into the box and still hold live corners, where a
    // uniform grid walked every cell of a tall thin ear's box (n^1.5 on a circle).
    struct TreeNode {
        double lo[2], hi[2];
        int begin, end;   // range of order_
        int live;         // live nodes (corners and their copies) below
        int parent;
        int left;         // first of the two children (the second follows it), -1 for a leaf
    };
    static constexpr int kLeafCorners = 8;

    void buildTree() {
        const int n = labelCount_;
        order_.resize(size_t(n));
        for (int j = 0; j < n; ++j) order_[size_t(j)] = j;
        leafOf_.assign(size_t(n), -1);
        tree_.clear();
        tree_.reserve(size_t(4 * (n / kLeafCorners + 1)));
        tree_.push_back(TreeNode{{0, 0}, {0, 0}, 0, n, n, -1, -1});
        std::vector<int> stack{0};
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            TreeNode node = tree_[size_t(t)];
            double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
            for (int j = node.begin; j < node.end; ++j)
                for (int a = 0; a < 2; ++a) {
                    const double c = points_[2 * nodes_[size_t(order_[size_t(j)])].point + a];
                    lo[a] = std::min(lo[a], c);
                    hi[a] = std::max(hi[a], c);
                }
            for (int a = 0; a < 2; ++a) {
                tree_[size_t(t)].lo[a] = lo[a];
                tree_[size_t(t)].hi[a] = hi[a];
            }
            if (t == 0) extent_ = std::max(hi[0] - lo[0], hi[1] - lo[1]);
            if (node.end - node.begin <= kLeafCorners) {
                for (int j = node.begin; j < node.end; ++j) leafOf_[size_t(order_[size_t(j)])] = t;
                continue;
            }
            const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
            const int mid = node.begin + (node.end - node.begin) / 2;
            std::nth_element(order_.begin() + node.begin, order_.begin() + mid, order_.begin() + node.end,
                             [&](int u, int v) {
                                 return points_[2 * nodes_[size_t(u)].point + axis] <
                                        points_[2 * nodes_[size_t(v)].point + axis];
                             });
            const int left = int(tree_.size());
            tree_[size_t(t)].left = left;
            tree_.push_back(TreeNode{{0, 0}, {0, 0}, node.begin, mid, mid - node.begin, t, -1});
            tree_.push_back(TreeNode{{0, 0}, {0, 0}, mid, node.end, node.end - mid, t, -1});
            stack.push_back(left + 1);
            stack.push_back(left);
        }
    }
    // The largest dot(n, p - c) over the tree node's box.
    static double reach(const TreeNode& t, const Vector2& n, const Vector2& c) {
        const double x = n.x >= 0.0 ? t.hi[0] : t.lo[0];
        const double y = n.y >= 0.0 ? t.hi[1] : t.lo[1];
        return n.x * (x - c.x) + n.y * (y - c.y);
    }
    // True when every point of the tree node's box lies beyond the padded side of the half-plane
    // dot(n, p - c) >= 0 that the ear test asks for (the pad dwarfs the rounding of the test).
    static bool outside(const TreeNode& t, const Vector2& n, const Vector2& c, double pad) {
        return reach(t, n, c) < -pad * (std::fabs(n.x) + std::fabs(n.y));
    }
    // The first-list corner a node copies (itself for a first-list node).
    int originOf(int v) const { return nodes_[size_t(v)].label; }
    void countLive(int origin, int change) {
        for (int t = leafOf_[size_t(origin)]; t >= 0; t = tree_[size_t(t)].parent) tree_[size_t(t)].live += change;
    }
    void addCopy(int copy) {
        const int origin = originOf(copy);
        nodes_[size_t(copy)].copyNext = nodes_[size_t(origin)].copyNext;
        nodes_[size_t(origin)].copyNext = copy;
        countLive(origin, +1);
    }
    void remove(int v) {
        nodes_[size_t(v)].removed = true;
        countLive(originOf(v), -1);
    }

    // The inside corner farthest from prev-next (the plain splitter's rule), or -1.
    int earCorner(int cur, int k, int set) {
        const Node& c = nodes_[size_t(cur)];
        const int prevNode = c.prev, nextNode = c.next;
        const Vector2 pc = at(cur), prev = at(prevNode), next = at(nextNode);
        const double s = cross(next - pc, prev - next) < 0.0 ? -1.0 : 1.0;
        const Vector2 n1 = perpendicular(pc - prev) * s;
        const Vector2 n2 = perpendicular(next - pc) * s;
        const Vector2 n3 = perpendicular(prev - next) * s;
        int b = -1, bAt = 0;
        double best = -1.0;
        auto consider = [&](int v) {
            const Vector2 p = at(v);
            if (p == prev || p == pc || p == next) return;
            const double d3 = dot(n3, p - next);
            if (dot(n1, p - pc) >= 0.0 && dot(n2, p - pc) >= 0.0 && d3 >= 0.0) {
                const int place = distance(cur, v);
                if (d3 > best || (d3 == best && place < bAt)) {
                    best = d3;
                    b = v;
                    bAt = place;
                }
            }
        };
        // A nearly flat ear lets rounding admit corners far outside its box: those are scanned whole.
        const double area = std::fabs(cross(next - pc, prev - next));
        const double longest =
            std::max({lengthSquared(next - pc), lengthSquared(prev - next), lengthSquared(pc - prev)});
        if (!(area > 1e-7 * longest)) {
            cornerTests += unsigned(k);
            for (int j = 2, v = nodes_[size_t(nextNode)].next; j <= k - 2; ++j, v = nodes_[size_t(v)].next) consider(v);
            return b;
        }
        const double pad = 1e-6 * extent_;
        const double lo[2] = {std::min({pc.x, prev.x, next.x}) - pad, std::min({pc.y, prev.y, next.y}) - pad};
        const double hi[2] = {std::max({pc.x, prev.x, next.x}) + pad, std::max({pc.y, prev.y, next.y}) + pad};
        const double margin = pad * (std::fabs(n3.x) + std::fabs(n3.y));
        std::vector<int>& stack = queryStack_;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const TreeNode& t = tree_[size_t(stack.back())];
            stack.pop_back();
            ++cornerTests;
            if (t.live == 0 || t.hi[0] < lo[0] || t.lo[0] > hi[0] || t.hi[1] < lo[1] || t.lo[1] > hi[1]) continue;
            if (outside(t, n1, pc, pad) || outside(t, n2, pc, pad) || outside(t, n3, next, pad)) continue;
            // Nothing in the box can reach the best distance from prev-next found so far (a corner
            // that ties it may still win by its place, so the margin keeps those).
            if (b >= 0 && reach(t, n3, next) + margin < best) continue;
            if (t.left >= 0) {
                // The child that reaches farther first, so that the best is found early.
                const bool leftFirst = reach(tree_[size_t(t.left)], n3, next) >= reach(tree_[size_t(t.left) + 1], n3, next);
                stack.push_back(leftFirst ? t.left + 1 : t.left);
                stack.push_back(leftFirst ? t.left : t.left + 1);
                continue;
            }
            for (int j = t.begin; j < t.end; ++j) {
                const int origin = order_[size_t(j)];
                const Vector2 p = at(origin);
                if (p.x < lo[0] || p.x > hi[0] || p.y < lo[1] || p.y > hi[1]) continue;
                for (int v = origin; v >= 0; v = nodes_[size_t(v)].copyNext) {
                    ++cornerTests;
                    const Node& node = nodes_[size_t(v)];
                    if (node.removed || node.piece != set || v == cur || v == prevNode || v == nextNode) continue;
                    consider(v);
                }
            }
        }
        return b;
    }

    // Cuts along cur-b: the first piece is cur .. b, the second b .. cur (each end copied into the
    // other piece). The smaller piece moves to a new set. Returns the second piece; `piece` becomes
    // the first.
    template <class Piece>
    Piece split(int cur, int b, int m, Piece& piece) {
        const int k = piece.size;
        const int curCopy = int(nodes_.size());
        nodes_.push_back(nodes_[size_t(cur)]);
        const int bCopy = int(nodes_.size());
        nodes_.push_back(nodes_[size_t(b)]);
        // First: cur .. b.prev, bCopy. Second: b .. cur.prev, curCopy.
        const int curPrev = nodes_[size_t(cur)].prev, bPrev = nodes_[size_t(b)].prev;
        nodes_[size_t(bPrev)].next = bCopy;
        nodes_[size_t(bCopy)].prev = bPrev;
        nodes_[size_t(bCopy)].next = cur;
        nodes_[size_t(cur)].prev = bCopy;
        nodes_[size_t(curPrev)].next = curCopy;
        nodes_[size_t(curCopy)].prev = curPrev;
        nodes_[size_t(curCopy)].next = b;
        nodes_[size_t(b)].prev = curCopy;
        addCopy(curCopy);
        addCopy(bCopy);

        Piece first{cur, m + 1, piece.set}, second{b, k - m + 1, piece.set};
        Piece& moved = first.size <= second.size ? first : second;
        const int newSet = int(sets_.size());
        sets_.emplace_back(NodeOrder{this});
        std::set<int, NodeOrder>& from = sets_[size_t(piece.set)];
        std::set<int, NodeOrder>& to = sets_.back();
        const int movedCopy = &moved == &first ? bCopy : curCopy;
        for (int j = 0, v = moved.start; j < moved.size; ++j, v = nodes_[size_t(v)].next) {
            if (v != movedCopy) from.erase(v);
            nodes_[size_t(v)].piece = newSet;
            to.insert(v);
        }
        const int stayingCopy = movedCopy == bCopy ? curCopy : bCopy;
        nodes_[size_t(stayingCopy)].piece = piece.set;
        from.insert(stayingCopy);
        moved.set = newSet;
        piece = first;
        return second;
    }

    const double* points_;
    int labelCount_ = 0;
    std::vector<Node> nodes_;
    std::deque<std::set<int, NodeOrder>> sets_;  // by piece number; a deque keeps references valid
    std::vector<TreeNode> tree_;                 // the root first; a node's children side by side
    std::vector<int> order_;                     // first-list corners, grouped by tree leaf
    std::vector<int> leafOf_;                    // per first-list corner, its leaf
    std::vector<int> queryStack_;
    double extent_ = 0.0;
};

// Below this many corners the plain splitter's scans cost less than the linked splitter's sets.
constexpr size_t kLinkedSplitterCorners = 64;

void splitList(std::vector<std::vector<int>>& result, const double* points, std::vector<int> list) {
    if (list.size() < kLinkedSplitterCorners || !LinkedSplitter::suits(points, list)) {
        splitAll(result, points, std::move(list));
        return;
    }
    LinkedSplitter splitter(points, list);
    splitter.run(result);
}

// ---- flip pass

std::uint64_t edgeKey(int a, int b) {
    const std::uint32_t lo = std::uint32_t(a < b ? a : b), hi = std::uint32_t(a < b ? b : a);
    return (std::uint64_t(lo) << 32) | hi;
}

struct EdgeEntry {
    int a = 0, b = 0;           // as met first
    std::vector<int> triangles;  // positions in the result list, ascending
};

void addTriangle(EdgeEntry& e, int t) {
    e.triangles.insert(std::lower_bound(e.triangles.begin(), e.triangles.end(), t), t);
}
void removeTriangle(EdgeEntry& e, int t) {
    const auto it = std::lower_bound(e.triangles.begin(), e.triangles.end(), t);
    if (it != e.triangles.end() && *it == t) e.triangles.erase(it);
}

using EdgeMap = std::unordered_map<std::uint64_t, EdgeEntry>;

EdgeEntry& edgeAt(EdgeMap& map, int a, int b) {
    const auto inserted = map.try_emplace(edgeKey(a, b));
    if (inserted.second) {
        inserted.first->second.a = a;
        inserted.first->second.b = b;
    }
    return inserted.first->second;
}

// The in-circle determinant of d against the triangle (q0, q1, q2): the determinant (rule of
// Sarrus) of the rows (q1 - q0, |q1 - q0|^2), (q2 - q0, |q2 - q0|^2), (d - q0, |d - q0|^2); negative
// when d lies strictly inside the circle through a counter-clockwise triangle. Cocircular corners
// (rectangles, regular polygons) leave only rounding noise, so the sign, and with it the
// triangulation, depends on this exact order of operations.
double inCircleDeterminant(const Vector2& q0, const Vector2& q1, const Vector2& q2, const Vector2& d) {
    const Vector2 u = q1 - q0, v = q2 - q0, w = d - q0;
    return Matrix3(u.x, u.y, lengthSquared(u), v.x, v.y, lengthSquared(v), w.x, w.y, lengthSquared(w)).determinant();
}


int cornerOtherThan(const std::vector<int>& t, int a, int b) {
    for (int j = 0; j < 3; ++j)
        if (t[size_t(j)] != a && t[size_t(j)] != b) return j;
    return -1;
}

}  // namespace

unsigned long long splitterCornerTests() { return cornerTests; }

void splitIntoTriangles(std::vector<std::vector<int>>& result, int n, const double* points) {
    if (n < 4) {
        std::vector<int> list;
        for (int i = 0; i < n; ++i) list.push_back(i);
        result.push_back(list);
        return;
    }
    std::vector<int> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) list[size_t(i)] = i;
    splitList(result, points, std::move(list));
}

void splitPolygon(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& indices) {
    splitList(result, points, indices);
}

void splitSubPolygon(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& indices,
                     int m, int s) {
    const int k = int(indices.size());
    if (k == 0 || m <= 0) return;
    std::vector<int> list(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) list[size_t(j)] = indices[size_t((s + j) % k)];
    if (m <= 3)
        result.push_back(list);
    else
        splitList(result, points, std::move(list));
}

void flipToDelaunay(std::vector<std::vector<int>>& result, int n, const double* points) {
    if (n < 4) return;
    const int count = int(result.size());
    auto usable = [&](const std::vector<int>& t) {
        if (t.size() != 3) return false;
        for (int v : t)
            if (v < 0 || v >= n) return false;
        return true;
    };

    // The winding is taken from the first triangle that has one: a flat first ear says nothing.
    bool clockwise = false;
    for (const auto& t : result) {
        if (!usable(t)) continue;
        const Vector2 p0 = pointAt(points, t[0]);
        const double c = cross(pointAt(points, t[1]) - p0, pointAt(points, t[2]) - p0);
        if (c != 0.0) {
            clockwise = c < 0.0;
            break;
        }
    }

    EdgeMap map;
    map.reserve(size_t(count) * 2 + 8);
    for (int t = 0; t < count; ++t) {
        const auto& tri = result[size_t(t)];
        if (!usable(tri)) continue;
        for (int e = 0; e < 3; ++e) addTriangle(edgeAt(map, tri[size_t(e)], tri[size_t((e + 1) % 3)]), t);
    }

    // Interior edges in key order; the stack pops the last of them first.
    std::vector<std::uint64_t> interior;
    for (const auto& kv : map)
        if (kv.second.triangles.size() == 2) interior.push_back(kv.first);
    std::sort(interior.begin(), interior.end(),
              [](std::uint64_t x, std::uint64_t y) { return std::int64_t(x) < std::int64_t(y); });
    std::deque<std::pair<int, int>> stack;
    for (std::uint64_t key : interior) {
        const EdgeEntry& e = map[key];
        stack.emplace_back(e.a, e.b);
    }

    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const auto found = map.find(edgeKey(a, b));
        if (found == map.end() || found->second.triangles.size() < 2) continue;
        const int t1 = found->second.triangles[0], t2 = found->second.triangles[1];
        auto& tri1 = result[size_t(t1)];
        auto& tri2 = result[size_t(t2)];
        const int j1 = cornerOtherThan(tri1, a, b), j2 = cornerOtherThan(tri2, a, b);
        if (j1 < 0 || j2 < 0) continue;
        const int c = tri1[size_t(j1)], d = tri2[size_t(j2)];

        double det = inCircleDeterminant(pointAt(points, tri1[0]), pointAt(points, tri1[1]),
                                         pointAt(points, tri1[2]), pointAt(points, d));
        if (clockwise) det = -det;
        if (!(det < 0.0)) continue;
        if (map.count(edgeKey(c, d))) continue;

        EdgeEntry& cd = edgeAt(map, c, d);
        cd.triangles = {t1 < t2 ? t1 : t2, t1 < t2 ? t2 : t1};
        map.erase(edgeKey(a, b));

        const int x1 = tri1[size_t((j1 + 1) % 3)], y1 = tri1[size_t((j1 + 2) % 3)];
        tri1[size_t((j1 + 1) % 3)] = d;
        if (auto it = map.find(edgeKey(c, x1)); it != map.end()) removeTriangle(it->second, t1);
        addTriangle(edgeAt(map, y1, d), t1);

        const int x2 = tri2[size_t((j2 + 1) % 3)], y2 = tri2[size_t((j2 + 2) % 3)];
        tri2[size_t((j2 + 1) % 3)] = c;
        if (auto it = map.find(edgeKey(d, x2)); it != map.end()) removeTriangle(it->second, t2);
        addTriangle(edgeAt(map, y2, c), t2);

        stack.emplace_back(c, a);
        stack.emplace_back(c, b);
        stack.emplace_back(d, a);
        stack.emplace_back(d, b);
    }
}

void triangulatePolygon(std::vector<std::vector<int>>& result, int n, const double* points) {
    // Triangulated apart and appended, so that entries already in the list never take part in
    // the flips of this polygon.
    std::vector<std::vector<int>> local;
    splitIntoTriangles(local, n, points);
    flipToDelaunay(local, n, points);
    result.insert(result.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
}

}  // namespace mathlib
