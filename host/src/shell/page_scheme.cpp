/*
 * Serves the page's files over a custom URI scheme from the embedded assets. register_page_scheme
 * makes serve the scheme's handler and marks the scheme secure and CORS-enabled. Each request
 * WebKit makes on the scheme then reaches serve, which answers with the file's bytes and MIME
 * type, or with a not-found error.
 */
#include "shell/page_scheme.hpp"

#include <string>

#include "mylog/log_manager.hpp"
#include "shell/embedded_assets.hpp"

namespace tavuro::shell {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path becomes the empty string, so neither load_page_file nor the log and error texts
    // ever see null.
    auto file = load_page_file(path ? path : "");
    if (!file) {
        mylog::warn(mylog::TARGET_APP, std::string("page file not found: ") + (path ? path : ""));
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The content is moved onto the heap so the GBytes can point at it without a copy. The free
    // function deletes the string when the bytes' last reference goes, which can be after serve
    // has returned.
    auto* owned = new std::string(std::move(file->content));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    webkit_uri_scheme_response_set_content_type(response, file->mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only serve's own references. The string is deleted by the free function above,
    // not here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, PAGE_SCHEME, serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The page's module script and font are fetched with CORS; the scheme is
    // its own origin and local, so it counts as secure.
    webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);
}

}  // namespace tavuro::shell
