/*
 * Defines libmpv's C functions as forwarders to pointers looked up at run time, so the program can
 * start on a machine without the library. The first use of engine() loads the library and fills
 * one shared table; later uses read the same result, which is null if loading failed.
 * preloadMediaEngine moves that first load to a background thread, and mediaEngineAvailable tells
 * whether it succeeded. Callers have to obtain a handle from mpv_create before using the functions
 * that take one.
 */
#include "player/mpv_library.h"

#include <QLibrary>
#include <QStringList>

#include <mpv/client.h>
#include <mpv/render.h>

#include <mutex>
#include <thread>

// Every engine function the program (with its tests and tools) calls.
#define ORBANIX_MPV_FUNCTIONS(X)                                                                             \
    X(mpv_error_string)                                                                                      \
    X(mpv_free)                                                                                              \
    X(mpv_create)                                                                                            \
    X(mpv_initialize)                                                                                        \
    X(mpv_terminate_destroy)                                                                                 \
    X(mpv_set_option_string)                                                                                 \
    X(mpv_command)                                                                                           \
    X(mpv_command_async)                                                                                     \
    X(mpv_command_node_async)                                                                                \
    X(mpv_set_property_string)                                                                               \
    X(mpv_set_property_async)                                                                                \
    X(mpv_get_property_string)                                                                               \
    X(mpv_observe_property)                                                                                  \
    X(mpv_unobserve_property)                                                                                \
    X(mpv_request_log_messages)                                                                              \
    X(mpv_wait_event)                                                                                        \
    X(mpv_set_wakeup_callback)                                                                               \
    X(mpv_render_context_create)                                                                             \
    X(mpv_render_context_set_update_callback)                                                                \
    X(mpv_render_context_update)                                                                             \
    X(mpv_render_context_render)                                                                             \
    X(mpv_render_context_free)

namespace orbanix {

namespace {

// Holds one pointer for each function in the list, typed from its declaration in the mpv headers,
// so signatures cannot drift apart. The leading :: is needed because the member has the same name
// as the function.
struct EngineApi {
#define ORBANIX_MPV_POINTER(name) decltype(&::name) name = nullptr;
    ORBANIX_MPV_FUNCTIONS(ORBANIX_MPV_POINTER)
#undef ORBANIX_MPV_POINTER
};

// The names the library goes by: its versioned name on Unix, its usual DLL names on Windows.
QLibrary* openLibrary() {
#ifdef Q_OS_WIN
    // Tried in this order, and the first name that loads is used.
    const QStringList names{QStringLiteral("libmpv-2"), QStringLiteral("mpv-2"), QStringLiteral("mpv")};
    for (const QString& name : names) {
        auto* library = new QLibrary(name);
        if (library->load()) return library;
        delete library;
    }
#else
    auto* library = new QLibrary(QStringLiteral("mpv"), ORBANIX_MPV_SONAME_VERSION);
    if (library->load()) return library;
    delete library;
#endif
    return nullptr;
}

const EngineApi* loadApi() {
    // Kept loaded for the rest of the program: engines may live until its very end.
    QLibrary* library = openLibrary();
    if (!library) return nullptr;
    // The table is never freed after a successful load, because g_api hands it out until the
    // program ends.
    auto* api = new EngineApi;
// The return inside the macro leaves loadApi at the first symbol that is not found. A table that
// does get returned therefore has all its pointers set, and the forwarders call through them
// without checking each one.
#define ORBANIX_MPV_RESOLVE(name)                                                                            \
    api->name = reinterpret_cast<decltype(api->name)>(library->resolve(#name));                              \
    if (!api->name) return nullptr;
    // A function has to be in the list to get both its pointer and its lookup, so a new forwarder
    // below needs an entry there first.
    ORBANIX_MPV_FUNCTIONS(ORBANIX_MPV_RESOLVE)
#undef ORBANIX_MPV_RESOLVE
    return api;
}

std::once_flag g_loadOnce;
const EngineApi* g_api = nullptr;

// call_once makes concurrent callers wait for a load in progress and guarantees that they then see
// the finished g_api. A failed load is remembered as null and not tried again, so installing the
// library takes effect only after a restart.
const EngineApi* engine() {
    std::call_once(g_loadOnce, [] { g_api = loadApi(); });
    return g_api;
}

// Joined when the program ends, so no load is still running while the program's statics go.
struct Preloader {
    std::thread thread;
    ~Preloader() {
        // Destroying a std::thread that is still joinable terminates the program. The test covers
        // the case where no thread was ever stored.
        if (thread.joinable()) thread.join();
    }
};

} // namespace

void preloadMediaEngine() {
    // Being a local static, it exists only once a preload has been asked for. It is constructed
    // before the thread starts, so there is always an owner to join it.
    static Preloader preloader;
    static std::once_flag started;
    // Returns without waiting for the load; repeated calls do nothing. If the engine is needed
    // before the thread is done, that caller blocks in engine() until the same load ends.
    std::call_once(started, [] { preloader.thread = std::thread([] { engine(); }); });
}

// This can block: it performs the load itself if nobody has yet, or waits for the one under way.
bool mediaEngineAvailable() {
    return engine() != nullptr;
}

} // namespace orbanix

using orbanix::engine;

// The engine's functions. Only creating an engine and the two helpers can come before the library is known
// to be there; every other call takes a handle or context that only the loaded library can have made.
extern "C" {

const char* mpv_error_string(int error) {
    const auto* api = engine();
    // The fallback is a string literal, so like libmpv's own error texts it must not be freed by
    // the caller.
    return api ? api->mpv_error_string(error) : "the media engine's library (libmpv) is not available";
}
void mpv_free(void* data) {
    // Without the library nothing can have been allocated by it, so there is nothing to release.
    if (const auto* api = engine()) api->mpv_free(data);
}
mpv_handle* mpv_create(void) {
    const auto* api = engine();
    // libmpv also reports a failed creation with null, so one check at the caller covers both
    // cases.
    return api ? api->mpv_create() : nullptr;
}
int mpv_initialize(mpv_handle* ctx) {
    // engine() is not tested here or in the forwarders below: a handle from mpv_create proves that
    // the table exists. Calling them without such a handle would dereference null when the library
    // is absent.
    return engine()->mpv_initialize(ctx);
}
void mpv_terminate_destroy(mpv_handle* ctx) {
    // Only the handle goes away. The library and the table stay, so another engine can be created
    // afterwards.
    engine()->mpv_terminate_destroy(ctx);
}
int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    return engine()->mpv_set_option_string(ctx, name, data);
}
int mpv_command(mpv_handle* ctx, const char** args) {
    return engine()->mpv_command(ctx, args);
}
int mpv_command_async(mpv_handle* ctx, uint64_t reply_userdata, const char** args) {
    return engine()->mpv_command_async(ctx, reply_userdata, args);
}
int mpv_command_node_async(mpv_handle* ctx, uint64_t reply_userdata, mpv_node* args) {
    return engine()->mpv_command_node_async(ctx, reply_userdata, args);
}
int mpv_set_property_string(mpv_handle* ctx, const char* name, const char* data) {
    return engine()->mpv_set_property_string(ctx, name, data);
}
int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                           void* data) {
    return engine()->mpv_set_property_async(ctx, reply_userdata, name, format, data);
}
char* mpv_get_property_string(mpv_handle* ctx, const char* name) {
    // The string is allocated by libmpv and has to be given back through mpv_free, which reaches
    // the same library; another deallocator would not match.
    return engine()->mpv_get_property_string(ctx, name);
}
int mpv_observe_property(mpv_handle* mpv, uint64_t reply_userdata, const char* name, mpv_format format) {
    return engine()->mpv_observe_property(mpv, reply_userdata, name, format);
}
int mpv_unobserve_property(mpv_handle* mpv, uint64_t registered_reply_userdata) {
    return engine()->mpv_unobserve_property(mpv, registered_reply_userdata);
}
int mpv_request_log_messages(mpv_handle* ctx, const char* min_level) {
    return engine()->mpv_request_log_messages(ctx, min_level);
}
mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    // The event is passed on uncopied and belongs to the handle, so it must be used before the
    // next wait on that handle.
    return engine()->mpv_wait_event(ctx, timeout);
}
void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    // The callback is registered directly with libmpv, which may call it from its own threads, so
    // `d` must stay valid while it is set.
    engine()->mpv_set_wakeup_callback(ctx, cb, d);
}
int mpv_render_context_create(mpv_render_context** res, mpv_handle* mpv, mpv_render_param* params) {
    return engine()->mpv_render_context_create(res, mpv, params);
}
void mpv_render_context_set_update_callback(mpv_render_context* ctx, mpv_render_update_fn callback,
                                            void* callback_ctx) {
    engine()->mpv_render_context_set_update_callback(ctx, callback, callback_ctx);
}
uint64_t mpv_render_context_update(mpv_render_context* ctx) {
    return engine()->mpv_render_context_update(ctx);
}
int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params) {
    return engine()->mpv_render_context_render(ctx, params);
}
void mpv_render_context_free(mpv_render_context* ctx) {
    // A render context has to be freed before its handle is destroyed with mpv_terminate_destroy;
    // the forwarders do not enforce that order.
    engine()->mpv_render_context_free(ctx);
}

} // extern "C"
