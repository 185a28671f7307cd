// What the picture decoders share inside media/: the bytes they read (a file as it is decoded, or
// bytes held in memory, read through the same calls so that the same bytes give the same answer),
// the scalers that reduce their rows to the kept size, and the size bounds and their lines.
#pragma once

#include "media/picture_decode.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace picture::formats {

// The bytes of one picture: a file read as it is decoded (never held whole), or bytes in memory.
class byte_source {
public:
    // `file` from its start, `size` bytes long.
    byte_source(std::FILE* file, uint64_t size);
    explicit byte_source(const std::string& bytes);

    // Up to `count` bytes from the present place; fewer only where the bytes end.
    std::size_t read(void* out, std::size_t count);
    // Moves on `count` bytes; false, at the end, when fewer are left.
    bool skip(uint64_t count);
    // To `offset` from the start; false when that lies past the end.
    bool seek(uint64_t offset);
    uint64_t size() const { return size_; }
    uint64_t at() const { return at_; }
    // Whether a read or a skip asked for more than was left: the bytes end before the picture does.
    bool ran_out() const { return ran_out_; }
    // The first bytes (up to 64), for the headers.
    const std::string& head() const { return head_; }

private:
    std::FILE* file_ = nullptr;
    const std::string* bytes_ = nullptr;
    uint64_t size_ = 0;
    uint64_t at_ = 0;
    bool ran_out_ = false;
    std::string head_;
};

bool too_large(int64_t width, int64_t height, int64_t max_pixels);
// The line for a picture over a bound: the side one, or the count of pixels.
std::string over_size(int64_t width, int64_t height);

outcome decode_png(byte_source& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels);
outcome decode_jpeg(byte_source& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels);
outcome decode_bmp(byte_source& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels);

// The sizes the headers state, read here and not by the decoders.
bool png_stated_size(const std::string& bytes, int32_t& width, int32_t& height);
bool jpeg_stated_size(const std::string& bytes, int32_t& width, int32_t& height);
bool bmp_stated_size(const std::string& bytes, int32_t& width, int32_t& height);

// Which kept pixel each of `from` source pixels along one side falls in, and how many fall in each
// of the `to` kept ones.
struct side_map {
    std::vector<int32_t> kept_of;
    std::vector<uint32_t> sources_in;
};

inline side_map map_side(int32_t from, int32_t to)
{
    side_map map{std::vector<int32_t>(static_cast<std::size_t>(from)), std::vector<uint32_t>(static_cast<std::size_t>(to), 0)};
    for (int32_t i = 0; i < from; ++i) {
        const auto kept = static_cast<int32_t>(int64_t{i} * to / from);
        map.kept_of[static_cast<std::size_t>(i)] = kept;
        ++map.sources_in[static_cast<std::size_t>(kept)];
    }
    return map;
}

// Reduces rows pushed top to bottom by averaging every source pixel into the one it falls in.
// Colour is weighted by alpha so that transparent pixels add no colour.
class row_scaler {
public:
    // Whole rows come in; only `part` of them is kept, reduced to `target`.
    row_scaler(area part, size target)
        : part_(part), sw_(part.width), sh_(part.height), dw_(target.width),
          dh_(target.height), columns_(map_side(sw_, dw_)), sums_(static_cast<std::size_t>(dw_) * 4, 0)
    {
        out_.width = dw_;
        out_.height = dh_;
        out_.rgba.assign(static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4, 0);
    }

    // Writes the kept picture over the rows it is given, which stand in `whole` (the picture as
    // pushed, full rows top first): a kept row ends before the first full row it is made of.
    row_scaler(area part, size target, std::vector<uint8_t>&& whole)
        : part_(part), sw_(part.width), sh_(part.height), dw_(target.width), dh_(target.height),
          columns_(map_side(sw_, dw_)), sums_(static_cast<std::size_t>(dw_) * 4, 0), in_place_(true)
    {
        out_.width = dw_;
        out_.height = dh_;
        out_.rgba = std::move(whole);
    }

    void push(const uint8_t* full_row)
    {
        const int32_t at = full_y_++;
        if (at < part_.y || y_ >= sh_) return;
        const uint8_t* row = full_row + static_cast<std::size_t>(part_.x) * 4;
        const auto dy = static_cast<int32_t>(int64_t{y_} * dh_ / sh_);
        if (dy != band_ && rows_in_band_ > 0) emit();
        band_ = dy;
        ++y_;
        if (dw_ == sw_ && dh_ == sh_) {
            std::memmove(out_.rgba.data() + static_cast<std::size_t>(dy) * static_cast<std::size_t>(dw_) * 4, row,
                         static_cast<std::size_t>(dw_) * 4);
            return;
        }
        ++rows_in_band_;
        for (int32_t x = 0; x < sw_; ++x) {
            const uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            uint64_t* s = sums_.data() + static_cast<std::size_t>(columns_.kept_of[static_cast<std::size_t>(x)]) * 4;
            const uint32_t a = p[3];
            s[0] += p[0] * a;
            s[1] += p[1] * a;
            s[2] += p[2] * a;
            s[3] += a;
        }
    }

    int32_t rows_pushed() const { return full_y_; }

    image finish()
    {
        if (rows_in_band_ > 0) emit();
        if (in_place_) {
            // What lies past the kept picture goes back to the system.
            const std::size_t kept = static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4;
            platform::drop_pages(out_.rgba.data() + kept, out_.rgba.size() - kept);
            out_.rgba.resize(kept);
        }
        return std::move(out_);
    }

private:
    void emit()
    {
        uint8_t* out = out_.rgba.data() + static_cast<std::size_t>(band_) * static_cast<std::size_t>(dw_) * 4;
        for (int32_t dx = 0; dx < dw_; ++dx) {
            uint64_t* s = sums_.data() + static_cast<std::size_t>(dx) * 4;
            const uint64_t count = uint64_t{columns_.sources_in[static_cast<std::size_t>(dx)]} * rows_in_band_;
            uint8_t* p = out + static_cast<std::size_t>(dx) * 4;
            if (s[3] > 0 && count > 0) {
                p[0] = static_cast<uint8_t>((s[0] + s[3] / 2) / s[3]);
                p[1] = static_cast<uint8_t>((s[1] + s[3] / 2) / s[3]);
                p[2] = static_cast<uint8_t>((s[2] + s[3] / 2) / s[3]);
                p[3] = static_cast<uint8_t>((s[3] + count / 2) / count);
            } else {
                std::memset(p, 0, 4);
            }
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        rows_in_band_ = 0;
    }

    area part_;
    int32_t sw_, sh_, dw_, dh_;
    int32_t full_y_ = 0;
    side_map columns_;
    std::vector<uint64_t> sums_;
    image out_;
    int32_t y_ = 0;
    int32_t band_ = 0;
    uint32_t rows_in_band_ = 0;
    bool in_place_ = false;
};

// `whole` reduced as scaled() reduces it, written over its own rows: no second picture is made.
image scaled_in_place(image whole, bound box);

// The pixels of an interlaced picture come pass by pass, each row several times: every pixel is added
// into the kept pixel it falls in, so only the kept picture and its sums are held. Same averaging as
// row_scaler; a picture kept at its own size is written straight into place.
template <typename Sum>
class spread_scaler {
public:
    spread_scaler(area part, size target)
        : part_(part), dw_(target.width), dh_(target.height), columns_(map_side(part.width, dw_)),
          rows_(map_side(part.height, dh_)),
          sums_(direct() ? 0 : static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4, 0)
    {
        out_.width = dw_;
        out_.height = dh_;
        out_.rgba.assign(static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4, 0);
    }

    // `row` is full row `y`, of which only every `step`th pixel from `first` is new.
    void add(int32_t y, const uint8_t* row, int32_t first, int32_t step, int32_t full_width)
    {
        if (y < part_.y || y >= part_.y + part_.height) return;
        const std::size_t dy = static_cast<std::size_t>(rows_.kept_of[static_cast<std::size_t>(y - part_.y)]);
        const int32_t end = std::min(full_width, part_.x + part_.width);
        int32_t x = first;
        if (x < part_.x) x += (part_.x - x + step - 1) / step * step;
        for (; x < end; x += step) {
            const uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            const std::size_t at =
                dy * static_cast<std::size_t>(dw_) + static_cast<std::size_t>(columns_.kept_of[static_cast<std::size_t>(x - part_.x)]);
            if (direct()) {
                std::memcpy(out_.rgba.data() + at * 4, p, 4);
                continue;
            }
            Sum* s = sums_.data() + at * 4;
            const Sum a = p[3];
            s[0] += p[0] * a;
            s[1] += p[1] * a;
            s[2] += p[2] * a;
            s[3] += a;
        }
    }

    image finish()
    {
        if (direct()) return std::move(out_);
        for (int32_t dy = 0; dy < dh_; ++dy)
            for (int32_t dx = 0; dx < dw_; ++dx) {
                const std::size_t at = static_cast<std::size_t>(dy) * static_cast<std::size_t>(dw_) + static_cast<std::size_t>(dx);
                const Sum* s = sums_.data() + at * 4;
                const Sum count = Sum{columns_.sources_in[static_cast<std::size_t>(dx)]} * rows_.sources_in[static_cast<std::size_t>(dy)];
                uint8_t* p = out_.rgba.data() + at * 4;
                if (s[3] > 0 && count > 0) {
                    p[0] = static_cast<uint8_t>((s[0] + s[3] / 2) / s[3]);
                    p[1] = static_cast<uint8_t>((s[1] + s[3] / 2) / s[3]);
                    p[2] = static_cast<uint8_t>((s[2] + s[3] / 2) / s[3]);
                    p[3] = static_cast<uint8_t>((s[3] + count / 2) / count);
                }
            }
        sums_ = {};
        return std::move(out_);
    }

    // Whether a kept pixel's sums stay within `Sum`: at most 255 * 255 from each source pixel in it.
    static bool holds(area part, size target)
    {
        const uint64_t across = (static_cast<uint64_t>(part.width) + target.width - 1) / target.width + 1;
        const uint64_t down = (static_cast<uint64_t>(part.height) + target.height - 1) / target.height + 1;
        return across * down * 255 * 255 <= std::numeric_limits<Sum>::max();
    }

private:
    bool direct() const { return dw_ == part_.width && dh_ == part_.height; }

    area part_;
    int32_t dw_, dh_;
    side_map columns_, rows_;
    std::vector<Sum, platform::returned_allocator<Sum>> sums_;
    image out_;
};


}  // namespace picture::formats
