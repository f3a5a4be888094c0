// compose --scene SCENE.json --out OUT.png [--backend gl|cpu|auto]
//
// Renders a scene description through the layer tree and the compositor and writes the
// frame as a PNG (rows top first). Frames are canvas points with the origin at the bottom
// left (y up); "color" is a layer's background, drawn under its image; image paths are
// relative to the scene file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QImage>

#include "platform/gpu/Compositor.h"
#include "platform/layertree/Layer.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace qtr::platform;
using nlohmann::json;

namespace {

struct SceneError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double number(const json& j, const std::string& what) {
    if (!j.is_number()) throw SceneError(what + " must be a number");
    const double v = j.get<double>();
    if (!std::isfinite(v)) throw SceneError(what + " must be finite");
    return v;
}

Color colour(const json& j, const std::string& what) {
    if (!j.is_string()) throw SceneError(what + " must be a \"#rrggbb\" string");
    auto c = Color::fromHex(j.get<std::string>());
    if (!c || j.get<std::string>().size() != 7) throw SceneError(what + " must be \"#rrggbb\"");
    return *c;
}

// [[x, y], [w, h]]
Rect rectangle(const json& j, const std::string& what) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_array() || j[0].size() != 2 || !j[1].is_array() || j[1].size() != 2)
        throw SceneError(what + " must be [[x, y], [w, h]]");
    return Rect(number(j[0][0], what), number(j[0][1], what), number(j[1][0], what), number(j[1][1], what));
}

LayerRef buildScene(const json& scene, const std::filesystem::path& folder, int& width, int& height) {
    if (!scene.is_object()) throw SceneError("the scene must be a JSON object");
    if (!scene.contains("canvas")) throw SceneError("missing \"canvas\"");
    const json& canvas = scene["canvas"];
    if (!canvas.is_array() || canvas.size() != 2) throw SceneError("\"canvas\" must be [W, H]");
    const double w = number(canvas[0], "canvas width"), h = number(canvas[1], "canvas height");
    if (w < 1 || h < 1 || w > 16384 || h > 16384 || w != std::floor(w) || h != std::floor(h))
        throw SceneError("\"canvas\" must be whole pixels between 1 and 16384");
    width = static_cast<int>(w);
    height = static_cast<int>(h);

    auto root = Layer::make("root");
    root->setFrame(Rect(0, 0, w, h));
    root->setBackgroundColor(scene.contains("background") ? colour(scene["background"], "\"background\"") : Color::black());
    if (!scene.contains("layers")) return root;
    if (!scene["layers"].is_array()) throw SceneError("\"layers\" must be an array");
    int index = 0;
    for (const json& item : scene["layers"]) {
        const std::string where = "layer " + std::to_string(index++);
        if (!item.is_object()) throw SceneError(where + " must be an object");
        if (!item.contains("frame")) throw SceneError(where + ": missing \"frame\"");
        auto layer = Layer::make(where);
        layer->setFrame(rectangle(item["frame"], where + " \"frame\""));
        if (item.contains("z")) layer->setZPosition(number(item["z"], where + " \"z\""));
        if (item.contains("color")) layer->setBackgroundColor(colour(item["color"], where + " \"color\""));
        if (item.contains("opacity")) {
            const double o = number(item["opacity"], where + " \"opacity\"");
            if (o < 0 || o > 1) throw SceneError(where + " \"opacity\" must be between 0 and 1");
            layer->setOpacity(static_cast<float>(o));
        }
        if (item.contains("cornerRadius")) {
            const double r = number(item["cornerRadius"], where + " \"cornerRadius\"");
            if (r < 0) throw SceneError(where + " \"cornerRadius\" must not be negative");
            layer->setCornerRadius(r);
            layer->setMasksToBounds(r > 0);  // rounded corners clip the image too
        }
        if (item.contains("rotation")) {  // degrees, counter-clockwise
            const double degrees = number(item["rotation"], where + " \"rotation\"");
            layer->setTransform(AffineTransform::rotation(degrees * std::numbers::pi / 180));
        }
        if (item.contains("border")) {
            const json& b = item["border"];
            if (!b.is_object()) throw SceneError(where + " \"border\" must be an object");
            LayerBorder border;
            if (b.contains("width")) border.width = number(b["width"], where + " border width");
            if (border.width < 0) throw SceneError(where + " border width must not be negative");
            if (b.contains("color")) border.color = colour(b["color"], where + " border color");
            layer->setBorder(border);
        }
        if (item.contains("image")) {
            if (!item["image"].is_string()) throw SceneError(where + " \"image\" must be a file name");
            const std::filesystem::path path = folder / item["image"].get<std::string>();
            auto image = LayerImage::load(path.string());
            if (!image) throw SceneError(where + ": cannot read image " + path.string());
            layer->setContents(image);
        }
        if (item.contains("contentsRect")) layer->setContentsRect(rectangle(item["contentsRect"], where + " \"contentsRect\""));
        root->addSublayer(layer);
    }
    return root;
}

int usage() {
    std::cerr << "usage: compose --scene SCENE.json --out OUT.png [--backend gl|cpu|auto]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenePath, outPath;
    CompositorBackend backend = CompositorBackend::automatic;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--scene" || arg == "--out" || arg == "--backend") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--scene") scenePath = value;
            else if (arg == "--out") outPath = value;
            else if (auto parsed = parseCompositorBackend(value)) backend = *parsed;
            else {
                std::cerr << "compose: unknown backend \"" << value << "\" (gl, cpu or auto)\n";
                return 2;
            }
        } else {
            return usage();
        }
    }
    if (scenePath.empty() || outPath.empty()) return usage();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // image readers and writers

    int width = 0, height = 0;
    LayerRef root;
    try {
        std::ifstream in(scenePath);
        if (!in) throw SceneError("cannot open " + scenePath);
        const json scene = json::parse(in);
        root = buildScene(scene, std::filesystem::path(scenePath).parent_path(), width, height);
    } catch (const json::exception& e) {
        std::cerr << "compose: " << scenePath << " is not valid JSON: " << e.what() << "\n";
        return 1;
    } catch (const SceneError& e) {
        std::cerr << "compose: " << scenePath << ": " << e.what() << "\n";
        return 1;
    }

    CompositorOptions options;
    options.width = width;
    options.height = height;
    options.backend = backend;
    auto created = makeCompositor(options);
    if (!created.compositor) {
        std::cerr << "compose: no " << compositorBackendName(backend) << " compositor: "
                  << compositorErrorText(*created.error) << " (" << created.detail << ")\n";
        return 1;
    }
    auto target = PixelBuffer::create(width, height);
    auto frame = created.compositor->render(LayerSnapshot::capture(*root), target);
    created.compositor->flush();
    if (!frame) {
        std::cerr << "compose: the frame could not be drawn\n";
        return 1;
    }
    // Premultiplied ARGB32 is B, G, R, A in memory: the frame's own layout.
    QImage image(frame->data(), width, height, static_cast<qsizetype>(frame->stride()), QImage::Format_ARGB32_Premultiplied);
    if (!image.save(QString::fromStdString(outPath), "PNG")) {
        std::cerr << "compose: cannot write " << outPath << "\n";
        return 1;
    }
    std::cout << "backend=" << compositorBackendName(created.compositor->backend()) << " ("
              << created.compositor->description() << ") size=" << width << "x" << height << " out=" << outPath << "\n";
    return 0;
}
