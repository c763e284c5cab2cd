// GStreamer's level element on the bytes meter_bench measures (its --wav
// files), as a peer for the statistics: a native Linux program that loads
// the installed libgstreamer-1.0.so.0 at run time (no development headers
// are installed) and times, to end of stream, filesrc ! wavparse ! level !
// fakesink against the same pipeline without level, in interleaved rounds.
// level's cost per frame is the difference. Built and run by
// scripts/bench.sh level_bench.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The few entry points used, by their documented C signatures; every
// GStreamer object is an opaque pointer here.
struct Gst
{
    void (*init)(int *, char ***);
    void *(*parseLaunch)(const char *, void **);
    int (*setState)(void *, int);
    void *(*getBus)(void *);
    void *(*timedPopFiltered)(void *, uint64_t, int);
    const void *(*messageStructure)(void *);
    void (*messageUnref)(void *);
    void (*objectUnref)(void *);
};

constexpr int kStateNull = 1;
constexpr int kStatePlaying = 4;
constexpr int kMessageEos = 1 << 0;
constexpr int kMessageError = 1 << 1;
constexpr uint64_t kForever = ~uint64_t{0};

template <class F>
bool Load(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        std::fprintf(stderr, "level_bench: no %s in libgstreamer-1.0.so.0\n", name);
    return function != nullptr;
}

// Seconds from PLAYING to end of stream, or a negative value on an error.
double Run(const Gst &gst, const std::string &description)
{
    void *error = nullptr;
    void *pipeline = gst.parseLaunch(description.c_str(), &error);
    if (!pipeline || error) {
        std::fprintf(stderr, "level_bench: cannot build %s\n", description.c_str());
        return -1;
    }
    void *bus = gst.getBus(pipeline);
    const auto start = std::chrono::steady_clock::now();
    gst.setState(pipeline, kStatePlaying);
    void *message = gst.timedPopFiltered(bus, kForever, kMessageEos | kMessageError);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // An end of stream carries no structure, an error does.
    const bool failed = !message || gst.messageStructure(message) != nullptr;
    if (message)
        gst.messageUnref(message);
    gst.setState(pipeline, kStateNull);
    gst.objectUnref(bus);
    gst.objectUnref(pipeline);
    return failed ? -1 : elapsed.count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Frames of a canonical 44-byte wave header's data chunk.
double FramesOf(const char *path)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return 0;
    uint8_t head[44] = {};
    const bool read = std::fread(head, sizeof head, 1, file) == 1;
    std::fclose(file);
    if (!read)
        return 0;
    const unsigned blockAlign = head[32] | head[33] << 8;
    const uint32_t dataBytes = head[40] | head[41] << 8 | head[42] << 16 | static_cast<uint32_t>(head[43]) << 24;
    return blockAlign ? static_cast<double>(dataBytes / blockAlign) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    void *library = dlopen("libgstreamer-1.0.so.0", RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "level_bench: %s\n", dlerror());
        return EXIT_FAILURE;
    }
    Gst gst{};
    if (!Load(library, "gst_init", gst.init) || !Load(library, "gst_parse_launch", gst.parseLaunch) ||
        !Load(library, "gst_element_set_state", gst.setState) ||
        !Load(library, "gst_element_get_bus", gst.getBus) ||
        !Load(library, "gst_bus_timed_pop_filtered", gst.timedPopFiltered) ||
        !Load(library, "gst_message_get_structure", gst.messageStructure) ||
        !Load(library, "gst_mini_object_unref", gst.messageUnref) ||
        !Load(library, "gst_object_unref", gst.objectUnref))
        return EXIT_FAILURE;
    gst.init(nullptr, nullptr);
    int status = EXIT_SUCCESS;
    for (int a = 1; a < argc; ++a) {
        const std::string source = std::string("filesrc location=") + argv[a] + " blocksize=65536 ! wavparse ! ";
        const std::string withLevel = source + "level post-messages=false ! fakesink sync=false";
        const std::string without = source + "fakesink sync=false";
        const double frames = FramesOf(argv[a]);
        std::vector<double> costs;
        bool failed = frames == 0;
        for (int round = 0; round < 9 && !failed; ++round) {
            const double first = Run(gst, round % 2 ? withLevel : without);
            const double second = Run(gst, round % 2 ? without : withLevel);
            failed = first < 0 || second < 0;
            const double level = round % 2 ? first : second, bare = round % 2 ? second : first;
            costs.push_back((level - bare) * 1e9 / frames);
        }
        if (failed) {
            std::fprintf(stderr, "level_bench: %s did not play\n", argv[a]);
            status = EXIT_FAILURE;
            continue;
        }
        std::printf("%-36s level %7.3f ns/frame (min %.3f, max %.3f)\n", argv[a], Median(costs),
                    *std::min_element(costs.begin(), costs.end()), *std::max_element(costs.begin(), costs.end()));
        std::fflush(stdout);
    }
    return status;
}
