// Sound kit (being written).
#include "platform/soundkit.h"

namespace platform {
struct KitModule {};
namespace { KitModule the_module; uint32_t ticks = 0; }
void KitStartup() {}
int KitConfig() { return 1; }
int KitLastError() { return 0; }
const char* KitErrorText(int) { return "unknown"; }
uint32_t KitRefreshRate() { return 70000; }
int KitInit() { return 1; }
KitModule* KitLoadModule(const char*) { return &the_module; }
int KitSetTimerCallbacks(uint32_t, int, KitCallback, KitCallback, KitCallback) { return 1; }
uint32_t KitPlayModule(KitModule*, int) { return 1; }
int KitSetSyncCallback(uint32_t, KitSyncCallback) { return 1; }
int KitGetPlayStatus(uint32_t, PlayStatus* s) { ++ticks; s->position = ticks / 100; return 1; }
int KitStopModule(uint32_t) { return 1; }
int KitFreeModule(KitModule*) { return 1; }
int KitRemoveTimerCallbacks() { return 1; }
int KitClose() { return 1; }
uint32_t KitClockTicks() { return ticks; }
}  // namespace platform
