#include "Dovovo6/Windows/MainWindow/ArrangeMenu.h"

#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
Qt::Key digitKey(char c) { return Qt::Key(Qt::Key_0 + (c - '0')); }
}  // namespace

ArrangeMenu::ArrangeMenu(const ApplicationStoreHolder& stores, QWidget* parent, std::optional<Preset> preset,
                         std::optional<PresetLayer> layer)
    : QMenu(tr("Arrange"), parent), arrange_(stores), position_(stores, preset, layer), size_(stores, preset, layer),
      fit_(stores, preset, layer), reset_(stores, preset, layer), zorder_(stores, preset, layer) {
    setObjectName("arrangeMenu");
    auto* positions = addMenu(tr("Set Position..."));
    for (const auto& p : positionItems()) {
        const auto anchor = p.anchor;
        positionItems_.push_back(add(positions, QString::fromLatin1(p.title), QKeySequence(Qt::CTRL | Qt::ALT | digitKey(p.key)),
                                     [this, anchor] { position_.choose(anchor); }));
    }
    auto* sizes = addMenu(tr("Set Size..."));
    for (const auto& s : sizeItems()) {
        const double fraction = s.fraction;
        sizeItems_.push_back(add(sizes, QString::fromLatin1(s.title),
                                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | digitKey(s.key)),
                                 [this, fraction] { size_.choose(fraction); }));
    }
    addSeparator();
    fitItem_ = add(this, tr("Fit to Canvas"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { fit_.fitToCanvas(); });
    addSeparator();
    add(this, tr("Reset Position"), {}, [this] { reset_.resetPosition(); });
    resetScaleItem_ = add(this, tr("Reset Scale"), {}, [this] { reset_.resetScale(); });
    resetAllItem_ = add(this, tr("Reset All"), {}, [this] { reset_.resetAll(); });
    addSeparator();
    for (const auto& m : moveItems()) {
        const auto d = m.displacement;
        moveItems_.push_back(add(this, tr(m.title), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(m.qtKey)),
                                 [this, d] { arrange_.move(d); }));
    }
    addSeparator();
    zorderItems_.push_back(add(this, tr("Move Forward"), QKeySequence(Qt::CTRL | Qt::Key_Up),
                               [this] { zorder_.moveTowardsUser("Move Forward"); }));
    zorderItems_.push_back(add(this, tr("Move Backward"), QKeySequence(Qt::CTRL | Qt::Key_Down),
                               [this] { zorder_.moveAwayFromUser("Move Backward"); }));
    zorderItems_.push_back(add(this, tr("Move To Front"), {}, [this] { zorder_.moveToFront("Move To Front"); }));
    zorderItems_.push_back(add(this, tr("Move To Back"), {}, [this] { zorder_.moveToBack("Move To Back"); }));

    connect(this, &QMenu::aboutToShow, this, &ArrangeMenu::updateEnabled);
    // Any tracker's change re-enables the items one main-queue turn later (the change is
    // announced before it is made).
    std::weak_ptr<bool> alive = alive_;
    for (const DirectlyActionableCommand* group :
         std::initializer_list<const DirectlyActionableCommand*>{&arrange_, &position_, &size_, &fit_, &reset_, &zorder_}) {
        subscriptions_.insert(group->tracking().objectWillChange().sink([this, alive](int) {
            if (alive.expired() || updateQueued_) return;
            updateQueued_ = true;
            qtr::mainQueue().post([this, alive] {
                if (alive.expired()) return;
                updateQueued_ = false;
                updateEnabled();
            });
        }));
    }
    updateEnabled();
}

ArrangeMenu::~ArrangeMenu() {
    *alive_ = false;
    alive_.reset();
    subscriptions_.cancelAll();
}

QAction* ArrangeMenu::add(QMenu* menu, const QString& title, const QKeySequence& key, std::function<void()> run) {
    auto* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

void ArrangeMenu::updateEnabled() {
    for (auto* a : positionItems_) a->setEnabled(position_.enabled());
    for (auto* a : sizeItems_) a->setEnabled(size_.enabled());
    for (auto* a : moveItems_) a->setEnabled(arrange_.moveEnabled());
    for (auto* a : zorderItems_) a->setEnabled(zorder_.enabled());
    fitItem_->setEnabled(fit_.enabled());
    resetScaleItem_->setEnabled(reset_.scaleEnabled());
    resetAllItem_->setEnabled(reset_.scaleEnabled());
}

QAction* ArrangeMenu::item(const QString& title) const {
    std::function<QAction*(const QMenu*)> find = [&](const QMenu* menu) -> QAction* {
        for (auto* a : menu->actions()) {
            if (a->text() == title) return a;
            if (a->menu())
                if (auto* inner = find(a->menu())) return inner;
        }
        return nullptr;
    };
    return find(this);
}

}  // namespace dovovo
