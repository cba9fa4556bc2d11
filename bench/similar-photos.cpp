// Writes the photo set of bench/similar: synthetic photos with the copies a user ends up with
// (resized, re-encoded, cropped, brightened or darkened, saved as PNG or TIFF), and photos that
// share a scene without being copies of each other. Also writes manifest.tsv: one line per file,
// its path and the number of the photo it shows, so the grouping can be checked.
//
//   similar-photos FOLDER COUNT
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestImages.h"

using namespace quillmar::testing;

namespace {

struct Written {
    std::string path;
    int photo;
};

std::vector<Written> writePhoto(const std::string& root, int index) {
    std::mt19937 rng(static_cast<uint32_t>(index) * 2654435761u + 7u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Every three photos share a backdrop: the same place with a different arrangement.
    const Scene scene{static_cast<uint32_t>(index / 3 + 1), static_cast<uint32_t>(index % 3 + 1)};
    const bool portrait = rng() % 4 == 0;
    const int width = portrait ? 1200 : 1600, height = portrait ? 1600 : 1200;
    const Picture original = render(scene, width, height);

    std::vector<Written> out;
    const std::string year = std::to_string(2015 + index % 9);
    const std::string base = "IMG_" + std::to_string(1000 + index);
    const std::string path = root + "/Pictures/" + year + "/" + base + ".jpg";
    writeJpeg(path, original, 90);
    out.push_back({path, index});

    // Four photos in ten have no copy at all.
    if (rng() % 10 < 4) return out;
    const int copies = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < copies; ++c) {
        const int kind = static_cast<int>(rng() % 7);
        const std::string folder = root + (c % 2 ? "/Desktop/" : "/Downloads/") + "copies" + std::to_string(index % 5);
        const std::string name = folder + "/" + base + "-" + std::to_string(c);
        std::string written;
        switch (kind) {
            case 0: {  // resized for sharing
                const double s = 0.35 + 0.3 * unit(rng);
                written = name + ".jpg";
                writeJpeg(written, resized(original, static_cast<int>(width * s), static_cast<int>(height * s)), 80);
                break;
            }
            case 1:  // saved again at low quality
                written = name + ".jpeg";
                writeJpeg(written, original, 50 + static_cast<int>(rng() % 20));
                break;
            case 2: {  // cropped a little at one or two edges
                const int left = static_cast<int>(width * 0.05 * unit(rng));
                const int top = static_cast<int>(height * 0.05 * unit(rng));
                written = name + ".jpg";
                writeJpeg(written, cropped(original, left, top, rng() % 2 ? static_cast<int>(width * 0.03) : 0, 0), 85);
                break;
            }
            case 3:  // brightened
                written = name + ".JPG";
                writeJpeg(written, brightened(original, 1.08 + 0.1 * unit(rng), 5 + static_cast<int>(rng() % 10)), 85);
                break;
            case 4:  // darkened
                written = name + ".jpg";
                writeJpeg(written, brightened(original, 0.8 + 0.1 * unit(rng), -static_cast<int>(rng() % 8)), 85);
                break;
            case 5:  // screenshot-like PNG at half size
                written = name + ".png";
                writePng(written, resized(original, width / 2, height / 2));
                break;
            default:  // scanned into a TIFF
                written = name + ".tiff";
                writeTiff(written, resized(original, width * 2 / 5, height * 2 / 5));
                break;
        }
        out.push_back({written, index});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: similar-photos FOLDER COUNT\n", stderr);
        return 2;
    }
    const std::string root = argv[1];
    const int count = std::stoi(argv[2]);
    for (int year = 2015; year < 2024; ++year) std::filesystem::create_directories(root + "/Pictures/" + std::to_string(year));
    for (int i = 0; i < 5; ++i) {
        std::filesystem::create_directories(root + "/Desktop/copies" + std::to_string(i));
        std::filesystem::create_directories(root + "/Downloads/copies" + std::to_string(i));
    }
    std::vector<std::vector<Written>> results(count);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency() / 2); ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) results[i] = writePhoto(root, i);
        });
    for (auto& worker : workers) worker.join();
    std::ofstream manifest(root + "/manifest.tsv");
    for (const auto& list : results)
        for (const auto& file : list) manifest << file.path << '\t' << file.photo << '\n';
    return manifest.good() ? 0 : 1;
}
