#include "QTRShared2/Store/UndoManager.h"

#include <fmt/format.h>

namespace qtr::store {

std::vector<UndoManager::Step>& UndoManager::registrationStack() { return undoing_ ? redoStack_ : undoStack_; }

void UndoManager::registerUndo(const void* target, Handler handler) {
    auto& stack = registrationStack();
    const bool joins = (collecting_ || groupingLevel_ > 0) && groupOpen_ && !stack.empty();
    if (!joins) {
        if (!undoing_ && !redoing_) redoStack_.clear();
        stack.push_back(Step{});
        groupOpen_ = collecting_ || groupingLevel_ > 0;
    }
    stack.back().entries.push_back(Entry{target, std::move(handler)});
    notify();
}

void UndoManager::setActionName(const std::string& name) {
    auto& stack = registrationStack();
    if (stack.empty()) return;
    stack.back().name = name;
    notify();
}

void UndoManager::beginUndoGrouping() {
    if (groupingLevel_++ == 0 && !collecting_) groupOpen_ = false;
}

void UndoManager::endUndoGrouping() {
    if (groupingLevel_ == 0) return;
    if (--groupingLevel_ == 0 && !collecting_) groupOpen_ = false;
}

std::string UndoManager::undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
std::string UndoManager::redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }

std::vector<std::string> UndoManager::undoNames() const {
    std::vector<std::string> names;
    for (const auto& s : undoStack_) names.push_back(s.name);
    return names;
}
std::vector<std::string> UndoManager::redoNames() const {
    std::vector<std::string> names;
    for (const auto& s : redoStack_) names.push_back(s.name);
    return names;
}

void UndoManager::perform(std::vector<Step>& from, bool asRedo) {
    if (from.empty() || undoing_ || redoing_) return;
    Step step = std::move(from.back());
    from.pop_back();
    auto& to = asRedo ? undoStack_ : redoStack_;
    const std::size_t before = to.size();
    (asRedo ? redoing_ : undoing_) = true;
    collecting_ = true;
    groupOpen_ = false;
    for (auto it = step.entries.rbegin(); it != step.entries.rend(); ++it) it->handler();
    collecting_ = false;
    groupOpen_ = false;
    (asRedo ? redoing_ : undoing_) = false;
    if (to.size() > before && to.back().name.empty()) to.back().name = step.name;
    notify();
}

void UndoManager::undo() { perform(undoStack_, false); }
void UndoManager::redo() { perform(redoStack_, true); }

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    groupOpen_ = false;
    notify();
}

void UndoManager::removeAllActions(const void* target) {
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& s : *stack) std::erase_if(s.entries, [&](const Entry& e) { return e.target == target; });
        std::erase_if(*stack, [](const Step& s) { return s.entries.empty(); });
    }
    notify();
}

std::string UndoManager::description() const {
    return fmt::format("UndoManager(undo: {}, redo: {})", undoStack_.size(), redoStack_.size());
}

void UndoManager::notify() {
    if (changed) changed();
}

}  // namespace qtr::store
