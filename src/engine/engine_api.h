/* The table of operations of the UI engine layer: the one thing the program
 * knows of the engine. VelmoraEngine.dll, beside the program, exports one
 * function, VelmoraEngineApi, that returns this table.
 *
 * The engine serves the packed interface to a browser page on a loopback
 * address and carries the page's calls and the program's notifications
 * (docs/bridge.md). Texts are UTF-8; values are the JSON form of page values
 * (common/script_value_json.h). A plain C interface, so that the program and
 * the library share no C++ run time. */
#ifndef VELMORA_ENGINE_API_H
#define VELMORA_ENGINE_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELMORA_ENGINE_API_VERSION 2u
#define VELMORA_ENGINE_EXPORT "VelmoraEngineApi"
#define VELMORA_ENGINE_LIBRARY L"VelmoraEngine.dll"

typedef struct EngineArchive EngineArchive;
typedef struct EngineView EngineView;

/* What a load-data handler returns. */
enum { ENGINE_LOAD_OK = 0, ENGINE_LOAD_DISCARD = 1 };

/* View flags: ENGINE_VIEW_MAIN ends the thread's message loop (a quit message
 * with code 0) when the view's window is destroyed. */
enum { ENGINE_VIEW_MAIN = 0x80 };

/* Outcomes of callPage. */
enum {
  ENGINE_CALL_RAN = 0,          /* the page function ran; the sink got its result */
  ENGINE_CALL_THREW = 1,        /* it threw; the sink got an error string value */
  ENGINE_CALL_MISSING = 2,      /* the page defines no such function */
  ENGINE_CALL_NOT_DELIVERED = 3 /* the page left before running it, or the view is gone */
};

/* Options of setOption. */
enum {
  ENGINE_OPTION_PAGE_GRACE_MS = 1, /* how long the view waits for a page to come back (default 10000) */
  /* For tests only: a value above 0 turns on the page server's test hook
   * (POST ~engine/test/notify, docs/bridge.md) and is how many milliseconds
   * it waits for the page to run a notification. It cannot be turned off. */
  ENGINE_OPTION_TEST_HOOKS_MS = 2
};

/* Receives a text; the engine or the host copies it before returning. */
typedef void (*EngineTextSink)(void* context, const char* text, size_t length);

/* The host's side: callbacks the engine makes, all on the thread that created
 * the view (the UI thread), except log, which any thread may call. */
typedef struct EngineHost {
  void* context;
  /* The page needs the resource at `url` ("this://app/..." or "res:...").
   * The host hands the bytes over with dataReady before it returns. */
  int (*loadData)(void* context, EngineView* view, const char* url);
  /* The page calls native operation `name` with a JSON array of values.
   * Returns 1 when handled (the result value goes to the sink), 0 when no
   * operation has this name and argument count. */
  int (*call)(void* context, const char* name, const char* arguments, size_t length, EngineTextSink sink,
              void* sinkContext);
  /* Every message of the view's window, before the engine handles it.
   * Return non-zero and set *result to mark it handled. May be null. */
  int (*message)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  /* The view's window is gone; no more callbacks follow. May be null. */
  void (*destroyed)(void* context, EngineView* view);
  /* One line for the program log. May be null. */
  void (*log)(void* context, const char* line);
  /* Non-zero while the program has work that must outlive its page (a job
   * runs): the view then stays when its page goes. Asked on the UI thread.
   * May be null. */
  int (*busy)(void* context);
} EngineHost;

typedef struct EngineApi {
  uint32_t version; /* VELMORA_ENGINE_API_VERSION */

  /* The packed interface: a zip archive in memory, read once. Null when the
   * bytes are not a readable archive. */
  EngineArchive* (*openArchive)(const void* bytes, size_t length);
  void (*closeArchive)(EngineArchive* archive);
  /* An item by its path inside the archive; the bytes stay valid until the
   * archive is closed. 0 when there is no such item. */
  int (*archiveItem)(EngineArchive* archive, const char* path, const void** data, size_t* length);

  /* Creates the view on the calling thread, which becomes its UI thread: a
   * hidden top-level window and the loopback server. The host is copied.
   * Null on failure (logged through the host). A view object stays valid
   * until the process ends. */
  EngineView* (*createView)(uint32_t flags, const EngineHost* host);
  /* The view's window (an HWND). */
  void* (*viewWindow)(EngineView* view);
  /* Sets the page the view opens on: a "this://app/..." URL. 0 on success. */
  int (*loadPage)(EngineView* view, const char* url);
  /* The bytes for a loadData request, called from inside loadData. 1 when
   * they were taken. */
  int (*dataReady)(EngineView* view, const char* url, const void* data, size_t length);
  /* The page's address (with its token), written with a terminating zero
   * when it fits. Returns its length without the zero; 0 before loadPage. */
  size_t (*pageAddress)(EngineView* view, char* buffer, size_t capacity);
  /* Opens the page for the user. 0, or a Windows error code. */
  int (*showView)(EngineView* view);
  /* Calls the page's global function `name` with a JSON array of values and
   * returns once it ran (ENGINE_CALL_*). Held until a page is loaded. Any
   * thread; on the UI thread the page's calls keep being served meanwhile. */
  int (*callPage)(EngineView* view, const char* name, const char* arguments, size_t length, EngineTextSink sink,
                  void* sinkContext);
  /* 0 when the option was set. */
  int (*setOption)(EngineView* view, uint32_t option, int64_t value);
  /* Closes the view as if its page had been closed for good. Any thread. */
  void (*closeView)(EngineView* view);
  /* What a page that connects learns before any notification: a JSON array
   * of page calls, each {"name":"<global function>","args":[<values>]},
   * sent in the channel's hello (docs/bridge.md). Replaces the last state.
   * Any thread. 0 when taken; -1 for a text that is no such array. */
  int (*setPageState)(EngineView* view, const char* state, size_t length);
} EngineApi;

typedef const EngineApi* (*EngineApiEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
