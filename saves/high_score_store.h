// Keeps one game's score table across runs: restores it into the board's RAM once the game has
// built its table, then saves it whenever it changes (checked every 60th frame and at teardown).
#pragma once

#include "platform/background_saver.h"
#include "saves/high_score_decoders.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// A non-owning reference to a callable, valid for the one call it is passed to; boards hand the
// store fresh lambdas every frame, so nothing is allocated or kept.
template <class Signature>
class callable_ref;

template <class R, class... Args>
class callable_ref<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, callable_ref> && std::is_invocable_r_v<R, F&, Args...>)
    callable_ref(F&& callable) noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args... args) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), args...);
          })
    {
    }
    R operator()(Args... args) const { return call_(object_, args...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

using score_byte_reader = callable_ref<uint8_t(uint32_t)>;
using score_byte_writer = callable_ref<void(uint32_t, uint8_t)>;

class high_score_store {
public:
    explicit high_score_store(std::string set_name);

    void reset();
    // Saves hand the table to the background saver; the frame never waits for the disk.
    void service(score_byte_reader reader, score_byte_writer writer);
    // Hands a changed table over and waits until the file holds it (or its save failed): for the teardown.
    void flush(score_byte_reader reader);

    const std::string& game_name() const { return game_name_; }
    bool loaded() const { return loaded_; }
    bool disabled() const { return disabled_; }

private:
    void save_if_changed(const high_score_decoder& decoder, score_byte_reader reader);
    bool save_table(const std::vector<uint8_t>& bytes);
    bool set_aside_bad_file(const std::filesystem::path& source, const std::filesystem::path& own,
                            const std::string& reason);

    std::string game_name_;
    bool loaded_ = false;
    bool disabled_ = false;
    uint32_t tick_count_ = 0;
    std::vector<uint8_t> saved_bytes_;
    bool told_ = false;  // a bad file is reported once per store, not again after a reset
    // Written off the thread that plays; made at the first save, for the path of that moment.
    std::unique_ptr<platform::background_file> file_;
};

std::vector<uint8_t> capture_high_score_bytes(const high_score_decoder& decoder, score_byte_reader reader);

// $VELK_HISCORE_PATH verbatim when set (even empty), else <config>/VELK/hi.
std::filesystem::path high_score_directory();
std::string high_score_directory_utf8();
// <folder>/<set>[-cabN].hi
std::filesystem::path high_score_path(const std::string& set_name);

bool write_high_score_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool read_high_score_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// Called with every high-score file that is about to be read or written (a store's table as it is handed to
// the background saver); lets a caller see exactly when the store touches the disk. Pass an empty function to
// remove it.
enum class high_score_file_access { read, write };
void set_high_score_file_hook(std::function<void(const std::filesystem::path&, high_score_file_access)> hook);
