// Asks an update feed whether a newer version exists, as the recorder does.
//   update-check --feed URL [--allow-insecure-loopback] [--beta] [--send-profile]
//                [--current-version V] [--public-key B64] [--download DIR]
// Prints "request=<URL>" (the feed address with the query entries in order), then
// "outcome=found version=<v> short=<s>", "outcome=none" or "outcome=failed error=<text>";
// with --download, "download=verified path=<p>" or "download=refused error=<text>".
// Exit 0 found or none, 1 failed or refused, 2 on a usage error.
#include <cstdlib>
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Update/QTRUpdateController.h"

namespace {
int usage() {
    std::cerr << "usage: update-check --feed URL [--allow-insecure-loopback] [--beta] [--send-profile]\n"
                 "                    [--current-version V] [--public-key B64] [--download DIR]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> feed, version, key, folder;
    bool insecure = false, beta = false, profile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--feed") {
            if (!value(feed)) return usage();
        } else if (a == "--current-version") {
            if (!value(version)) return usage();
        } else if (a == "--public-key") {
            if (!value(key)) return usage();
        } else if (a == "--download") {
            if (!value(folder)) return usage();
        } else if (a == "--allow-insecure-loopback") {
            insecure = true;
        } else if (a == "--beta") {
            beta = true;
        } else if (a == "--send-profile") {
            profile = true;
        } else {
            return usage();
        }
    }
    if (!feed || feed->empty()) return usage();

    QCoreApplication app(argc, argv);
    auto controller = qtr::QTRUpdateController::make();
    controller->feedURLOverride = *feed;
    controller->publicKeyOverride = key.value_or("");
    controller->currentVersionOverride = version;
    controller->allowInsecureLoopback = insecure;
    controller->checkBetaUpdates = beta;
    controller->sendProfile = profile;
    std::cout << "request=" << controller->requestURL() << std::endl;

    controller->checkForAnAvailableUpdateNoUI([&](bool found, std::optional<qtr::platform::UpdateItem> item) {
        if (!found || !item) {
            if (!controller->lastCheckError().empty()) {
                std::cout << "outcome=failed error=" << controller->lastCheckError() << std::endl;
                QCoreApplication::exit(1);
            } else {
                std::cout << "outcome=none" << std::endl;
                QCoreApplication::exit(0);
            }
            return;
        }
        std::cout << "outcome=found version=" << item->version << " short=" << item->shortVersion << std::endl;
        if (!folder) {
            QCoreApplication::exit(0);
            return;
        }
        controller->download(*item, *folder, [](const qtr::platform::Updater::DownloadResult& d) {
            qtr::mainQueue().post([d] {
                if (d.path) {
                    std::cout << "download=verified path=" << d.path->string() << std::endl;
                    QCoreApplication::exit(0);
                } else {
                    std::cout << "download=refused error=" << d.error << std::endl;
                    QCoreApplication::exit(1);
                }
            });
        });
    });
    return app.exec();
}
