#include "media/picture_decode.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace picture {

namespace {

// Reduces rows pushed top to bottom by averaging every source pixel into the one it falls in.
// Colour is weighted by alpha so that transparent pixels add no colour.
class row_scaler {
public:
    // Whole rows come in; only `part` of them is kept, reduced to `target`.
    row_scaler(area part, size target)
        : part_(part), sw_(part.width), sh_(part.height), dw_(target.width),
          dh_(target.height), column_of_(static_cast<std::size_t>(sw_)), columns_in_(static_cast<std::size_t>(dw_), 0),
          sums_(static_cast<std::size_t>(dw_) * 4, 0)
    {
        for (int32_t x = 0; x < sw_; ++x) {
            const auto dx = static_cast<int32_t>(int64_t{x} * dw_ / sw_);
            column_of_[static_cast<std::size_t>(x)] = dx;
            ++columns_in_[static_cast<std::size_t>(dx)];
        }
        out_.width = dw_;
        out_.height = dh_;
        out_.rgba.assign(static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4, 0);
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
            std::memcpy(out_.rgba.data() + static_cast<std::size_t>(dy) * static_cast<std::size_t>(dw_) * 4, row,
                        static_cast<std::size_t>(dw_) * 4);
            return;
        }
        ++rows_in_band_;
        for (int32_t x = 0; x < sw_; ++x) {
            const uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            uint64_t* s = sums_.data() + static_cast<std::size_t>(column_of_[static_cast<std::size_t>(x)]) * 4;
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
        return std::move(out_);
    }

private:
    void emit()
    {
        uint8_t* out = out_.rgba.data() + static_cast<std::size_t>(band_) * static_cast<std::size_t>(dw_) * 4;
        for (int32_t dx = 0; dx < dw_; ++dx) {
            uint64_t* s = sums_.data() + static_cast<std::size_t>(dx) * 4;
            const uint64_t count = uint64_t{columns_in_[static_cast<std::size_t>(dx)]} * rows_in_band_;
            uint8_t* p = out + static_cast<std::size_t>(dx) * 4;
            if (s[3] > 0 && count > 0) {
                p[0] = static_cast<uint8_t>((s[0] + s[3] / 2) / s[3]);
                p[1] = static_cast<uint8_t>((s[1] + s[3] / 2) / s[3]);
                p[2] = static_cast<uint8_t>((s[2] + s[3] / 2) / s[3]);
                p[3] = static_cast<uint8_t>((s[3] + count / 2) / count);
            }
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        rows_in_band_ = 0;
    }

    area part_;
    int32_t sw_, sh_, dw_, dh_;
    int32_t full_y_ = 0;
    std::vector<int32_t> column_of_;
    std::vector<uint32_t> columns_in_;
    std::vector<uint64_t> sums_;
    image out_;
    int32_t y_ = 0;
    int32_t band_ = 0;
    uint32_t rows_in_band_ = 0;
};

bool too_large(int64_t width, int64_t height, int64_t max_pixels)
{
    return width > artwork::max_image_side || height > artwork::max_image_side || width * height > max_pixels;
}

std::string over_size(int64_t width, int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels, over 4096 x 4096";
}

uint32_t big_endian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr std::array<uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with(const std::string& bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_png(const std::string& bytes)
{
    return bytes.size() >= 8 && std::equal(png_signature.begin(), png_signature.end(),
                                           reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string extension_of(const fs::path& path)
{
    std::string ext = path.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Why bytes that did not decode cannot be shown.
std::string refusal_for(const std::string& bytes, const fs::path& path, int64_t max_pixels)
{
    if (bytes.empty()) return "empty file";
    int32_t width = 0, height = 0;
    if (artwork::stated_size(bytes, width, height) && too_large(width, height, max_pixels)) return over_size(width, height);
    if (is_png(bytes)) return bytes.find("IEND") == std::string::npos ? "truncated PNG" : "damaged PNG";
    if (starts_with(bytes, "\xFF\xD8\xFF"))
        return bytes.find("\xFF\xD9") == std::string::npos ? "truncated JPEG" : "damaged JPEG";
    if (starts_with(bytes, "BM")) return "damaged BMP";
    const char* format = nullptr;
    std::vector<std::string> own_extensions;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) {
        format = "GIF";
        own_extensions = {".gif"};
    } else if (starts_with(bytes, "8BPS")) {
        format = "PSD";
        own_extensions = {".psd"};
    } else if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
               (bytes[2] == ' ' || bytes[2] == '\t' || bytes[2] == '\n' || bytes[2] == '\r')) {
        format = "PNM";
        own_extensions = {".pnm", ".pbm", ".pgm", ".ppm", ".pam"};
    } else if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.compare(8, 4, "WEBP") == 0) {
        format = "WebP";
        own_extensions = {".webp"};
    }
    if (!format) return "not a PNG, JPEG or BMP picture";
    const std::string ext = extension_of(path);
    if (std::find(own_extensions.begin(), own_extensions.end(), ext) != own_extensions.end())
        return std::string(format) + " pictures are not decoded by this build";
    return std::string("a ") + format + " picture under a " + (ext.empty() ? std::string("plain") : ext) + " name";
}

// A non-interlaced PNG read chunk by chunk, its rows inflated, unfiltered and reduced one at a time.
// `fall_back` asks for the whole-file decoder: an interlaced PNG, or one this reader does not take.
struct png_result {
    std::optional<image> picture;
    std::string refusal;
    bool fall_back = false;
};

png_result decode_png_rows(std::ifstream& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    png_result result;
    // A read that ran out of file is a truncated picture; anything else may still suit the other decoder.
    auto damaged = [&] {
        result.fall_back = !in.eof();
        result.refusal = in.eof() ? "truncated PNG" : "damaged PNG";
        return result;
    };
    auto read = [&](void* out, std::size_t n) {
        return static_cast<bool>(in.read(static_cast<char*>(out), static_cast<std::streamsize>(n)));
    };
    uint8_t head[8];
    if (!read(head, 8) || !std::equal(png_signature.begin(), png_signature.end(), head)) return damaged();

    int32_t width = 0, height = 0;
    int depth = 0, colour = -1, channels = 0;
    std::array<uint8_t, 256 * 4> palette{};
    std::size_t palette_size = 0;
    bool has_key = false;
    std::array<uint16_t, 3> key{};
    std::size_t stride = 0;  // filter byte and one row's samples
    std::size_t pixel_bytes = 1;
    std::vector<uint8_t> row, previous, rgba;
    std::optional<row_scaler> scaler;
    z_stream z{};
    bool inflating = false, stream_ended = false, image_data_seen = false;
    struct end_inflate {
        z_stream& z;
        bool& on;
        ~end_inflate()
        {
            if (on) inflateEnd(&z);
        }
    } end_on_return{z, inflating};
    std::size_t filled = 0;
    std::vector<uint8_t> block(64 * 1024);

    auto sample = [&](const uint8_t* r, int32_t index) -> uint16_t {
        if (depth == 8) return r[index];
        if (depth == 16) return static_cast<uint16_t>(r[index * 2] << 8 | r[index * 2 + 1]);
        const int per_byte = 8 / depth;
        const int shift = 8 - depth * (index % per_byte + 1);
        return static_cast<uint16_t>((r[index / per_byte] >> shift) & ((1 << depth) - 1));
    };
    auto to_8 = [&](uint16_t v) -> uint8_t {
        if (depth == 16) return static_cast<uint8_t>(v >> 8);
        if (depth == 8) return static_cast<uint8_t>(v);
        return static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
    };
    // Unfilters `row` against `previous` and hands the row to the scaler; false for an unknown filter.
    auto finish_row = [&]() -> bool {
        uint8_t* r = row.data() + 1;
        const uint8_t* p = previous.data() + 1;
        const std::size_t n = stride - 1;
        switch (row[0]) {
        case 0: break;
        case 1:
            for (std::size_t i = pixel_bytes; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + r[i - pixel_bytes]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + p[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < n; ++i) {
                const int left = i >= pixel_bytes ? r[i - pixel_bytes] : 0;
                r[i] = static_cast<uint8_t>(r[i] + ((left + p[i]) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < n; ++i) {
                const int a = i >= pixel_bytes ? r[i - pixel_bytes] : 0;
                const int b = p[i];
                const int c = i >= pixel_bytes ? p[i - pixel_bytes] : 0;
                const int est = a + b - c;
                const int pa = std::abs(est - a), pb = std::abs(est - b), pc = std::abs(est - c);
                const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                r[i] = static_cast<uint8_t>(r[i] + pred);
            }
            break;
        default: return false;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* o = rgba.data() + static_cast<std::size_t>(x) * 4;
            switch (colour) {
            case 0: {
                const uint16_t g = sample(r, x);
                o[0] = o[1] = o[2] = to_8(g);
                o[3] = has_key && g == key[0] ? 0 : 255;
                break;
            }
            case 2: {
                const uint16_t red = sample(r, x * 3), green = sample(r, x * 3 + 1), blue = sample(r, x * 3 + 2);
                o[0] = to_8(red);
                o[1] = to_8(green);
                o[2] = to_8(blue);
                o[3] = has_key && red == key[0] && green == key[1] && blue == key[2] ? 0 : 255;
                break;
            }
            case 3: {
                const uint16_t i = sample(r, x);
                static constexpr uint8_t black[4] = {0, 0, 0, 255};
                std::memcpy(o, i < palette_size ? palette.data() + i * 4 : black, 4);
                break;
            }
            case 4:
                o[0] = o[1] = o[2] = to_8(sample(r, x * 2));
                o[3] = to_8(sample(r, x * 2 + 1));
                break;
            default:
                for (int c = 0; c < 4; ++c) o[c] = to_8(sample(r, x * 4 + c));
                break;
            }
        }
        scaler->push(rgba.data());
        std::swap(row, previous);
        return true;
    };

    for (;;) {
        uint8_t chunk[8];
        if (!read(chunk, 8)) break;
        const uint32_t length = big_endian(chunk);
        const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
        if (length > 0x7FFFFFFFu) return damaged();
        if (type == "IHDR") {
            uint8_t h[13];
            if (length != 13 || !read(h, 13)) return damaged();
            const uint32_t w32 = big_endian(h), h32 = big_endian(h + 4);
            depth = h[8];
            colour = h[9];
            if (w32 == 0 || h32 == 0 || h[10] != 0 || h[11] != 0) return damaged();
            if (too_large(w32, h32, max_pixels)) {
                result.refusal = over_size(w32, h32);
                return result;
            }
            if (h[12] != 0) {
                result.fall_back = true;  // interlaced
                return result;
            }
            const bool valid = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                               (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                               ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
            if (!valid) return damaged();
            width = static_cast<int32_t>(w32);
            height = static_cast<int32_t>(h32);
            channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
            pixel_bytes = std::max<std::size_t>(1, static_cast<std::size_t>(channels * depth / 8));
            stride = 1 + (static_cast<std::size_t>(width) * static_cast<std::size_t>(channels * depth) + 7) / 8;
        } else if (type == "PLTE") {
            if (colour < 0 || length % 3 != 0 || length > 768) return damaged();
            uint8_t entries[768];
            if (!read(entries, length)) return damaged();
            palette_size = length / 3;
            for (std::size_t i = 0; i < palette_size; ++i) {
                std::memcpy(palette.data() + i * 4, entries + i * 3, 3);
                palette[i * 4 + 3] = 255;
            }
        } else if (type == "tRNS") {
            if (colour < 0 || length > 256) return damaged();
            uint8_t t[256];
            if (!read(t, length)) return damaged();
            if (colour == 3) {
                for (std::size_t i = 0; i < length; ++i) palette[i * 4 + 3] = t[i];
            } else if (colour == 0 && length == 2) {
                has_key = true;
                key[0] = static_cast<uint16_t>(t[0] << 8 | t[1]);
            } else if (colour == 2 && length == 6) {
                has_key = true;
                for (int c = 0; c < 3; ++c) key[static_cast<std::size_t>(c)] = static_cast<uint16_t>(t[c * 2] << 8 | t[c * 2 + 1]);
            }
        } else if (type == "IDAT") {
            if (colour < 0 || (colour == 3 && palette_size == 0)) return damaged();
            if (!image_data_seen) {
                image_data_seen = true;
                if (inflateInit(&z) != Z_OK) return damaged();
                inflating = true;
                row.assign(stride, 0);
                previous.assign(stride, 0);
                rgba.assign(static_cast<std::size_t>(width) * 4, 0);
                scaler.emplace(kept_area(width, height, box), kept_size(width, height, box));
            }
            for (uint32_t left = length; left > 0;) {
                if (stop && stop->load(std::memory_order_relaxed)) return result;
                const std::size_t take = std::min<std::size_t>(left, block.size());
                if (!read(block.data(), take)) {
                    result.refusal = "truncated PNG";
                    return result;
                }
                left -= static_cast<uint32_t>(take);
                if (stream_ended || scaler->rows_pushed() >= height) continue;
                z.next_in = block.data();
                z.avail_in = static_cast<uInt>(take);
                while (z.avail_in > 0 && !stream_ended && scaler->rows_pushed() < height) {
                    z.next_out = row.data() + filled;
                    z.avail_out = static_cast<uInt>(stride - filled);
                    const int rc = inflate(&z, Z_NO_FLUSH);
                    filled = stride - z.avail_out;
                    if (filled == stride) {
                        if (!finish_row()) return damaged();
                        filled = 0;
                    }
                    if (rc == Z_STREAM_END) stream_ended = true;
                    else if (rc == Z_BUF_ERROR) break;
                    else if (rc != Z_OK) return damaged();
                }
            }
        } else if (type == "IEND") {
            break;
        } else {
            if (!in.seekg(length, std::ios::cur)) break;
        }
        uint8_t crc[4];
        if (!read(crc, 4)) break;
    }
    if (!scaler || scaler->rows_pushed() < height) {
        if (in.eof() || !in) result.refusal = "truncated PNG";
        else return damaged();
        return result;
    }
    result.picture = scaler->finish();
    return result;
}

}  // namespace

namespace {

double scale_for(int32_t width, int32_t height, bound box)
{
    const double sx = static_cast<double>(box.width) / width, sy = static_cast<double>(box.height) / height;
    return std::min(1.0, box.how == fit::inside ? std::min(sx, sy) : std::max(sx, sy));
}

bool boxed(int32_t width, int32_t height, bound box)
{
    return width >= 1 && height >= 1 && box.width >= 1 && box.height >= 1;
}

}  // namespace

area kept_area(int32_t width, int32_t height, bound box)
{
    if (!boxed(width, height, box) || box.how != fit::cut) return {0, 0, width, height};
    // The box's shape, as large as the picture allows, in the middle.
    const double s = scale_for(width, height, box);
    const int32_t w = std::clamp(static_cast<int32_t>(std::lround(box.width / s)), 1, width);
    const int32_t h = std::clamp(static_cast<int32_t>(std::lround(box.height / s)), 1, height);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

size kept_size(int32_t width, int32_t height, bound box)
{
    if (!boxed(width, height, box)) return {width, height};
    const area part = kept_area(width, height, box);
    const double s = scale_for(width, height, box);
    return {std::clamp(static_cast<int32_t>(std::lround(part.width * s)), 1, part.width),
            std::clamp(static_cast<int32_t>(std::lround(part.height * s)), 1, part.height)};
}

image scaled(const image& source, bound box)
{
    if (!source.usable()) return {};
    const size target = kept_size(source.width, source.height, box);
    if (target.width == source.width && target.height == source.height) return source;
    row_scaler scaler(kept_area(source.width, source.height, box), target);
    for (int32_t y = 0; y < source.height; ++y)
        scaler.push(source.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width) * 4);
    return scaler.finish();
}

outcome decode_file(const fs::path& path, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    outcome result;
    std::error_code error;
    const uintmax_t bytes_on_disk = fs::file_size(path, error);
    if (error) {
        result.refusal = "cannot be read";
        return result;
    }
    if (bytes_on_disk > artwork::max_local_image_bytes) {
        result.refusal = "larger than 64 MiB";
        return result;
    }
    std::string streamed_refusal;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            result.refusal = "cannot be read";
            return result;
        }
        char head[8] = {};
        in.read(head, 8);
        if (in.gcount() == 8 && std::equal(png_signature.begin(), png_signature.end(), reinterpret_cast<uint8_t*>(head))) {
            in.seekg(0);
            png_result png = decode_png_rows(in, box, stop, max_pixels);
            if (png.picture) {
                result.picture = std::move(*png.picture);
                return result;
            }
            if (!png.fall_back || (stop && stop->load())) {
                result.refusal = std::move(png.refusal);
                return result;
            }
            streamed_refusal = std::move(png.refusal);
        }
    }
    const std::string bytes = artwork::read_file(path, artwork::max_local_image_bytes);
    artwork::rgba_image decoded = artwork::decode(bytes, max_pixels);
    if (decoded.rgba.empty()) {
        result.refusal = streamed_refusal.empty() ? refusal_for(bytes, path, max_pixels) : streamed_refusal;
        return result;
    }
    image whole{std::move(decoded.rgba), decoded.width, decoded.height};
    const size kept = kept_size(whole.width, whole.height, box);
    result.picture = kept.width == whole.width && kept.height == whole.height ? std::move(whole) : scaled(whole, box);
    return result;
}

}  // namespace picture
