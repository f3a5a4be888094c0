// Shows the permissions dialog for the listed permissions.
//   permissions-dialog --targets LIST [--overlay|--settings] [--timeout S]
// LIST is a comma-separated list of microphone, camera, screen, accessibility, applescript.
// Prints "row title=<t> status=<n> color=#RRGGBB" for each row after its first read (in
// the order the dialog shows them), then "complete=true" after Proceed or "complete=false"
// after Cancel, and exits 0. On stderr, once the rows are read, "control name=<n>
// center=X,Y" (screen pixels) for each button and status dot, so a script can click and
// probe them. Exit 1 when the window is closed without an answer, 2 on a usage error, 3
// when the time-out (60 s unless given) passes.
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "tools/common/Numbers.h"

namespace {
int usage() {
    std::cerr << "usage: permissions-dialog --targets LIST [--overlay|--settings] [--timeout S]\n";
    return 2;
}

class Window : public QWidget {
public:
    bool answered = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (!answered) QCoreApplication::exit(1);
    }
};

void printControls(QWidget* root) {
    for (auto* w : root->findChildren<QWidget*>()) {
        const QString name = w->accessibleName();
        const bool isButton = qobject_cast<QAbstractButton*>(w) != nullptr;
        if (!w->isVisible() || name.isEmpty() || (!isButton && !name.endsWith(" status"))) continue;
        const QPoint c = w->mapToGlobal(w->rect().center());
        std::cerr << "control name=" << name.toStdString() << " center=" << c.x() << "," << c.y() << std::endl;
    }
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<qtr::AskPermissionTarget> targets;
    bool haveTargets = false, overlay = false, settings = false;
    double timeout = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--overlay") {
            overlay = true;
        } else if (a == "--settings") {
            settings = true;
        } else if (a == "--targets" && i + 1 < argc) {
            std::istringstream in(argv[++i]);
            std::string name;
            while (std::getline(in, name, ',')) {
                auto target = qtr::targetForCaseName(name);
                if (!target) return usage();
                targets.push_back(*target);
            }
            haveTargets = true;
        } else if (a == "--timeout" && i + 1 < argc) {
            const auto seconds = qtr::tools::positiveNumber(argv[++i]);
            if (!seconds) return usage();
            timeout = *seconds;
        } else {
            return usage();
        }
    }
    if (!haveTargets || (overlay && settings)) return usage();

    QApplication app(argc, argv);
    qtr::kit::applyColourScheme(qtr::kit::ColourScheme::light);
    auto model = qtr::AskPermissionModel::shared();
    if (overlay) model->setTitle("These features need your permission", true, true, true);
    if (settings) model->setTitle("Permissions", false, false, false);
    model->setWantedPermissions(targets, false);

    Window window;
    window.setWindowTitle("Permissions");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* dialog = new qtr::AskPermissionUI(
        [&window](bool success) {
            window.answered = true;
            std::cout << "complete=" << (success ? "true" : "false") << std::endl;
            QCoreApplication::exit(0);
        },
        model);
    layout->addWidget(dialog);
    window.move(0, 0);
    window.show();

    // Report each row once, after its first read; the dialog may rebuild its rows while the
    // model settles, so the rows are looked up on every tick.
    std::set<std::string> reported;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto rows = dialog->rows();
        bool allRead = !rows.empty();
        for (auto* row : rows) allRead = allRead && row->permissions()->readCount() > 0 && row->dotColor() == row->permissions()->color();
        if (!allRead) return;
        for (auto* row : rows) {
            const auto title = row->title().toStdString();
            if (!reported.insert(title).second) continue;
            const auto& result = row->permissions()->result();
            std::cout << "row title=" << title << " status=" << result.result.rawValue
                      << " color=" << row->permissions()->color().name(QColor::HexRgb).toUpper().toStdString()
                      << std::endl;
        }
        printControls(dialog);
        poll.stop();
    });
    poll.start();
    QTimer::singleShot(static_cast<int>(timeout * 1000), [] {
        std::cerr << "timed out" << std::endl;
        QCoreApplication::exit(3);
    });
    return app.exec();
}
