// JPEG writer and reference decoder on libjpeg-turbo, with errors turned into
// results instead of libjpeg's default exit.
#include "lib/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tools {

namespace {

// base has to stay the first member: libjpeg only keeps a pointer to it, and OnError casts that
// pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted while the libjpeg object
// still exists, then control jumps to the setjmp of the function that made the call.
void OnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Drops warnings and trace output, so data that libjpeg only warns about still counts as decoded.
void OnMessage(j_common_ptr, int) {}

}  // namespace

std::vector<uint8_t> JpegEncode(int width, int height, const std::vector<uint32_t>& pixels, int quality) {
    JpegOptions options;
    options.quality = quality;
    return JpegEncodeWith(width, height, pixels, options);
}

std::vector<uint8_t> JpegEncodeWith(int width, int height, const std::vector<uint32_t>& pixels,
                                    const JpegOptions& options) {
    std::vector<uint8_t> result;
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) {
        return result;
    }
    // Zeroed so that the error path can destroy it even when creation fails: libjpeg releases
    // nothing while the memory manager pointer is null.
    jpeg_compress_struct info{};
    ErrorManager errors{};
    // Fills in every handler, so the two overrides have to come after it.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Allocated ahead of setjmp, because a longjmp must not skip the destructor of a C++ object.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output with malloc and reports its address and size through these two
    // variables; this function has to free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the other parameters, so each option is
    // applied after it.
    jpeg_set_defaults(&info);  // JFIF, 4:2:0, islow DCT, standard Huffman tables
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.grayscale) {
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    }
    if (!options.grayscale) {
        info.comp_info[0].h_samp_factor = options.luma_h;
        info.comp_info[0].v_samp_factor = options.luma_v;
    }
    if (options.progressive) {
        // Builds the scan list from the components and colour space, so it must follow the choice
        // of grayscale.
        jpeg_simple_progression(&info);
    }
    info.restart_interval = static_cast<unsigned int>(options.restart_interval);
    info.optimize_coding = options.optimize_coding ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        const uint32_t* source = &pixels[static_cast<size_t>(info.next_scanline) * width];
        for (int x = 0; x < width; ++x) {
            // 0x00FF8040 becomes the bytes FF, 80, 40.
            row[3 * x + 0] = static_cast<uint8_t>(source[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(source[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(source[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The size is final only once jpeg_finish_compress has flushed the last bytes.
    result.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return result;
}

// An error can strike halfway through the rows, so after a false result width, height and pixels
// may already have been changed.
bool JpegDecodeReference(const std::vector<uint8_t>& bytes, int& width, int& height,
                         std::vector<uint32_t>& pixels, std::string& error, bool float_plain) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    std::vector<uint8_t> row;
    if (setjmp(errors.jump) != 0) {
        error = errors.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Nothing has been created yet, so this exit has nothing to destroy.
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Output settings belong between reading the header, which sets their defaults, and starting,
    // which acts on them. Asking for RGB makes a grayscale file deliver three bytes per pixel too,
    // as the row buffer expects.
    info.out_color_space = JCS_RGB;
    if (float_plain) {
        info.dct_method = JDCT_FLOAT;
        info.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    pixels.assign(static_cast<size_t>(width) * height, 0);
    row.resize(static_cast<size_t>(width) * 3);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] =
                (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace tools
