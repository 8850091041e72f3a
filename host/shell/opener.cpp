#include "host/shell/opener.h"

#include <gio/gio.h>

#include <memory>

#include "host/shell/gobject_ptr.h"

namespace shell {
namespace {

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

// Takes a GError's message and frees it.
std::string take_message(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

Result<std::string> uri_of(const std::filesystem::path& path) {
  GError* error = nullptr;
  GText uri(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error), g_free);
  if (!uri) return fail(take_message(error));
  return std::string(uri.get());
}

Result<void> launch_default_for(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return fail(take_message(error));
  }
  return {};
}

// Asks the desktop's file manager to show the file selected; a file manager that is not running
// yet is started by the bus, so give it time to come up.
Result<void> show_in_file_manager(const std::string& uri) {
  constexpr int kTimeoutMs = 10'000;
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return fail(take_message(error));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (reply == nullptr) return fail(take_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace

Result<void> GioOpener::open_path(const std::filesystem::path& path) {
  auto uri = uri_of(path);
  RETURN_IF_FAILED(uri);
  return launch_default_for(*uri);
}

Result<void> GioOpener::open_address(const std::string& address) {
  return launch_default_for(address);
}

Result<void> GioOpener::reveal(const std::filesystem::path& path) {
  auto uri = uri_of(path);
  RETURN_IF_FAILED(uri);
  if (show_in_file_manager(*uri)) return {};
  // Without a file manager service the folder is the next best thing to show.
  return open_path(path.parent_path());
}

}  // namespace shell
