#include "media/picture_decode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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

// The pixels of an interlaced picture come pass by pass, each row several times: every pixel is added
// into the kept pixel it falls in, so only the kept picture and its sums are held. Same averaging as
// row_scaler; a picture kept at its own size is written straight into place.
template <typename Sum>
class spread_scaler {
public:
    spread_scaler(area part, size target)
        : part_(part), dw_(target.width), dh_(target.height), column_of_(static_cast<std::size_t>(part.width)),
          row_of_(static_cast<std::size_t>(part.height)), columns_in_(static_cast<std::size_t>(dw_), 0),
          rows_in_(static_cast<std::size_t>(dh_), 0),
          sums_(direct() ? 0 : static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4, 0)
    {
        for (int32_t x = 0; x < part.width; ++x) {
            const auto dx = static_cast<int32_t>(int64_t{x} * dw_ / part.width);
            column_of_[static_cast<std::size_t>(x)] = dx;
            ++columns_in_[static_cast<std::size_t>(dx)];
        }
        for (int32_t y = 0; y < part.height; ++y) {
            const auto dy = static_cast<int32_t>(int64_t{y} * dh_ / part.height);
            row_of_[static_cast<std::size_t>(y)] = dy;
            ++rows_in_[static_cast<std::size_t>(dy)];
        }
        out_.width = dw_;
        out_.height = dh_;
        out_.rgba.assign(static_cast<std::size_t>(dw_) * static_cast<std::size_t>(dh_) * 4, 0);
    }

    // `row` is full row `y`, of which only every `step`th pixel from `first` is new.
    void add(int32_t y, const uint8_t* row, int32_t first, int32_t step, int32_t full_width)
    {
        if (y < part_.y || y >= part_.y + part_.height) return;
        const std::size_t dy = static_cast<std::size_t>(row_of_[static_cast<std::size_t>(y - part_.y)]);
        const int32_t end = std::min(full_width, part_.x + part_.width);
        int32_t x = first;
        if (x < part_.x) x += (part_.x - x + step - 1) / step * step;
        for (; x < end; x += step) {
            const uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            const std::size_t at =
                dy * static_cast<std::size_t>(dw_) + static_cast<std::size_t>(column_of_[static_cast<std::size_t>(x - part_.x)]);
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
                const Sum count = Sum{columns_in_[static_cast<std::size_t>(dx)]} * rows_in_[static_cast<std::size_t>(dy)];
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
    std::vector<int32_t> column_of_, row_of_;
    std::vector<uint32_t> columns_in_, rows_in_;
    std::vector<Sum> sums_;
    image out_;
};

bool too_large(int64_t width, int64_t height, int64_t max_pixels)
{
    return width > artwork::max_image_side || height > artwork::max_image_side || width * height > max_pixels;
}

std::string over_size(int64_t width, int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels, over 4096 x 4096";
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
        own_extensions = {".pnm", ".pbm", ".pgm", ".ppm", ".pam"};
    } else if (head.size() >= 12 && starts_with(head, "RIFF") && head.compare(8, 4, "WEBP") == 0) {
        format = "WebP";
        own_extensions = {".webp"};
    }
    if (!format) return "not a PNG, JPEG or BMP picture";
    const std::string ext = extension_of(path);
    if (std::find(own_extensions.begin(), own_extensions.end(), ext) != own_extensions.end())
        return std::string(format) + " pictures are not decoded by this build";
    return std::string("a ") + format + " picture under a " + (ext.empty() ? std::string("plain") : ext) + " name";
}

using file_handle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// ---- PNG, through libspng: rows decoded one at a time from the file, never the whole picture.

// One ancillary chunk, and all of them kept together (inflated text included).
constexpr std::size_t png_chunk_limit = 4u << 20;
constexpr std::size_t png_chunk_cache_limit = 8u << 20;
// An interlaced picture that is scaled holds 16 bytes of sums a kept pixel.
constexpr int64_t interlaced_kept_limit = 2 * 1024 * 1024;

struct png_source {
    std::FILE* file;
    const std::atomic<bool>* stop;
};

int read_png_stream(spng_ctx*, void* user, void* out, std::size_t length)
{
    const auto* source = static_cast<const png_source*>(user);
    if (source->stop && source->stop->load(std::memory_order_relaxed)) return SPNG_IO_ERROR;
    return std::fread(out, 1, length, source->file) == length ? 0 : SPNG_IO_EOF;
}

std::string png_failure(int code)
{
    switch (code) {
    case SPNG_IO_EOF:
    case SPNG_EOF: return "truncated PNG";
    case SPNG_ECHUNK_LIMITS: return "damaged PNG: a chunk larger than 4 MiB";
    default: return "damaged PNG";
    }
}

// Adam7: where each pass's pixels start and how far apart they lie across a row.
constexpr int32_t adam7_first[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int32_t adam7_step[7] = {8, 8, 4, 4, 2, 2, 1};

// Where the bytes come from: a file read as it is decoded (`head` its first bytes), or all of them
// in memory (`head` the same bytes).
struct png_input {
    std::FILE* file;
    const std::string& head;
};

outcome decode_png(const png_input& input, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    outcome result;
    const std::string& head = input.head;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    png_source source{input.file, stop};
    const auto failed = [&](int code) {
        result.refusal = stop && stop->load() ? std::string() : png_failure(code);
        return result;
    };
    if (!ctx) return failed(SPNG_EMEM);
    spng_set_image_limits(ctx.get(), artwork::max_image_side, artwork::max_image_side);
    spng_set_chunk_limits(ctx.get(), png_chunk_limit, png_chunk_cache_limit);
    if (input.file) spng_set_png_stream(ctx.get(), read_png_stream, &source);
    else spng_set_png_buffer(ctx.get(), head.data(), head.size());
    spng_ihdr header{};
    if (const int e = spng_get_ihdr(ctx.get(), &header)) {
        int32_t stated_width = 0, stated_height = 0;
        if ((e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) && artwork::stated_size(head, stated_width, stated_height))
            result.refusal = over_size(stated_width, stated_height);
        else
            return failed(e);
        return result;
    }
    const auto width = static_cast<int32_t>(header.width), height = static_cast<int32_t>(header.height);
    if (too_large(width, height, max_pixels)) {
        result.refusal = over_size(width, height);
        return result;
    }
    const area part = kept_area(width, height, box);
    const size target = kept_size(width, height, box);
    const bool interlaced = header.interlace_method != 0;
    const bool spread = interlaced && (target.width != part.width || target.height != part.height);
    if (spread && int64_t{target.width} * target.height > interlaced_kept_limit) {
        result.refusal = "interlaced PNG larger than 2 megapixels at the size it is drawn";
        return result;
    }
    if (const int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return failed(e);
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4);
    // Once the rows are in, the chunks after them are read to the end (image data passed over, not
    // inflated): a second header or a checksum that does not match there makes the file damaged.
    int e = 0;
    if (!interlaced) {
        row_scaler scaler(part, target);
        do {
            e = spng_decode_row(ctx.get(), row.data(), row.size());
            if (e == 0 || e == SPNG_EOI) scaler.push(row.data());
        } while (e == 0);
        if (e != SPNG_EOI || (e = spng_decode_chunks(ctx.get())) != 0) return failed(e);
        result.picture = scaler.finish();
        return result;
    }
    const auto spread_rows = [&](auto& scaler) {
        do {
            spng_row_info at{};
            if ((e = spng_get_row_info(ctx.get(), &at)) != 0) break;
            e = spng_decode_row(ctx.get(), row.data(), row.size());
            if ((e == 0 || e == SPNG_EOI) && at.pass >= 0 && at.pass < 7)
                scaler.add(static_cast<int32_t>(at.row_num), row.data(), adam7_first[at.pass], adam7_step[at.pass], width);
        } while (e == 0);
        if (e == SPNG_EOI) result.picture = scaler.finish();
    };
    if (spread_scaler<uint32_t>::holds(part, target)) {
        spread_scaler<uint32_t> scaler(part, target);
        spread_rows(scaler);
    } else {
        spread_scaler<uint64_t> scaler(part, target);
        spread_rows(scaler);
    }
    if (e != SPNG_EOI || (e = spng_decode_chunks(ctx.get())) != 0) {
        result.picture = {};
        return failed(e);
    }
    return result;
}

// ---- JPEG, through libjpeg-turbo, scaled in the DCT to the smallest size that still covers the kept one.
// Its errors leave by longjmp, so the decoding runs in plain C-style functions that hold no C++ objects.

// The coefficients a progressive picture keeps (48 MiB for a 4096 x 4096 one in 4:2:0).
constexpr long jpeg_memory_limit = 56L << 20;
constexpr int jpeg_scan_limit = 256;

enum class jpeg_end : int { done, damaged, truncated, memory, scans, stopped, refused };

struct jpeg_job {
    std::FILE* file;  // read as it is decoded; when null, the `size` bytes at `bytes`
    const uint8_t* bytes;
    std::size_t size;
    const std::atomic<bool>* stop;
    void* user;
    int (*scale_for)(void* user, int width, int height);  // 1, 2, 4 or 8; 0 refuses the picture
    void (*begin)(void* user, int width, int height);
    bool (*row)(void* user, const uint8_t* rgba);          // false stops
    jpeg_end end;
};

struct jpeg_failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    jpeg_end* end;
};

struct jpeg_input {
    jpeg_source_mgr manager;
    std::FILE* file;
    const std::atomic<bool>* stop;
    jpeg_end* end;
    JOCTET buffer[16384];
};

struct jpeg_watch {
    jpeg_progress_mgr manager;
    const std::atomic<bool>* stop;
    jpeg_end* end;
};

[[noreturn]] void jpeg_fail(j_common_ptr info)
{
    auto* failure = reinterpret_cast<jpeg_failure*>(info->err);
    if (*failure->end == jpeg_end::done) {
        const int code = info->err->msg_code;
        *failure->end = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY ? jpeg_end::memory : jpeg_end::damaged;
    }
    std::longjmp(failure->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}
void jpeg_input_start(j_decompress_ptr) {}
void jpeg_input_end(j_decompress_ptr) {}

// The library's memory source makes up an end of picture where the bytes end; here they are cut short.
boolean jpeg_memory_ended(j_decompress_ptr info)
{
    *reinterpret_cast<jpeg_failure*>(info->err)->end = jpeg_end::truncated;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    return FALSE;
}

boolean jpeg_input_fill(j_decompress_ptr info)
{
    auto* input = reinterpret_cast<jpeg_input*>(info->src);
    if (input->stop && input->stop->load(std::memory_order_relaxed)) {
        *input->end = jpeg_end::stopped;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    const std::size_t got = std::fread(input->buffer, 1, sizeof input->buffer, input->file);
    if (got == 0) {
        *input->end = jpeg_end::truncated;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    input->manager.next_input_byte = input->buffer;
    input->manager.bytes_in_buffer = got;
    return TRUE;
}

void jpeg_input_skip(j_decompress_ptr info, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    while (static_cast<std::size_t>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        (*source->fill_input_buffer)(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// A progressive picture walks all its coefficients once a scan: the scans are bounded, and a stop is seen.
void jpeg_progress(j_common_ptr common)
{
    auto* watch = reinterpret_cast<jpeg_watch*>(common->progress);
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (watch->stop && watch->stop->load(std::memory_order_relaxed)) *watch->end = jpeg_end::stopped;
    else if (info->input_scan_number > jpeg_scan_limit) *watch->end = jpeg_end::scans;
    else return;
    (*common->err->error_exit)(common);
}

void run_jpeg(jpeg_job* job)
{
    jpeg_decompress_struct info;
    jpeg_failure failure;
    jpeg_input input;
    jpeg_watch watch;
    std::memset(&info, 0, sizeof info);
    job->end = jpeg_end::done;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_quiet;
    failure.end = &job->end;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = jpeg_memory_limit;
    if (job->file) {
        input.manager.init_source = jpeg_input_start;
        input.manager.fill_input_buffer = jpeg_input_fill;
        input.manager.skip_input_data = jpeg_input_skip;
        input.manager.resync_to_restart = jpeg_resync_to_restart;
        input.manager.term_source = jpeg_input_end;
        input.manager.next_input_byte = nullptr;
        input.manager.bytes_in_buffer = 0;
        input.file = job->file;
        input.stop = job->stop;
        input.end = &job->end;
        info.src = &input.manager;
    } else {
        jpeg_mem_src(&info, job->bytes, static_cast<unsigned long>(job->size));
        info.src->fill_input_buffer = jpeg_memory_ended;
    }
    watch.manager.progress_monitor = jpeg_progress;
    watch.stop = job->stop;
    watch.end = &job->end;
    info.progress = &watch.manager;
    jpeg_read_header(&info, TRUE);
    const int denominator = job->scale_for(job->user, static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (denominator == 0) {
        job->end = jpeg_end::refused;
        jpeg_destroy_decompress(&info);
        return;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(denominator);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    job->begin(job->user, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 4, 1);
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
        if (cmyk) {
            // Written inverted, as Adobe's tools write it.
            for (JSAMPLE* p = row[0]; p < row[0] + info.output_width * 4; p += 4) {
                const unsigned k = p[3];
                p[0] = static_cast<JSAMPLE>(p[0] * k / 255);
                p[1] = static_cast<JSAMPLE>(p[1] * k / 255);
                p[2] = static_cast<JSAMPLE>(p[2] * k / 255);
                p[3] = 255;
            }
        }
        if (!job->row(job->user, row[0])) {
            job->end = jpeg_end::stopped;
            break;
        }
    }
    jpeg_destroy_decompress(&info);
}

struct jpeg_target {
    bound box;
    int64_t max_pixels = 0;
    const std::atomic<bool>* stop = nullptr;
    int32_t width = 0, height = 0;
    std::optional<row_scaler> scaler;
};

int jpeg_scale(void* user, int width, int height)
{
    auto* target = static_cast<jpeg_target*>(user);
    target->width = width;
    target->height = height;
    if (width < 1 || height < 1 || too_large(width, height, target->max_pixels)) return 0;
    const size kept = kept_size(width, height, target->box);
    for (const int denominator : {8, 4, 2}) {
        const size at = kept_size((width + denominator - 1) / denominator, (height + denominator - 1) / denominator,
                                  target->box);
        if (at.width == kept.width && at.height == kept.height) return denominator;
    }
    return 1;
}

void jpeg_begin(void* user, int width, int height)
{
    auto* target = static_cast<jpeg_target*>(user);
    target->scaler.emplace(kept_area(width, height, target->box), kept_size(width, height, target->box));
}

bool jpeg_row(void* user, const uint8_t* rgba)
{
    auto* target = static_cast<jpeg_target*>(user);
    if (target->stop && target->stop->load(std::memory_order_relaxed)) return false;
    target->scaler->push(rgba);
    return true;
}

outcome decode_jpeg(std::FILE* file, const std::string& bytes, bound box, const std::atomic<bool>* stop,
                    int64_t max_pixels)
{
    outcome result;
    jpeg_target target;
    target.box = box;
    target.max_pixels = max_pixels;
    target.stop = stop;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    jpeg_job job{file, data, bytes.size(), stop, &target, jpeg_scale, jpeg_begin, jpeg_row, jpeg_end::done};
    run_jpeg(&job);
    switch (job.end) {
    case jpeg_end::done: result.picture = target.scaler->finish(); break;
    case jpeg_end::refused:
        result.refusal = target.width < 1 || target.height < 1 ? "damaged JPEG" : over_size(target.width, target.height);
        break;
    case jpeg_end::truncated: result.refusal = "truncated JPEG"; break;
    case jpeg_end::memory: result.refusal = "progressive JPEG needing more than 56 MiB to decode"; break;
    case jpeg_end::scans: result.refusal = "damaged JPEG: more than 256 scans"; break;
    case jpeg_end::stopped: break;
    case jpeg_end::damaged: result.refusal = "damaged JPEG"; break;
    }
    return result;
}

// ---- BMP, through stb_image behind the header checks of artwork_transfer, read from the file.

outcome decode_bmp(std::FILE* file, const std::string& head, uintmax_t file_bytes, bound box, int64_t max_pixels)
{
    outcome result;
    artwork::bmp_facts facts;
    if (!artwork::bmp_header(head, facts)) result.refusal = "damaged BMP";
    else if (facts.compressed) result.refusal = "compressed BMP";
    else if (too_large(facts.width, facts.height, max_pixels)) result.refusal = over_size(facts.width, facts.height);
    else if (file_bytes < facts.bytes_needed) result.refusal = "truncated BMP";
    if (!result.refusal.empty()) return result;
    const artwork::bmp_pixels decoded = artwork::decode_bmp(file, max_pixels);
    if (!decoded.samples) {
        result.refusal = "damaged BMP";
        return result;
    }
    row_scaler scaler(kept_area(decoded.width, decoded.height, box), kept_size(decoded.width, decoded.height, box));
    const auto width = static_cast<std::size_t>(decoded.width), channels = static_cast<std::size_t>(decoded.channels);
    std::vector<uint8_t> row(width * 4);
    for (int32_t y = 0; y < decoded.height; ++y) {
        const uint8_t* in = decoded.samples.get() + static_cast<std::size_t>(y) * width * channels;
        for (std::size_t x = 0; x < width; ++x, in += channels) {
            uint8_t* out = row.data() + x * 4;
            const bool gray = channels < 3;
            out[0] = in[0];
            out[1] = gray ? in[0] : in[1];
            out[2] = gray ? in[0] : in[2];
            out[3] = channels == 2 || channels == 4 ? in[channels - 1] : 255;
        }
        scaler.push(row.data());
    }
    result.picture = scaler.finish();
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
    const uintmax_t file_bytes = fs::file_size(path, error);
    file_handle file(error ? nullptr : std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        result.refusal = "cannot be read";
        return result;
    }
    std::string head(64, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    std::rewind(file.get());
    if (is_png(head)) return decode_png({file.get(), head}, box, stop, max_pixels);
    if (is_jpeg(head)) return decode_jpeg(file.get(), {}, box, stop, max_pixels);
    if (starts_with(head, "BM")) return decode_bmp(file.get(), head, file_bytes, box, max_pixels);
    result.refusal = refusal_for(head, path);
    return result;
}

outcome decode_memory(const std::string& bytes, bound box, int64_t max_pixels)
{
    if (is_png(bytes)) return decode_png({nullptr, bytes}, box, nullptr, max_pixels);
    if (is_jpeg(bytes)) return decode_jpeg(nullptr, bytes, box, nullptr, max_pixels);
    outcome result;
    result.refusal = bytes.empty() ? "empty file" : "not a PNG or JPEG picture";
    return result;
}

}  // namespace picture
