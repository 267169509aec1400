// The functions of web/library.js, as the web backends call them.
#pragma once

#include <cstdint>

extern "C" {
int ai_is_browser();
void ai_input_start();
void ai_input_stop();
// A negative result means that no key is waiting; callers stop taking keys there.
int ai_key_take();
int ai_input_ended();
int ai_signalled();
void ai_turn();
double ai_seek_target(uint32_t ticks, uint32_t target);
void ai_canvas_present(const uint32_t* pixels, int width, int height, uint32_t tick);
void ai_canvas_text();
int ai_audio_open(int rate);
int ai_audio_running();
double ai_show_time();
double ai_audio_time();
double ai_audio_heard_time();
// Callers record the returned start, not `when`, for the chunk and count the next chunk's start
// from it.
double ai_audio_queue(const int16_t* samples, int frames, int rate, double when);
void ai_audio_close();
void ai_audio_ran_dry(double seconds);
}
