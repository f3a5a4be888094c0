// A small undo manager: named steps on an undo and a redo stack. Each registration outside
// an open group is one step; registrations inside beginUndoGrouping()/endUndoGrouping()
// join one step. Performing a step runs its handlers (newest first) while the manager
// collects what they register into the one step on the opposite stack, under the name the
// handlers set (else the performed step's name). A new registration that is neither an
// undo nor a redo clears the redo stack. Main thread only.
//
// Shaped so that a QUndoStack can drive it: `changed` fires after every change of the
// stacks or of a name, and undo()/redo()/canUndo()/undoActionName() answer its questions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::store {

class QTR_SHARED2_EXPORT UndoManager {
public:
    using Handler = std::function<void()>;

    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Adds a handler for `target` to the current step (opening one when none is open).
    void registerUndo(const void* target, Handler handler);
    // Names the step being built, else the newest step on the stack registrations go to.
    void setActionName(const std::string& name);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return groupingLevel_; }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    std::string undoActionName() const;
    std::string redoActionName() const;
    std::size_t undoCount() const { return undoStack_.size(); }
    std::size_t redoCount() const { return redoStack_.size(); }
    // Names of the undo steps, oldest first (and of the redo steps, next redo last).
    std::vector<std::string> undoNames() const;
    std::vector<std::string> redoNames() const;

    void undo();
    void redo();
    void removeAllActions();
    void removeAllActions(const void* target);

    std::string description() const;

    std::function<void()> changed;

private:
    struct Entry {
        const void* target;
        Handler handler;
    };
    struct Step {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Step>& registrationStack();
    void perform(std::vector<Step>& from, bool asRedo);
    void notify();

    std::vector<Step> undoStack_;
    std::vector<Step> redoStack_;
    int groupingLevel_ = 0;
    bool groupOpen_ = false;  // the newest step of the registration stack still takes entries
    bool undoing_ = false;
    bool redoing_ = false;
    bool collecting_ = false;  // an undo or redo is gathering its inverse step
};

}  // namespace qtr::store
