/*
 * Answers requests for pictures from a cache and has the missing ones decoded on a worker. A
 * request not held is noted in asked_ by find; pump moves those notes into the worker's queue and
 * files the finished pictures in held_. The worker runs look_up, which tries the files until one
 * decodes. held_, recency_ and held_bytes_ describe the same entries and must change together.
 * Only the queue and the finished pictures pass between the threads, through the hand-over.
 */
#include "media/picture_library.h"

#include "media/media_lookup.h"
#include "media/picture_worker.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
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
    // Shared by the whole process; one lock covers both the size check and the insert, so two
    // threads cannot both be first.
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

// Waiting asks by request; the worker takes those in view before those ahead, the newest first.
struct asked_queue {
    struct queued {
        urgency when = urgency::in_view;
        uint64_t stamp = 0;
    };
    std::map<request, queued> waiting;

    bool empty() const { return waiting.empty(); }
    // Needs a queue that is not empty. With an ahead ask stamped 9 and in_view asks stamped 3 and
    // 5, the order taken is 5, 3, 9.
    request take()
    {
        auto best = waiting.begin();
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            const bool sooner = it->second.when < best->second.when ||
                                (it->second.when == best->second.when && it->second.stamp > best->second.stamp);
            if (sooner) best = it;
        }
        request key = best->first;
        waiting.erase(best);
        return key;
    }
};

struct finished_picture {
    request key;
    image picture;
};

image look_up(const request& wanted, const std::atomic<bool>& stop, const std::function<void(const std::string&)>& say)
{
    for (const std::string& folder : wanted.folders) {
        for (const fs::path& root : wanted.roots) {
            for (const fs::path& file : find_picture_files(root, wanted.names, folder)) {
                if (stop) return {};
                outcome decoded = decode_file(file, wanted.box, &stop);
                // An unusable picture does not end the search: its refusal is told and the next
                // file is tried.
                if (decoded.picture.usable()) return std::move(decoded.picture);
                tell_refused(kind_of(file), file, decoded.refusal, say);
            }
        }
    }
    return {};
}

}  // namespace

void tell_refused(std::string_view kind, const fs::path& file, const std::string& refusal,
                  const std::function<void(const std::string&)>& say)
{
    // The empty refusal is tested first, so a stopped decode does not use up the file's one line.
    if (refusal.empty() || !first_time_told(file)) return;
    const std::u8string name = file.filename().u8string();
    const std::string line = std::string(kind) + " " + std::string(name.begin(), name.end()) + " not shown: " + refusal;
    if (say)
        say(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

struct library::shared {
    explicit shared(worker<asked_queue, finished_picture>::work_function work) : decoder(std::move(work)) {}
    worker<asked_queue, finished_picture> decoder;
};

library::library(std::size_t byte_bound, std::function<void(const std::string&)> say) : byte_bound_(byte_bound)
{
    auto work = [say = std::move(say)](const request& key, const std::atomic<bool>& stop) {
        // A lookup that found nothing is returned too, with an empty image; once held, it keeps
        // find from asking for it again.
        return std::optional<finished_picture>(finished_picture{key, look_up(key, stop, say)});
    };
    shared_ = std::make_unique<shared>(std::move(work));
}

// Defaulted here because unique_ptr needs the complete shared type to delete it.
library::~library() = default;

const image* library::find(const request& wanted, urgency when)
{
    if (const auto found = held_.find(wanted); found != held_.end()) {
        // splice moves the node without invalidating the iterator kept in order.
        recency_.splice(recency_.begin(), recency_, found->second.order);
        return &found->second.picture;
    }
    const auto [at, fresh] = asked_.try_emplace(wanted, ask{when, 0});
    // Asked twice between hand-overs, a request keeps the more pressing urgency, while its stamp
    // is renewed each time.
    if (!fresh && when < at->second.when) at->second.when = when;
    at->second.stamp = ++stamp_;
    return nullptr;
}

bool library::pump()
{
    std::vector<finished_picture> arrived;
    const bool handed = shared_->decoder.try_hand_over(
        [&](asked_queue& queue, const request* in_work) {
            for (auto& [key, a] : asked_) {
                // Already being decoded, so queueing it would decode it twice.
                if (in_work && *in_work == key) continue;
                asked_queue::queued& q = queue.waiting[key];
                // The newest ask replaces what was queued, so a picture that has left the view can
                // drop back to ahead.
                q.when = a.when;
                q.stamp = a.stamp;
            }
            while (queue.waiting.size() > most_queued) {
                auto stalest = queue.waiting.begin();
                for (auto it = queue.waiting.begin(); it != queue.waiting.end(); ++it)
                    if (it->second.stamp < stalest->second.stamp) stalest = it;
                queue.waiting.erase(stalest);
            }
            return !asked_.empty();
        },
        arrived);
    // The asks stay in asked_ for the next pump.
    if (!handed) return false;
    asked_.clear();
    bool shown = false;
    for (finished_picture& f : arrived) {
        // A request can be queued again while its result waits to be handed over; the entry
        // already held stays, so pointers in recency_ remain good.
        if (held_.count(f.key)) continue;
        // Pixels freed here may come back at the same address as another picture: this names them apart.
        static std::atomic<uint64_t> generations{0};
        f.picture.generation = ++generations;
        // Counted before the moves below empty the key and pixels. A capacity of 40000 with a
        // 60-byte key counts as 40316, a miss with that key as 316.
        const std::size_t bytes = f.picture.rgba.capacity() + entry_overhead + key_bytes(f.key);
        shown = shown || f.picture.usable();
        auto [at, inserted] = held_.emplace(std::move(f.key), held_entry{std::move(f.picture), bytes, {}});
        // Points at the key inside the map node, which stays in place until the entry is erased.
        recency_.push_front(&at->first);
        at->second.order = recency_.begin();
        held_bytes_ += bytes;
        evict_beyond_bound(&at->first);
    }
    return shown;
}

// Drops entries from the least recent end until the bound is met. keep, the newest, survives even
// if it is larger than the bound by itself.
void library::evict_beyond_bound(const request* keep)
{
    while (held_bytes_ > byte_bound_ && !recency_.empty() && recency_.back() != keep) {
        const auto found = held_.find(*recency_.back());
        recency_.pop_back();
        held_bytes_ -= found->second.bytes;
        // Erased last: the key that the list pointed to and the byte count both live in this
        // entry.
        held_.erase(found);
    }
}

}  // namespace picture
