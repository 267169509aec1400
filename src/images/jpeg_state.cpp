/*
 * Routes notices, progress marks and stop requests through one current sink pointer, and abandons
 * a read by exception. Both throwing paths close the file first but leave the sink installed, so
 * jpeg_end_sink is still needed after them.
 */
#include "images/jpeg_state.h"

#include <cstdio>

#include "base/console.h"

namespace images {

JpegState jpeg_state;

namespace {

void ConsoleNotice(void*, const char* text) { std::fputs(text, stdout); }
void ConsoleProgress(void*) { platform::PutCharDirect(0xFE); }

const JpegSink console_sink{ConsoleNotice, ConsoleProgress, nullptr, nullptr};
const JpegSink* sink = &console_sink;  // the sink of the file being read

}  // namespace

JpegSink JpegConsoleSink() { return console_sink; }

// Only the address is kept, so file_sink must stay alive until jpeg_end_sink.
void jpeg_begin_sink(const JpegSink& file_sink) { sink = &file_sink; }
void jpeg_end_sink() { sink = &console_sink; }

void jpeg_notice(const char* text) {
    if (sink->notice) sink->notice(sink->context, text);
}

void jpeg_progress() {
    if (sink->progress) sink->progress(sink->context);
}

void jpeg_close_file() {
    // Assigning a new vector releases the storage; clear() would keep its capacity.
    jpeg_state.file = std::vector<uint8_t>();
    jpeg_state.file_open = false;
    jpeg_state.file_pos = 0;
    jpeg_state.file_end = false;
}

void jpeg_poll_stop() {
    if (sink->stop && sink->stop(sink->context)) {
        jpeg_close_file();
        throw JpegStopped{};
    }
}

void jpeg_fail(const char* message) {
    jpeg_close_file();
    // The exception carries the pointer, not a copy, so message must outlive the unwinding, as a
    // literal does.
    throw JpegRefused{message};
}

void jpeg_eoi() {
    if (!jpeg_state.soi_seen) jpeg_fail("unexcepted end of image");
    jpeg_state.done = true;
}

}  // namespace images
