/*
 * Registers the window's commands on the command bridge for the page. There are queries that read
 * GTK and GDK state, toggles and actions that take a flag or nothing, and setters for title, size,
 * place, size limits and fullscreen. Every handler captures one shared Window, which holds the GTK
 * window and the limits and last asked size kept between calls. Sizes and places the page reads
 * are multiplied by the scale factor. Those it gives are treated as logical pixels and passed
 * through main's area_for, fit_size and fit_position before GTK is asked.
 */
#include "shell/window_services.hpp"

#include <optional>
#include <string>
#include <vector>

#include "main/arg_reader.hpp"
#include "main/window_bounds.hpp"
#include "shell/close_on_signal.hpp"

namespace tavuro::shell {
namespace {

using main::Answer;
using main::Call;
using main::ScreenArea;
using main::WindowSize;
using nlohmann::json;
using nlohmann::ordered_json;

// Held by every handler through one shared_ptr, so the stored limits and the asked size outlive
// each call.
struct Window {
    GtkWindow* window;
    WebKitWebView* view;
    std::optional<WindowSize> min_size;  // logical width and height
    std::optional<WindowSize> max_size;
    // The inner size last asked for, and the size the window had then: the
    // window system takes it some time later, and a place set meanwhile
    // must fit the window as it will be.
    struct Asked {
        WindowSize size;
        WindowSize before;
    };
    std::optional<Asked> asked;

    // GTK's integer factor from logical to device pixels; the queries multiply by it to report
    // physical pixels.
    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }
    GdkWindowState state() const {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        // Before the window is realized there is no GdkWindow, so the state reads as no flags set
        // and the is_* state queries answer false.
        return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    }
};

Answer null_answer() {
    return ordered_json(nullptr);
}

// A logical (100, 50) at scale 2 is given to the page as (200, 100).
ordered_json position(int x, int y, int scale) {
    return ordered_json{{"x", x * scale}, {"y", y * scale}};
}

ordered_json size(int w, int h, int scale) {
    return ordered_json{{"width", w * scale}, {"height", h * scale}};
}

// Once realized, this is the outer rectangle including the frame. Before that, GTK's own position
// and size are used, and they include no frame.
GdkRectangle frame_of(const Window& w) {
    GdkRectangle frame{0, 0, 0, 0};
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (gdk) {
        gdk_window_get_frame_extents(gdk, &frame);
    } else {
        gtk_window_get_position(w.window, &frame.x, &frame.y);
        gtk_window_get_size(w.window, &frame.width, &frame.height);
    }
    return frame;
}

// Both hints are rebuilt from the stored limits each time, so clearing one leaves the other in
// force; a null limit sets no bit in the mask.
void apply_size_hints(Window& w) {
    GdkGeometry geometry{};
    int mask = 0;
    if (w.min_size) {
        geometry.min_width = w.min_size->width;
        geometry.min_height = w.min_size->height;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (w.max_size) {
        geometry.max_width = w.max_size->width;
        geometry.max_height = w.max_size->height;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GdkWindowHints(mask));
}

// Two numbers of the call as whole logical pixels (decode<double> has
// refused what is not finite).
Result<std::pair<int, int>> pixels_args(const Call& call, const char* first, const char* second) {
    // Returns the first argument's error if it is missing or of the wrong type. whole_pixels'
    // result is used directly, as the comment above says non-finite numbers were already refused.
    auto a = call.arg<double>(first);
    if (!a) return make_error(a.error());
    auto b = call.arg<double>(second);
    if (!b) return make_error(b.error());
    return std::pair{*main::whole_pixels(a.value()), *main::whole_pixels(b.value())};
}

// {width, height} in logical pixels, or null for none.
Result<std::optional<WindowSize>> size_arg(const Call& call) {
    const json& args = call.args();
    auto it = args.find("width");
    // No arguments at all, or width given as null, means no limit; otherwise both width and height
    // must be numbers.
    if (args.empty() || (it != args.end() && it->is_null())) return std::optional<WindowSize>();
    auto size = pixels_args(call, "width", "height");
    if (!size) return make_error(size.error());
    return std::optional<WindowSize>(WindowSize{size.value().first, size.value().second});
}

// The monitors' work areas (the screen less panels and docks), and which of
// them is the primary's; one area of the largest window X11 can have when
// the display names no monitor.
struct WorkAreas {
    std::vector<ScreenArea> areas;
    std::size_t primary = 0;
};

// Monitors with an empty work area are skipped, and primary indexes the kept list. When the
// primary is skipped or none is named, primary stays 0.
WorkAreas work_areas(const Window& w) {
    WorkAreas found;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle r;
        gdk_monitor_get_workarea(m, &r);
        if (r.width <= 0 || r.height <= 0) continue;
        if (m == primary) found.primary = found.areas.size();
        found.areas.push_back({r.x, r.y, r.width, r.height});
    }
    // The fallback keeps areas non-empty, which area_for and the max_element in the min-size
    // handler rely on.
    if (found.areas.empty()) found.areas.push_back({0, 0, 32767, 32767});
    return found;
}

WindowSize current_size(const Window& w) {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return {width, height};
}

// What the window's frame (borders, title bar) adds around its inner size;
// nothing before the window is shown or when it has none.
WindowSize frame_extra(const Window& w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (gdk == nullptr) return {0, 0};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const WindowSize inner = current_size(w);
    // Clamped at zero, so a frame read while sizes are changing never gives a negative extra.
    return {std::max(0, frame.width - inner.width), std::max(0, frame.height - inner.height)};
}

// The inner size as it is, or as it will be while the window system has not
// yet answered the last size asked for.
WindowSize inner_size(const Window& w) {
    const WindowSize now = current_size(w);
    // The asked size counts only while the window still has the size it had when the request was
    // made. For example, if 800x600 was asked at 640x480, the window is treated as 800x600 while
    // it still reads 640x480, and as its real size once anything else is read.
    return w.asked && now == w.asked->before ? w.asked->size : now;
}

void resize(Window& w, WindowSize size) {
    // Recording the request before resizing lets inner_size see the pending size on the next call,
    // even one made before the window system answers.
    w.asked = Window::Asked{size, current_size(w)};
    gtk_window_resize(w.window, size.width, size.height);
}

// Asks for the inner size, brought into the work area of the monitor that
// the window at its place and of that size falls on.
void set_size(Window& w, WindowSize wanted) {
    const WorkAreas screen = work_areas(w);
    const WindowSize frame = frame_extra(w);
    const GdkRectangle at = frame_of(w);
    // The outer rectangle the window will have, at the current frame corner with the wanted inner
    // size plus the frame, chooses the monitor. Negative wanted sizes count as zero for that
    // choice.
    const ScreenArea outer{at.x, at.y, std::max(0, wanted.width) + frame.width,
                           std::max(0, wanted.height) + frame.height};
    resize(w, main::fit_size(wanted, frame, main::area_for(outer, screen.areas, screen.primary)));
}

// Moves the window's outer top-left corner as near the place as the work
// area of the monitor it then falls on allows, making the window smaller
// first when it is larger than that area.
void set_position(Window& w, int x, int y) {
    const WorkAreas screen = work_areas(w);
    const WindowSize frame = frame_extra(w);
    WindowSize inner = inner_size(w);
    const ScreenArea& area = main::area_for({x, y, inner.width + frame.width, inner.height + frame.height},
                                            screen.areas, screen.primary);
    // The size is fitted first, so fit_position is never asked to place a window larger than the
    // area.
    if (const WindowSize fitted = main::fit_size(inner, frame, area); fitted != inner) {
        resize(w, fitted);
        inner = fitted;
    }
    const ScreenArea placed =
        main::fit_position(x, y, {inner.width + frame.width, inner.height + frame.height}, area);
    gtk_window_move(w.window, placed.x, placed.y);
}

using Query = ordered_json (*)(const Window&);
using Toggle = void (*)(GtkWindow*, bool);
using Action = void (*)(GtkWindow*);

}  // namespace

void add_window_services(main::CommandBridge& bridge, GtkWindow* window, WebKitWebView* view) {
    // Every handler holds a copy of this pointer, so the Window lives as long as the bridge keeps
    // any handler.
    auto w = std::make_shared<Window>(Window{window, view, std::nullopt, std::nullopt, std::nullopt});

    // Queries ignore the call's arguments and answer from GTK state at the moment of the call.
    const std::pair<const char*, Query> queries[] = {
        {"window.title",
         [](const Window& w) {
             return ordered_json(gtk_window_get_title(w.window) ? gtk_window_get_title(w.window) : "");
         }},
        {"window.scale_factor", [](const Window& w) { return ordered_json(static_cast<double>(w.scale())); }},
        {"window.inner_position",
         [](const Window& w) {
             int x = 0, y = 0;
             GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
             // Without a GdkWindow the origin stays (0, 0).
             if (gdk) gdk_window_get_origin(gdk, &x, &y);
             return position(x, y, w.scale());
         }},
        {"window.outer_position",
         [](const Window& w) {
             GdkRectangle f = frame_of(w);
             return position(f.x, f.y, w.scale());
         }},
        {"window.inner_size",
         [](const Window& w) {
             // Reports GTK's current size, not a pending asked size, unlike the inner_size that
             // set_position uses.
             int width = 0, height = 0;
             gtk_window_get_size(w.window, &width, &height);
             return size(width, height, w.scale());
         }},
        {"window.outer_size",
         [](const Window& w) {
             GdkRectangle f = frame_of(w);
             return size(f.width, f.height, w.scale());
         }},
        {"window.is_fullscreen",
         [](const Window& w) { return ordered_json((w.state() & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
        {"window.is_maximized",
         [](const Window& w) { return ordered_json((w.state() & GDK_WINDOW_STATE_MAXIMIZED) != 0); }},
        {"window.is_minimized",
         [](const Window& w) { return ordered_json((w.state() & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
        {"window.is_focused",
         [](const Window& w) { return ordered_json(gtk_window_is_active(w.window) != 0); }},
        {"window.is_decorated",
         [](const Window& w) { return ordered_json(gtk_window_get_decorated(w.window) != 0); }},
        {"window.is_resizable",
         [](const Window& w) { return ordered_json(gtk_window_get_resizable(w.window) != 0); }},
        {"window.is_maximizable",
         [](const Window& w) { return ordered_json(gtk_window_get_resizable(w.window) != 0); }},
        {"window.is_minimizable", [](const Window&) { return ordered_json(true); }},
        {"window.is_closable",
         [](const Window& w) { return ordered_json(gtk_window_get_deletable(w.window) != 0); }},
        {"window.is_visible",
         [](const Window& w) { return ordered_json(gtk_widget_get_visible(GTK_WIDGET(w.window)) != 0); }},
        {"window.theme",
         [](const Window&) {
             gboolean prefer_dark = FALSE;
             gchar* theme = nullptr;
             g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                          "gtk-theme-name", &theme, nullptr);
             // Dark when the application prefers a dark theme or the theme's name ends in -dark.
             // The name returned by g_object_get is a copy owned here, so it is freed.
             bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
             g_free(theme);
             return ordered_json(dark ? "dark" : "light");
         }},
        {"window.monitors",
         [](const Window& w) {
             ordered_json list = ordered_json::array();
             GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
             for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                 GdkMonitor* m = gdk_display_get_monitor(display, i);
                 GdkRectangle g;
                 gdk_monitor_get_geometry(m, &g);
                 // Each monitor's geometry is scaled by that monitor's own factor, not by the
                 // window's.
                 int scale = gdk_monitor_get_scale_factor(m);
                 const char* model = gdk_monitor_get_model(m);
                 list.push_back(ordered_json{{"name", model ? model : ""},
                                             {"x", g.x * scale},
                                             {"y", g.y * scale},
                                             {"width", g.width * scale},
                                             {"height", g.height * scale},
                                             {"scale_factor", static_cast<double>(scale)}});
             }
             return list;
         }},
    };
    for (const auto& [name, query] : queries) {
        // query = query copies the function pointer into the lambda, since a structured binding
        // cannot be captured directly in C++17.
        bridge.add(name, [w, query = query](const Call&) -> Answer { return query(*w); });
    }

    const std::pair<const char*, Toggle> toggles[] = {
        {"window.set_decorations", [](GtkWindow* gw, bool on) { gtk_window_set_decorated(gw, on); }},
        {"window.set_always_on_top", [](GtkWindow* gw, bool on) { gtk_window_set_keep_above(gw, on); }},
        {"window.set_skip_taskbar", [](GtkWindow* gw, bool on) { gtk_window_set_skip_taskbar_hint(gw, on); }},
    };
    for (const auto& [name, toggle] : toggles) {
        // A missing or non-boolean value returns its error and leaves the window untouched.
        bridge.add(name, [w, toggle = toggle](const Call& call) -> Answer {
            auto value = call.arg<bool>("value");
            if (!value) return make_error(value.error());
            toggle(w->window, value.value());
            return null_answer();
        });
    }

    const std::pair<const char*, Action> actions[] = {
        {"window.unmaximize", gtk_window_unmaximize},
        {"window.unminimize", gtk_window_deiconify},
        {"window.show", [](GtkWindow* gw) { gtk_widget_show(GTK_WIDGET(gw)); }},
        {"window.hide", [](GtkWindow* gw) { gtk_widget_hide(GTK_WIDGET(gw)); }},
        {"window.set_focus", gtk_window_present},
    };
    for (const auto& [name, action] : actions) {
        bridge.add(name, [w, action = action](const Call&) -> Answer {
            action(w->window);
            return null_answer();
        });
    }

    bridge.add("window.close", [w](const Call&) -> Answer {
        // After the answer has gone: the page's promise resolves, then the
        // window goes and the main loop ends.
        g_idle_add(
            [](gpointer gw) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(gw));
                return G_SOURCE_REMOVE;
            },
            w->window);
        return null_answer();
    });
    // Lift and Restart are passed through unchanged; the page gets null either way.
    bridge.add("window.hold_close", [](const Call&) -> Answer {
        hold_signal_close(SignalCloseBound::Lift);
        return null_answer();
    });
    bridge.add("window.restart_close_bound", [](const Call&) -> Answer {
        hold_signal_close(SignalCloseBound::Restart);
        return null_answer();
    });
    bridge.add("window.set_title", [w](const Call& call) -> Answer {
        auto title = call.arg<std::string>("title");
        if (!title) return make_error(title.error());
        gtk_window_set_title(w->window, title.value().c_str());
        return null_answer();
    });
    bridge.add("window.set_size", [w](const Call& call) -> Answer {
        // Both width and height are required here, unlike the limit setters, where a null width
        // clears the limit.
        auto size = pixels_args(call, "width", "height");
        if (!size) return make_error(size.error());
        set_size(*w, {size.value().first, size.value().second});
        return null_answer();
    });
    bridge.add("window.set_position", [w](const Call& call) -> Answer {
        auto place = pixels_args(call, "x", "y");
        if (!place) return make_error(place.error());
        set_position(*w, place.value().first, place.value().second);
        return null_answer();
    });
    using Limit = std::optional<WindowSize> Window::*;
    const std::pair<const char*, Limit> limits[] = {
        {"window.set_min_size", &Window::min_size},
        {"window.set_max_size", &Window::max_size},
    };
    for (const auto& [name, limit] : limits) {
        bridge.add(name, [w, limit = limit](const Call& call) -> Answer {
            auto s = size_arg(call);
            if (!s) return make_error(s.error());
            // A least size larger than every screen would hold the window
            // beyond all of them; a most size is harmless however large.
            std::optional<WindowSize> bound = s.value();
            if (bound && limit == &Window::min_size) {
                const WorkAreas screen = work_areas(*w);
                // The largest work area by surface, with width times height computed in 64 bits so
                // it cannot overflow int.
                const ScreenArea& largest = *std::max_element(
                    screen.areas.begin(), screen.areas.end(), [](const ScreenArea& a, const ScreenArea& b) {
                        return std::int64_t{a.width} * a.height < std::int64_t{b.width} * b.height;
                    });
                bound = main::fit_size(*bound, {0, 0}, largest);
            } else if (bound) {
                // A maximum is raised to at least kMinWindowSize in each dimension, so it can
                // never hold the window smaller than that.
                bound = WindowSize{std::max(bound->width, main::kMinWindowSize.width),
                                   std::max(bound->height, main::kMinWindowSize.height)};
            }
            (*w).*limit = bound;
            // Called after the member is stored, because apply_size_hints reads both limits from
            // the Window.
            apply_size_hints(*w);
            return null_answer();
        });
    }
    bridge.add("window.set_fullscreen", [w](const Call& call) -> Answer {
        // This argument is named fullscreen, not value as in the toggles.
        auto on = call.arg<bool>("fullscreen");
        if (!on) return make_error(on.error());
        if (on.value()) {
            gtk_window_fullscreen(w->window);
        } else {
            gtk_window_unfullscreen(w->window);
        }
        return null_answer();
    });
}

}  // namespace tavuro::shell
