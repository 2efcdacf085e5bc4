// PageHistory: the undo and redo history of one page, kept as a log of the
// edits between its snapshots instead of a copy of the item list per
// snapshot, so a step costs what changed, not the size of the page. Moving
// to a snapshot replays edits backwards or forwards and gives exactly the
// list that snapshot held.
#pragma once

#include <cstdint>
#include <vector>

namespace inkboard {

class GraphicsItem;

class PageHistory {
public:
    using List = std::vector<GraphicsItem*>;

    PageHistory();

    // Edits of the list since the last snapshot; the history records them as they happen.
    void append(List& list, GraphicsItem* item);
    void erase(List& list, std::size_t index);
    void clear(List& list);

    // Drops the redo tail and makes the present list the newest snapshot.
    void snapshot();
    // Replace the list with the previous / next snapshot; false at the ends.
    bool undo(List& list);
    bool redo(List& list);

    bool canUndo() const { return undoIndex_ > 0; }
    bool canRedo() const { return undoIndex_ + 1 < snapshotCount(); }
    int undoIndex() const { return undoIndex_; }
    int snapshotCount() const { return static_cast<int>(stepStarts_.size()) + 1; }

private:
    enum class Op : std::uint32_t { append, erase };
    struct Edit {
        GraphicsItem* item;
        std::uint32_t index;
        Op op;
    };

    void record(Op op, GraphicsItem* item, std::size_t index);
    static void apply(List& list, const Edit& e);
    static void revert(List& list, const Edit& e);
    void revertPending(List& list);
    // Edits of step k (the step into snapshot k, k >= 1): [begin, end).
    std::size_t stepBegin(int k) const { return stepStarts_[static_cast<std::size_t>(k - 1)]; }
    std::size_t stepEnd(int k) const;

    std::vector<Edit> edits_;              // every step's edits, oldest first, then the pending ones
    std::vector<std::uint32_t> stepStarts_;  // where each step's edits begin in edits_
    std::size_t committedEnd_ = 0;         // edits_ up to here belong to steps
    int undoIndex_ = 0;                    // the snapshot the list was last equal to
};

}  // namespace inkboard
