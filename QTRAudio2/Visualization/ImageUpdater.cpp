#include "QTRAudio2/Visualization/ImageUpdater.h"

#include <cstdio>

#include <QPointer>

#include "QTRAudio2/Visualization/GraphActor.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr {

// What a rendering task needs; outlives the updater while a rendering finishes.
struct ImageUpdater::Shared {
    std::function<Graphables()> graphables;
    Executor* contributorExecutor = nullptr;
    AudioMixingGraph graph{false};
    std::atomic<bool> rendering{false};
};

namespace {

Task<void> contribute(std::shared_ptr<Graphable> g, AudioMixingGraph& amg, Executor* executor) {
    co_await on(*executor);
    g->addToGraph(amg);
}

Task<void> buildContributions(std::shared_ptr<ImageUpdater::Shared> shared, AudioMixingGraph& amg) {
    co_await on(GraphActor::shared());
    const auto contributors = shared->graphables ? shared->graphables() : ImageUpdater::Graphables{};
    for (const auto& g : contributors) {
        if (!g) continue;
        co_await contribute(g, amg, shared->contributorExecutor ? shared->contributorExecutor : &GraphActor::shared());
        co_await on(GraphActor::shared());
    }
}

Task<void> renderOnce(std::shared_ptr<ImageUpdater::Shared> shared, std::string format,
                      std::function<void(std::vector<std::uint8_t>)> done, std::function<void(std::string)> failed) {
    co_await on(GraphActor::shared());
    // The same steps as AudioMixingGraph::render.
    shared->graph.graph = DiagramGraph{};
    shared->graph.nodeMap.clear();
    co_await buildContributions(shared, shared->graph);
    co_await on(GraphActor::shared());
    std::vector<std::uint8_t> bytes;
    std::string error;
    try {
        bytes = AudioMixingGraph::renderGraph(shared->graph.graph, format);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Free for the next tick before telling: whoever hears of this image may tick at once.
    shared->rendering = false;
    if (error.empty())
        done(std::move(bytes));
    else
        failed(error);
}

}  // namespace

ImageUpdater::ImageUpdater(std::function<Graphables()> graphables, Executor* contributorExecutor, QObject* parent,
                           int intervalMs)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->graphables = std::move(graphables);
    shared_->contributorExecutor = contributorExecutor;
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &ImageUpdater::tick);
    timer_.start();
}

ImageUpdater::~ImageUpdater() = default;

void ImageUpdater::tick() {
    bool expected = false;
    if (!shared_->rendering.compare_exchange_strong(expected, true)) {
        ++skipped_;
        return;
    }
    QPointer<ImageUpdater> self(this);
    spawn(globalQueue(),
          renderOnce(
              shared_, format_,
              [self](std::vector<std::uint8_t> bytes) {
                  mainQueue().post([self, bytes = std::move(bytes)] {
                      if (!self) return;
                      self->pngData_ = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
                      ++self->renders_;
                      emit self->pngDataChanged();
                  });
              },
              [self](std::string message) {
                  std::printf("Failed to get graph for audio engine graph: %s\n", message.c_str());
                  std::fflush(stdout);
                  mainQueue().post([self] {
                      if (self) ++self->failures_;
                  });
              }));
}

}  // namespace qtr
