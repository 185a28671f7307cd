/*
 * Tells a picture's format from its first bytes, hands it to the matching decoder and works out
 * the size it is kept at. Both entry points wrap their input in a byte_source, whose head is
 * checked before decoding starts, so other formats get a refusal line instead. The source keeps
 * one position, moved by reading, skipping and seeking, and remembers when more was asked for than
 * was left. kept_area picks the part to keep and kept_size its final size; both use the same
 * scale, and the scalers take the two together.
 */
#include "media/picture_decode.h"

#include "media/picture_formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace picture {

namespace formats {

// The head shrinks to what was really read, so a 10-byte file has a 10-byte head. Rewinding puts
// the file back at offset 0, where at_ already stands.
byte_source::byte_source(std::FILE* file, uint64_t size) : file_(file), size_(size)
{
    head_.resize(64);
    head_.resize(std::fread(head_.data(), 1, head_.size(), file_));
    std::rewind(file_);
}

byte_source::byte_source(const std::string& bytes) : bytes_(&bytes), size_(bytes.size()), head_(bytes.substr(0, 64)) {}

std::size_t byte_source::read(void* out, std::size_t count)
{
    // A file is never read past the size given at the start, even if it has grown since. If it has
    // shrunk, fread returns less and the source counts as run out.
    const uint64_t left = size_ - std::min(at_, size_);
    std::size_t got = static_cast<std::size_t>(std::min<uint64_t>(count, left));
    if (file_) got = std::fread(out, 1, got, file_);
    else if (got > 0) std::memcpy(out, bytes_->data() + at_, got);
    at_ += got;
    if (got < count) ran_out_ = true;
    return got;
}

bool byte_source::skip(uint64_t count)
{
    // Compared by subtraction, so a huge count from a damaged file cannot wrap around. With 100
    // bytes and at_ at 90, skip(20) moves to 100 and returns false.
    if (count > size_ - std::min(at_, size_)) {
        ran_out_ = true;
        seek(size_);
        return false;
    }
    return seek(at_ + count);
}

bool byte_source::seek(uint64_t offset)
{
    // The end itself is a valid place. A refused seek leaves at_ alone and does not count as
    // running out.
    if (offset > size_) return false;
    if (file_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    at_ = offset;
    return true;
}

bool too_large(int64_t width, int64_t height, int64_t max_pixels)
{
    // The sides are tested first, which keeps the product within 8192 * 8192. At the default limit
    // 8192 x 2048 just passes and 8192 x 2049 does not.
    return width > max_image_side || height > max_image_side || width * height > max_pixels;
}

std::string over_size(int64_t width, int64_t height)
{
    const std::string stated = std::to_string(width) + " x " + std::to_string(height) + " pixels, ";
    if (width > max_image_side || height > max_image_side) return stated + "a side over 8192";
    return stated + "over 4096 x 4096";
}

}  // namespace formats

namespace {

constexpr std::array<uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with(const std::string& bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_png(const std::string& bytes)
{
    // Compared as unsigned bytes: where char is signed, 0x89 would be negative and never match.
    return bytes.size() >= 8 && std::equal(png_signature.begin(), png_signature.end(),
                                           reinterpret_cast<const uint8_t*>(bytes.data()));
}

bool is_jpeg(const std::string& bytes)
{
    return starts_with(bytes, "\xFF\xD8\xFF");
}

std::string extension_of(const fs::path& path)
{
    std::string ext = path.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Why a file that is no PNG, JPEG or BMP cannot be shown, from its first bytes.
std::string refusal_for(const std::string& head, const fs::path& path)
{
    if (head.empty()) return "empty file";
    const char* format = nullptr;
    std::vector<std::string> own_extensions;
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) {
        format = "GIF";
        own_extensions = {".gif"};
    } else if (starts_with(head, "8BPS")) {
        format = "PSD";
        own_extensions = {".psd"};
    } else if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
               (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r')) {
        format = "PNM";
        // RIFF holds other kinds of data too; bytes 8 to 11 say which.
        own_extensions = {".pnm", ".pbm", ".pgm", ".ppm", ".pam"};
    } else if (head.size() >= 12 && starts_with(head, "RIFF") && head.compare(8, 4, "WEBP") == 0) {
        format = "WebP";
        own_extensions = {".webp"};
    }
    if (!format) return "not a PNG, JPEG or BMP picture";
    const std::string ext = extension_of(path);
    // GIF bytes in a.gif are reported as not decoded, in a.png as "a GIF picture under a .png
    // name".
    if (std::find(own_extensions.begin(), own_extensions.end(), ext) != own_extensions.end())
        return std::string(format) + " pictures are not decoded by this build";
    return std::string("a ") + format + " picture under a " + (ext.empty() ? std::string("plain") : ext) + " name";
}

using file_handle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

outcome decode_source(formats::byte_source& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    const std::string& head = in.head();
    if (is_png(head)) return formats::decode_png(in, box, stop, max_pixels);
    if (is_jpeg(head)) return formats::decode_jpeg(in, box, stop, max_pixels);
    // Whatever is neither PNG nor JPEG goes to the BMP decoder, so callers check for "BM" first.
    return formats::decode_bmp(in, box, stop, max_pixels);
}

}  // namespace

namespace {

// Divides by both sides, so call it only after boxed() holds. 1000 x 500 in a 200 x 200 box gives
// 0.2 for inside and 0.4 for cover and cut; the cap of 1.0 prevents enlarging.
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
    // 1000 x 500 cut for 200 x 200 keeps 500 x 500 from x = 250. The clamp matters when the box is
    // larger than the picture: 100 x 300 keeps 100 x 200 from y = 50.
    const int32_t w = std::clamp(static_cast<int32_t>(std::lround(box.width / s)), 1, width);
    const int32_t h = std::clamp(static_cast<int32_t>(std::lround(box.height / s)), 1, height);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

size kept_size(int32_t width, int32_t height, bound box)
{
    if (!boxed(width, height, box)) return {width, height};
    const area part = kept_area(width, height, box);
    const double s = scale_for(width, height, box);
    // A thin picture keeps at least one pixel: 1000 x 1 at scale 0.2 becomes 200 x 1, not 200 x 0.
    return {std::clamp(static_cast<int32_t>(std::lround(part.width * s)), 1, part.width),
            std::clamp(static_cast<int32_t>(std::lround(part.height * s)), 1, part.height)};
}

image scaled(const image& source, bound box)
{
    if (!source.usable()) return {};
    const size target = kept_size(source.width, source.height, box);
    // Equal sizes also mean that nothing was cut, since the kept size never exceeds the kept area.
    if (target.width == source.width && target.height == source.height) return source;
    formats::row_scaler scaler(kept_area(source.width, source.height, box), target);
    for (int32_t y = 0; y < source.height; ++y)
        scaler.push(source.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width) * 4);
    return scaler.finish();
}

image formats::scaled_in_place(image whole, bound box)
{
    const size target = kept_size(whole.width, whole.height, box);
    if (!whole.usable() || (target.width == whole.width && target.height == whole.height)) return whole;
    const std::size_t stride = static_cast<std::size_t>(whole.width) * 4;
    const int32_t height = whole.height;
    const uint8_t* rows = whole.rgba.data();  // the buffer moves into the scaler, and stays where it is
    formats::row_scaler scaler(kept_area(whole.width, whole.height, box), target, std::move(whole.rgba));
    // A kept row is written only when the next band's first row arrives, so no unread row is
    // overwritten. From 4 x 4 to 2 x 2, the first kept row fills bytes 0 to 7 as the row at byte
    // 32 comes in.
    for (int32_t y = 0; y < height; ++y) scaler.push(rows + static_cast<std::size_t>(y) * stride);
    return scaler.finish();
}

outcome decode_file(const fs::path& path, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    outcome result;
    std::error_code error;
    const uintmax_t file_bytes = fs::file_size(path, error);
    file_handle file(error ? nullptr : std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        result.refusal = "cannot be read";
        return result;
    }
    // The source only borrows the file, so the handle must outlive it.
    formats::byte_source in(file.get(), file_bytes);
    if (!is_png(in.head()) && !is_jpeg(in.head()) && !starts_with(in.head(), "BM")) {
        result.refusal = refusal_for(in.head(), path);
        return result;
    }
    return decode_source(in, box, stop, max_pixels);
}

outcome decode_memory(const std::string& bytes, bound box, int64_t max_pixels)
{
    outcome result;
    // The source points at the caller's bytes without copying them, so they must stay unchanged
    // until decoding ends.
    formats::byte_source in(bytes);
    if (!is_png(bytes) && !is_jpeg(bytes) && !starts_with(bytes, "BM")) {
        result.refusal = bytes.empty() ? "empty file" : "not a PNG, JPEG or BMP picture";
        return result;
    }
    return decode_source(in, box, nullptr, max_pixels);
}

bool stated_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    // The first reader to accept the header wins. No pixel limit is passed, so a BMP stating 20000
    // x 20000 returns true here although decoding refuses it.
    return formats::png_stated_size(bytes, width, height) || formats::bmp_stated_size(bytes, width, height) ||
           formats::jpeg_stated_size(bytes, width, height);
}

}  // namespace picture
