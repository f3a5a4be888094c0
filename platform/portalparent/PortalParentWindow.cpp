#include "platform/portalparent/PortalParentWindow.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QWindow>
#include <QtGui/qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>
#include <map>

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

namespace qtr::platform {

namespace {

// Our objects on the application's Wayland connection live on a queue of our own, so that
// waiting for the compositor's answers here never dispatches Qt's events.
// The protocol's second version where the compositor has it; the first (the same requests
// and handle, which the desktop portals import alike) where it has only that, as mutter 43.
struct Foreign {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    zxdg_exporter_v2* exporter = nullptr;
    zxdg_exporter_v1* exporterV1 = nullptr;
    bool looked = false;
};

struct Exported {
    wl_surface* surface = nullptr;
    zxdg_exported_v2* exported = nullptr;
    zxdg_exported_v1* exportedV1 = nullptr;
    std::string handle;
};

Foreign& foreign() {
    static Foreign f;
    return f;
}

std::map<QWindow*, Exported>& exports() {
    static std::map<QWindow*, Exported> m;
    return m;
}

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* f = static_cast<Foreign*>(data);
    if (!f->exporter && std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0)
        f->exporter = static_cast<zxdg_exporter_v2*>(wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
    else if (!f->exporterV1 && std::strcmp(interface, zxdg_exporter_v1_interface.name) == 0)
        f->exporterV1 = static_cast<zxdg_exporter_v1*>(wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onHandle(void* data, zxdg_exported_v2*, const char* handle) { static_cast<Exported*>(data)->handle = handle; }
const zxdg_exported_v2_listener exportedListener{onHandle};
void onHandleV1(void* data, zxdg_exported_v1*, const char* handle) { static_cast<Exported*>(data)->handle = handle; }
const zxdg_exported_v1_listener exportedListenerV1{onHandleV1};

// The compositor's exporters, looked up once per connection (none when it has no xdg-foreign).
Foreign& exportersOn(wl_display* display) {
    auto& f = foreign();
    if (f.display != display) f = Foreign{display, nullptr, nullptr, nullptr, false};
    if (f.looked) return f;
    f.looked = true;
    f.queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), f.queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registryListener, &f);
    wl_display_roundtrip_queue(display, f.queue);
    wl_registry_destroy(registry);
    return f;
}

void forget(QWindow* window) {
    auto found = exports().find(window);
    if (found == exports().end()) return;
    if (found->second.exported) zxdg_exported_v2_destroy(found->second.exported);
    if (found->second.exportedV1) zxdg_exported_v1_destroy(found->second.exportedV1);
    exports().erase(found);
}

std::string waylandHandle(QWindow* window) {
    auto* native = QGuiApplication::platformNativeInterface();
    if (!native || !window->handle()) return {};
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface) return {};
    if (auto found = exports().find(window); found != exports().end()) {
        if (found->second.surface == surface && !found->second.handle.empty()) return "wayland:" + found->second.handle;
        forget(window);
    }
    Foreign& f = exportersOn(display);
    if (!f.exporter && !f.exporterV1) return {};
    auto& entry = exports()[window];
    entry.surface = surface;
    if (f.exporter) {
        entry.exported = zxdg_exporter_v2_export_toplevel(f.exporter, surface);
        zxdg_exported_v2_add_listener(entry.exported, &exportedListener, &entry);
    } else {
        entry.exportedV1 = zxdg_exporter_v1_export(f.exporterV1, surface);
        zxdg_exported_v1_add_listener(entry.exportedV1, &exportedListenerV1, &entry);
    }
    // The handle comes with the compositor's answer; a connection that broke gives none.
    if (wl_display_roundtrip_queue(display, foreign().queue) < 0 || entry.handle.empty()) {
        forget(window);
        return {};
    }
    return "wayland:" + entry.handle;
}

class Follower : public QObject {
public:
    Follower(QWindow* window, std::function<void(std::string)> changed)
        : QObject(window), window_(window), changed_(std::move(changed)) {
        window->installEventFilter(this);
    }
    ~Follower() override {
        if (window_) forget(window_);
    }
    void announce() {
        const std::string now = window_ ? portalParentWindow(window_) : std::string();
        if (now == last_) return;
        last_ = now;
        changed_(now);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface) {
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                forget(window_);
                if (!last_.empty()) changed_(last_ = std::string());
            }
        } else if (event->type() == QEvent::Expose || event->type() == QEvent::Show) {
            // On Wayland the surface exists once the window is shown, not before.
            announce();
        }
        return false;
    }

private:
    QPointer<QWindow> window_;
    std::function<void(std::string)> changed_;
    std::string last_;
};

}  // namespace

std::string portalParentWindow(QWindow* window) {
    if (!window) return {};
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return "x11:" + QString::number(window->winId(), 16).toStdString();
    if (platform.startsWith(QLatin1String("wayland"))) return waylandHandle(window);
    return {};
}

std::function<void()> followPortalParentWindow(QWindow* window, std::function<void(std::string)> changed) {
    if (!window) return [] {};
    QPointer<Follower> follower = new Follower(window, std::move(changed));
    follower->announce();
    return [follower] { delete follower.data(); };
}

}  // namespace qtr::platform
