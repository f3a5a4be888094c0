#include "platform/permissions/PermissionProbes.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdlib>

#include "platform/x11/XConnection.h"

namespace qtr::platform {

struct X11PermissionProbe::Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

X11PermissionProbe::X11PermissionProbe() = default;
X11PermissionProbe::~X11PermissionProbe() = default;

bool X11PermissionProbe::connected() {
    if (connection_ && connection_->c && !xcb_connection_has_error(connection_->c)) return true;
    connection_.reset();
    if (!std::getenv("DISPLAY")) return false;
    auto conn = std::make_unique<Connection>();
    conn->c = x11::connect(nullptr, nullptr);
    if (!conn->c || xcb_connection_has_error(conn->c)) return false;
    connection_ = std::move(conn);
    return true;
}

bool X11PermissionProbe::screenCaptureAvailable() {
    std::lock_guard lock(mutex_);
    if (!connected()) return false;
    auto* c = connection_->c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (it.rem == 0) return false;
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, it.data->root, 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_image_reply(c, cookie, &error);
    bool ok = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return ok;
}

bool X11PermissionProbe::xinput2Available() {
    std::lock_guard lock(mutex_);
    if (!connected()) return false;
    auto* c = connection_->c;
    const auto* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) return false;
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), &error);
    bool ok = reply && !error && reply->major_version >= 2;
    std::free(reply);
    std::free(error);
    return ok;
}

int cameraAuthorizationStatus(const std::filesystem::path& devFolder) {
    std::error_code ec;
    bool any = false;
    for (std::filesystem::directory_iterator it(devFolder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.rfind("video", 0) != 0) continue;
        any = true;
        int fd = ::open(it->path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return 3;
        }
    }
    return any ? 2 : 3;
}

namespace {
class QtProgramLauncher final : public ProgramLauncher {
public:
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error) override {
        QStringList args;
        for (const auto& a : arguments) args << QString::fromStdString(a);
        if (QProcess::startDetached(QString::fromStdString(program), args)) return true;
        error = "cannot start " + program;
        return false;
    }
};
}  // namespace

std::shared_ptr<ProgramLauncher> ProgramLauncher::system() {
    static auto launcher = std::make_shared<QtProgramLauncher>();
    return launcher;
}

std::string findExecutable(const std::string& name) {
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

}  // namespace qtr::platform
