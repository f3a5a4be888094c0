// The live diagram: five times a second every contributor adds itself to a fresh graph,
// Graphviz renders it as PNG on the GraphActor thread, and the image is published on the
// GUI thread. A tick that arrives while a rendering still runs is skipped; a failed
// rendering keeps the last image and prints one line.
//
//   auto updater = new ImageUpdater([&] { return graphables; }, parent);
//   QObject::connect(updater, &ImageUpdater::pngDataChanged, view, ...);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

class QTR_AUDIO2_EXPORT ImageUpdater : public QObject {
    Q_OBJECT
public:
    using Graphables = std::vector<std::shared_ptr<Graphable>>;
    // `graphables` is read afresh at every rendering (on the GraphActor thread).
    // Contributors run on `contributorExecutor` (the mixer's actor) when one is given,
    // else on the GraphActor thread. The first rendering follows the first tick.
    explicit ImageUpdater(std::function<Graphables()> graphables, Executor* contributorExecutor = nullptr,
                          QObject* parent = nullptr, int intervalMs = 200);
    ~ImageUpdater() override;

    const QByteArray& pngData() const { return pngData_; }
    std::uint64_t renders() const { return renders_.load(); }
    std::uint64_t failures() const { return failures_.load(); }
    std::uint64_t skippedTicks() const { return skipped_.load(); }
    // For tests: what Graphviz is asked for ("png" unless changed).
    void setFormat(std::string format) { format_ = std::move(format); }

    // One tick: starts a rendering unless one is running.
    void tick();

    struct Shared;

signals:
    void pngDataChanged();

private:
    std::shared_ptr<Shared> shared_;
    QTimer timer_;
    QByteArray pngData_;
    std::string format_ = "png";
    std::atomic<std::uint64_t> renders_{0}, failures_{0}, skipped_{0};
};

}  // namespace qtr
