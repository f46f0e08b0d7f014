// What the route between a page and its host allows for small calls, with no bridge work: a page
// (route_bench_extension.cpp, loaded into the web process) makes sequential round trips of a
// message the size of a dir_exists call and its reply,
//   - over the engine's route, the one the bridge takes: the web page's user message to its view,
//     answered at once from the view's "user-message-received" with a reply of the reply's size;
//   - over a channel of the program's own: a socket pair, one end handed to the web process in a
//     user message, each end answered from its process's main loop.
// Each both ways: awaited one by one by the page's script (a promise per trip, as the bridge's
// invoke) and chained natively. Rounds alternate the routes, so that both see the same load; the
// ratios are the median of the rounds' own.
//
//     route_bench [--calls N] [--rounds N]     (needs a display: the benchmarks run it under Xvfb)
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "route_messages.h"

namespace {

struct Host {
  sarvex::wire::Message reply = sarvex::bench::reply_message();
  std::string reply_bytes;  // the reply's parameters as the socket carries them
  std::string results;
  int status = 1;
};

// The host's end of the channel: every call read is answered with the reply, from the main loop.
gboolean socket_readable(int fd, GIOCondition condition, gpointer data) {
  const Host& host = *static_cast<Host*>(data);
  char call[65536];
  const ssize_t got = recv(fd, call, sizeof call, 0);
  if (got <= 0 || (condition & (G_IO_HUP | G_IO_ERR))) {
    close(fd);
    return G_SOURCE_REMOVE;
  }
  send(fd, host.reply_bytes.data(), host.reply_bytes.size(), MSG_NOSIGNAL);
  return G_SOURCE_CONTINUE;
}

WebKitUserMessage* channel_message(Host& host) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return webkit_user_message_new(sarvex::bench::kChannelName, nullptr);  // no descriptor: the page says so
  }
  g_unix_fd_add(ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), socket_readable, &host);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the web process's end
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(sarvex::bench::kChannelName, nullptr, fds);
  g_object_unref(fds);
  return message;
}

gboolean message_received(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == sarvex::wire::kCallMessage) {
    webkit_user_message_send_reply(message, webkit_user_message_new(sarvex::wire::kReplyMessage, host.reply.parameters.get()));
  } else if (name == sarvex::bench::kChannelName) {
    webkit_user_message_send_reply(message, channel_message(host));
  } else if (name == sarvex::bench::kDoneName) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      host.results = g_variant_get_string(parameters, nullptr);
      host.status = 0;
    }
    gtk_main_quit();
  } else {
    return FALSE;
  }
  return TRUE;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The page's results: per round, "engine_page socket_page engine_native socket_native" in ms.
void report(const std::string& results, unsigned calls, const Host& host) {
  std::vector<double> times[4];
  std::vector<double> ratios[2];
  const char* text = results.c_str();
  for (;;) {
    double round[4];
    int used = 0;
    if (std::sscanf(text, "%lf %lf %lf %lf;%n", &round[0], &round[1], &round[2], &round[3], &used) != 4 || used == 0) break;
    text += used;
    for (int i = 0; i < 4; ++i) times[i].push_back(round[i]);
    ratios[0].push_back(round[0] / round[1]);
    ratios[1].push_back(round[2] / round[3]);
  }
  if (times[0].empty()) {
    std::printf("route_bench: no result from the page: %s\n", results.c_str());
    return;
  }
  const auto rate = [calls](double ms) { return calls * 1e3 / ms; };
  std::printf("route: %u sequential round trips of a %zu-byte call and a %zu-byte reply, %zu rounds\n", calls,
              sarvex::bench::call_message().parameters ? g_variant_get_size(sarvex::bench::call_message().parameters.get())
                                                       : std::size_t{0},
              host.reply_bytes.size(), times[0].size());
  std::printf("route: awaited by the page: engine's user messages %.0f per s (%.1f us), socket pair %.0f per s (%.1f us)\n",
              rate(median(times[0])), median(times[0]) * 1e3 / calls, rate(median(times[1])), median(times[1]) * 1e3 / calls);
  std::printf("route: chained natively: engine's user messages %.0f per s (%.1f us), socket pair %.0f per s (%.1f us)\n",
              rate(median(times[2])), median(times[2]) * 1e3 / calls, rate(median(times[3])), median(times[3]) * 1e3 / calls);
  std::printf("route: socket pair against the engine's route: %.2fx [%.2f-%.2fx] awaited by the page, %.2fx [%.2f-%.2fx] "
              "chained natively\n",
              median(ratios[0]), *std::min_element(ratios[0].begin(), ratios[0].end()),
              *std::max_element(ratios[0].begin(), ratios[0].end()), median(ratios[1]),
              *std::min_element(ratios[1].begin(), ratios[1].end()), *std::max_element(ratios[1].begin(), ratios[1].end()));
}

gboolean timed_out(gpointer) {
  std::printf("route_bench: the page did not finish in time\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned calls = 2000;
  unsigned rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--calls") == 0) calls = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  gtk_init(&argc, &argv);
  Host host;
  const auto* data = static_cast<const char*>(g_variant_get_data(host.reply.parameters.get()));
  host.reply_bytes.assign(data, g_variant_get_size(host.reply.parameters.get()));

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(context, ROUTE_BENCH_EXTENSION_DIR);
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new("(uu)", calls, rounds));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "user-message-received", G_CALLBACK(message_received), &host);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>route</title>", "http://route.invalid/");
  g_timeout_add_seconds(300, timed_out, nullptr);
  gtk_main();
  if (host.status == 0) report(host.results, calls, host);
  gtk_widget_destroy(window);
  g_object_unref(context);
  return host.status;
}
