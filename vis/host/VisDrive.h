// The plug-in driver: runs one visualization plug-in library on a drawer
// thread of its own, answers its requests on the host window as the player's
// main window would, and reports to the host's message window. One drawer
// and one library at a time, process-wide.
//
// Called on the host window's thread (the GUI thread), whose layer queue
// serves the plug-in's requests: every wait here pumps it.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <string>

#include "vis_records.h"

struct VisDrawerStart {
    std::string path;
    HWND host_window = nullptr;     // the plug-ins' parent, subclassed while a plug-in runs
    HWND message_window = nullptr;  // receives VIS_EVT_*
    UINT message_id = 0;            // "WM_SendingData"
    uint8_t *record = nullptr;      // the shared frame record (vis_record::kSize bytes)
    sem_t *record_mutex = nullptr;  // the record's mutex, taken around copying a frame; may be null
    uint16_t module_index = 0;
    TChannelAttrb attributes;
    TPlayerMode mode = TPlayerMode::plmStandby;
};

// Starts the drawer thread for the module; its queue exists when this returns, so no stop or
// frame is lost. An empty path does nothing. False when no drawer could be started (also after a
// plug-in was abandoned).
bool StartVisDrawer(const VisDrawerStart &start);
// Asks the drawer to end and waits until it has, at most 2 s, serving the calling thread's layer
// queue meanwhile. A drawer that does not end is abandoned: its windows are removed without
// their procedures, the host window's procedure is restored, and the library and record stay
// for the stuck thread. True when the drawer ended.
bool StopVisDrawer();
void StopVisDrawerNoWait();
// The drawer thread's layer id, 0 when none runs.
uint32_t VisDrawerThreadId();
// A plug-in was abandoned in this run: none starts again.
bool VisDrawerAbandoned();
void SetVisErrorSink(VisErrorSink sink);

// Handed to plug-ins (IPC_GET_EMBEDIF): a frame window for an embed request.
extern "C" HWND EmbedWindow(void *request);
