#include "shell/page_process.hpp"

#include <cstdlib>
#include <string>

#include "mylog/log_manager.hpp"

namespace tavuro::shell {
namespace {

struct EngineOption {
    const char* variable;
    const char* value;
};

// The page's script runs in the engine's first tier alone: with the JIT
// compilers above it (baseline, DFG, FTL) the page's process kept growing
// for as long as members typed; without them it stays where it is, and its
// work per datagram and keystroke is small enough for it. The JIT itself
// stays on: turned off whole (JSC_useJIT=0) it also takes the compiled
// regular expressions and the engine's machine-code helpers, and the
// allocator's background threads then cost more of a core while members
// typed. The collector runs after a smaller allocation than the engine's
// default: the page's live data is a few megabytes, and a stream of
// datagrams otherwise piled up far more garbage than that between two runs.
// The figures behind each choice: docs/performance.md, "Captioning cost"
// and "Known limits: A stream of unique lines from one PC".
constexpr EngineOption ENGINE_OPTIONS[] = {
    {"JSC_useBaselineJIT", "0"},
    {"JSC_useDFGJIT", "0"},
    {"JSC_useFTLJIT", "0"},
    {"JSC_largeHeapSize", "8388608"},
};

// The page's process is asked to give memory back (the engine's caches, the
// collector, free heap pages) whenever its private memory stands above
// half of the limit at a check, and more strictly above nine tenths. A
// session's page stays below that for hours of typing, so the releases
// come late in a long session if at all, and cost the captions nothing
// measurable then; a stream of datagrams at the rate one sender may use
// reaches it within seconds, and the checks take it back while it runs
// (docs/performance.md, "Known limits: A stream of unique lines from one
// PC"). It is never killed for it (the kill threshold stays 0).
constexpr guint MEMORY_LIMIT_MB = 96;
constexpr double CONSERVATIVE_FRACTION = 0.5;
constexpr double STRICT_FRACTION = 0.9;
constexpr double POLL_SECONDS = 5;

// WebKit (2.50) keeps in this process a record of every key press and
// release that it hands to the page (the user gesture's authorization
// token), for as long as the page lives, so a long session's typing adds
// up (docs/performance.md, "Known limits: Memory of a session"). The
// records of a page are dropped together only when the page asks for a
// window during a gesture whose token is among them, and this feature has
// the program check that token. It can go once WebKit drops the records of
// gestures that nothing used.
constexpr const char* KEY_RECORDS_FEATURE = "VerifyWindowOpenUserGestureFromUIProcess";

// The page never gets a window of its own.
GtkWidget* refuse_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// The options go to the page's process alone: it reads them from the
// environment it inherits when it starts, with the view, while this
// process has read its own as the web context was made, before them.
void set_page_process_options() {
    for (const auto& option : ENGINE_OPTIONS) {
        if (const char* given = std::getenv(option.variable)) {
            mylog::info(mylog::TARGET_APP, std::string("The page's process keeps ") + option.variable + "=" +
                                               given + " from the environment.");
        } else if (::setenv(option.variable, option.value, 0) != 0) {
            mylog::warn(mylog::TARGET_APP, std::string("The page's process runs without ") + option.variable +
                                               "=" + option.value + ": it could not be set.");
        } else {
            mylog::info(mylog::TARGET_APP,
                        std::string("The page's process gets ") + option.variable + "=" + option.value + ".");
        }
    }
}

}  // namespace

WebKitWebContext* make_web_context() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, MEMORY_LIMIT_MB);
    // The strict threshold first: the conservative one must stay below it.
    webkit_memory_pressure_settings_set_strict_threshold(settings, STRICT_FRACTION);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, CONSERVATIVE_FRACTION);
    webkit_memory_pressure_settings_set_poll_interval(settings, POLL_SECONDS);
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
    webkit_memory_pressure_settings_free(settings);
    set_page_process_options();
    return context;
}

void let_page_end_key_records(WebKitWebView* view) {
    g_signal_connect(view, "create", G_CALLBACK(refuse_window), nullptr);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), KEY_RECORDS_FEATURE) != 0) continue;
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
        found = true;
    }
    webkit_feature_list_unref(features);
    if (found) {
        mylog::info(mylog::TARGET_APP,
                    "The page ends the records of the keys it was handed with each line sent.");
    } else {
        mylog::warn(mylog::TARGET_APP,
                    std::string("This WebKit has no feature ") + KEY_RECORDS_FEATURE +
                        ": the records of the keys handed to the page stay until it ends.");
    }
}

}  // namespace tavuro::shell
