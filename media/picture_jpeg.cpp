// JPEG through libjpeg-turbo, scaled in the DCT to the smallest size that still covers the kept one.
// Its errors leave by longjmp, so the decoding runs in plain C-style functions that hold no C++ objects.
#include "media/picture_formats.h"

#include <csetjmp>

#include <jpeglib.h>
#include <jerror.h>

#include <optional>

namespace picture::formats {

namespace {

// Reads count bytes, highest first: 0x01 0x2C gives 300. Nothing here checks the range, so the
// caller must have made sure at + count lies inside bytes.
uint32_t big_endian(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The frame header's size, walking the segments before it; false at the first scan or the end.
bool frame_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8) return false;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<uint8_t>(bytes[at]) != 0xFF) return false;
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        // Any number of 0xFF fill bytes may stand before a marker, so this moves one byte and
        // looks again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone with no length after them; reading one would take the next
        // marker for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;
        const uint32_t length = big_endian(bytes, at + 2, 2);
        // C4, C8 and CC lie in the range of the frame headers but are not frames, so they are
        // stepped over by length like other segments.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The smallest length is 2 for itself, 1 for precision, 2 for height, 2 for width and
            // 1 for the component count. Counted from the marker, height therefore starts at 5 and
            // width at 7.
            if (length < 8 || at + 9 > bytes.size()) return false;
            height = static_cast<int32_t>(big_endian(bytes, at + 5, 2));
            width = static_cast<int32_t>(big_endian(bytes, at + 7, 2));
            return true;
        }
        // The length counts its own two bytes but not the marker: a length of 16 moves 18 bytes
        // on.
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}


// The coefficients a progressive picture keeps (48 MiB for a 4096 x 4096 one in 4:2:0).
constexpr long jpeg_memory_limit = 56L << 20;
constexpr int jpeg_scan_limit = 256;

// done is also the starting value and means that no reason has been recorded yet; jpeg_fail relies
// on that.
enum class jpeg_end : int { done, damaged, truncated, memory, scans, stopped, refused, precision };

// What run_jpeg needs from its caller. After the header it calls scale_for once, then begin once
// with the scaled size, then row for the output lines from the top; user is handed back to all
// three.
struct jpeg_job {
    byte_source* in;  // read as it is decoded, from a file or from memory alike
    const std::atomic<bool>* stop;
    void* user;
    int (*scale_for)(void* user, int width, int height);  // 1, 2, 4 or 8; 0 refuses the picture
    void (*begin)(void* user, int width, int height);
    bool (*row)(void* user, const uint8_t* rgba);          // false stops
    jpeg_end end;
    int precision;  // the bits of a sample, when the picture is refused for them
};

// The library only knows the manager, and jpeg_fail casts that pointer back to the whole struct,
// so manager must stay the first member. The same holds for jpeg_input and jpeg_watch.
struct jpeg_failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    jpeg_end* end;
    int* precision;
};

struct jpeg_input {
    jpeg_source_mgr manager;
    byte_source* in;
    const std::atomic<bool>* stop;
    jpeg_end* end;
    JOCTET buffer[16384];
};

struct jpeg_watch {
    jpeg_progress_mgr manager;
    const std::atomic<bool>* stop;
    jpeg_end* end;
};

// Takes the place of the library's error_exit, which must not return. It records why decoding
// ended and jumps back to the setjmp in run_jpeg.
[[noreturn]] void jpeg_fail(j_common_ptr info)
{
    auto* failure = reinterpret_cast<jpeg_failure*>(info->err);
    // A callback that ends the decoding itself sets its reason before calling error_exit; that
    // reason is kept, and only the library's own errors are sorted by code.
    if (*failure->end == jpeg_end::done) {
        const int code = info->err->msg_code;
        *failure->end = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY ? jpeg_end::memory
                        : code == JERR_BAD_PRECISION                               ? jpeg_end::precision
                                                                                   : jpeg_end::damaged;
        // This build of the library decodes 8-bit samples only.
        if (code == JERR_BAD_PRECISION) *failure->precision = info->err->msg_parm.i[0];
    }
    std::longjmp(failure->jump, 1);
}

// Warnings are dropped here, so data the library can recover from still gives a picture and prints
// nothing.
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_input_start(j_decompress_ptr) {}
void jpeg_input_end(j_decompress_ptr) {}

// Called when the buffer is used up. A short read is fine, since bytes_in_buffer carries the real
// count; only a read of 0 bytes ends the decoding, as truncated.
boolean jpeg_input_fill(j_decompress_ptr info)
{
    auto* input = reinterpret_cast<jpeg_input*>(info->src);
    if (input->stop && input->stop->load(std::memory_order_relaxed)) {
        *input->end = jpeg_end::stopped;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    const std::size_t got = input->in->read(input->buffer, sizeof input->buffer);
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
    // The casts to an unsigned type below would turn a negative count into a huge one.
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    // Skipping 40000 with 1000 buffered and full reads after that: 39000, 22616, then 6232 are
    // left, and the third fill keeps 10152 bytes. The count is lowered before the fill because the
    // fill overwrites bytes_in_buffer.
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

// Decodes one picture and leaves the reason it ended in job->end. The library objects live in this
// frame, and each way out destroys info.
void run_jpeg(jpeg_job* job)
{
    jpeg_decompress_struct info;
    jpeg_failure failure;
    jpeg_input input;
    jpeg_watch watch;
    // An error inside jpeg_create_decompress also lands in the branch below; zeroed, info has a
    // null memory manager there, which jpeg_destroy_decompress accepts.
    std::memset(&info, 0, sizeof info);
    job->end = jpeg_end::done;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_quiet;
    failure.end = &job->end;
    failure.precision = &job->precision;
    // Must come before the first library call that can fail, and this function must not return
    // while the library can still jump here.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    // Creating clears the struct except for err, so the memory limit, src and progress can only be
    // set after it.
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = jpeg_memory_limit;
    {
        input.manager.init_source = jpeg_input_start;
        input.manager.fill_input_buffer = jpeg_input_fill;
        input.manager.skip_input_data = jpeg_input_skip;
        input.manager.resync_to_restart = jpeg_resync_to_restart;
        input.manager.term_source = jpeg_input_end;
        // An empty buffer makes the library call jpeg_input_fill for the very first byte.
        input.manager.next_input_byte = nullptr;
        input.manager.bytes_in_buffer = 0;
        input.in = job->in;
        input.stop = job->stop;
        input.end = &job->end;
        info.src = &input.manager;
    }
    watch.manager.progress_monitor = jpeg_progress;
    watch.stop = job->stop;
    watch.end = &job->end;
    info.progress = &watch.manager;
    jpeg_read_header(&info, TRUE);
    // The scale has to be settled between the header, which gives the size, and
    // jpeg_start_decompress, which fixes the output size from it.
    const int denominator = job->scale_for(job->user, static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (denominator == 0) {
        job->end = jpeg_end::refused;
        jpeg_destroy_decompress(&info);
        return;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(denominator);
    // The library does not turn CMYK into RGB, so these pictures come out as CMYK and are
    // converted below. Both layouts take 4 bytes a pixel, so one row buffer fits either.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    job->begin(job->user, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    // Taken from the image pool, so destroying info frees it, also after a jump.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 4, 1);
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
        if (cmyk) {
            // Written inverted, as Adobe's tools write it.
            for (JSAMPLE* p = row[0]; p < row[0] + info.output_width * 4; p += 4) {
                // Inverted, 255 means no ink, so a channel is simply dimmed by k: 200 with k = 128
                // gives 100, and k = 0 gives black. k is read first because alpha then takes its
                // place.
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
    // There is no jpeg_finish_decompress: once the rows are out, what follows them in the source
    // is not needed.
    jpeg_destroy_decompress(&info);
}

// The state behind user for the three callbacks. The scaler is optional because its sizes are
// known only once the scaled output size is.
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
    // Stored before the check, since decode_jpeg words the refusal from them.
    target->width = width;
    target->height = height;
    if (width < 1 || height < 1 || too_large(width, height, target->max_pixels)) return 0;
    const size kept = kept_size(width, height, target->box);
    // Tries the strongest reduction first and takes it only if the kept size comes out the same as
    // from the full picture. Sizes round up as the library's do: 1001 at 1/8 is 126.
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
    // Worked out from the scaled size; jpeg_scale chose the denominator so that the kept size is
    // still that of the full picture.
    target->scaler.emplace(kept_area(width, height, target->box), kept_size(width, height, target->box));
}

bool jpeg_row(void* user, const uint8_t* rgba)
{
    auto* target = static_cast<jpeg_target*>(user);
    if (target->stop && target->stop->load(std::memory_order_relaxed)) return false;
    target->scaler->push(rgba);
    return true;
}

}  // namespace

bool jpeg_stated_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    return frame_size(bytes, width, height);
}

outcome decode_jpeg(byte_source& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    outcome result;
    // Owns the scaler in this frame, outside run_jpeg, so a longjmp there does not pass over its
    // destructor.
    jpeg_target target;
    target.box = box;
    target.max_pixels = max_pixels;
    target.stop = stop;
    jpeg_job job{&in, stop, &target, jpeg_scale, jpeg_begin, jpeg_row, jpeg_end::done, 0};
    run_jpeg(&job);
    switch (job.end) {
    // done means the rows were all pushed, so jpeg_begin has filled the scaler.
    case jpeg_end::done: result.picture = target.scaler->finish(); break;
    case jpeg_end::refused:
        result.refusal = target.width < 1 || target.height < 1 ? "damaged JPEG" : over_size(target.width, target.height);
        break;
    case jpeg_end::truncated: result.refusal = "truncated JPEG"; break;
    case jpeg_end::memory: result.refusal = "progressive JPEG needing more than 56 MiB to decode"; break;
    case jpeg_end::scans: result.refusal = "damaged JPEG: more than 256 scans"; break;
    // A stop leaves both picture and refusal empty, which tell_refused passes over in silence.
    case jpeg_end::stopped: break;
    case jpeg_end::damaged: result.refusal = "damaged JPEG"; break;
    case jpeg_end::precision:
        // 12 bits is a picture of the format; any other count but 8 is a damaged frame header.
        result.refusal = job.precision == 12 ? "12-bit JPEG pictures are not shown" : "damaged JPEG";
        break;
    }
    return result;
}

}  // namespace picture::formats
