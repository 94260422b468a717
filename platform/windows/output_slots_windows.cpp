// The table of open outputs on Windows, and the console handler that removes
// their temporary files.
#include "platform/windows/output_slots.h"

#include "platform/file_primitives.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMostOutputs = 256;
struct OutputSlot {
    bool used = false;  // under g_slots_mutex
    std::atomic<HANDLE> temp_handle{INVALID_HANDLE_VALUE};
    char temp_path[kOutputPathCapacity];
};
OutputSlot g_slots[kMostOutputs];
std::mutex g_slots_mutex;
int g_slots_used = 0;

BOOL WINAPI remove_temps_on_exit(DWORD /*event*/)
{
    for (OutputSlot& slot : g_slots) {
        const HANDLE handle = slot.temp_handle.exchange(INVALID_HANDLE_VALUE);
        if (handle != INVALID_HANDLE_VALUE) {
            // No sharing was granted, so the file must be closed before it can go.
            CloseHandle(handle);
            DeleteFileA(slot.temp_path);
        }
    }
    return FALSE;  // go on to the default handling: the process ends
}

}  // namespace

bool take_output_slot(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    for (int i = 0; i < kMostOutputs; ++i) {
        if (g_slots[i].used)
            continue;
        g_slots[i].used = true;
        holder.slot = i;
        if (g_slots_used++ == 0)
            SetConsoleCtrlHandler(remove_temps_on_exit, TRUE);
        return true;
    }
    return false;
}

void register_pending_temp(FileHolder& holder, const char* temp_path, HANDLE handle)
{
    OutputSlot& slot = g_slots[holder.slot];
    std::strcpy(slot.temp_path, temp_path);
    slot.temp_handle.store(handle);
}

void forget_pending_temp(FileHolder& holder)
{
    if (holder.slot >= 0)
        g_slots[holder.slot].temp_handle.store(INVALID_HANDLE_VALUE);
}

void take_pending_handle(HANDLE file)
{
    for (OutputSlot& slot : g_slots) {
        HANDLE expected = file;
        if (slot.temp_handle.compare_exchange_strong(expected, INVALID_HANDLE_VALUE))
            break;
    }
}

void enter_worker_thread()
{
    // Ctrl-C reaches a handler thread of the system's own on Windows.
}

void native_end_output(FileHolder& holder)
{
    if (holder.slot < 0)
        return;
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_slots[holder.slot].temp_handle.store(INVALID_HANDLE_VALUE);
    g_slots[holder.slot].used = false;
    holder.slot = -1;
    if (--g_slots_used == 0)
        SetConsoleCtrlHandler(remove_temps_on_exit, FALSE);
}
