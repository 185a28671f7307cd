#include "media/picture_library.h"

#include "media/media_lookup.h"

#include <atomic>
#include <cstdio>
#include <set>

namespace fs = std::filesystem;

namespace picture {

namespace {

// What the worker has not started yet is bounded: the stalest asks go first.
constexpr std::size_t most_queued = 512;
// Files already told about in this run; past this many, no more lines are remembered or printed.
constexpr std::size_t most_told = 65536;
// Held bytes of an entry beyond its pixels: its key and bookkeeping, so misses count too.
constexpr std::size_t entry_overhead = 256;

std::size_t key_bytes(const request& r)
{
    std::size_t bytes = 0;
    for (const auto& root : r.roots) bytes += root.native().size();
    for (const auto& name : r.names) bytes += name.size();
    for (const auto& folder : r.folders) bytes += folder.size();
    return bytes;
}

// Once per file per run, whichever library or thread meets it.
bool first_time_told(const fs::path& path)
{
    static std::mutex mutex;
    static std::set<fs::path> told;
    std::lock_guard lock(mutex);
    if (told.size() >= most_told) return false;
    return told.insert(path).second;
}

// What a file is, by the media folder it lies in: whichever screen asked, the line names it the same.
std::string kind_of(const fs::path& file)
{
    const std::u8string folder = file.parent_path().filename().u8string();
    return std::string(picture_kind(std::string_view(reinterpret_cast<const char*>(folder.data()), folder.size())));
}

}  // namespace

struct library::shared {
    struct queued {
        urgency when = urgency::in_view;
        uint64_t stamp = 0;
    };
    struct finished {
        request key;
        image picture;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::map<request, queued> queue;
    std::set<request> working;
    std::vector<finished> done;
    std::atomic<bool> stop{false};
    std::function<void(const std::string&)> say;

    void run();
    image look_up(const request& wanted);
};

image library::shared::look_up(const request& wanted)
{
    for (const std::string& folder : wanted.folders) {
        for (const fs::path& root : wanted.roots) {
            for (const fs::path& file : find_picture_files(root, wanted.names, folder)) {
                if (stop) return {};
                outcome decoded = decode_file(file, wanted.box, &stop);
                if (decoded.picture.usable()) return std::move(decoded.picture);
                if (decoded.refusal.empty() || !first_time_told(file)) continue;
                const std::u8string name = file.filename().u8string();
                say(kind_of(file) + " " + std::string(name.begin(), name.end()) + " not shown: " + decoded.refusal);
            }
        }
    }
    return {};
}

void library::shared::run()
{
    for (;;) {
        request key;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stop.load() || !queue.empty(); });
            if (stop) return;
            auto best = queue.begin();
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                const bool sooner = it->second.when < best->second.when ||
                                    (it->second.when == best->second.when && it->second.stamp > best->second.stamp);
                if (sooner) best = it;
            }
            key = best->first;
            queue.erase(best);
            working.insert(key);
        }
        image picture = look_up(key);
        if (stop) return;
        std::lock_guard lock(mutex);
        working.erase(key);
        done.push_back({std::move(key), std::move(picture)});
    }
}

library::library(std::size_t byte_bound, std::function<void(const std::string&)> say)
    : byte_bound_(byte_bound), shared_(std::make_unique<shared>())
{
    shared_->say = say ? std::move(say) : [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    worker_ = std::thread([s = shared_.get()] { s->run(); });
}

library::~library()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    if (worker_.joinable()) worker_.join();
}

const image* library::find(const request& wanted, urgency when)
{
    if (const auto found = held_.find(wanted); found != held_.end()) {
        recency_.splice(recency_.begin(), recency_, found->second.order);
        return &found->second.picture;
    }
    const auto [at, fresh] = asked_.try_emplace(wanted, ask{when, 0});
    if (!fresh && when < at->second.when) at->second.when = when;
    at->second.stamp = ++stamp_;
    return nullptr;
}

bool library::pump()
{
    std::vector<shared::finished> arrived;
    {
        std::unique_lock lock(shared_->mutex, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        for (auto& [key, a] : asked_) {
            if (shared_->working.count(key)) continue;
            shared::queued& q = shared_->queue[key];
            q.when = a.when;
            q.stamp = a.stamp;
        }
        while (shared_->queue.size() > most_queued) {
            auto stalest = shared_->queue.begin();
            for (auto it = shared_->queue.begin(); it != shared_->queue.end(); ++it)
                if (it->second.stamp < stalest->second.stamp) stalest = it;
            shared_->queue.erase(stalest);
        }
        arrived.swap(shared_->done);
    }
    if (!asked_.empty()) shared_->wake.notify_one();
    asked_.clear();
    bool shown = false;
    for (shared::finished& f : arrived) {
        if (held_.count(f.key)) continue;
        // Pixels freed here may come back at the same address as another picture: this names them apart.
        static std::atomic<uint64_t> generations{0};
        f.picture.generation = ++generations;
        const std::size_t bytes = f.picture.rgba.capacity() + entry_overhead + key_bytes(f.key);
        shown = shown || f.picture.usable();
        auto [at, inserted] = held_.emplace(std::move(f.key), held_entry{std::move(f.picture), bytes, {}});
        recency_.push_front(&at->first);
        at->second.order = recency_.begin();
        held_bytes_ += bytes;
        evict_beyond_bound(&at->first);
    }
    return shown;
}

void library::evict_beyond_bound(const request* keep)
{
    while (held_bytes_ > byte_bound_ && !recency_.empty() && recency_.back() != keep) {
        const auto found = held_.find(*recency_.back());
        recency_.pop_back();
        held_bytes_ -= found->second.bytes;
        held_.erase(found);
    }
}

}  // namespace picture
