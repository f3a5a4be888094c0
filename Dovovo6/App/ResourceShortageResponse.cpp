#include "Dovovo6/App/ResourceShortageResponse.h"

#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>
#include <string>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/App/InstanceStart.h"
#include "Dovovo6/Recording/RecordingController.h"
#include "Dovovo6/Recording/RecordingMemory.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ResourceShortage.h"

namespace dovovo {

namespace {

qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }

constexpr const char* kStartText =
    "Dovovo6 cannot start: there is not enough memory for it (it could not reserve %zu MB, or a thread or an "
    "allocation it needs at start could not be had). Close other programs or raise the memory limit of this "
    "session (ulimit -v), then start it again.";

void sayCannotStart() {
    char text[512];
    std::snprintf(text, sizeof text, kStartText, kMemoryReserveBytes >> 20);
    showStartUpProblem(text);
    std::fflush(stderr);
}

// The toolkit's painting hands parts of a large picture to the threads of its global pool
// and waits for them; a pool thread that cannot be made then leaves the main thread waiting
// for ever. Its threads are therefore all made now and kept: painting never needs a new one.
bool keepPaintThreads() {
    auto* pool = QThreadPool::globalInstance();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(-1);
    // Each job holds its thread until all have started, so every one gets a thread of its own.
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, release] {
            started->release();
            release->acquire();
        });
    const bool all = started->tryAcquire(threads, 10000);
    release->release(threads);
    return all;
}

// What cannot be had once the reserve is spent ends the process with a line that says so,
// not with an abort that reads like a crash.
void endPlainlyWhenResourcesRunOut() {
    std::set_terminate([] {
        const char* lacking = nullptr;
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::bad_alloc&) {
                lacking = "memory";
            } catch (const std::system_error& x) {
                if (x.code() == std::errc::resource_unavailable_try_again) lacking = "threads";
            } catch (...) {
            }
        }
        if (!lacking) std::abort();
        std::fprintf(stderr, "Dovovo6 ran out of %s and has to end. Close other programs or raise the memory limit of "
                             "this session, then start it again.\n", lacking);
        std::fflush(stderr);
        std::_Exit(1);
    });
}

}  // namespace

bool holdMemoryReserveAtStart() {
    endPlainlyWhenResourcesRunOut();
    if (qtr::ResourceShortage::install(kMemoryReserveBytes) && keepPaintThreads()) return true;
    sayCannotStart();
    return false;
}

bool reportShortageDuringStart() {
    if (qtr::ResourceShortage::reserveHeld()) return false;
    sayCannotStart();
    return true;
}

ResourceShortageResponse::ResourceShortageResponse(AppDelegate& delegate, ApplicationContext& context)
    : delegate_(delegate), context_(context), rearmTimer_(new QTimer(this)) {
    const int fd = qtr::ResourceShortage::notificationDescriptor();
    if (fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                         [] { qtr::ResourceShortage::deliverPending(); });
    }
    qtr::ResourceShortage::setHandler([this](qtr::ResourceShortage::Kind kind) { shortage(static_cast<int>(kind)); });
    rearmTimer_->setInterval(1000);
    QObject::connect(rearmTimer_, &QTimer::timeout, this, [this] { tryToRearm(); });
}

ResourceShortageResponse::~ResourceShortageResponse() { qtr::ResourceShortage::setHandler({}); }

void ResourceShortageResponse::shortage(int kindValue) {
    const auto kind = static_cast<qtr::ResourceShortage::Kind>(kindValue);
    const std::string what = qtr::ResourceShortage::describe(kind);
    auto& recording = delegate_.recording();
    // A stop now still finds the room the reserve gave back: the movie gets its end.
    const bool stopped = recording.isBusy();
    QTR_LOG_ERROR(appLog(), "The recorder ran short of {}{}", what, stopped ? "; the recording is stopped" : "");
    rearmTimer_->start();
    if (!stopped) {
        context_.applicationErrors.send(Dovovo6UserVisibleError::now(
            "The recorder ran out of " + what,
            "Close other programs or raise the memory limit of this session before you record."));
        return;
    }
    // Said once the stop has told what it kept: a take stopped before anything reached its
    // movie kept nothing. A start still under way is told that memory was lacking.
    qtr::spawn(qtr::mainQueue(), [](QPointer<ResourceShortageResponse> self, std::string what) -> qtr::Task<void> {
        if (!self) co_return;
        const auto kept = co_await self->delegate_.recording().stopCurrentRecording(
            notEnoughMemoryToRecordText("the recorder ran out of " + what + " while the take started"));
        if (!self) co_return;
        const auto movie = kept ? kept->url.path() : std::nullopt;
        self->context_.applicationErrors.send(Dovovo6UserVisibleError::now(
            "The recording was stopped: the recorder ran out of " + what,
            (movie ? "What was recorded so far was kept in " + *movie + ". "
                   : std::string("Nothing of the recording was kept. ")) +
                "Close other programs or raise the memory limit of this session, then record again."));
    }(QPointer<ResourceShortageResponse>(this), what));
}

// The reserve is taken again once nothing records (the stop's own work must not lose the
// room to it), as soon as there is room for it.
void ResourceShortageResponse::tryToRearm() {
    if (delegate_.recording().isBusy()) return;
    if (!qtr::ResourceShortage::rearm()) return;
    rearmTimer_->stop();
    QTR_LOG_INFO(appLog(), "The recorder holds its memory reserve again");
}

}  // namespace dovovo
