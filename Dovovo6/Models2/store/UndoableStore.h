// A store with whole-state undo: an undoable change is kept as the snapshot before it and
// the state after it, registered with the attached UndoManager as one named step. Undo and
// redo dispatch an UndoStateToSpecified that installs a snapshot, and each registers the
// inverse step.
//
//   auto token = store.createUndoToken();                    // one-step change
//   store.performUndoableDispatch(&action, "Rename Layer", token);
//   auto t = store.dispatchBeginUndoGroup();                 // a gesture
//   store.dispatch(move1); store.dispatch(move2);
//   store.dispatchEndUndoGroup("Move Layer", t);             // one step for the whole gesture
//
// The state type provides: emptyState(), momento(), a `participantState` map member,
// incrementUndoNumber(), undo_afterUndoBeforeStateUpdated(), description(), toJSON() and
// static fromJSON(). Everything here runs on the main executor; a dispatch from another
// thread is refused with an error line naming the caller.
//
// Tokens are checked when a step is closed: a token this store did not hand out since its
// history was last cleared (one read back from an older file, say) is refused, so an old
// snapshot can never be installed over newer edits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Extensions/JSONBase64.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

using ParticipantStateMap = std::map<std::string, std::string>;

// An object outside the state whose own state is saved with every snapshot.
class DOVOVO6_EXPORT UndoStateParticipant {
public:
    virtual ~UndoStateParticipant() = default;
    virtual std::string participantID() const = 0;
    virtual ParticipantStateMap participantUndoState() const = 0;
    virtual void restoreParticipantUndoState(const ParticipantStateMap& state) = 0;
    virtual std::string reflectingDescription() const { return "UndoStateParticipant(" + participantID() + ")"; }
};

// The action that undo and redo dispatch.
template <class State>
struct UndoStateToSpecified final : ActionOf<UndoStateToSpecified<State>> {
    State previous;
    State current;
    std::string actionName;
    std::string userPayload;
    bool isRedo = false;

    UndoStateToSpecified(State p, State c, std::string name, std::string payload, bool redo)
        : previous(std::move(p)), current(std::move(c)), actionName(std::move(name)),
          userPayload(std::move(payload)), isRedo(redo) {}
    std::string description() const override {
        return "UndoStateToSpecified(" + actionName + ": " + previous.description() + " -> " + current.description();
    }
};

template <class State>
class UndoableStore : public Store<State> {
    using Base = Store<State>;

public:
    using Reducer = typename Base::Reducer;
    using Middleware = typename Base::Middleware;
    using Filter = std::function<bool(const Action&)>;

    struct UndoToken {
        State state;
        std::string userPayload;
        // The number the store handed this token out under (0: none, as for a token read
        // back from its coded form). Not coded and not compared: it only lets the store
        // know its own tokens without coding their states.
        std::uint64_t issue = 0;

        friend bool operator==(const UndoToken& a, const UndoToken& b) {
            return a.state == b.state && a.userPayload == b.userPayload;
        }
        nlohmann::ordered_json toJSON() const {
            nlohmann::ordered_json o = nlohmann::ordered_json::object();
            o["state"] = state.toJSON();
            o["userPayload"] = userPayload;
            return o;
        }
        // Both keys required; throws what the state's decoding throws. `decoding` goes to
        // the state's decoder as it is (the application state's capture devices).
        template <class... Decoding>
        static UndoToken fromJSON(const nlohmann::ordered_json& j, const Decoding&... decoding) {
            if (!j.is_object() || !j.contains("state") || !j.contains("userPayload") ||
                !j.at("userPayload").is_string())
                throw std::invalid_argument("UndoToken needs \"state\" and \"userPayload\"");
            return UndoToken{State::fromJSON(j.at("state"), decoding...),
                             j.at("userPayload").template get<std::string>(), 0};
        }
    };

    struct StateWithUndoInfo {
        State state;
        bool isUndo = false;
        bool isRedo = false;
    };

    UndoableStore(Filter filter, Reducer reducer, std::optional<State> state, std::vector<Middleware> middleware = {})
        : Base(wrap(std::move(reducer)), std::move(state), std::move(middleware)),
          undoableActionFilter(std::move(filter)) {}
    UndoableStore(Reducer reducer, std::optional<State> state, std::vector<Middleware> middleware = {})
        : UndoableStore([](const Action&) { return true; }, std::move(reducer), std::move(state),
                        std::move(middleware)) {}
    ~UndoableStore() override {
        *alive_ = nullptr;
        if (undoManager_) undoManager_->removeAllActions(this);
    }

    Filter undoableActionFilter;
    qtr::rx::PassthroughSubject<StateWithUndoInfo> stateChangedWithUndo;
    qtr::rx::Publisher<State> undoRedoPerformed() const { return undoRedoPerformed_.publisher(); }

    void dispatch(const Action& action, std::source_location where = std::source_location::current()) override {
        if (!qtr::mainQueue().isCurrent()) {
            QTR_LOG_ERROR(storelog::state(),
                          "you MUST call state change from them main thread! {}:{} (refused: {})", where.file_name(),
                          where.line(), action.description());
            return;
        }
        Base::dispatch(action, where);
    }

    // --- Undo operations (main thread) ---

    UndoToken createUndoToken(const Action* action = nullptr, std::optional<std::string> actionName = std::nullopt,
                              std::string userPayload = {}) {
        std::vector<std::string> parts;
        if (action) parts.push_back("action: " + action->description());
        if (actionName) parts.push_back("undo actionName: " + *actionName);
        if (!userPayload.empty()) parts.push_back("userPayload: " + userPayload);
        if (!parts.empty()) QTR_LOG_DEBUG(storelog::undo(), "Creating an undo token for: {}", fmt::join(parts, ", "));
        State copy = this->getState();
        copy.incrementUndoNumber();
        copy.participantState = participantStates();
        this->publish(copy);
        UndoToken token{std::move(copy), std::move(userPayload), nextIssue()};
        // The state is coded once, here: only a token that comes back through its coded
        // form (a layer's pending operations carry it so) is checked by it.
        const auto print = fingerprint(token);
        issuedNumbers_.insert(token.issue);
        ++issuedPrints_[print];
        issueOrder_.emplace_back(token.issue, print);
        if (issueOrder_.size() > kRememberedTokens) {
            const auto [issue, oldPrint] = issueOrder_.front();
            issueOrder_.pop_front();
            issuedNumbers_.erase(issue);
            if (auto it = issuedPrints_.find(oldPrint); it != issuedPrints_.end() && --it->second == 0)
                issuedPrints_.erase(it);
        }
        return token;
    }

    UndoToken dispatchBeginUndoGroup(const Action* action = nullptr) {
        auto token = createUndoToken(action, std::nullopt, {});
        if (action) dispatch(*action);
        return token;
    }

    void dispatchEndUndoGroup(const std::string& actionName, const UndoToken& token) {
        QTR_LOG_VERBOSE(storelog::undo(), "Ending the undo using token state.");
        performUndoableDispatch(nullptr, actionName, token);
    }

    void performUndoableDispatch(const Action* action, const std::string& actionName, const UndoToken& token) {
        if (action && !undoableActionFilter(*action)) {
            dispatch(*action);
            return;
        }
        if (!wasIssuedHere(token)) {
            QTR_LOG_WARNING(storelog::undo(),
                            "Refusing undo step \"{}\": its token was not taken by this store since its history was "
                            "last cleared",
                            actionName);
            if (action) dispatch(*action);
            return;
        }
        if (action) {
            dispatch(*action);
            QTR_LOG_DEBUG(storelog::undo(), "Register undoable action: {} with actionName: {}", action->description(),
                          actionName);
        }
        recordUndoableAction(token.state, this->getState(), actionName, token.userPayload);
    }

    void recordUndoableAction(const State& previous, const State& current, const std::string& actionName,
                              const std::string& userPayload) {
        if (!undoManager_) return;
        const bool redoing = undoManager_->isRedoing();
        std::string kind = redoing ? "redo" : "undo";
        QTR_LOG_DEBUG(storelog::undo(), "Register {} to #:{} FROM #:{} for action: {}", kind, previous.description(),
                      current.description(), actionName);
        UndoStateToSpecified<State> step(previous, current, actionName, userPayload, redoing);
        std::weak_ptr<Store<State>*> weak = alive_;
        undoManager_->registerUndo(this, [weak, kind, step]() {
            auto self = weak.lock();
            if (!self || !*self) return;
            static_cast<UndoableStore*>(*self)->performStep(kind, step);
        });
        // Our manager names the step being built, so the name follows the registration.
        setUndoActionName(actionName);
    }

    void setUndoActionName(const std::string& actionName) {
        if (undoManager_) {
            undoManager_->setActionName(actionName);
        } else {
            QTR_LOG_WARNING(storelog::undo(), "Tried to set undo name: {} but no undoManager", actionName);
        }
    }

    // Attaches (or with nullptr detaches) the undo manager; steps stay with the one they
    // were registered with.
    void setUndoManager(std::shared_ptr<UndoManager> undoManager) {
        QTR_LOG_INFO(storelog::undo(), "UndoManager set to: {})",
                     undoManager ? undoManager->description() : std::string("nil"));
        undoManager_ = std::move(undoManager);
    }
    const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }

    // Removes every step of the attached manager and forgets every token handed out.
    void clearUndoHistory() {
        issuedNumbers_.clear();
        issuedPrints_.clear();
        issueOrder_.clear();
        if (undoManager_) undoManager_->removeAllActions();
    }

    // --- Participants ---

    void registerForUndoStateStorage(std::shared_ptr<UndoStateParticipant> participant) {
        deregisterUndoParticipant(*participant);
        QTR_LOG_INFO(storelog::undo(), "Register {} as undo participant", participant->reflectingDescription());
        participants_.push_back(std::move(participant));
    }
    void deregisterUndoParticipant(const UndoStateParticipant& participant) {
        QTR_LOG_INFO(storelog::undo(), "DeRegister {} as undo participant", participant.reflectingDescription());
        removeParticipants(participant.participantID());
    }
    void deregisterUndoParticipantHavingID(const std::string& participantID) {
        QTR_LOG_INFO(storelog::undo(), "DeRegister {} as undo participant", participantID);
        removeParticipants(participantID);
    }
    std::size_t participantCount() const { return participants_.size(); }

    ParticipantStateMap participantStates() const {
        ParticipantStateMap out;
        for (const auto& p : participants_) out[p->participantID()] = qtr::encodeToJSONBase64(p->participantUndoState());
        return out;
    }
    void restoreParticipantStates(const ParticipantStateMap& saved) {
        for (const auto& [key, text] : saved) {
            auto it = std::find_if(participants_.begin(), participants_.end(),
                                   [&](const auto& p) { return p->participantID() == key; });
            if (it == participants_.end()) continue;
            auto decoded = qtr::decodeFromJSONBase64<ParticipantStateMap>(text);
            if (!decoded) continue;
            (*it)->restoreParticipantUndoState(*decoded);
        }
    }

protected:
    // Called during the dispatch that installs an undo or redo snapshot, with the state it
    // installs, before any observer sees it. The store's own: nothing of another store.
    virtual void afterUndoInstalled(const State&) {}

    void defaultDispatch(const Action& action) override {
        if (!this->beginReduction(action)) return;
        const bool undoable = undoableActionFilter(action);
        const auto* undo = actionAs<UndoStateToSpecified<State>>(action);
        const bool isUndo = undo != nullptr;
        const bool isRedo = undo && undo->isRedo;
        if (undoable) QTR_LOG_VERBOSE(storelog::undo(), "Performing undoable action: {}", action.description());
        State next = this->reducer()(action, this->getState());
        if (isUndo) {
            restoreParticipantStates(next.participantState);
            afterUndoInstalled(next);
        }
        if (undoable) next.incrementUndoNumber();
        this->endReduction();
        this->publish(std::move(next));
        stateChangedWithUndo.send(StateWithUndoInfo{this->getState(), isUndo, isRedo});
    }

private:
    static Reducer wrap(Reducer inner) {
        return [inner = std::move(inner)](const Action& action, const State& state) -> State {
            State result = inner(action, state);
            if (const auto* undo = actionAs<UndoStateToSpecified<State>>(action)) {
                State copy = undo->previous;
                copy.undo_afterUndoBeforeStateUpdated();
                result = std::move(copy);
            }
            // Nothing outside the store can write into the state it keeps, so its copies
            // (observers, undo snapshots, readers) may share its parts.
            if constexpr (requires(State& s) { s.sealForSharing(); }) result.sealForSharing();
            return result;
        };
    }

    // Numbers are unique across every store of the process, so one store's token is never
    // taken for another's.
    static std::uint64_t nextIssue() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    bool wasIssuedHere(const UndoToken& token) const {
        if (token.issue != 0) return issuedNumbers_.contains(token.issue);
        return issuedPrints_.contains(fingerprint(token));
    }

    static std::size_t fingerprint(const UndoToken& token) {
        return std::hash<std::string>{}(token.state.toJSON().dump()) ^ (std::hash<std::string>{}(token.userPayload) << 1);
    }

    void performStep(const std::string& kind, UndoStateToSpecified<State> step) {
        QTR_LOG_DEBUG(storelog::undo(), "Performing {}, setting state to: {}", kind, step.previous.description());
        if (undoManager_) step.isRedo = undoManager_->isRedoing();
        auto run = [this, step]() {
            dispatch(step);
            // The snapshot installed is a state this store made, so closing later gestures
            // against it stays allowed.
            recordUndoableAction(step.current, step.previous, step.actionName, step.userPayload);
            if (this->hasState()) undoRedoPerformed_.send(this->getState());
        };
        if (qtr::mainQueue().isCurrent()) {
            run();
        } else {
            std::weak_ptr<Store<State>*> weak = alive_;
            qtr::mainQueue().post([weak, run]() {
                auto self = weak.lock();
                if (self && *self) run();
            });
        }
    }

    void removeParticipants(const std::string& id) {
        std::erase_if(participants_, [&](const auto& p) { return p->participantID() == id; });
    }

    std::shared_ptr<UndoManager> undoManager_;
    std::vector<std::shared_ptr<UndoStateParticipant>> participants_;
    qtr::rx::PassthroughSubject<State> undoRedoPerformed_;
    // The newest tokens handed out: far more than the gestures that can be open at once.
    static constexpr std::size_t kRememberedTokens = 4096;
    std::unordered_set<std::uint64_t> issuedNumbers_;
    std::unordered_map<std::size_t, std::size_t> issuedPrints_;  // coded state's hash -> tokens
    std::deque<std::pair<std::uint64_t, std::size_t>> issueOrder_;  // (number, hash), oldest first
    std::shared_ptr<Store<State>*> alive_ = std::make_shared<Store<State>*>(this);
};

}  // namespace dovovo
