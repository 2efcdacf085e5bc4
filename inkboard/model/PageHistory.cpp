// PageHistory: the edit log behind undo and redo (see PageHistory.h).
#include "PageHistory.h"

#include "GraphicsItem.h"

namespace inkboard {

PageHistory::PageHistory() = default;

std::size_t PageHistory::stepEnd(int k) const
{
    // The newest step has no next start, so its edits end where the pending ones begin.
    return static_cast<std::size_t>(k) < stepStarts_.size() ? stepStarts_[static_cast<std::size_t>(k)] : committedEnd_;
}

void PageHistory::record(Op op, GraphicsItem* item, std::size_t index)
{
    edits_.push_back({item, static_cast<std::uint32_t>(index), op});
}

void PageHistory::apply(List& list, const Edit& e)
{
    if (e.op == Op::append)
        list.push_back(e.item);
    else
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(e.index));
}

void PageHistory::revert(List& list, const Edit& e)
{
    if (e.op == Op::append)
        list.pop_back();
    else
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(e.index), e.item);
}

void PageHistory::append(List& list, GraphicsItem* item)
{
    // The recorded index is the one the item lands at. Reverting pops from the back, which holds
    // because edits are always undone newest first.
    record(Op::append, item, list.size());
    list.push_back(item);
}

void PageHistory::erase(List& list, std::size_t index)
{
    // Both the erased pointer and its index are kept, so reverting can insert the item back at
    // that position.
    record(Op::erase, list[index], index);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

void PageHistory::clear(List& list)
{
    // From the back, so that undoing puts each item back at its own place.
    while (!list.empty()) erase(list, list.size() - 1);
}

void PageHistory::snapshot()
{
    // The redo tail goes; the pending edits, which follow it in the log, move up.
    const std::size_t tailBegin = stepEnd(undoIndex_);
    // A tail exists only after an undo. Say step 1 holds A at [0,1) and step 2 holds B at [1,2);
    // undo to 1, then append C as a pending edit. tailBegin is 1, edits become [A, C], stepStarts
    // becomes [0,1], committedEnd 2 and undoIndex 2.
    if (tailBegin < committedEnd_) {
        edits_.erase(edits_.begin() + static_cast<std::ptrdiff_t>(tailBegin),
                     edits_.begin() + static_cast<std::ptrdiff_t>(committedEnd_));
    }
    stepStarts_.resize(static_cast<std::size_t>(undoIndex_));
    stepStarts_.push_back(static_cast<std::uint32_t>(tailBegin));
    committedEnd_ = edits_.size();
    ++undoIndex_;
}

void PageHistory::revertPending(List& list)
{
    while (edits_.size() > committedEnd_) {
        revert(list, edits_.back());
        edits_.pop_back();
    }
}

bool PageHistory::undo(List& list)
{
    if (!canUndo()) return false;
    // The pending edits are reverted first, which brings the list back to snapshot undoIndex_;
    // then step undoIndex_ is reverted, newest edit first.
    revertPending(list);
    for (std::size_t i = stepEnd(undoIndex_); i > stepBegin(undoIndex_); --i) revert(list, edits_[i - 1]);
    --undoIndex_;
    return true;
}

bool PageHistory::redo(List& list)
{
    if (!canRedo()) return false;
    revertPending(list);
    ++undoIndex_;
    // The next step is applied oldest edit first, the order in which its edits were recorded.
    for (std::size_t i = stepBegin(undoIndex_); i < stepEnd(undoIndex_); ++i) apply(list, edits_[i]);
    return true;
}

}  // namespace inkboard
