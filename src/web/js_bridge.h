#pragma once

// The functions of library_casting.js, as the C++ side calls them. Strings
// they return are malloc'ed UTF-8 (free them); 0 stands for none.
#include <cstdint>
#include <string>

extern "C" {
char* casting_store_problem();
char* casting_store_loaded();
void casting_store_write(int batch, const char* json);
int casting_store_next_finished(char** error);

void casting_audio_play(int source, std::uintptr_t clip, const float* samples, int frames, int rate,
                        int channels, float from, float volume, int loop);
void casting_audio_pause(int source);
void casting_audio_resume(int source);
void casting_audio_stop(int source);
void casting_audio_set_volume(int source, float volume);
void casting_audio_set_loop(int source, int loop);
void casting_audio_unlock();
void casting_audio_suspend(int suspended);
char* casting_audio_state();

void casting_http_start(int id, const char* url, int timeoutMs, int maxBytes, int allowHttp,
                        int followRedirects);
int casting_http_poll(int id);
char* casting_http_error(int id);
int casting_http_body_size(int id);
void casting_http_body_copy(int id, char* out);
void casting_http_release(int id);

void casting_viewport_size(double* width, double* height);
void casting_place_canvas(double x, double y, double width, double height, int pixelsWide,
                          int pixelsHigh);

int casting_open_tab(const char* url);
int casting_watched();
void casting_publish_state(const char* json);
}

namespace web {

// Takes a string the library returned; empty for none.
std::string takeJsString(char* text);

}  // namespace web
