// A bare WebKitGTK caption window: the floor that the caption benchmark
// (e2e/bench/cost.bench.mjs) measures the program against. It shows the
// same captions with the same engine and the same drawing (no GL when the
// machine has no graphics card), and does nothing else: one text field
// where the note-taker types, one datagram per change of its text (the
// live input) and one per Enter (the caption), a line for the live input
// heard from the others, and a display of the program's default size and
// font whose text moves up a line per scroll step, as the program's does.
//
//   bare_caption_window --ip OWN_ADDRESS --to BROADCAST --port PORT
//                       [--scroll steps|transform|top|jump] [--scroll-ms MS]
//
// Datagrams are UTF-8: "M" and the field's text, or "D" and the caption.
// Own datagrams (from OWN_ADDRESS) are passed over. On standard output it
// writes "ready" once the page has loaded, and for each caption
// "enter <ms> <text>" at its Enter and "shown <ms> <text>" once the display
// holds it, in the page's clock (milliseconds since the epoch).
#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The page: its look follows the program's defaults (main display 40 % ×
// 45 % of a 1000 × 700 window at 24 pt, line height 130 % fitted to whole
// lines; the input line under it at 14 pt; the monitor at 10 pt).
constexpr const char* PAGE = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; height: 100%; background: #303030; color: #fff; font-family: sans-serif; overflow: hidden; }
  #display { position: absolute; left: 0; top: 0; width: 40%; height: 45%; background: #000; overflow: hidden; }
  #box { position: relative; width: 100%; height: 100%; padding-bottom: 4px; overflow: hidden;
         overflow-wrap: anywhere; font-size: 24pt; }
  #view { position: absolute; left: 0; top: 0; width: 100%; }
  #view > div { min-height: 1lh; }
  #input { position: absolute; left: 0; top: 45%; width: 40%; height: 1.6em; line-height: 1.6em; font-size: 14pt;
           box-sizing: border-box; border: 0; padding: 0 4px; background: #000; color: #fff; resize: none;
           white-space: pre; overflow: hidden; }
  #monitor { position: absolute; left: 0; top: 60%; width: 40%; font-size: 10pt; white-space: pre; overflow: hidden;
             contain: strict; height: 1.5em; }
  #measure { position: absolute; top: -10000px; left: -12000px; line-height: 100%; font-size: 24pt; }
</style></head><body>
<div id="display"><div id="box"><div id="view"></div></div></div>
<textarea id="input" autofocus spellcheck="false"></textarea>
<div id="monitor"></div>
<span id="measure">字</span>
<script>
"use strict";
const view = document.getElementById("view");
const box = document.getElementById("box");
const input = document.getElementById("input");
const monitor = document.getElementById("monitor");
const post = (message) => window.webkit.messageHandlers.bare.postMessage(message);
const now = () => performance.timeOrigin + performance.now();
let scroll = "transform";
let stepMs = 500;
let linePx = 40;
let offset = 0;  // where the text stands: its top, in px
let running = null;

function fitLines() {
  const line100 = document.getElementById("measure").getBoundingClientRect().height;
  const height = box.clientHeight - 4;
  const lines = Math.max(1, Math.floor(height / (1.3 * line100)));
  linePx = height / lines;
  view.style.lineHeight = linePx + "px";
}

function place(top) {
  offset = top;
  if (scroll === "top") view.style.top = top + "px";
  else view.style.transform = "translateY(" + top + "px)";
}

// One line up per step while the text's end is below the box; then the
// lines that went above it are taken out, the rest left where it stands.
function scrollIfNeeded() {
  if (running !== null) return;
  const distance = view.offsetHeight + offset - (box.clientHeight - 4);
  const steps = Math.round(distance / linePx);
  if (!(distance > 0) || steps < 1) return;
  const from = offset;
  const to = offset - distance / steps;
  if (scroll === "jump") {
    place(offset - distance);
    removeAbove();
    return;
  }
  const property = scroll === "top" ? "top" : "transform";
  const value = (px) => (scroll === "top" ? px + "px" : "translateY(" + px + "px)");
  // "steps": at most 30 moves a second, each of a pixel or more, as the
  // program's display moves; else a move every frame.
  const moves = Math.floor(Math.min((stepMs * 30) / 1000, from - to));
  const easing = scroll === "steps" && moves >= 1 ? "steps(" + moves + ", end)" : "linear";
  running = view.animate([{ [property]: value(from) }, { [property]: value(to) }],
                         { duration: stepMs, easing, fill: "forwards" });
  running.onfinish = () => {
    place(to);
    running.cancel();
    running = null;
    removeAbove();
    scrollIfNeeded();
  };
}

function removeAbove() {
  let height = 0;
  while (view.firstElementChild !== null) {
    const first = view.firstElementChild;
    const h = first.offsetHeight;
    if (offset + height + h > 0) break;
    height += h;
    first.remove();
  }
  if (height > 0) place(offset + height);
}

function show(text) {
  const line = document.createElement("div");
  line.textContent = text;
  view.appendChild(line);
  post({ kind: "shown", t: now(), text });
  scrollIfNeeded();
}

input.addEventListener("input", () => post({ kind: "M", text: input.value }));
input.addEventListener("keydown", (event) => {
  if (event.key !== "Enter") return;
  event.preventDefault();
  const text = input.value;
  post({ kind: "enter", t: now(), text });
  input.value = "";
  post({ kind: "D", text });
  post({ kind: "M", text: "" });
  show(text);
});

window.receive = (kind, text) => {
  if (kind === "M") monitor.textContent = text;
  else if (kind === "D") show(text);
};
window.start = (how, ms) => {
  scroll = how;
  stepMs = ms;
  fitLines();
  input.focus();
  post({ kind: "ready" });
};
</script></body></html>)html";

struct Window {
    WebKitWebView* view = nullptr;
    int socket = -1;
    in_addr own{};
    sockaddr_in to{};
    std::string scroll = "steps";
    int scroll_ms = 500;
};

// As the program decides: without a DRM render node, no GL compositing.
bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

void send_datagram(Window& w, char kind, const char* text) {
    std::string datagram(1, kind);
    datagram += text;
    ::sendto(w.socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&w.to), sizeof w.to);
}

void call_page(Window& w, const char* body, GVariant* arguments) {
    webkit_web_view_call_async_javascript_function(w.view, body, -1, arguments, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    JSCValue* kind_value = jsc_value_object_get_property(message, "kind");
    JSCValue* text_value = jsc_value_object_get_property(message, "text");
    JSCValue* t_value = jsc_value_object_get_property(message, "t");
    gchar* kind = jsc_value_to_string(kind_value);
    gchar* text = jsc_value_is_undefined(text_value) ? g_strdup("") : jsc_value_to_string(text_value);
    if (std::strcmp(kind, "M") == 0 || std::strcmp(kind, "D") == 0) {
        send_datagram(w, kind[0], text);
    } else if (std::strcmp(kind, "ready") == 0) {
        std::printf("ready\n");
    } else {
        std::printf("%s %.3f %s\n", kind, jsc_value_to_double(t_value), text);
    }
    std::fflush(stdout);
    g_free(text);
    g_free(kind);
    g_object_unref(t_value);
    g_object_unref(text_value);
    g_object_unref(kind_value);
}

gboolean on_datagram(gint fd, GIOCondition, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    char buffer[1500];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 1 || from.sin_addr.s_addr == w.own.s_addr) return G_SOURCE_CONTINUE;
    if (buffer[0] != 'M' && buffer[0] != 'D') return G_SOURCE_CONTINUE;
    std::string text(buffer + 1, static_cast<std::size_t>(n - 1));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return G_SOURCE_CONTINUE;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "kind", "s", buffer[0] == 'M' ? "M" : "D");
    g_variant_dict_insert(&arguments, "text", "s", text.c_str());
    call_page(w, "receive(kind, text);", g_variant_dict_end(&arguments));
    return G_SOURCE_CONTINUE;
}

void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto& w = *static_cast<Window*>(data);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "how", "s", w.scroll.c_str());
    g_variant_dict_insert(&arguments, "ms", "i", w.scroll_ms);
    call_page(w, "start(how, ms);", g_variant_dict_end(&arguments));
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: bare_caption_window --ip OWN_ADDRESS --to BROADCAST --port PORT "
                 "[--scroll steps|transform|top|jump] [--scroll-ms MS]\n",
                 why);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) usage("cannot open the display");
    Window w;
    const char* ip = nullptr;
    const char* to = nullptr;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--ip")
            ip = argv[i + 1];
        else if (option == "--to")
            to = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--scroll")
            w.scroll = argv[i + 1];
        else if (option == "--scroll-ms")
            w.scroll_ms = std::atoi(argv[i + 1]);
        else
            usage(("unknown option " + option).c_str());
    }
    if (ip == nullptr || to == nullptr || port <= 0 || port > 65535)
        usage("--ip, --to and --port are needed");
    if (w.scroll != "steps" && w.scroll != "transform" && w.scroll != "top" && w.scroll != "jump")
        usage("unknown --scroll");
    if (inet_pton(AF_INET, ip, &w.own) != 1) usage("--ip is no IPv4 address");
    w.to.sin_family = AF_INET;
    w.to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, to, &w.to.sin_addr) != 1) usage("--to is no IPv4 address");

    w.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(w.socket, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(w.socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = w.to.sin_port;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(w.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return 1;
    }
    g_unix_fd_add(w.socket, G_IO_IN, on_datagram, &w);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-received::bare", G_CALLBACK(on_message), &w);
    webkit_user_content_manager_register_script_message_handler(manager, "bare");
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    if (!has_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w.view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_loaded), &w);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare caption window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(w.view, PAGE, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    ::close(w.socket);
    return 0;
}
