#include "main/commands.hpp"

#include "filesystem/files.hpp"
#include "main/arg_reader.hpp"
#include "main/fonts.hpp"
#include "mylog/log_manager.hpp"

namespace tavuro::bridge {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json to_json(const FileInfo& f) {
    return ordered_json{{"path", f.path}, {"encoding", f.encoding}, {"text", f.text}};
}

ordered_json to_json(const NicInfo& n) {
    return ordered_json{{"name", n.name}, {"ip", n.ip}, {"netmask", n.netmask}, {"broadcast", n.broadcast}};
}

template <class T>
ordered_json to_json(const std::vector<T>& list) {
    ordered_json out = ordered_json::array();
    for (const auto& item : list) out.push_back(to_json(item));
    return out;
}

ordered_json to_json(const std::vector<std::string>& list) {
    return ordered_json(list);
}

// A body's result as the call's answer: no value is null.
Answer answer(const Result<void>& r) {
    if (!r) return make_error(r.error());
    return ordered_json(nullptr);
}

template <class T>
Answer answer(const Result<T>& r) {
    if (!r) return make_error(r.error());
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return ordered_json(r.value());
    } else {
        return to_json(r.value());
    }
}

// Decodes the named arguments one after another and hands them to the body;
// the first refusal answers the call and the body does not run.
template <class... Types, class Body, class... Keys>
Answer with_args(const Call& call, Body&& body, Keys... keys) {
    static_assert(sizeof...(Types) == sizeof...(Keys));
    std::optional<std::string> failure;
    auto read = [&]<class T>(std::string_view key) -> std::optional<T> {
        if (failure) return std::nullopt;
        auto value = call.arg<T>(key);
        if (!value) {
            failure = value.error();
            return std::nullopt;
        }
        return std::move(value).value();
    };
    // A braced list runs the reads in order, left to right.
    std::tuple<std::optional<Types>...> decoded{read.template operator()<Types>(keys)...};
    if (failure) return make_error(*failure);
    return std::apply([&](auto&... v) { return body(*v...); }, decoded);
}

}  // namespace

void add_program_commands(CommandBridge& bridge, std::shared_ptr<AppState> state) {
    using mylog::TARGET_APP;

    bridge.add("add_log", [](const Call& call) {
        return with_args<LogEntry>(
            call,
            [](const LogEntry& entry) {
                mylog::add_log(entry);
                return Answer(ordered_json(nullptr));
            },
            "entry");
    });
    bridge.add("enumerate_fonts", [](const Call&) {
        auto fonts = enumerate_fonts();
        if (!fonts) mylog::warn(TARGET_APP, fonts.error());
        return answer(fonts);
    });
    bridge.add("get_log_directory", [](const Call&) { return answer(mylog::get_log_directory()); });
    bridge.add("load_text_file", [](const Call& call) {
        return with_args<std::string>(
            call,
            [](const std::string& path) {
                auto file = filesystem::load_text(path);
                if (!file) mylog::warn(TARGET_APP, file.error());
                return answer(file);
            },
            "path");
    });
    bridge.add("save_text_file", [](const Call& call) {
        return with_args<FileInfo>(
            call,
            [](const FileInfo& file) {
                auto saved = filesystem::save_text(file);
                if (!saved) mylog::warn(TARGET_APP, saved.error());
                return answer(saved);
            },
            "file");
    });
    bridge.add("enumerate_nics", [](const Call&) { return answer(net::enumerate_nics()); });
    bridge.add("try_send_message", [state](const Call& call) {
        return with_args<std::vector<TransmitPacket>>(
            call,
            [&](const std::vector<TransmitPacket>& transmits) {
                return answer(net::try_send_message(state->net(), transmits));
            },
            "transmits");
    });
    bridge.add("try_bind_network", [state](const Call& call) {
        return with_args<SettingsConnection, std::vector<PortInfo>>(
            call,
            [&](const SettingsConnection& conn, const std::vector<PortInfo>& ports) {
                return answer(net::try_bind_network(state->net(), conn, ports));
            },
            "conn", "ports");
    });
    bridge.add("try_unbind_network",
               [state](const Call&) { return answer(net::try_unbind_network(state->net())); });
    bridge.add("start_http_server", [state](const Call& call) {
        return with_args<std::string, std::uint16_t, std::int64_t, std::string>(
            call,
            [&](const std::string& html, std::uint16_t port, std::int64_t count, const std::string& doc) {
                return answer(net::start_http_server(state->net(), html, port, count, doc));
            },
            "html", "port", "count", "json");
    });
    bridge.add("update_http_content", [state](const Call& call) {
        return with_args<std::int64_t, std::string>(
            call,
            [&](std::int64_t count, const std::string& doc) {
                return answer(net::update_http_content(state->net(), count, doc));
            },
            "count", "json");
    });
    bridge.add("stop_http_server",
               [state](const Call&) { return answer(net::stop_http_server(state->net())); });
    bridge.add(
        "set_zoom_api",
        [state](const Call& call) {
            return with_args<std::string>(
                call, [&](const std::string& uri) { return answer(net::set_zoom_api(state->zoom(), uri)); },
                "uri");
        },
        RunOn::Worker);
    bridge.add(
        "send_zoom_caption",
        [state](const Call& call) {
            return with_args<std::string>(
                call,
                [&](const std::string& message) {
                    return answer(net::send_zoom_caption(state->zoom(), message));
                },
                "message");
        },
        RunOn::Worker);
}

}  // namespace tavuro::bridge
